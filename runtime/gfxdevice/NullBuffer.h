#pragma once
// A buffer of the null device: only its description and list link, no memory.

#include "runtime/gfxdevice/GfxBuffer.h"

class NullBuffer : public GfxBuffer
{
public:
    explicit NullBuffer(const GfxBufferDesc& desc) : GfxBuffer(desc) {}
};
