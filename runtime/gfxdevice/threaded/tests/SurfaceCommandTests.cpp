// Render surfaces, render targets, render passes and resolves through the client: the engine
// holds client records, the real device sees the same surfaces (by descriptor) in every
// threading mode, and the client answers the active targets itself.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/threaded/tests/ClientTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/threads/Semaphore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace
{
using clienttest::CallNames;
using clienttest::ClientTest;
using gfxtest::DeviceCall;

// Creates a single-sample-by-default 2D ARGB32 colour surface on whatever device a script is
// given, so the same helper drives the direct device and the client alike.
RenderSurfaceHandle Color(GfxDevice& device, std::uint32_t id, int width, int height, int samples = 1)
{
    return device.CreateRenderColorSurface(TextureID(id), width, height, samples, 1, kTexDim2D, kRTFormatARGB32, 0);
}

// A 2D depth surface with at least 24 bits of depth plus stencil, sized to match the colour
// surfaces it is paired with.
RenderSurfaceHandle Depth(GfxDevice& device, std::uint32_t id, int width, int height)
{
    return device.CreateRenderDepthSurface(TextureID(id), width, height, 1, 1, kTexDim2D,
                                           kDepthFormatMin24bits_Stencil, 0);
}

// Only color[0] counts because colorCount is 1; depth may be nullptr, as the wrapper test passes.
GfxRenderTargetSetup Targets(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    GfxRenderTargetSetup setup;
    setup.color[0] = color;
    setup.depth = depth;
    setup.colorCount = 1;
    return setup;
}

// The clear value repeats the one number in red, green and blue with alpha 1, e.g. 0.25 gives
// (0.25, 0.25, 0.25, 1).
RenderPassSetup::Attachment Attach(RenderSurfaceBase* surface, int load, float clear)
{
    RenderPassSetup::Attachment attachment;
    attachment.surface = surface;
    attachment.loadAction = load;
    attachment.clearValue = ColorRGBAf(clear, clear, clear, 1);
    return attachment;
}

// Two sub-passes over two colours and a depth: the first clears, the second reads the first
// colour and draws into both.
RenderPassSetup TwoSubPasses(RenderSurfaceBase* a, RenderSurfaceBase* b, RenderSurfaceBase* depth)
{
    // Attachment indices follow push order (a is 0, b is 1, depth is 2); subpasses and
    // depthAttachmentIndex refer to them by those indices.
    RenderPassSetup pass;
    pass.attachments.push_back(Attach(a, kGfxRTLoadActionClear, 0.25f));
    pass.attachments.push_back(Attach(b, kGfxRTLoadActionDontCare, 0));
    RenderPassSetup::Attachment depthAttachment = Attach(depth, kGfxRTLoadActionClear, 0);
    depthAttachment.SetClearDepthStencil(1.0f, 7);
    pass.attachments.push_back(depthAttachment);
    // emplace_back returns the new subpass, so the first subpass writes only attachment 0.
    pass.subPasses.emplace_back().colors.push_back(0);
    RenderPassSetup::SubPass& second = pass.subPasses.emplace_back();
    second.colors.push_back(0);
    second.colors.push_back(1);
    second.inputs.push_back(0);
    // Must name the third pushed attachment; the pass test expects the active depth surface inside
    // the pass to be this one.
    pass.depthAttachmentIndex = 2;
    return pass;
}

// Surfaces are destroyed in reverse order of creation, after the pass has ended, so no destroyed
// surface is still bound.
void RunPass(GfxDevice& device)
{
    RenderSurfaceHandle a = Color(device, 31, 32, 32);
    RenderSurfaceHandle b = Color(device, 32, 32, 32);
    RenderSurfaceHandle depth = Depth(device, 33, 32, 32);
    device.BeginRenderPass(TwoSubPasses(a.object, b.object, depth.object));
    device.NextSubPass();
    device.EndRenderPass();
    device.DestroyRenderSurface(depth);
    device.DestroyRenderSurface(b);
    device.DestroyRenderSurface(a);
}

// The name is only printed with failed expectations, so a mismatch points at its script.
struct Script
{
    const char* name;
    std::function<void(GfxDevice&)> run;
};

// Each script runs once per threading mode, and the order of its calls is part of the call log
// that the modes must share.
const Script kScripts[] = {
    {"surfaces",
     [](GfxDevice& device) {
         RenderSurfaceHandle color = Color(device, 11, 256, 128);
         RenderSurfaceHandle depth = Depth(device, 12, 256, 128);
         // The alias is a second surface over the colour surface's storage, destroyed before it.
         RenderSurfaceHandle alias(device.AliasRenderSurface(TextureID(13), color.object));
         // The flag value only has to arrive unchanged; the call log compares it across modes.
         device.SetSurfaceFlags(color, 0x80);
         device.ResizeRenderSurface(color.object, 0.5f, 0.75f);
         device.GenerateRenderSurfaceMips(alias.object);
         // The small integers are cast to the enum types only to be passed along and compared in
         // the log.
         device.SwitchColorRenderSurfaceIntoFastMemoryPlatform(color.object, static_cast<SurfaceUsage>(1),
                                                               static_cast<FastMemoryFlags>(2), true, 0.5f);
         device.SwitchDepthRenderSurfaceIntoFastMemoryPlatform(depth.object, true, static_cast<SurfaceUsage>(1),
                                                               static_cast<FastMemoryFlags>(3), false, 0.25f);
         device.SwitchColorRenderSurfaceOutOfFastMemoryPlatform(color.object, true);
         device.SwitchDepthRenderSurfaceOutOfFastMemoryPlatform(depth.object, false);
         device.DestroyRenderSurface(alias);
         device.DestroyRenderSurface(depth);
         device.DestroyRenderSurface(color);
     }},
    {"render targets and resolves",
     [](GfxDevice& device) {
         RenderSurfaceHandle color = Color(device, 21, 64, 64);
         RenderSurfaceHandle depth = Depth(device, 22, 64, 64);
         // Four samples, so the resolve below goes from a multisampled surface into the
         // single-sampled one.
         RenderSurfaceHandle multisampled = Color(device, 23, 64, 64, 4);
         GfxRenderTargetSetup setup = Targets(color.object, depth.object);
         setup.colorLoadAction[0] = kGfxRTLoadActionClear;
         setup.mipLevel = 1;
         device.SetRenderTargets(setup);
         device.DiscardContents(multisampled);
         device.ResolveColorSurface(multisampled, color);
         // The destination is a default-constructed handle; whatever each mode does with it must
         // match the direct device.
         device.ResolveDepthIntoTexture(RenderSurfaceHandle(), depth);
         device.SetBackBufferColorDepthSurface(color.object, depth.object);
         // The back-buffer surfaces are read back from the device just after being set, so the
         // client must answer these queries from its own state, consistently with the real device.
         device.SetRenderTargets(
             Targets(device.GetBackBufferColorSurface().object, device.GetBackBufferDepthSurface().object));
         device.SetDisplayTarget(1);
         device.DestroyRenderSurface(multisampled);
         device.DestroyRenderSurface(depth);
         device.DestroyRenderSurface(color);
     }},
    {"emulated render passes", RunPass},
    {"native render passes",
     [](GfxDevice& device) {
         // The graphics caps are global, so the flag is set back to false after the pass or every
         // later script and test would take the native path.
         GetGraphicsCaps().hasNativeRenderPass = true;
         RunPass(device);
         GetGraphicsCaps().hasNativeRenderPass = false;
     }},
};

// The base device's operations that the client runs itself (their parts reach the real
// device) and the waits for render jobs, which only the engine's own device runs.
std::vector<DeviceCall> WithoutBaseWrappers(std::vector<DeviceCall> log)
{
    // Erases in place the calls each mode's log may differ in; name matching is by string equality
    // against the fixed table.
    std::erase_if(log, [](const DeviceCall& call) {
        static const char* const kWrappers[] = {"CreateRenderColorSurface", "CreateRenderDepthSurface",
                                                "DestroyRenderSurface",     "EndAsyncJobFrame",
                                                "BeginRenderPassImpl",      "NextSubPassImpl",
                                                "EndRenderPassImpl"};
        return std::find_if(std::begin(kWrappers), std::end(kWrappers),
                            [&](const char* name) { return call.name == name; }) != std::end(kWrappers);
    });
    return log;
}

TEST_F(ClientTest, EveryModeGivesTheRealDeviceTheSameSurfacesAndTargets)
{
    for (const Script& script : kScripts)
    {
        // The direct device is the reference; the assertion stops an empty log from matching empty
        // logs vacuously.
        const std::vector<DeviceCall> direct = WithoutBaseWrappers(RunInMode(kGfxThreadingModeDirect, script.run));
        ASSERT_FALSE(direct.empty()) << script.name;
        // Both client modes must produce exactly the direct call list, argument bytes included,
        // once the base wrappers are stripped.
        EXPECT_EQ(WithoutBaseWrappers(RunInMode(kGfxThreadingModeNonThreadedClient, script.run)), direct)
            << script.name << ": mode 1";
        EXPECT_EQ(WithoutBaseWrappers(RunInMode(kGfxThreadingModeThreaded, script.run)), direct)
            << script.name << ": mode 2";
    }
}

TEST_F(ClientTest, ARecordIsReturnedAtOnceAndGetsItsRealSurfaceInStreamOrder)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    Semaphore gate;
    // With the gate set, the render thread blocks inside PresentFrame, so anything checked before
    // Signal was answered by the main thread alone.
    m_Recording->presentGate = &gate;
    client.PresentFrame(); // the render thread waits in this present
    // The record comes back at once with default descriptor fields and no real surface, since the
    // render thread cannot yet run its allocation.
    RenderSurfaceBase* surface = client.AllocRenderSurface(true);
    const auto& record = *static_cast<const ClientDeviceRenderSurface*>(surface);
    EXPECT_EQ(record.samples, 1);
    EXPECT_EQ(record.dim, kTexDim2D);
    EXPECT_TRUE(record.colorSurface);
    EXPECT_FALSE(record.backBuffer);
    EXPECT_EQ(record.GetInner(), nullptr);
    EXPECT_EQ(client.RenderSurfaceStructMemorySize(false), sizeof(ClientDeviceRenderSurface));
    // Signal must come before FinishRendering: FinishRendering waits for the render thread, which
    // would otherwise stay blocked in the present.
    gate.Signal();
    client.FinishRendering();
    // Cleared so later presents in this fixture do not block.
    m_Recording->presentGate = nullptr;
    ASSERT_NE(record.GetInner(), nullptr);
    EXPECT_TRUE(record.GetInner()->colorSurface);
    // Emptying the log leaves only the deallocation and the finish to check.
    m_Recording->ClearCallLog();
    client.DeallocRenderSurface(surface); // the render thread frees the record after the real surface
    client.FinishRendering();
    EXPECT_EQ(CallNames(m_Recording->GetCallLog()),
              (std::vector<std::string>{"DeallocRenderSurface", "FinishRendering"}));
}

// A surface's name reaches the back end with the back end's own surface, not the record (a
// back end reads its own fields after the descriptor).
TEST_F(ClientTest, ANamedSurfaceReachesTheDeviceAsItsRealSurface)
{
    // Direct mode is left out; only the client has records whose real surface can differ from the
    // handle's object.
    for (GfxThreadingMode mode : {kGfxThreadingModeNonThreadedClient, kGfxThreadingModeThreaded})
    {
        GfxDeviceClient& client = MakeClient(mode);
        RenderSurfaceHandle color = Color(client, 41, 16, 16);
        client.SetRenderSurfaceName(color.object, "Named");
        // A null surface passes through as null rather than being dropped, hence two entries
        // below.
        client.SetRenderSurfaceName(nullptr, "None");
        client.FinishRendering();
        ASSERT_EQ(m_Recording->namedSurfaces.size(), 2u) << "mode " << mode;
        EXPECT_EQ(m_Recording->namedSurfaces[0], InnerOf(color.object)) << "mode " << mode;
        EXPECT_NE(m_Recording->namedSurfaces[0], nullptr) << "mode " << mode;
        EXPECT_EQ(m_Recording->namedSurfaces[1], nullptr) << "mode " << mode;
        client.DestroyRenderSurface(color);
        client.FinishRendering();
    }
}

TEST_F(ClientTest, AFailedCreationIsTheDummyBitBehindARenderThreadAndFalseWithoutOne)
{
    for (GfxThreadingMode mode : {kGfxThreadingModeNonThreadedClient, kGfxThreadingModeThreaded})
    {
        // Client creation writes to stdout; capturing and discarding it keeps test output quiet.
        testing::internal::CaptureStdout();
        GfxDeviceClient& client = MakeClient(mode);
        testing::internal::GetCapturedStdout();
        // Makes the recording device fail every surface creation from here on.
        m_Recording->failSurfaceCreation = true;
        RenderSurfaceBase* surface = client.AllocRenderSurface(true);
        surface->width = 16;
        surface->height = 16;
        // Behind a render thread the real creation has not run when this returns, so the answer is
        // true; without one the failure is returned directly.
        const bool created = client.CreateColorRenderSurfacePlatform(surface, kRTFormatARGB32);
        client.FinishRendering();
        const bool threaded = mode == kGfxThreadingModeThreaded;
        EXPECT_EQ(created, threaded) << "a failure shows only later behind a render thread";
        // Only in threaded mode does the client itself mark the record as never backed, once the
        // real creation fails.
        EXPECT_EQ((surface->flags & kSurfaceCreateNeverBacked) != 0, threaded)
            << "without one the caller marks the failure it was told of";
        if (threaded)
        {
            EXPECT_NE(InnerOf(surface)->flags & kSurfaceCreateNeverBacked, 0u);
        }
        // Through the engine's creation the surface ends up marked in both modes.
        RenderSurfaceHandle handle = client.CreateRenderColorSurface(TextureID(4), 8, 8, 1, 1, kTexDim2D,
                                                                     kRTFormatARGB32, 0);
        client.FinishRendering();
        EXPECT_NE(handle.object->flags & kSurfaceCreateNeverBacked, 0u);
        client.DestroyRenderSurface(handle);
        // The platform surface is destroyed before its record is deallocated.
        client.DestroyRenderSurfacePlatform(surface);
        client.DeallocRenderSurface(surface);
        client.FinishRendering();
    }
}

TEST_F(ClientTest, DescriptorChangesStayOnTheRecordTheyWereMadeFor)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    RenderSurfaceHandle source = Color(client, 1, 128, 64);
    RenderSurfaceHandle destination = Color(client, 2, 16, 16);
    // Finishing first lets InnerOf return the real surface that the checks below compare against.
    client.FinishRendering();
    RenderSurfaceBase* destinationInner = InnerOf(destination.object);

    // The copy lands on the record immediately and reaches the real surface only when the stream
    // runs, as the check after FinishRendering shows.
    client.CopyRenderSurfaceDesc(destination.object, source.object);
    EXPECT_EQ(destination.object->width, 128) << "the descriptor changes on the calling thread";
    EXPECT_EQ(InnerOf(destination.object), destinationInner) << "each record keeps its own real surface";
    // The flags go to the real device through the stream; the record's own flags stay 0.
    client.SetSurfaceFlags(destination, 0x80);
    EXPECT_EQ(destination.object->flags, 0u) << "flags set on the device are not the record's";
    client.FinishRendering();
    EXPECT_EQ(destinationInner->width, 128);
    client.DestroyRenderSurface(destination);
    client.DestroyRenderSurface(source);
    client.FinishRendering();
}

TEST_F(ClientTest, TheClientAnswersTheActiveTargetsItSet)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    RenderSurfaceHandle colors[kMaxSupportedRenderTargets];
    // Surface ids run from 40 upward, one per supported colour target; the depth id 50 sits past
    // them.
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
        colors[i] = Color(client, 40 + static_cast<std::uint32_t>(i), 32, 16);
    RenderSurfaceHandle depth = Depth(client, 50, 32, 16);
    client.FinishRendering();
    m_Recording->ClearCallLog();

    GfxRenderTargetSetup all = Targets(colors[0].object, depth.object);
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
        all.color[i] = colors[i].object;
    // GetActiveRenderTargetCount is expected to report this count, which the check below takes to
    // be 8.
    all.colorCount = kMaxSupportedRenderTargets;
    client.SetRenderTargets(all);
    EXPECT_EQ(client.GetActiveRenderTargetCount(), 8);
    EXPECT_EQ(client.GetActiveRenderColorSurface(7), colors[7]);
    // Setting one target must clear the old slots 1 onward, or the invalid-handle checks below
    // fail.
    client.SetRenderTargets(Targets(colors[1].object, depth.object));
    EXPECT_EQ(client.GetActiveRenderTargetCount(), 1);
    EXPECT_EQ(client.GetActiveRenderColorSurface(0), colors[1]);
    for (int i = 1; i < kMaxSupportedRenderTargets; ++i)
        EXPECT_FALSE(client.GetActiveRenderColorSurface(i).IsValid()) << i;
    EXPECT_EQ(client.GetActiveRenderDepthSurface(), depth);
    // The active size comes from the first colour surface, 32 x 16.
    EXPECT_EQ(client.GetActiveRenderSurfaceWidth(), 32);
    EXPECT_EQ(client.GetActiveRenderSurfaceHeight(), 16);
    EXPECT_FALSE(client.IsRenderingToBackBuffer());

    // The back buffer's record has no size of its own: its real surface's answers.
    RenderSurfaceBase& realBack = GfxDeviceNull::GetDefaultColorSurface();
    realBack.width = 640;
    realBack.height = 480;
    client.SetRenderTargets(Targets(client.GetBackBufferColorSurface().object, depth.object));
    EXPECT_TRUE(client.IsRenderingToBackBuffer());
    EXPECT_EQ(client.GetActiveRenderSurfaceWidth(), 640);
    EXPECT_EQ(client.GetActiveRenderSurfaceHeight(), 480);
    // Also answered by the client, since the log below holds only the three target settings and
    // the finish.
    EXPECT_TRUE(client.IsRenderTargetConfigValid(64, 64, kRTFormatARGB32, kDepthFormatNone));
    client.FinishRendering();
    // EffectCalls filters the log to the calls being compared, so the three SetRenderTargetsImpl
    // entries match the three SetRenderTargets calls.
    std::vector<std::string> names = CallNames(clienttest::EffectCalls(m_Recording->GetCallLog()));
    EXPECT_EQ(names, (std::vector<std::string>{"SetRenderTargetsImpl", "SetRenderTargetsImpl", "SetRenderTargetsImpl",
                                               "FinishRendering"}))
        << "the queries never reached the real device";

    for (RenderSurfaceHandle& color : colors)
        client.DestroyRenderSurface(color);
    client.DestroyRenderSurface(depth);
    client.FinishRendering();
}

TEST_F(ClientTest, MismatchedColorAndDepthSizesAreReportedAndSetAnyway)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    RenderSurfaceHandle color = Color(client, 1, 256, 256);
    RenderSurfaceHandle depth = Depth(client, 2, 512, 512);
    // The expectation must be registered before the call that logs; VerifyCapturedLogs then checks
    // it was seen.
    EXPECT_LOG(kLogTypeError, "Dimensions of color surface does not match dimensions of depth surface");
    client.SetRenderTargets(Targets(color.object, depth.object));
    plenxtest::VerifyCapturedLogs();
    // The back buffer as colour is not compared.
    client.SetRenderTargets(Targets(client.GetBackBufferColorSurface().object, depth.object));
    client.FinishRendering();
    // Both setups reached the device despite the error, the first with the record replaced by its
    // real colour surface.
    ASSERT_EQ(m_Recording->renderTargetSetups.size(), 2u);
    EXPECT_EQ(m_Recording->renderTargetSetups[0].color[0], InnerOf(color.object));
    client.DestroyRenderSurface(depth);
    client.DestroyRenderSurface(color);
    client.FinishRendering();
}

TEST_F(ClientTest, RecordsWithoutARealSurfaceReachTheDeviceAsTheRealBackBuffer)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    RenderSurfaceHandle wrapper = client.CreateRenderSurfaceWrapper();
    wrapper.object->colorSurface = true;
    // The wrapper has no real surface yet, and depth is null; the device is expected to get the
    // null device's default colour and depth surfaces in their place.
    client.SetRenderTargets(Targets(wrapper.object, nullptr));
    client.FinishRendering();
    RenderSurfaceBase real;
    real.colorSurface = true;
    real.width = 3;
    // Copies the real surface's descriptor onto the wrapper (width 3) and makes it the wrapper's
    // real surface; real lives on the stack, so the wrapper is cleaned up before the test returns.
    client.UpdateRenderSurfaceWrapper(wrapper, &real, kDepthFormatNone);
    EXPECT_EQ(wrapper.object->width, 3);
    EXPECT_EQ(InnerOf(wrapper.object), &real);
    client.SetRenderTargets(Targets(wrapper.object, nullptr));
    client.FinishRendering();
    ASSERT_EQ(m_Recording->renderTargetSetups.size(), 2u);
    EXPECT_EQ(m_Recording->renderTargetSetups[0].color[0], &GfxDeviceNull::GetDefaultColorSurface());
    EXPECT_EQ(m_Recording->renderTargetSetups[0].depth, &GfxDeviceNull::GetDefaultDepthSurface());
    EXPECT_EQ(m_Recording->renderTargetSetups[1].color[0], &real) << "a wrapper's real surface is the one it wraps";
    client.CleanupRenderSurfaceWrapper(wrapper);
    // Cleanup invalidates the caller's handle itself.
    EXPECT_FALSE(wrapper.IsValid());
}

TEST_F(ClientTest, InsideAPassTheTargetsAreTheCurrentSubPassAttachments)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    RenderSurfaceHandle a = Color(client, 1, 32, 32);
    RenderSurfaceHandle b = Color(client, 2, 32, 32);
    RenderSurfaceHandle depth = Depth(client, 3, 32, 32);
    RenderPassSetup pass = TwoSubPasses(a.object, b.object, depth.object);
    client.BeginRenderPass(pass);
    // The second subpass writes attachments 0 and 1, so the count is 2, slot 1 is b, slot 2 is
    // empty and depth comes from depthAttachmentIndex.
    client.NextSubPass();
    EXPECT_EQ(client.GetActiveRenderTargetCount(), 2);
    EXPECT_EQ(client.GetActiveRenderColorSurface(1), b);
    EXPECT_FALSE(client.GetActiveRenderColorSurface(2).IsValid());
    EXPECT_EQ(client.GetActiveRenderDepthSurface(), depth);
    client.EndRenderPass();
    client.FinishRendering();
    m_Recording->ClearCallLog();

    // A script's pass naming attachments it does not have never reaches the stream.
    pass.subPasses[1].colors.push_back(5);
    EXPECT_LOG(kLogTypeError, "BeginRenderPass: a subpass names attachments that the pass cannot bind");
    client.BeginRenderPass(pass);
    // -1 shows no pass began, so no EndRenderPass follows this refused pass.
    EXPECT_EQ(client.GetCurrentSubPassIndex(), -1);
    client.FinishRendering();
    // The refused pass wrote nothing to the stream; only the finish reached the device.
    EXPECT_EQ(CallNames(m_Recording->GetCallLog()), std::vector<std::string>{"FinishRendering"});
    client.DestroyRenderSurface(depth);
    client.DestroyRenderSurface(b);
    client.DestroyRenderSurface(a);
    client.FinishRendering();
}

TEST_F(ClientTest, DiscardMarksTheRecordBeforeItsCommandAndANullHandleWritesNothing)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    RenderSurfaceHandle color = Color(client, 1, 8, 8);
    client.FinishRendering();
    m_Recording->ClearCallLog();
    RenderSurfaceHandle none;
    // A null handle is ignored on the calling thread, so the device log shows a single
    // DiscardContents.
    client.DiscardContents(none);
    client.DiscardContents(color);
    // The record's load action changes before the command runs on the render thread.
    EXPECT_EQ(color.object->loadAction, kGfxRTLoadActionDontCare);
    // The threaded client returns true here without waiting for the real device.
    EXPECT_TRUE(client.SetDisplayTarget(2));
    client.FinishRendering();
    EXPECT_EQ(CallNames(clienttest::EffectCalls(m_Recording->GetCallLog())),
              (std::vector<std::string>{"DiscardContents", "SetDisplayTarget", "FinishRendering"}));
    client.DestroyRenderSurface(color);
    client.FinishRendering();
}
} // namespace
