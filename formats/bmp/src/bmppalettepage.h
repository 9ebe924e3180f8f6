// RGB images written as palette BMPs: the choice of the palette and of the fewest
// bits that index it.
#pragma once
#include "bmp/bmpinterfaces.h"
#include "image/image.h"
#include "quarn/file.h"
#include "toolset/colorindex.h"

namespace Image {

// Whether the parameters ask for RGB images to be stored with a palette; a
// palette output outside TBmpPaletteOutput is an internal error.
bool WantsPalette(IBmpImageSaveParams& params);

// Fills `index` with the palette for `image`: the parameters' palette colours
// with the image's colours that it lacks after them, or, where those do not fit
// (or there are no palette colours), the image's own colours in the order of
// CColorIndex::Sort. False when the image has more than 256 colours. Reads every
// row once (twice when the parameters' palette does not fit).
bool ChoosePalette(IBmpImageSaveParams& params, IImage* image, CColorIndex& index);

// Writes the RGB `image` as a 1-, 4- or 8-bit palette BMP (the fewest bits that
// index its palette) when it has at most 256 colours; the pixels follow room for
// every entry that the bits index, whatever the palette's length, which the
// colours used field tells. A palette given in the parameters is tried first, in
// a single pass over the rows: colours it lacks are added as they are met. Where
// they do not fit in those bits, the page is written again from its start with the
// palette chosen over the whole image (ChoosePalette), never shorter than the
// first try reached. False when the image has more than 256 colours: the caller
// writes it in 24 bits, and `writtenEnd` is where a first try's bytes end (0 when
// there was none), which the caller's page must cover.
bool RecordPalettePage(IBmpImageSaveParams& params, Qrn::CBaseFile* file, IImage* image,
                       int64_t& writtenEnd);

}  // namespace Image
