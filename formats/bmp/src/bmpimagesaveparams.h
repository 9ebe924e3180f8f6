// BMP save parameters: the stored form to write, and attributes kept for the host.
#pragma once
#include <cstdint>
#include "bmp/bmpinterfaces.h"
#include "quarn/archive.h"

namespace Image {

class CBmpImageSaveParams : public IBmpImageSaveParams {
public:
    CBmpImageSaveParams() = default;
    void Serialize(Qrn::CArchive& archive) override;
    uint32_t GetAttributes() override { return attributes; }
    void SetAttributes(uint32_t mask, uint32_t value) override;
    int32_t GetPixelFormat() override { return pixelFormat; }
    void SetPixelFormat(int32_t format) override { pixelFormat = format; }

private:
    uint32_t attributes = 0;
    int32_t pixelFormat = BPF_None;
};

}  // namespace Image
