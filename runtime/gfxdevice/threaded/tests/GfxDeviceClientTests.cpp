// The render-thread client as the engine uses it: the same device calls reach the real
// device in the same order with the same bytes in every threading mode, the client answers
// what the engine reads back on the calling thread, frames are paced one ahead, and the
// calls that need the render thread's answer are refused on a graphics job's client.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/graphics/ImageReference.h"
#include "runtime/gfxdevice/threaded/tests/ClientTestFixture.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/interfaces/tests/FakeVRDevice.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/threads/Semaphore.h"
#include "runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
using clienttest::CallNames;
using clienttest::ClientTest;
using clienttest::EffectCalls;
using gfxtest::DeviceCall;

// Fills all 16 floats with consecutive values from first, so MatrixFrom(1) holds 1 to 16 and
// MatrixFrom(20) holds 20 to 35; different starts give matrices that differ in every element, so a
// dropped or swapped matrix changes the logged bytes.
Matrix4x4f MatrixFrom(float first)
{
    Matrix4x4f matrix;
    for (int i = 0; i < 16; ++i)
        matrix.GetPtr()[i] = first + static_cast<float>(i);
    return matrix;
}

// Descriptions made here differ only in render target 0's source blend; the write mask on target 3
// and alpha-to-mask put non-default bytes beyond the first target into every description.
GfxBlendState BlendState(std::uint8_t srcBlend)
{
    GfxBlendState state;
    state.renderTargets[0].srcBlend = srcBlend;
    state.renderTargets[3].writeMask = 7;
    state.alphaToMask = true;
    return state;
}

// A raster description whose padding bytes hold garbage, as a stack copy may.
GfxRasterState RasterState(std::int32_t cull, std::uint8_t garbage)
{
    GfxRasterState state;
    // Every byte, padding included, is set to the garbage value before the named fields are
    // assigned, so RasterState(2, 0x00) and RasterState(2, 0xFF) differ only in their padding.
    std::memset(static_cast<void*>(&state), garbage, sizeof(state));
    state.cullMode = cull;
    state.depthBias = 3;
    state.slopeScaledDepthBias = 1.5f;
    state.depthClip = false;
    return state;
}

// Compares raw bytes with no tolerance, which fits here because the matrices are only copied
// through the client, never computed.
bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return std::memcmp(a.GetPtr(), b.GetPtr(), sizeof(float) * 16) == 0;
}

// One named sequence of device calls, run unchanged against each threading mode's device; the name
// labels any failed expectation.
struct Script
{
    const char* name;
    std::function<void(GfxDevice&)> run;
};

const Script kScripts[] = {
    {"states",
     [](GfxDevice& device) {
         // Both blend states are created before either is set, and additive is set before opaque,
         // so creation order and set order are checked separately.
         const DeviceBlendState* opaque = device.CreateBlendState(BlendState(1));
         const DeviceBlendState* additive = device.CreateBlendState(BlendState(4));
         GfxDepthState depth;
         depth.depthFunc = 4;
         GfxStencilState stencil;
         stencil.stencilEnable = true;
         stencil.back.passOp = 2;
         device.SetBlendState(additive);
         device.SetBlendState(opaque);
         device.SetDepthState(device.CreateDepthState(depth));
         device.SetStencilState(device.CreateStencilState(stencil), 7);
         // The 0xAB padding means the description's bytes include garbage, and these bytes must
         // still match across all three modes.
         device.SetRasterState(device.CreateRasterState(RasterState(1, 0xAB)));
         device.SetWireframe(true);
         device.SetSRGBWrite(true);
         device.SetUserBackfaceMode(true);
         device.SetForceCullMode(kCullFront);
         device.SetGlobalDepthBias(0.5f, 2.0f);
         device.SetInvertProjectionMatrix(true);
         device.SetBackfaceMode(true);
         device.RenderTargetBarrier();
     }},
    {"clears, viewports and scissors",
     [](GfxDevice& device) {
         device.Clear(kGfxClearAll, ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f), 1.0f, 3);
         device.SetViewport(RectInt(1, 2, 300, 400));
         device.SetScissorRect(RectInt(5, 6, 70, 80));
         device.Clear(kGfxClearDepth, ColorRGBAf(0, 0, 0, 0), 0.5f, 0);
         device.DisableScissor();
     }},
    {"matrices and stereo",
     [](GfxDevice& device) {
         device.SetWorldMatrix(MatrixFrom(1));
         device.SetViewMatrix(MatrixFrom(20));
         device.SetProjectionMatrix(MatrixFrom(40));
         device.UpdateViewProjectionMatrix();
         device.SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatView, MatrixFrom(60));
         device.UpdateStereoViewProjectionMatrix(kMonoOrStereoscopicEyeRight);
         device.SetStereoViewport(kStereoscopicEyeLeft, RectInt(0, 0, 640, 720));
         RectInt rects[2] = {RectInt(1, 1, 2, 2), RectInt(3, 3, 4, 4)};
         device.SetStereoScissorRects(rects);
         // A client that stored the pointer instead of the rectangles would send the overwritten
         // values in threaded mode, and its log would then differ from the direct log.
         rects[0] = RectInt(9, 9, 9, 9); // the call took its copy
         device.SetSinglePassStereoEyeMask(kTargetEyeMaskLeft);
         device.SetSinglePassStereo(kSinglePassStereoInstancing);
         // Four distinct values, so any two arguments swapped on the way to the render thread
         // would show in the comparison.
         device.SetStereoConstantBuffers(11, 12, 13, 4096);
         device.SetStereoTarget(kStereoscopicEyeRight);
         device.EndStereoEye(kStereoscopicEyeRight);
         device.SaveStereoConstants();
         device.RestoreStereoConstants();
         device.SendVRDeviceEvent(5u, 6u);
     }},
    {"frames",
     [](GfxDevice& device) {
         device.SetMaxBufferedFrames(2);
         device.BeginFrame();
         device.Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
         device.EndFrame();
         device.PresentFrame();
         device.BeginFrame();
         device.InvalidateState();
         device.EndFrame();
         device.PresentFrame(5u);
         device.Flush();
     }},
    {"fences",
     [](GfxDevice& device) {
         device.SetViewport(RectInt(0, 0, 8, 8));
         // The fence and its wait sit between a stencil clear and two viewports, so the comparison
         // also checks that fencing does not reorder the calls around it.
         const std::uint32_t fence = device.InsertCPUFence();
         device.Clear(kGfxClearStencil, ColorRGBAf(0, 0, 0, 0), 1.0f, 9);
         device.WaitOnCPUFence(fence);
         device.SetViewport(RectInt(0, 0, 16, 16));
     }},
};

// Each script gets a new device in each mode, and EffectCalls filters its log; the direct mode's
// log is the reference for the other two.
TEST_F(ClientTest, EveryModeGivesTheRealDeviceTheSameCallsWithTheSameBytes)
{
    for (const Script& script : kScripts)
    {
        std::vector<DeviceCall> logs[3];
        const GfxThreadingMode modes[3] = {kGfxThreadingModeDirect, kGfxThreadingModeNonThreadedClient,
                                           kGfxThreadingModeThreaded};
        for (int i = 0; i < 3; ++i)
        {
            // Device creation prints a line to standard output; capturing it and discarding the
            // text keeps that line out of the test output.
            testing::internal::CaptureStdout();
            GfxDevice& device = MakeDevice(modes[i]);
            testing::internal::GetCapturedStdout();
            script.run(device);
            // In threaded mode the calls may still wait in the queue; finishing first means every
            // call has reached the recording device before its log is read.
            device.FinishRendering();
            logs[i] = EffectCalls(m_Recording->GetCallLog());
        }
        // Without this, three empty logs would compare equal and the script would pass without
        // testing anything.
        ASSERT_FALSE(logs[0].empty()) << script.name;
        EXPECT_EQ(logs[1], logs[0]) << script.name << ": mode 1";
        EXPECT_EQ(logs[2], logs[0]) << script.name << ": mode 2";
    }
}

TEST_F(ClientTest, TheClientAnswersWhatTheEngineReadsBackWithoutTheRenderThread)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    // These are the values before anything is set: no wireframe or sRGB write, empty viewport and
    // scissor, scissor off and an identity world matrix.
    EXPECT_FALSE(client.GetWireframe());
    EXPECT_FALSE(client.GetSRGBWrite());
    EXPECT_EQ(client.GetViewport(), RectInt(0, 0, 0, 0));
    EXPECT_EQ(client.GetScissorRect(), RectInt(0, 0, 0, 0));
    EXPECT_FALSE(client.IsScissorEnabled());
    EXPECT_TRUE(client.GetWorldMatrix().IsIdentity());

    // Hold the render thread inside a present: nothing the client answers may wait for it.
    Semaphore gate;
    m_Recording->presentGate = &gate;
    // From here the render thread is held inside this present, so every set below is only queued,
    // and the getters must answer from the client's own copy.
    client.PresentFrame();
    client.SetWireframe(true);
    client.SetSRGBWrite(true);
    client.SetViewport(RectInt(1, 2, 3, 4));
    client.SetScissorRect(RectInt(5, 6, 7, 8));
    client.SetWorldMatrix(MatrixFrom(1));
    client.SetStereoViewport(kStereoscopicEyeRight, RectInt(9, 9, 10, 10));
    client.SetGlobalDepthBias(1.0f, 2.0f);
    client.SetStencilRefWhenStencilWasSkipped(6);
    EXPECT_TRUE(client.GetWireframe());
    EXPECT_TRUE(client.GetSRGBWrite());
    EXPECT_EQ(client.GetViewport(), RectInt(1, 2, 3, 4));
    EXPECT_EQ(client.GetScissorRect(), RectInt(5, 6, 7, 8));
    EXPECT_TRUE(client.IsScissorEnabled());
    EXPECT_TRUE(SameMatrix(client.GetWorldMatrix(), MatrixFrom(1)));
    EXPECT_EQ(client.GetStereoViewport(kStereoscopicEyeRight), RectInt(9, 9, 10, 10));
    float bias = 0, slope = 0;
    client.GetGlobalDepthBias(bias, slope);
    EXPECT_EQ(bias, 1.0f);
    EXPECT_EQ(slope, 2.0f);
    EXPECT_EQ(client.GetStencilRefWhenStencilWasSkipped(), 6);
    client.DisableScissor();
    EXPECT_FALSE(client.IsScissorEnabled());
    // No present has finished yet, so the render thread was held through every getter above and
    // none of their answers came from the real device.
    EXPECT_EQ(m_Recording->presentsDone.load(), 0);
    // Releasing the gate lets the held present finish; FinishRendering then drains the queue, so
    // exactly one present is counted.
    gate.Signal();
    client.FinishRendering();
    EXPECT_EQ(m_Recording->presentsDone.load(), 1);
}

TEST_F(ClientTest, ADescriptionMakesOneStateObjectWhateverItsPaddingHolds)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    const DeviceRasterState* first = client.CreateRasterState(RasterState(2, 0x00));
    const DeviceRasterState* again = client.CreateRasterState(RasterState(2, 0xFF));
    const DeviceRasterState* other = client.CreateRasterState(RasterState(1, 0x00));
    // RasterState(2, 0xFF) differs from the first only in padding, so it returns the same record,
    // while cull mode 1 gets its own.
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    const DeviceBlendState* blend = client.CreateBlendState(BlendState(1));
    EXPECT_EQ(client.CreateBlendState(BlendState(1)), blend);
    GfxBlendState oneByteApart = BlendState(1);
    // This padding is a named member of the render target, so it is part of the description:
    // changing it to 1 makes a second blend state.
    oneByteApart.renderTargets[7].padding = 1;
    EXPECT_NE(client.CreateBlendState(oneByteApart), blend);
    // Set right after its creation: the render thread fills the record before it sets it.
    client.SetRasterState(first);
    client.FinishRendering();
    const std::vector<std::string> names = CallNames(EffectCalls(m_Recording->GetCallLog()));
    // Only two raster creations reach the device, because the 0xFF duplicate was answered from the
    // client's cache; both blend creations appear because their descriptions differ.
    EXPECT_EQ(names, (std::vector<std::string>{"CreateRasterState", "CreateRasterState", "CreateBlendState",
                                               "CreateBlendState", "SetRasterState", "FinishRendering"}));
    // The record returned on the main thread points to the real state, which was built from cull
    // mode 2.
    EXPECT_EQ(static_cast<const ClientDeviceRasterState*>(first)->inner->sourceState.cullMode, 2);
}

TEST_F(ClientTest, AStateThisClientDidNotMakeIsRefused)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    // A default-constructed state that no device created; it is refused with an assert, and so is
    // null at 284, and neither call reaches the device.
    DeviceBlendState foreign;
    EXPECT_LOG(kLogTypeAssert, "SetBlendState with a state this device did not create");
    client.SetBlendState(&foreign);
    EXPECT_LOG(kLogTypeAssert, "SetDepthState with a state this device did not create");
    client.SetDepthState(nullptr);
    client.FinishRendering();
    EXPECT_EQ(CallNames(EffectCalls(m_Recording->GetCallLog())), std::vector<std::string>{"FinishRendering"});
}

TEST_F(ClientTest, UnchangedValuesWriteNothing)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    // False, both eyes and no single-pass stereo match the client's starting values, so these
    // three write nothing; of the two trues only the first is written.
    client.SetInvertProjectionMatrix(false);
    client.SetSinglePassStereoEyeMask(kTargetEyeMaskBoth);
    client.SetSinglePassStereo(kSinglePassStereoNone);
    client.SetInvertProjectionMatrix(true);
    client.SetInvertProjectionMatrix(true);
    client.EndFrame(); // outside a frame
    client.FinishRendering();
    EXPECT_EQ(CallNames(EffectCalls(m_Recording->GetCallLog())),
              (std::vector<std::string>{"SetInvertProjectionMatrix", "FinishRendering"}));
    EXPECT_TRUE(client.GetInvertProjectionMatrix());
}

TEST_F(ClientTest, TheMainThreadRunsAtMostOneFrameAheadOfASlowPresent)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    // The threaded client presents after drawing, unlike the client without a render thread, which
    // reports kPresentBeforeUpdate.
    EXPECT_EQ(client.GetPresentMode(), kPresentAfterDraw);
    // Each present on the recording device takes 20 ms, long enough for the main thread to catch
    // up and have to wait.
    m_Recording->presentMilliseconds = 20;
    for (int frame = 0; frame < 6; ++frame)
    {
        client.BeginFrame();
        // Frames 0 to frame - 1 were presented before this frame could begin.
        EXPECT_GE(m_Recording->presentsDone.load(), frame) << "frame " << frame;
        client.Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        client.EndFrame();
        client.PresentFrame();
    }
    // At least one BeginFrame actually blocked, so the pacing was exercised and not satisfied by
    // chance.
    EXPECT_GT(client.GetBlockedPresentWaits(), 0u);
}

TEST_F(ClientTest, APresentAlreadyDoneCostsTheNextFrameNoWait)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    for (int frame = 0; frame < 6; ++frame)
    {
        client.BeginFrame();
        client.EndFrame();
        client.PresentFrame();
        // The present ran once the fence after it has.
        client.WaitOnCPUFence(client.InsertCPUFence());
    }
    EXPECT_EQ(client.GetBlockedPresentWaits(), 0u);
    EXPECT_EQ(m_Recording->presentsDone.load(), 6);
}

TEST_F(ClientTest, TwoPresentsBeforeAFrameAskForOneSignalAndOneWait)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    client.PresentFrame();
    client.PresentFrame();
    client.BeginFrame(); // a second wait would never end
    client.FinishRendering();
    // Two presents with no BeginFrame between them leave the worker one signal, matched by
    // BeginFrame's single wait, and both presents still reach the device.
    EXPECT_EQ(client.GetWorker()->GetPresentsSignalled(), 1u);
    EXPECT_EQ(m_Recording->presentsDone.load(), 2);
}

TEST_F(ClientTest, AVRDeviceWithoutVerticalSyncRemovesTheWaitForThePresent)
{
    plenxtest::FakeVRDevice vr;
    vr.disableVSync = true;
    // The VR device is installed before the client is made, and is cleared again at 362 so that
    // later tests do not see it.
    SetIVRDevice(&vr);
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    Semaphore gate;
    m_Recording->presentGate = &gate;
    client.BeginFrame();
    client.EndFrame();
    client.PresentFrame();
    client.BeginFrame(); // returns while the present is still held
    // BeginFrame returned while the present was still held, so no wait for it was issued.
    EXPECT_EQ(m_Recording->presentsDone.load(), 0);
    gate.Signal();
    client.FinishRendering();
    SetIVRDevice(nullptr);
}

TEST_F(ClientTest, CPUFencesWrapPastZeroAndAFenceNotInsertedIsReported)
{
    // The counter skips zero when it wraps; zero is what the client without a render thread
    // returns as its fence.
    EXPECT_EQ(GfxDeviceClient::NextCPUFence(0xFFFFFFFFu), 1u);
    EXPECT_EQ(GfxDeviceClient::NextCPUFence(1u), 2u);
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    EXPECT_EQ(client.GetNextCPUFence(), 1u);
    const std::uint32_t fence = client.InsertCPUFence();
    EXPECT_EQ(fence, 1u);
    EXPECT_EQ(client.GetNextCPUFence(), 2u);
    client.WaitOnCPUFence(fence);
    // After the wait, the worker's counter has reached the fence's value.
    EXPECT_EQ(client.GetWorker()->GetCPUFenceCounter(), 1u);
    // A fence whose value the counter has already passed returns at once with no log entry.
    client.WaitOnCPUFence(fence); // already passed
    EXPECT_LOG(kLogTypeError, "CPU fence is invalid or very old!");
    // Fence 2 was never inserted, so the wait reports it as invalid instead of blocking.
    client.WaitOnCPUFence(fence + 1);
}

TEST_F(ClientTest, NestedOwnershipMakesOneRoundTrip)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    EXPECT_FALSE(IsRealGfxDeviceThread());
    // Only the outermost acquire takes ownership from the render thread; the nested one just adds
    // to the count, so the log shows one release and acquire pair for it.
    client.AcquireThreadOwnership();
    client.AcquireThreadOwnership();
    EXPECT_TRUE(IsRealGfxDeviceThread());
    // While this thread owns the device the client does not serialize, so the SetViewport below
    // calls the real device directly.
    EXPECT_FALSE(client.IsSerializing());
    client.SetViewport(RectInt(0, 0, 2, 2)); // directly, on this thread
    client.ReleaseThreadOwnership();
    // One acquire is still outstanding, so this release keeps ownership; only the second release
    // hands the device back to the render thread.
    EXPECT_FALSE(client.IsSerializing());
    client.ReleaseThreadOwnership();
    EXPECT_TRUE(client.IsSerializing());
    EXPECT_FALSE(IsRealGfxDeviceThread());
    client.FinishRendering();
    EXPECT_EQ(CallNames(EffectCalls(m_Recording->GetCallLog())),
              (std::vector<std::string>{"ReleaseThreadOwnership", "AcquireThreadOwnership", "SetViewport",
                                        "ReleaseThreadOwnership", "AcquireThreadOwnership", "FinishRendering"}));
}

TEST_F(ClientTest, OperationsWithoutCommandsReachTheRealDeviceInsideAnOwnershipRoundTrip)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    EXPECT_EQ(client.GetNativeGfxDevice(), nullptr);
    // The raw log, with only UpdateDeviceThreadID removed, is used, so the check also shows that
    // nothing besides the ownership round trip and the call itself reached the device.
    std::vector<std::string> names = CallNames(m_Recording->GetCallLog());
    std::erase(names, std::string("UpdateDeviceThreadID"));
    EXPECT_EQ(names, (std::vector<std::string>{"ReleaseThreadOwnership", "AcquireThreadOwnership",
                                        "GetNativeGfxDevice", "ReleaseThreadOwnership",
                                        "AcquireThreadOwnership"}));
}

TEST_F(ClientTest, WithoutARenderThreadFencesOwnershipAndPresentModeAreTheRealDevices)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeNonThreadedClient);
    EXPECT_EQ(client.GetCommandQueue(), nullptr);
    EXPECT_FALSE(client.GetWorker()->IsThreaded());
    // Without a render thread there is no queue to fence, so fences are 0 and ownership calls
    // write nothing; only SetViewport reaches the device.
    EXPECT_EQ(client.InsertCPUFence(), 0u);
    EXPECT_EQ(client.GetNextCPUFence(), 0u);
    EXPECT_EQ(client.GetPresentMode(), kPresentBeforeUpdate);
    client.AcquireThreadOwnership();
    client.ReleaseThreadOwnership();
    client.SetViewport(RectInt(0, 0, 4, 4));
    EXPECT_EQ(CallNames(EffectCalls(m_Recording->GetCallLog())), std::vector<std::string>{"SetViewport"});
}

TEST_F(ClientTest, AnInvalidDeviceStateIsRecoveredOnTheMainThreadAndTheFrameReopened)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    client.BeginFrame();
    client.FinishRendering();
    // The frame opened by BeginFrame is still open; clearing the log leaves only the recovery's
    // calls to check.
    m_Recording->ClearCallLog();
    m_Recording->validState = false;
    EXPECT_TRUE(client.HandleInvalidState());
    EXPECT_TRUE(client.IsInsideFrame());
    client.FinishRendering();
    // Recovery closes the frame, takes ownership to run HandleInvalidState on the main thread,
    // hands ownership back and reopens the frame.
    EXPECT_EQ(CallNames(EffectCalls(m_Recording->GetCallLog())),
              (std::vector<std::string>{"EndFrame", "ReleaseThreadOwnership", "AcquireThreadOwnership",
                                        "HandleInvalidState", "ReleaseThreadOwnership", "AcquireThreadOwnership",
                                        "BeginFrame", "FinishRendering"}));

    m_Recording->validState = false;
    // If the device cannot recover, the call fails and the frame stays closed.
    m_Recording->recoversFromInvalidState = false;
    EXPECT_FALSE(client.HandleInvalidState());
    EXPECT_FALSE(client.IsInsideFrame());
}

TEST_F(ClientTest, StatisticsAreOneSynchronisationBehind)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    client.AcquireThreadOwnership();
    // The draw count is set on the real device's statistics while this thread owns it, so no queue
    // lies between.
    m_Recording->GetFrameStats().GetDrawStats().calls = 5;
    client.ReleaseThreadOwnership();
    client.SynchronizeStats();
    EXPECT_EQ(client.GetFrameStats().GetDrawStats().calls, 0u) << "the statistics reset at the worker's start";
    client.FinishRendering();
    // Only after FinishRendering does a second synchronisation show the 5, one synchronisation
    // later than the change.
    client.SynchronizeStats();
    EXPECT_EQ(client.GetFrameStats().GetDrawStats().calls, 5u);
}

TEST_F(ClientTest, AJobClientRefusesTheCallsThatNeedAnAnswer)
{
    GfxDeviceClient& main = MakeClient(kGfxThreadingModeLegacyJobs);
    testing::internal::CaptureStdout();
    // The attach flag makes a secondary client that shares the main client's worker and real
    // device, as the next lines check.
    GfxDevice* created = CreateClientGfxDevice(kGfxRendererOpenGLCore, kGfxCreateDeviceAttachToWorker);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GfxDevice: creating device client; threaded=1\n");
    ASSERT_NE(created, nullptr);
    GfxDeviceClient& job = static_cast<GfxDeviceClient&>(*created);
    EXPECT_TRUE(job.IsSecondary());
    EXPECT_EQ(job.GetWorker(), main.GetWorker());
    EXPECT_EQ(job.GetRealDevice(), main.GetRealDevice());

    const char* const refused[] = {"FinishRendering",        "SetActiveContext",   "AcquireThreadOwnership",
                                   "ReleaseThreadOwnership", "GetNativeGfxDevice", "CaptureScreenshot",
                                   "ReadbackImage",          "CreateSparseTexture"};
    // The expected errors are registered in the order the refused calls are made below.
    for (const char* operation : refused)
        EXPECT_LOG(kLogTypeError, (std::string("GfxDevice: ") + operation + " needs a reply; refused on a secondary client").c_str());
    job.FinishRendering();
    job.SetActiveContext(nullptr);
    job.AcquireThreadOwnership();
    job.ReleaseThreadOwnership();
    EXPECT_EQ(job.GetNativeGfxDevice(), nullptr);
    std::uint8_t pixels[4] = {};
    EXPECT_FALSE(job.CaptureScreenshot(0, 0, 1, 1, pixels));
    ImageReference image;
    EXPECT_FALSE(job.ReadbackImage(image, 0, 0, 1, 1, 0, 0));
    // A refused sparse texture returns a default tile size, and the refused reads return false or
    // null.
    EXPECT_EQ(job.CreateSparseTexture(TextureID(3), 256, 256, static_cast<GraphicsFormat>(8), 1),
              SparseTextureTileSize());
    EXPECT_FALSE(job.GetCommandQueue()->HasDataToRead()) << "nothing refused reaches the stream";

    // What needs no answer is written; a present asks for no signal.
    job.SetViewport(RectInt(0, 0, 1, 1));
    job.PresentFrame();
    EXPECT_TRUE(job.GetCommandQueue()->HasDataToRead());
    // The job client is freed here, before the main client continues at 497.
    plx_delete(created, kMemGfxDevice);

    // The main client's waits are its own.
    main.BeginFrame();
    main.FinishRendering();
    // The job's present asked for no signal, so none was signalled, and the main client's
    // BeginFrame had no present of its own to wait for.
    EXPECT_EQ(main.GetWorker()->GetPresentsSignalled(), 0u);
}
} // namespace
