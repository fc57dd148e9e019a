#pragma once
// The ring that carries the main client's commands to the render thread. Commands become
// visible to the render thread only when the client submits, and most commands do not
// submit; a client that runs out of room before its next submit would wait for a render
// thread that waits for it. So before it waits for room the queue publishes everything
// written so far: the render thread then frees the room the client needs.

#include "runtime/threads/ThreadedStreamBuffer.h"

class GfxCommandQueue : public ThreadedStreamBuffer
{
public:
    GfxCommandQueue(std::uint32_t size, MemLabelId label) : ThreadedStreamBuffer(kModeThreaded, size, label) {}

protected:
    void HandleOutOfBufferToWriteTo(std::uint32_t& position, std::uint32_t& end) override
    {
        // The reservation under way is not written yet: it stays out of what is published.
        CommitWrite();
        ThreadedStreamBuffer::HandleOutOfBufferToWriteTo(position, end);
    }
};
