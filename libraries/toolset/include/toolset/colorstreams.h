// The streams that turn stored pixel values into host pixels: palette indices into
// RGB, gray or black-and-white pixels, and bit-field pixels into RGB, one header
// each.
#pragma once
#include "toolset/colormaptobw.h"
#include "toolset/colormaptogray.h"
#include "toolset/colormaptorgb.h"
#include "toolset/colormasktorgb.h"
