#pragma once
// A buffer object of a back end. Every buffer made through a device links itself into that
// device's list of live buffers (GfxDevice::OnCreateBuffer), which is how the device counts
// them; the back end owns whatever follows the description.

#include "runtime/gfxdevice/GfxDeviceTypes.h"

class GfxBuffer
{
public:
    explicit GfxBuffer(const GfxBufferDesc& desc) : m_Desc(desc) {}
    virtual ~GfxBuffer() = default;
    GfxBuffer(const GfxBuffer&) = delete;
    GfxBuffer& operator=(const GfxBuffer&) = delete;

    const GfxBufferDesc& GetDesc() const { return m_Desc; }
    GfxBufferDesc& GetDesc() { return m_Desc; }

    // The device's list links; only the device touches them.
    bool IsInList() const { return m_Prev != nullptr; }
    GfxBuffer* GetNextInList() const { return m_Next; }

private:
    friend class GfxDevice;

    // m_Prev points at the previous buffer's m_Next (or the list head), so unlinking needs
    // no search and no knowledge of which device's list holds the buffer.
    GfxBuffer** m_Prev = nullptr;
    GfxBuffer* m_Next = nullptr;
    GfxBufferDesc m_Desc;
};
