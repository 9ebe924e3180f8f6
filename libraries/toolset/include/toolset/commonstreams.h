// Image streams: the pull and push stream bases that every stream derives from, one
// header each.
#pragma once
#include "image/colormap.h"
#include "image/filesource.h"
#include "quarn/file.h"
#include "toolset/readimagestream.h"
#include "toolset/writeimagestream.h"
