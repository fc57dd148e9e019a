#pragma once
// The render surface the engine holds while a render-thread client is its device: the
// descriptor belongs to the thread that drives the client, and inner is the real device's
// surface for it, which only the thread that owns the real device uses. Creation on the
// render thread fills inner in before any later command names the record, so the client
// never waits for it; the main thread reads inner only for the back buffer's records and
// in the active-size queries, hence the atomic.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/gfxdevice/GfxRenderTargetSetup.h"
#include "runtime/gfxdevice/RenderPassSetup.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"

#include <atomic>

class GfxDevice;

struct ClientDeviceRenderSurface : RenderSurfaceBase
{
    std::atomic<RenderSurfaceBase*> inner{nullptr};

    RenderSurfaceBase* GetInner() const { return inner.load(std::memory_order_acquire); }
    void SetInner(RenderSurfaceBase* surface) { inner.store(surface, std::memory_order_release); }
};

// The real surface behind a client record; null for a null record.
inline RenderSurfaceBase* InnerOf(const RenderSurfaceBase* record)
{
    return record != nullptr ? static_cast<const ClientDeviceRenderSurface*>(record)->GetInner() : nullptr;
}

// The descriptor fields only: whatever a back end keeps after them stays as it is.
inline void CopySurfaceDescriptor(RenderSurfaceBase& destination, const RenderSurfaceBase& source)
{
    destination = source;
}

// The record's descriptor into its real surface (when it has one).
void CopyDescriptorToInner(ClientDeviceRenderSurface& record);

// A new record: an empty 2D descriptor of one sample, of the given kind, with no real
// surface; under the label, 16-byte aligned. FreeClientSurface takes it back.
ClientDeviceRenderSurface* NewClientSurface(MemLabelId label, bool colorSurface);
void FreeClientSurface(MemLabelId label, RenderSurfaceBase* record);

// The setup as the real device must see it: each of the first colorCount colours and the
// depth replaced by its real surface, or by the real back buffer's for a null record or a
// record without one; the colours past colorCount left null, so that no client record
// reaches the real device.
GfxRenderTargetSetup MapRenderTargetsToReal(const GfxRenderTargetSetup& setup, GfxDevice& real);

// Every attachment's surface replaced by its real surface (null stays null).
void MapRenderPassToReal(RenderPassSetup& setup);
