// One typed metadata value, or an array of values of one type.
#pragma once
#include <cstdint>
#include "image/metadata.h"
#include "quarn/archive.h"
#include "quarn/array.h"
#include "quarn/object.h"

namespace Image {

// The value lives in storage of its class (integers, reals, rationals, texts or
// bytes) that the entry owns; setters replace it whole. Stored to and loaded from
// archives through Serialize.
class CMetadataEntry : public IMetadataEntry {
public:
    CMetadataEntry() = default;
    ~CMetadataEntry() override;

    void Serialize(Qrn::CArchive& archive) override;

    int32_t GetValueType() override;
    int32_t GetValueCount() override;
    bool GetDoubleArray(Qrn::CArray<double>& values) override;
    bool GetRationalArray(Qrn::CArray<Qrn::rational>& values) override;
    bool GetStringArray(Qrn::CArray<Qrn::CUnicodeString>& values) override;
    bool GetIntegerArray(Qrn::CArray<int64_t>& values) override;
    bool GetDouble(double& value) override;
    bool GetRational(Qrn::rational& value) override;
    bool GetString(Qrn::CUnicodeString& value) override;
    bool GetInteger(int64_t& value) override;
    bool GetBytes(Qrn::CArray<uint8_t>& bytes) override;
    void SetStringArray(const Qrn::CArray<Qrn::CUnicodeString>& values, int32_t type) override;
    void SetDoubleArray(const Qrn::CArray<double>& values, int32_t type) override;
    void SetRationalArray(const Qrn::CArray<Qrn::rational>& values, int32_t type) override;
    void SetIntegerArray(const Qrn::CArray<int64_t>& values, int32_t type) override;
    void SetString(const Qrn::CUnicodeString& value, int32_t type) override;
    void SetDouble(double value, int32_t type) override;
    void SetRational(const Qrn::rational& value, int32_t type) override;
    void SetInteger(int64_t value, int32_t type) override;
    void SetBytes(const uint8_t* data, int32_t size, int32_t type) override;

    void ClearValue();

private:
    int32_t type = MET_None;
    int32_t count = 0;
    void* values = nullptr;  // storage of the current value class, owned
};

}  // namespace Image
