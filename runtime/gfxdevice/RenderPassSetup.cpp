/*
 * Builds a one-subpass render pass from a render-target setup and keeps a depth attachment's
 * stencil inside its clear colour. The constructor adds the colour attachments first, at indices 0
 * to colorCount-1, then the depth attachment right after them. Only once all attachments exist
 * does it decide which of them get a resolve store.
 */
#include "runtime/gfxdevice/RenderPassSetup.h"

#include "runtime/gfxdevice/GfxRenderTargetSetup.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"

#include <cstring>

// The stencil's 32 bits are copied, not converted, into the float g, so GetClearStencil returns
// them unchanged; memcpy avoids reading a float through an integer pointer.
void RenderPassSetup::Attachment::SetClearDepthStencil(float depth, std::uint32_t stencil)
{
    clearValue = ColorRGBAf(depth, 0.0f, 0.0f, 0.0f);
    std::memcpy(&clearValue.g, &stencil, sizeof(stencil));
}

std::uint32_t RenderPassSetup::Attachment::GetClearStencil() const
{
    std::uint32_t stencil;
    std::memcpy(&stencil, &clearValue.g, sizeof(stencil));
    return stencil;
}

namespace
{
// True for a multisampled surface (2 or more samples) whose contents are kept and that did not opt
// out of auto-resolve.
bool ShouldResolve(const RenderPassSetup::Attachment& attachment)
{
    return attachment.surface->samples >= 2 && attachment.storeAction != kGfxRTStoreActionDontCare &&
           (attachment.surface->flags & kSurfaceCreateNoAutoResolve) == 0;
}
} // namespace

RenderPassSetup::RenderPassSetup(const GfxRenderTargetSetup& setup) : RenderPassSetup()
{
    int colorCount = setup.colorCount;
    // A single never-backed colour surface makes the pass depth-only: colorCount becomes 0, so the
    // depth attachment lands at index 0.
    if (colorCount == 1 && setup.color[0] != nullptr && (setup.color[0]->flags & kSurfaceCreateNeverBacked) != 0)
        colorCount = 0;
    if (colorCount > kMaxSupportedRenderTargets)
        colorCount = kMaxSupportedRenderTargets;

    SubPass& subPass = subPasses.emplace_back();
    const std::uint32_t subresource = Attachment::PackSubresource(setup.cubemapFace, setup.mipLevel, setup.depthSlice);
    for (int i = 0; i < colorCount; ++i)
    {
        Attachment& attachment = attachments.emplace_back();
        attachment.surface = setup.color[i];
        attachment.loadAction = setup.colorLoadAction[i];
        attachment.storeAction = setup.colorStoreAction[i];
        attachment.subresource = subresource;
        subPass.colors.push_back(i);
    }

    if (setup.depth != nullptr && (setup.depth->flags & kSurfaceCreateNeverBacked) == 0)
    {
        depthAttachmentIndex = colorCount;
        subPass.readOnlyDepth = (setup.flags & kGfxRenderTargetReadOnlyDepth) != 0;
        Attachment& attachment = attachments.emplace_back();
        attachment.surface = setup.depth;
        attachment.loadAction = setup.depthLoadAction;
        attachment.storeAction = setup.depthStoreAction;
        attachment.subresource = subresource;
    }

    for (Attachment& attachment : attachments)
        if (attachment.surface != nullptr && ShouldResolve(attachment))
            attachment.storeAction = kGfxRTStoreActionResolve;
}
