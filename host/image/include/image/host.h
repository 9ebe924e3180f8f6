// The whole host image library.
#pragma once
#include "image/binaryattributes.h"
#include "image/colormap.h"
#include "image/extensionsmanager.h"
#include "image/filesource.h"
#include "image/image.h"
#include "image/imagefile.h"
#include "image/imageinfo.h"
#include "image/imageservices.h"
#include "image/imagetypes.h"
#include "image/metadata.h"
#include "image/moduleloader.h"
#include "image/packedrows.h"
