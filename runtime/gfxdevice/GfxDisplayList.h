#pragma once
// A recorded stretch of device calls that a device can replay any number of times (the
// render-thread client's display lists). The one who ends the recording owns the first
// reference; every pending replay holds one more, so the last of them to finish frees the
// list, under the label it was allocated with. References change atomically: replays drop
// theirs on the thread that replays.

#include "runtime/allocator/MemLabelId.h"

#include <atomic>
#include <cstdint>

class ShaderPropertySheet;

struct GfxDisplayList
{
    explicit GfxDisplayList(MemLabelId label) : m_Label(label) {}
    virtual ~GfxDisplayList() = default;
    GfxDisplayList(const GfxDisplayList&) = delete;
    GfxDisplayList& operator=(const GfxDisplayList&) = delete;

    // Replays the recorded calls with the values of properties where the recording left
    // them open. On the thread that owns the device that recorded it.
    virtual void Call(const ShaderPropertySheet& properties) = 0;

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release destroys the list and frees it under its label.
    void Release();
    std::int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    MemLabelId GetMemoryLabel() const { return m_Label; }

private:
    MemLabelId m_Label;
    std::atomic<std::int32_t> m_RefCount{1};
};
