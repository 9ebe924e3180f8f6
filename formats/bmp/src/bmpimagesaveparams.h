// BMP save parameters: the stored form to write, the palette output of RGB images
// and its palette, and attributes kept for the host.
#pragma once
#include <cstdint>
#include "bmp/bmpinterfaces.h"
#include "quarn/archive.h"

namespace Image {

class CBmpImageSaveParams : public IBmpImageSaveParams {
public:
    // The most palette colours held: a BMP palette's.
    static const int32_t MaxPaletteColors = 256;

    CBmpImageSaveParams() = default;
    void Serialize(Qrn::CArchive& archive) override;
    uint32_t GetAttributes() override { return attributes; }
    void SetAttributes(uint32_t mask, uint32_t value) override;
    int32_t GetPixelFormat() override { return pixelFormat; }
    void SetPixelFormat(int32_t format) override { pixelFormat = format; }
    int32_t GetPaletteOutput() override { return paletteOutput; }
    void SetPaletteOutput(int32_t output) override { paletteOutput = output; }
    int32_t GetPaletteColorCount() override { return paletteCount; }
    const CRGBColor* GetPaletteColors() override { return palette; }
    void SetPaletteColors(const CRGBColor* colors, int32_t count) override;

private:
    void Store(Qrn::CArchive& archive);
    void Load(Qrn::CArchive& archive);

    uint32_t attributes = 0;
    int32_t pixelFormat = BPF_None;
    int32_t paletteOutput = BPO_TrueColor;
    int32_t paletteCount = 0;
    CRGBColor palette[MaxPaletteColors] = {};
};

}  // namespace Image
