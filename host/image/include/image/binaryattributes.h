// A set of 32 binary attributes; the base of save parameters.
#pragma once
#include <cstdint>
#include "quarn/object.h"

class IBinaryAttributes : public virtual Qrn::IObject {
public:
    virtual uint32_t GetAttributes() = 0;
    // attributes := (attributes & ~mask) | value
    virtual void SetAttributes(uint32_t mask, uint32_t value) = 0;
};
