#pragma once
// A render pass: its attachments and the subpasses that draw into them. Devices without
// native passes (all of this player's) run it as a series of render-target changes
// (GfxDevice::BeginRenderPassImpl).

#include "runtime/containers/DynamicArray.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/math/ColorRGBAf.h"

#include <cstdint>

class RenderSurfaceBase;
struct GfxRenderTargetSetup;

struct RenderPassSetup
{
    struct SubPass
    {
        dynamic_array<std::int32_t> inputs;  // attachment indices read as framebuffer inputs
        dynamic_array<std::int32_t> colors;  // attachment indices drawn into
        bool readOnlyDepth = false;

        SubPass() : inputs(kMemGfxDevice), colors(kMemGfxDevice) {}
    };

    struct Attachment
    {
        RenderSurfaceBase* surface = nullptr;
        std::int32_t loadAction = kGfxRTLoadActionLoad;
        std::int32_t storeAction = kGfxRTStoreActionStore;
        // A colour attachment's clear colour; a depth attachment keeps its clear depth in r
        // and the bits of its 32-bit stencil value in g.
        ColorRGBAf clearValue;
        // Cube face in the top 4 bits (signed, so -1 survives), mip level in the next 8, depth
        // slice in the low 20.
        std::uint32_t subresource = PackSubresource(-1, 0, 0);

        static constexpr std::uint32_t PackSubresource(int cubeFace, int mipLevel, int depthSlice)
        {
            return (static_cast<std::uint32_t>(cubeFace & 0xF) << 28) |
                   (static_cast<std::uint32_t>(mipLevel & 0xFF) << 20) |
                   (static_cast<std::uint32_t>(depthSlice) & 0xFFFFFu);
        }
        int GetCubeFace() const { return static_cast<std::int32_t>(subresource) >> 28; }
        int GetMipLevel() const { return static_cast<int>((subresource >> 20) & 0xFF); }
        int GetDepthSlice() const { return static_cast<int>(subresource & 0xFFFFFu); }

        void SetClearDepthStencil(float depth, std::uint32_t stencil);
        float GetClearDepth() const { return clearValue.r; }
        std::uint32_t GetClearStencil() const;
    };

    dynamic_array<SubPass> subPasses;
    dynamic_array<Attachment> attachments;
    std::int32_t depthAttachmentIndex = -1;

    RenderPassSetup() : subPasses(kMemGfxDevice), attachments(kMemGfxDevice) {}
    // One subpass over the setup's targets: a lone colour surface without backing counts as
    // none, a depth surface without backing is left out, multisampled attachments that are
    // stored get resolved.
    explicit RenderPassSetup(const GfxRenderTargetSetup& setup);
};
