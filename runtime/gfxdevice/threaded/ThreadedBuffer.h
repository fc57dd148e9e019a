#pragma once
// The buffer record a render-thread client hands out for every buffer made through it. The
// engine gets the record at once; the back end's buffer is made when the render thread runs
// the creating command, which precedes every command that names the record, and then sits
// in inner. Only the thread that runs the real device reads or writes inner (the render
// thread, or the calling thread while it holds the device); the staging fields belong to
// the thread that owns the client.

#include "runtime/gfxdevice/GfxBuffer.h"

#include <cstdint>

class ThreadedBuffer : public GfxBuffer
{
public:
    explicit ThreadedBuffer(const GfxBufferDesc& desc) : GfxBuffer(desc) {}
    // The back end's buffer is not the record's: it goes by the real device's DeleteBuffer.
    ~ThreadedBuffer() override {}

    // The back end's buffer of a record, null for none. On the real device's thread.
    static GfxBuffer* GetInner(GfxBuffer* record)
    {
        return record != nullptr ? static_cast<ThreadedBuffer*>(record)->inner : nullptr;
    }

    // The block a mapped write fills on the owning thread, from BeginBufferWrite to
    // EndBufferWrite; null outside one.
    std::uint8_t* stagingData = nullptr;
    std::uint64_t stagingOffset = 0;
    std::uint64_t stagingSize = 0;
    GfxBuffer* inner = nullptr;
};
