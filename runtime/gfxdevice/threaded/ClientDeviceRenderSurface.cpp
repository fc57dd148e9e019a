/*
 * Creates and frees the client's render-surface records, and swaps client records in a
 * render-target or render-pass setup for the real device's surfaces. Each record is built with
 * placement new in a 16-byte-aligned block under a label. FreeClientSurface therefore calls the
 * destructor itself and frees under that same label. Target mapping falls back to the real back
 * buffer where a record has no real surface, while pass mapping leaves null as null.
 */
#include "runtime/gfxdevice/threaded/ClientDeviceRenderSurface.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDevice.h"

#include <algorithm>
#include <new>

void CopyDescriptorToInner(ClientDeviceRenderSurface& record)
{
    if (RenderSurfaceBase* inner = record.GetInner())
        CopySurfaceDescriptor(*inner, record);
}

ClientDeviceRenderSurface* NewClientSurface(MemLabelId label, bool colorSurface)
{
    void* block = PLX_MALLOC_ALIGNED(label, sizeof(ClientDeviceRenderSurface), 16);
    ClientDeviceRenderSurface* record = new (block) ClientDeviceRenderSurface();
    record->textureID = TextureID();
    record->width = 0;
    record->height = 0;
    record->depth = 0;
    record->samples = 1;
    record->flags = 0;
    record->dim = kTexDim2D;
    record->loadAction = 0;
    record->storeAction = 0;
    record->colorSurface = colorSurface;
    record->backBuffer = false;
    return record;
}

void FreeClientSurface(MemLabelId label, RenderSurfaceBase* record)
{
    if (record == nullptr)
        return;
    // The cast makes the call reach the derived destructor, which destroys the atomic inner along
    // with the base descriptor.
    static_cast<ClientDeviceRenderSurface*>(record)->~ClientDeviceRenderSurface();
    PLX_FREE(label, record);
}

GfxRenderTargetSetup MapRenderTargetsToReal(const GfxRenderTargetSetup& setup, GfxDevice& real)
{
    GfxRenderTargetSetup mapped = setup;
    // Clamped so the loop never reads past the color array: a negative colorCount maps no colours,
    // and one above kMaxSupportedRenderTargets maps them all.
    const int count = std::clamp(setup.colorCount, 0, kMaxSupportedRenderTargets);
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
    {
        if (i >= count)
        {
            mapped.color[i] = nullptr;
            continue;
        }
        RenderSurfaceBase* inner = InnerOf(setup.color[i]);
        mapped.color[i] = inner != nullptr ? inner : real.GetBackBufferColorSurface().object;
    }
    RenderSurfaceBase* depth = InnerOf(setup.depth);
    mapped.depth = depth != nullptr ? depth : real.GetBackBufferDepthSurface().object;
    return mapped;
}

void MapRenderPassToReal(RenderPassSetup& setup)
{
    for (RenderPassSetup::Attachment& attachment : setup.attachments)
        attachment.surface = InnerOf(attachment.surface);
}
