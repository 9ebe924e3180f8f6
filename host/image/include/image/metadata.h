// Metadata: typed values (entries) kept under text keys in a metadata container.
#pragma once
#include <cstdint>
#include "quarn/array.h"
#include "quarn/object.h"
#include "quarn/rational.h"
#include "quarn/string.h"

namespace Image {

enum TMetadataEntryType : int32_t {
    MET_None = 0,
    MET_Byte = 1,
    MET_Ascii = 2,
    MET_Short = 3,
    MET_Long = 4,
    MET_Rational = 5,
    MET_SByte = 6,
    MET_Undefined = 7,
    MET_SShort = 8,
    MET_SLong = 9,
    MET_SRational = 10,
    MET_Float = 11,
    MET_Double = 12,
};

// One typed value or array of values (implemented by format modules).
class IMetadataEntry : public virtual Qrn::IObject {
public:
    virtual int32_t GetValueType() = 0;
    virtual int32_t GetValueCount() = 0;
    virtual bool GetDoubleArray(Qrn::CArray<double>& values) = 0;
    virtual bool GetRationalArray(Qrn::CArray<Qrn::rational>& values) = 0;
    virtual bool GetStringArray(Qrn::CArray<Qrn::CUnicodeString>& values) = 0;
    virtual bool GetIntegerArray(Qrn::CArray<int64_t>& values) = 0;
    virtual bool GetDouble(double& value) = 0;
    virtual bool GetRational(Qrn::rational& value) = 0;
    virtual bool GetString(Qrn::CUnicodeString& value) = 0;
    virtual bool GetInteger(int64_t& value) = 0;
    virtual bool GetBytes(Qrn::CArray<uint8_t>& bytes) = 0;
    virtual void SetStringArray(const Qrn::CArray<Qrn::CUnicodeString>& values, int32_t type) = 0;
    virtual void SetDoubleArray(const Qrn::CArray<double>& values, int32_t type) = 0;
    virtual void SetRationalArray(const Qrn::CArray<Qrn::rational>& values, int32_t type) = 0;
    virtual void SetIntegerArray(const Qrn::CArray<int64_t>& values, int32_t type) = 0;
    virtual void SetString(const Qrn::CUnicodeString& value, int32_t type) = 0;
    virtual void SetDouble(double value, int32_t type) = 0;
    virtual void SetRational(const Qrn::rational& value, int32_t type) = 0;
    virtual void SetInteger(int64_t value, int32_t type) = 0;
    virtual void SetBytes(const uint8_t* data, int32_t size, int32_t type) = 0;
};

// A metadata container ("Image.RootMetadata"). SetEntry keeps its own reference.
class IMetadata : public virtual Qrn::IObject {
public:
    virtual void SetEntry(const Qrn::CUnicodeString& key, IMetadataEntry* entry) = 0;
    // Host additions, for tools and tests: the keys in the order they were first set,
    // and the entry under a key (empty when there is none).
    virtual void GetKeys(Qrn::CArray<Qrn::CUnicodeString>& keys) = 0;
    virtual Qrn::CPtr<IMetadataEntry> GetEntry(const Qrn::CUnicodeString& key) = 0;
};

}  // namespace Image
