// Render surfaces, render targets and the render passes emulated on them.
#include "runtime/gfxdevice/GfxDevice.h"

#include "runtime/gfxdevice/GfxRenderTargetSetup.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/RenderPassSetup.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"
#include "runtime/gfxdevice/ScalableBufferManager.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
using gfxtest::GfxDeviceTest;
using gfxtest::RecordingDevice;

// Returns a surface of the given kind and size, with one sample and a default texture ID unless
// they are given.
RenderSurfaceBase MakeSurface(bool color, int width, int height, int samples = 1, TextureID id = TextureID())
{
    RenderSurfaceBase surface;
    surface.colorSurface = color;
    surface.width = width;
    surface.height = height;
    surface.samples = samples;
    surface.textureID = id;
    return surface;
}

// Defaults to loading the previous contents and storing the results, so only tests about clearing
// or discarding need to name the actions.
RenderPassSetup::Attachment Attach(RenderSurfaceBase* surface, int load = kGfxRTLoadActionLoad,
                                   int store = kGfxRTStoreActionStore)
{
    RenderPassSetup::Attachment attachment;
    attachment.surface = surface;
    attachment.loadAction = load;
    attachment.storeAction = store;
    return attachment;
}

// Colour and input entries are indices into the pass's attachments.
RenderPassSetup::SubPass SubPass(std::initializer_list<int> colors, std::initializer_list<int> inputs = {})
{
    RenderPassSetup::SubPass subPass;
    for (int c : colors)
        subPass.colors.push_back(c);
    for (int i : inputs)
        subPass.inputs.push_back(i);
    return subPass;
}

TEST_F(GfxDeviceTest, SetRenderTargetsRefusesSurfacesOfTheWrongKind)
{
    RecordingDevice device;
    RenderSurfaceBase color = MakeSurface(true, 8, 8);
    RenderSurfaceBase depth = MakeSurface(false, 8, 8);

    GfxRenderTargetSetup wrongColor;
    wrongColor.color[0] = &depth;
    wrongColor.colorCount = 1;
    // Each refused setup must log its error and must not reach the recording device.
    EXPECT_LOG(kLogTypeError, "SetRenderTargets: Cannot set a depth surface as a color render target");
    device.SetRenderTargets(wrongColor);

    GfxRenderTargetSetup wrongDepth;
    wrongDepth.color[0] = &color;
    wrongDepth.colorCount = 1;
    wrongDepth.depth = &color;
    EXPECT_LOG(kLogTypeError, "SetRenderTargets: Cannot set a color surface as a depth render target");
    device.SetRenderTargets(wrongDepth);
    // Neither refused setup was recorded.
    EXPECT_TRUE(device.renderTargetSetups.empty());

    GfxRenderTargetSetup good;
    good.color[0] = &color;
    good.colorCount = 1;
    good.depth = &depth;
    good.cubemapFace = 3;
    good.mipLevel = 2;
    good.depthSlice = 5;
    // Cleared first so that the dirty flag checked below can only have been set by this
    // SetRenderTargets call.
    device.ClearStateDirty();
    device.SetRenderTargets(good);
    ASSERT_EQ(device.renderTargetSetups.size(), 1u);
    EXPECT_TRUE(device.IsStateDirty());
    // The cubemap face, mip level and depth slice of the setup are kept as the active ones.
    EXPECT_EQ(device.GetActiveCubemapFace(), 3);
    EXPECT_EQ(device.GetActiveMipLevel(), 2);
    EXPECT_EQ(device.GetActiveDepthSlice(), 5);
    EXPECT_EQ(device.GetActiveRenderColorSurface(0).object, &color);
    EXPECT_EQ(device.GetActiveRenderSurfaceWidth(), 8);
    // A user surface is bound, so the device no longer reports the back buffer.
    EXPECT_FALSE(device.IsRenderingToBackBuffer());

    RenderSurfaceHandle colors[kMaxSupportedRenderTargets];
    RenderSurfaceHandle depthHandle;
    // Returns the number of active colour targets and fills the colour and depth handles.
    EXPECT_EQ(device.GetActiveRenderTargets(colors, depthHandle), 1);
    EXPECT_EQ(colors[0].object, &color);
    EXPECT_EQ(depthHandle.object, &depth);
}

TEST_F(GfxDeviceTest, RenderPassMisuseIsReportedAndIgnored)
{
    RecordingDevice device;
    RenderSurfaceBase a = MakeSurface(true, 8, 8);
    RenderSurfaceBase wide = MakeSurface(true, 16, 8);
    RenderSurfaceBase multisampled = MakeSurface(true, 8, 8, 4);
    RenderSurfaceBase depth = MakeSurface(false, 8, 8);

    struct Case
    {
        std::vector<RenderPassSetup::Attachment> attachments;
        std::vector<std::vector<int>> subPassColors;
        int depthIndex;
        const char* error;
    };
    // Each case breaks one rule: no attachments, no subpasses, a null surface, a width of 16
    // against 8, 4 samples against 1, a colour surface as depth, and a depth surface as colour.
    const Case cases[] = {
        {{}, {{0}}, -1, "BeginRenderPass: No attachments specified"},
        {{Attach(&a)}, {}, -1, "BeginRenderPass: No subpasses specified"},
        {{Attach(&a), Attach(nullptr)}, {{0}}, -1, "BeginRenderPass: Attachment surface == NULL"},
        {{Attach(&a), Attach(&wide)}, {{0, 1}}, -1, "BeginRenderPass: Attachment resolutions must match: (8x8) vs (16x8) in attachment 1"},
        {{Attach(&a), Attach(&multisampled)}, {{0, 1}}, -1, "BeginRenderPass: Attachment AA sample counts must match"},
        {{Attach(&a), Attach(&a)}, {{0}}, 1, "BeginRenderPass: Cannot use color surface as depth attachment"},
        {{Attach(&a), Attach(&depth)}, {{0, 1}}, -1, "BeginRenderPass: Cannot use depth surface as color attachment"},
    };
    for (const Case& c : cases)
    {
        RenderPassSetup setup;
        for (const RenderPassSetup::Attachment& attachment : c.attachments)
            setup.attachments.push_back(attachment);
        for (const std::vector<int>& colors : c.subPassColors)
        {
            RenderPassSetup::SubPass& subPass = setup.subPasses.emplace_back();
            for (int color : colors)
                subPass.colors.push_back(color);
        }
        setup.depthAttachmentIndex = c.depthIndex;
        // Each case must log its own message and leave the device outside any pass.
        EXPECT_LOG(kLogTypeError, c.error);
        device.BeginRenderPass(setup);
        EXPECT_EQ(device.GetCurrentSubPassIndex(), -1) << c.error;
    }
    // No refused pass bound any render targets.
    EXPECT_TRUE(device.renderTargetSetups.empty());

    // Indices past the attachments (a script's pass) are refused before anything is read.
    RenderPassSetup outOfRange;
    outOfRange.attachments.push_back(Attach(&a));
    // Input index 5 names an attachment that does not exist, as there is only one.
    outOfRange.subPasses.push_back(SubPass({0}, {5}));
    EXPECT_LOG(kLogTypeError, "BeginRenderPass: a subpass names attachments that the pass cannot bind");
    device.BeginRenderPass(outOfRange);
    outOfRange.subPasses[0] = SubPass({0});
    // Depth index 3 is out of range for the one attachment.
    outOfRange.depthAttachmentIndex = 3;
    EXPECT_LOG(kLogTypeError, "BeginRenderPass: the depth attachment index names no attachment");
    device.BeginRenderPass(outOfRange);
    EXPECT_EQ(device.GetCurrentSubPassIndex(), -1);

    // Outside a pass both calls only log an error.
    EXPECT_LOG(kLogTypeError, "NextSubPass: Not inside a renderpass");
    device.NextSubPass();
    EXPECT_LOG(kLogTypeError, "EndRenderPass: Not inside a renderpass");
    device.EndRenderPass();
}

// A zero-width attachment skips the size check, and since it also has 2 samples against 1, the
// sample-count check as well, so this pass begins.
TEST_F(GfxDeviceTest, RenderPassSkipsTheSizeCheckForAttachmentsWithoutSize)
{
    RecordingDevice device;
    RenderSurfaceBase a = MakeSurface(true, 8, 8);
    RenderSurfaceBase sizeless = MakeSurface(true, 0, 8, 2);
    RenderPassSetup setup;
    setup.attachments.push_back(Attach(&a));
    setup.attachments.push_back(Attach(&sizeless));
    setup.subPasses.push_back(SubPass({0, 1}));
    device.BeginRenderPass(setup);
    // The pass starts at subpass 0 and binds its targets once.
    EXPECT_EQ(device.GetCurrentSubPassIndex(), 0);
    EXPECT_EQ(device.renderTargetSetups.size(), 1u);
    device.EndRenderPass();
}

TEST_F(GfxDeviceTest, EmulatedPassClearsOnFirstUseAndKeepsInputsStored)
{
    RecordingDevice device;
    RenderSurfaceBase gbuffer = MakeSurface(true, 8, 8, 1, TextureID(11));
    RenderSurfaceBase target = MakeSurface(true, 8, 8, 1, TextureID(12));
    RenderSurfaceBase depth = MakeSurface(false, 8, 8, 1, TextureID(13));

    RenderPassSetup setup;
    // gbuffer asks not to be stored, but subpass 1 reads it as an input, so the emulated pass
    // stores it.
    setup.attachments.push_back(Attach(&gbuffer, kGfxRTLoadActionClear, kGfxRTStoreActionDontCare));
    setup.attachments.back().clearValue = ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f);
    setup.attachments.push_back(Attach(&target, kGfxRTLoadActionClear, kGfxRTStoreActionStore));
    setup.attachments.push_back(Attach(&depth, kGfxRTLoadActionClear, kGfxRTStoreActionDontCare));
    // Depth is cleared to 0.5 with stencil 7.
    setup.attachments.back().SetClearDepthStencil(0.5f, 7);
    setup.depthAttachmentIndex = 2;
    setup.subPasses.push_back(SubPass({0}));
    setup.subPasses.push_back(SubPass({0, 1}, {0}));
    // The second subpass writes colours 0 and 1, reads attachment 0 as an input and must not write
    // depth.
    setup.subPasses.back().readOnlyDepth = true;

    // Beginning the pass binds subpass 0 and clears its colour and depth with one combined clear.
    device.BeginRenderPass(setup);
    ASSERT_EQ(device.renderTargetSetups.size(), 1u);
    const GfxRenderTargetSetup& first = device.renderTargetSetups[0];
    EXPECT_EQ(first.colorCount, 1);
    EXPECT_EQ(first.colorLoadAction[0], kGfxRTLoadActionClear);
    EXPECT_EQ(first.colorStoreAction[0], kGfxRTStoreActionStore) << "an input attachment is stored";
    EXPECT_EQ(first.depth, &depth);
    EXPECT_EQ(first.depthLoadAction, kGfxRTLoadActionClear);
    ASSERT_EQ(device.clears.size(), 1u);
    EXPECT_EQ(device.clears[0], kGfxClearColor | kGfxClearDepthStencil);
    EXPECT_EQ(device.lastClearColor.b, 0.75f);
    EXPECT_EQ(device.lastClearDepth, 0.5f);
    EXPECT_EQ(device.lastClearStencil, 7u);

    // Attachment 0 was cleared in subpass 0, so it is now loaded; attachment 1 is used for the
    // first time and is cleared, and since depth was already cleared only a colour clear is
    // issued.
    device.NextSubPass();
    ASSERT_EQ(device.renderTargetSetups.size(), 2u);
    const GfxRenderTargetSetup& second = device.renderTargetSetups[1];
    EXPECT_EQ(second.colorCount, 2);
    EXPECT_EQ(second.colorLoadAction[0], kGfxRTLoadActionLoad) << "cleared only in the first subpass";
    EXPECT_EQ(second.colorLoadAction[1], kGfxRTLoadActionClear);
    EXPECT_EQ(second.depthLoadAction, kGfxRTLoadActionLoad);
    EXPECT_EQ(second.flags & kGfxRenderTargetReadOnlyDepth, kGfxRenderTargetReadOnlyDepth);
    ASSERT_EQ(device.clears.size(), 2u);
    EXPECT_EQ(device.clears[1], kGfxClearColor);
    // The input attachment is exposed as the first framebuffer-input texture property of the
    // default pass context, bound to gbuffer's texture ID 11.
    const ShaderPropertySheet::TextureProperty* input =
        GetDefaultPassContext().m_Properties.FindTextureProperty(Quellform::FastPropertyName("_PlenxFBInput0"));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->m_TexEnv.textureID, TextureID(11));

    // There is no third subpass, so the call only logs an error and binds nothing.
    EXPECT_LOG(kLogTypeError, "NextSubPass: Already at the last subpass");
    device.NextSubPass();
    EXPECT_EQ(device.renderTargetSetups.size(), 2u);
    // Ending the pass resets the subpass index to -1.
    device.EndRenderPass();
    EXPECT_EQ(device.GetCurrentSubPassIndex(), -1);
}

TEST_F(GfxDeviceTest, RenderPassFromTargetsDropsUnbackedSurfacesAndResolvesMultisampling)
{
    RenderSurfaceBase dummy = MakeSurface(true, 8, 8);
    // A never-backed surface is dropped from the attachments, so depth alone becomes attachment 0
    // and the subpass has no colours.
    dummy.flags = kSurfaceCreateNeverBacked;
    RenderSurfaceBase multisampled = MakeSurface(true, 8, 8, 4);
    RenderSurfaceBase kept = MakeSurface(true, 8, 8, 4);
    kept.flags = kSurfaceCreateNoAutoResolve;
    RenderSurfaceBase depth = MakeSurface(false, 8, 8);

    GfxRenderTargetSetup lone;
    lone.color[0] = &dummy;
    lone.colorCount = 1;
    lone.depth = &depth;
    lone.flags = kGfxRenderTargetReadOnlyDepth;
    const RenderPassSetup fromLone(lone);
    ASSERT_EQ(fromLone.attachments.size(), 1u);
    EXPECT_EQ(fromLone.depthAttachmentIndex, 0);
    EXPECT_TRUE(fromLone.subPasses[0].colors.empty());
    // The read-only depth flag of the target setup is carried into the subpass.
    EXPECT_TRUE(fromLone.subPasses[0].readOnlyDepth);

    GfxRenderTargetSetup two;
    two.color[0] = &multisampled;
    two.color[1] = &kept;
    two.colorCount = 2;
    two.cubemapFace = -1;
    two.mipLevel = 3;
    two.depthSlice = 9;
    two.colorStoreAction[1] = kGfxRTStoreActionStore;
    // multisampled gets a resolve store because it lacks kSurfaceCreateNoAutoResolve, while kept
    // keeps the Store action given in colorStoreAction[1].
    const RenderPassSetup fromTwo(two);
    ASSERT_EQ(fromTwo.attachments.size(), 2u);
    EXPECT_EQ(fromTwo.depthAttachmentIndex, -1);
    EXPECT_EQ(fromTwo.attachments[0].storeAction, kGfxRTStoreActionResolve);
    EXPECT_EQ(fromTwo.attachments[1].storeAction, kGfxRTStoreActionStore);
    // The cube face, mip level and depth slice of the setup are copied onto the attachments.
    EXPECT_EQ(fromTwo.attachments[0].GetCubeFace(), -1);
    EXPECT_EQ(fromTwo.attachments[0].GetMipLevel(), 3);
    EXPECT_EQ(fromTwo.attachments[0].GetDepthSlice(), 9);
}

TEST_F(GfxDeviceTest, RenderSurfacesAreMadeMarkedAndRegisteredWhileScalable)
{
    RecordingDevice device;
    ScalableBufferManager& scalable = ScalableBufferManager::GetInstance();

    // With memoryless surfaces available, a memoryless colour surface neither loads nor stores its
    // contents.
    GetGraphicsCaps().hasMemorylessSurfaces = true;
    RenderSurfaceHandle color = device.CreateRenderColorSurface(TextureID(5), 64, 32, 1, 1, kTexDim2D, kRTFormatARGB32,
                                                                kSurfaceCreateDynamicScale | kSurfaceCreateMemoryless);
    ASSERT_TRUE(color.IsValid());
    EXPECT_TRUE(color.object->colorSurface);
    EXPECT_EQ(color.object->width, 64);
    EXPECT_EQ(color.object->loadAction, kGfxRTLoadActionDontCare);
    EXPECT_EQ(color.object->storeAction, kGfxRTStoreActionDontCare);
    EXPECT_EQ(color.object->flags & kSurfaceCreateNeverBacked, 0u) << "the null device's surfaces are not failures";
    // kSurfaceCreateDynamicScale registers the colour surface with the scalable buffer manager.
    EXPECT_TRUE(scalable.IsRegistered(color.object));

    RenderSurfaceHandle depth = device.CreateRenderDepthSurface(TextureID(5), 64, 32, 1, 1, kTexDim2D,
                                                                kDepthFormatMin24bits_Stencil,
                                                                kSurfaceCreateDynamicScale | kSurfaceCreateNoDepthScale);
    EXPECT_FALSE(depth.object->colorSurface);
    // The depth surface also asks for kSurfaceCreateNoDepthScale and is not registered.
    EXPECT_FALSE(scalable.IsRegistered(depth.object));

    // The alias copies the surface description under a new texture ID and is registered as well.
    RenderSurfaceBase* alias = device.AliasRenderSurface(TextureID(6), color.object);
    EXPECT_EQ(alias->textureID, TextureID(6));
    EXPECT_EQ(alias->width, 64);
    EXPECT_TRUE(scalable.IsRegistered(alias));
    RenderSurfaceHandle aliasHandle(alias);

    RenderSurfaceBase* registered = color.object;
    // Destroying invalidates the handle and removes the surface from the scalable buffer manager.
    device.DestroyRenderSurface(color);
    EXPECT_FALSE(color.IsValid());
    EXPECT_FALSE(scalable.IsRegistered(registered));
    device.DestroyRenderSurface(depth);
    device.DestroyRenderSurface(aliasHandle);
    // With all three destroyed, no surface remains registered.
    EXPECT_EQ(scalable.GetRegisteredSurfaceCount(), 0u);

    // The back buffer belongs to the back end: destroying it does nothing.
    RenderSurfaceHandle backBuffer = device.GetBackBufferColorSurface();
    // The back-buffer handle stays valid after the call, and a null handle is accepted as well.
    device.DestroyRenderSurface(backBuffer);
    EXPECT_TRUE(backBuffer.IsValid());
    RenderSurfaceHandle none;
    device.DestroyRenderSurface(none);
}

TEST_F(GfxDeviceTest, RenderTargetConfigsAreValidWithinTheMaximumSize)
{
    RecordingDevice device;
    // The limit is inclusive: 4096 passes, while 4097 in width or 5000 in height fails.
    GetGraphicsCaps().maxRenderTextureSize = 4096;
    EXPECT_TRUE(device.IsRenderTargetConfigValid(4096, 1, kRTFormatARGB32, kDepthFormatNone));
    EXPECT_FALSE(device.IsRenderTargetConfigValid(4097, 1, kRTFormatARGB32, kDepthFormatNone));
    EXPECT_FALSE(device.IsRenderTargetConfigValid(1, 5000, kRTFormatARGB32, kDepthFormatNone));
}
} // namespace
