// The OpenGL device itself on Mesa: its creation and level, the state record and its state
// objects (only changed GL calls issued), plug-in rendering, the buffer manager, texture
// uploads refused for bad data, copies, the texture-ID map, render surfaces, the
// framebuffer-object cache and the per-context records; buffer bytes also in each threading
// mode.
#include "runtime/gfxdevice/opengles/tests/GLDeviceFixture.h"

#include "platform/cgl/CGLContext.h"
#include "platform/cgl/CGLProcAddress.h"
#include "runtime/core/callbacks/EndOfFrameCallbacks.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxPluginEventHook.h"
#include "runtime/gfxdevice/GfxTextureSamplingParams.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/BufferGLES.h"
#include "runtime/gfxdevice/opengles/DataBufferGLES.h"
#include "runtime/gfxdevice/opengles/GfxContextGLES.h"
#include "runtime/gfxdevice/opengles/GfxFramebufferGLES.h"
#include "runtime/gfxdevice/opengles/TextureIdMapGLES.h"
#include "runtime/gfxdevice/opengles/tests/GLCallCounter.h"
#include "runtime/gfxdevice/opengles/tests/ScopedArgv.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <semaphore>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using gltest::GLCallCounter;

namespace
{
// These are the zero values of the flag and usage enums, passed where the tests want no special
// upload behaviour.
const TextureUploadFlags kNoFlags = static_cast<TextureUploadFlags>(0);
const TextureUsageMode kDefaultUsage = static_cast<TextureUsageMode>(0);

// GL queries the device never makes, straight from the GL library.
bool IsTexture(GLuint name)
{
    // The entry point is looked up on the first call and kept in a function-local static for later
    // calls.
    static auto isTexture = reinterpret_cast<PFNGLISTEXTUREPROC>(CGLGetProcAddressCore("glIsTexture"));
    return isTexture(name) == GL_TRUE;
}

void GetBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, void* data)
{
    // The caller binds the buffer to the target first. Calling GL this way bypasses the device's
    // cache of bindings.
    static auto get = reinterpret_cast<PFNGLGETBUFFERSUBDATAPROC>(CGLGetProcAddressCore("glGetBufferSubData"));
    get(target, offset, size, data);
}

GfxBufferDesc BufferDesc(std::uint64_t size, GfxBufferTarget target, GfxBufferMode mode)
{
    // Only size, target and mode are set; every other field keeps GfxBufferDesc's default.
    GfxBufferDesc desc;
    desc.size = size;
    desc.target = target;
    desc.mode = mode;
    return desc;
}
} // namespace

// ---- Creation ----------------------------------------------------------------------------

TEST(GLDeviceCreation, TheLevelFollowsTheRendererTheForcedLevelAndTheSystemVersion)
{
    struct Case
    {
        GfxDeviceRenderer renderer;
        int forced;
        int system;
        GfxDeviceLevelGL level;
    };
    // For the core renderer with nothing forced, a system value of 100900 or 101300 gives Core41,
    // while 100800 or 0 gives Core32. In the two rows with a forced value, 12 gives Core41 and 5
    // gives Core32.
    const Case cases[] = {
        {kGfxRendererOpenGLCore, 0, 101300, kGfxLevelCore41},    {kGfxRendererOpenGLCore, 0, 100900, kGfxLevelCore41},
        {kGfxRendererOpenGLCore, 0, 100800, kGfxLevelCore32},    {kGfxRendererOpenGLCore, 12, 101200, kGfxLevelCore41},
        {kGfxRendererOpenGLCore, 5, 101300, kGfxLevelCore32},    {kGfxRendererOpenGLES3x, 0, 101300, kGfxLevelES31AEP},
        {kGfxRendererOpenGLES20, 0, 101300, kGfxLevelES2},       {kGfxRendererNull, 0, 101300, kGfxLevelUninitialized},
        {kGfxRendererOpenGLCore, 0, 0, kGfxLevelCore32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetRequestedLevelForRenderer(c.renderer, c.forced, c.system), c.level)
            << c.renderer << " forced " << c.forced << " on " << c.system;

    // Each string begins with a space. An unknown level, such as the out-of-range 13, falls back
    // to " <OpenGL>".
    EXPECT_STREQ(GetGfxDeviceLevelString(kGfxLevelCore41), " <OpenGL 4.1>");
    EXPECT_STREQ(GetGfxDeviceLevelString(kGfxLevelES31AEP), " <OpenGL ES 3.1 AEP>");
    EXPECT_STREQ(GetGfxDeviceLevelString(kGfxLevelUninitialized), " <OpenGL>");
    EXPECT_STREQ(GetGfxDeviceLevelString(static_cast<GfxDeviceLevelGL>(13)), " <OpenGL>");
    // The argument stays on the command line for this scope only. It adds the suffix to known
    // levels but leaves the fallback string unchanged.
    ScopedArgv clamped({"-force-clamped"});
    EXPECT_STREQ(GetGfxDeviceLevelString(kGfxLevelCore41), " <OpenGL 4.1 (no extensions)>");
    EXPECT_STREQ(GetGfxDeviceLevelString(kGfxLevelUninitialized), " <OpenGL>");
}

TEST(GLDeviceCreation, WithoutAMasterContextOrAnOpenGLRendererNoDeviceIsMade)
{
    // With no window system there is no master context, so neither renderer gets a device and no
    // GLES device is registered.
    SetIGLWindowSystem(nullptr);
    EXPECT_EQ(CreateGLESGfxDevice(kGfxRendererOpenGLCore), nullptr);
    EXPECT_EQ(CreateGLESGfxDevice(kGfxRendererMetal), nullptr);
    EXPECT_EQ(GetGfxDeviceGLES(), nullptr);
    CleanupMasterContext();
}

TEST_F(GLDeviceTest, CreationPrintsItsLevelAndTheDeviceTakesThreadableShadersOnly)
{
    // m_CreationOutput holds what the fixture captured while it created the device.
    EXPECT_NE(m_CreationOutput.find("OPENGL LOG: Creating OpenGL 4.5 graphics device ; Context level  <OpenGL 4.1> ; "
                                    "Context handle "),
              std::string::npos)
        << m_CreationOutput;
    EXPECT_NE(m_CreationOutput.find("Renderer: "), std::string::npos) << "the probe's lines";
    EXPECT_EQ(Device().GetDeviceLevel(), kGfxLevelCore41);
    EXPECT_EQ(Device().GetRenderer(), kGfxRendererOpenGLCore);
    EXPECT_TRUE(Device().TakesThreadableShaders());
    EXPECT_EQ(GetGfxDeviceGLES(), &Real());
    // The device takes threadable shaders, so this main-thread call is refused with an error.
    EXPECT_LOG(kLogTypeError, "Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead");
    Device().SetShadersMainThread(Quellform::SubPrograms(), nullptr, nullptr);
}

// ---- State ---------------------------------------------------------------------------------

TEST_F(GLDeviceTest, StateObjectsAreMadeOncePerDescriptionAndOnlyChangesReachGL)
{
    GfxBlendState blend;
    blend.renderTargets[0].srcBlend = 5;
    blend.renderTargets[0].dstBlend = 6;
    // Two calls with the same description must return the same object pointer.
    EXPECT_EQ(Device().CreateBlendState(blend), Device().CreateBlendState(blend));
    // Padding left by the caller does not make another object.
    GfxRasterState a;
    GfxRasterState b;
    // b differs from a only in the bytes outside the four fields copied back below. Returning a's
    // object therefore means the device compares the description's fields and not its raw memory.
    std::memset(static_cast<void*>(&b), 0x7F, sizeof(b));
    b.cullMode = a.cullMode;
    b.depthBias = a.depthBias;
    b.slopeScaledDepthBias = a.slopeScaledDepthBias;
    b.depthClip = a.depthClip;
    EXPECT_EQ(Device().CreateRasterState(a), Device().CreateRasterState(b));

    GfxDepthState depthDesc;
    depthDesc.depthFunc = 4;
    GfxStencilState stencilDesc;
    stencilDesc.stencilEnable = true;
    const DeviceBlendState* blendObject = Device().CreateBlendState(blend);
    const DeviceDepthState* depth = Device().CreateDepthState(depthDesc);
    const DeviceStencilState* stencil = Device().CreateStencilState(stencilDesc);
    const DeviceRasterState* raster = Device().CreateRasterState(a);
    Device().SetBlendState(blendObject);
    Device().SetDepthState(depth);
    Device().SetStencilState(stencil, 3);
    Device().SetRasterState(raster);
    // The counter sees only GL calls made through this API from here on. The states were bound
    // once beforehand, so the repeats below match the cache.
    GLCallCounter counter(Real().GetApi());
    Device().SetBlendState(blendObject);
    Device().SetDepthState(depth);
    Device().SetStencilState(stencil, 3);
    Device().SetRasterState(raster);
    EXPECT_EQ(counter.Total(), 0) << "a repeated state issues nothing";
    // Changing only the stencil reference from 3 to 4 issues glStencilFuncSeparate twice, once per
    // face.
    Device().SetStencilState(stencil, 4);
    EXPECT_EQ(counter.Count("glStencilFuncSeparate"), 2) << "a new reference reaches both faces";

    // A first target that writes nothing applies the device's no-colour object.
    GfxBlendState silent = blend;
    // The first target writes nothing while the second writes all channels. The device still picks
    // its no-colour object, so the choice follows the first target.
    silent.renderTargets[0].writeMask = 0;
    silent.renderTargets[1].writeMask = 15;
    Device().SetBlendState(Device().CreateBlendState(silent));
    EXPECT_EQ(Real().GetState().blendState, Real().GetState().noColorWriteBlendState);
}

TEST_F(GLDeviceTest, TheGlobalDepthBiasAndTheForcedCullModeDeriveSharedRasterObjects)
{
    GfxRasterState desc;
    desc.depthBias = 1;
    const DeviceRasterState* raster = Device().CreateRasterState(desc);
    Device().SetGlobalDepthBias(1.5f, 0.5f);
    GLCallCounter counter(Real().GetApi());
    // The state's bias of 1 plus the global 1.5 gives 2.5, stored as 2. The slope bias becomes 0
    // plus 0.5. Both reach GL in a single glPolygonOffset.
    Device().SetRasterState(raster);
    const DeviceRasterState* applied = Real().GetState().rasterState;
    EXPECT_EQ(applied->sourceState.depthBias, 2) << "the integer part of 2.5";
    EXPECT_EQ(applied->sourceState.slopeScaledDepthBias, 0.5f);
    ASSERT_EQ(counter.Count("glPolygonOffset"), 1);
    // Switching away and back finds the same derived object. Objects with a global bias are kept
    // and reused, not rebuilt on every bind.
    Device().SetRasterState(Device().CreateRasterState(GfxRasterState()));
    Device().SetRasterState(raster);
    EXPECT_EQ(Real().GetState().rasterState, applied) << "the derived object is shared";
    // The global bias is reset so that it does not affect the raster states bound below.
    Device().SetGlobalDepthBias(0.0f, 0.0f);

    // The forced cull mode replaces the cull mode of the bound state at once and of every state
    // bound after it. InvalidateState drops it, so the default description then shows its own
    // kCullBack.
    Device().SetForceCullMode(kCullFront);
    EXPECT_EQ(Real().GetState().rasterState->sourceState.cullMode, kCullFront) << "shown at once";
    Device().SetRasterState(Device().CreateRasterState(GfxRasterState()));
    EXPECT_EQ(Real().GetState().rasterState->sourceState.cullMode, kCullFront);
    Device().InvalidateState();
    Device().SetRasterState(Device().CreateRasterState(GfxRasterState()));
    EXPECT_EQ(Real().GetState().rasterState->sourceState.cullMode, kCullBack) << "invalidation ends the forced mode";
}

TEST_F(GLDeviceTest, ViewportsScissorsAndSRGBWritesFollowTheirRules)
{
    RenderSurfaceHandle linear = MakeColor(8, 8, kRTFormatARGB32);
    // This colour surface is created with the sRGB surface flag; the linear one above has no
    // flags.
    RenderSurfaceHandle srgb = MakeColor(8, 8, kRTFormatARGB32, 1, kTexDim2D, 1, kSurfaceGLESSRGB);
    ApiGLES& api = Real().GetApi();
    Bind(linear);
    Device().SetSRGBWrite(true);
    EXPECT_TRUE(Device().GetSRGBWrite()) << "the request is reported";
    EXPECT_EQ(api.glIsEnabled(GL_FRAMEBUFFER_SRGB), GL_FALSE) << "a linear target keeps GL's writes off";
    GfxRenderTargetSetup mixed;
    mixed.color[0] = srgb.object;
    mixed.color[1] = linear.object;
    mixed.colorCount = 2;
    // With the sRGB surface first and the linear one second, the device counts no linear target
    // and turns GL's sRGB writes on.
    Device().SetRenderTargets(mixed);
    EXPECT_EQ(Real().GetState().linearTargetBound, 0);
    EXPECT_EQ(api.glIsEnabled(GL_FRAMEBUFFER_SRGB), GL_TRUE);
    Device().SetSRGBWrite(false);

    // Per-eye viewports belong to the stereo support: the device's viewport is only stored.
    BindBackBuffer();
    Real().GetFramebuffer().Prepare();
    // Side-by-side stereo takes over the viewport, so the device only records the rectangle and
    // GetViewport still reports it.
    Device().SetSinglePassStereo(kSinglePassStereoSideBySide);
    {
        GLCallCounter counter(api);
        Device().SetViewport(RectInt(1, 2, 3, 4));
        EXPECT_EQ(counter.Count("glViewport"), 0);
        EXPECT_EQ(Device().GetViewport(), RectInt(1, 2, 3, 4));
    }
    Device().SetSinglePassStereo(kSinglePassStereoNone);
    {
        GLCallCounter counter(api);
        // The second identical call matches the cached viewport and issues no glViewport.
        Device().SetViewport(RectInt(5, 6, 7, 8));
        Device().SetViewport(RectInt(5, 6, 7, 8));
        EXPECT_EQ(counter.Count("glViewport"), 1) << "the same viewport again issues nothing";
    }
    Device().SetScissorRect(RectInt(0, 0, 2, 2));
    EXPECT_TRUE(Device().IsScissorEnabled());
    Device().DisableScissor();
    EXPECT_FALSE(Device().IsScissorEnabled());
    // The scissor is checked in GL itself as well as through the device's own report.
    EXPECT_EQ(api.glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
}

// A stencil state bound before an invalidation reaches GL again after it.
TEST_F(GLDeviceTest, InvalidationForgetsTheStencilStateBoundBefore)
{
    ApiGLES& api = Real().GetApi();
    GfxStencilState state;
    state.stencilEnable = true;
    // The API is used directly here, bypassing the device. Invalidate then forgets the cached
    // stencil state, so binding the same state again must reissue it for both faces.
    api.BindStencilState(&state, 3);
    api.Invalidate(*Real().GetContextRegistry());
    GLCallCounter counter(api);
    api.BindStencilState(&state, 3);
    EXPECT_EQ(counter.Count("glStencilFuncSeparate"), 2);
}

TEST_F(GLDeviceTest, PluginRenderingLogsItsGLErrorsAndLeavesEveryBindingUnknown)
{
    ApiGLES& api = Real().GetApi();
    Device().BeforePluginRender();
    // An invalid enum leaves a GL error pending. AfterPluginRender reads it and logs the plug-in
    // assert.
    api.glEnable(0xFFFF); // what a plug-in's faulty call leaves in the queue
    EXPECT_LOG(kLogTypeAssert, "OPENGL NATIVE PLUG-IN ERROR");
    Device().AfterPluginRender();
    // Texture unit 0 is marked unknown, so the device reissues its next binding whatever a plug-in
    // left bound. The second bracket shows this happens with no error pending as well.
    EXPECT_EQ(Real().GetState().textures[0].texture, ApiGLES::kInvalidValue);
    Device().BeforePluginRender();
    Device().AfterPluginRender();
    EXPECT_EQ(Real().GetState().textures[0].texture, ApiGLES::kInvalidValue) << "also without an error";
}

// ---- Buffers ---------------------------------------------------------------------------------

TEST_F(GLDeviceTest, TheBufferManagerReusesBySizeAndUsageAndWaitsForTheGPU)
{
    BufferManagerGLES& manager = GetBufferManagerGLES();
    ApiGLES& api = Real().GetApi();
    // Acquires a buffer of exactly the given size, gives it storage and returns it to the free
    // list. The pointer is kept so a later acquire can be compared against it.
    auto released = [&](std::size_t size, DataBufferGLES::BufferUsage usage) {
        DataBufferGLES* buffer = manager.AcquireBuffer(size, usage, false);
        buffer->EnsureStorage(size);
        manager.ReleaseBuffer(buffer);
        return buffer;
    };
    DataBufferGLES* free150 = released(150, DataBufferGLES::kVertexDynamic);
    // A free 150-byte buffer serves a request for 100, since 150 is within 1.5 * 100 = 150. A free
    // 151-byte buffer exceeds that and is skipped.
    EXPECT_EQ(manager.AcquireBuffer(100, DataBufferGLES::kVertexDynamic, false), free150);
    manager.ReleaseBuffer(free150);
    DataBufferGLES* free151 = released(151, DataBufferGLES::kIndexStatic);
    DataBufferGLES* fresh = manager.AcquireBuffer(100, DataBufferGLES::kIndexStatic, false);
    EXPECT_NE(fresh, free151) << "more than 1.5 times the request is not taken";
    // A 10-byte request is served by a buffer of at least the 64-byte minimum.
    EXPECT_EQ(manager.AcquireBuffer(10, DataBufferGLES::kGeneric, false)->GetSize(), 64u) << "the 64-byte minimum";
    DataBufferGLES* compute512 = released(512, DataBufferGLES::kCompute);
    DataBufferGLES* compute256 = manager.AcquireBuffer(256, DataBufferGLES::kCompute, true);
    EXPECT_NE(compute256, compute512) << "compute buffers are taken at their exact size";
    EXPECT_EQ(compute256->GetSize(), 256u);
    manager.ReleaseBuffer(fresh);
    manager.ReleaseBuffer(compute256);

    // Used by the GPU in this frame: pending until the frame's fence has passed.
    DataBufferGLES* used = manager.AcquireBuffer(64, DataBufferGLES::kVertexStatic, false);
    // RecordRender marks the buffer as used in the current frame, so releasing it puts it on the
    // pending list instead of the free list.
    used->RecordRender();
    manager.ReleaseBuffer(used);
    EXPECT_EQ(manager.GetPendingCount(), 1u);
    // Each pass finishes the GPU's work and advances the frame, letting the manager see the fence
    // pass. Eight frames is a bound that stops the loop if the buffer never leaves the pending
    // list.
    for (int frame = 0; frame < 8 && manager.GetPendingCount() != 0; ++frame)
    {
        api.glFinish();
        manager.AdvanceFrame();
    }
    EXPECT_EQ(manager.GetPendingCount(), 0u);
    EXPECT_EQ(manager.AcquireBuffer(64, DataBufferGLES::kVertexStatic, false), used) << "reusable once the frame is done";
    manager.ReleaseBuffer(used);
}

TEST_F(GLDeviceTest, IdleFreeBuffersArePrunedByAgeAndSize)
{
    BufferManagerGLES& manager = GetBufferManagerGLES();
    DataBufferGLES* large = manager.AcquireBuffer(600000, DataBufferGLES::kVertexStatic, false);
    DataBufferGLES* small = manager.AcquireBuffer(1000, DataBufferGLES::kIndexStatic, false);
    // Their last use: this frame; released once the GPU is done with it.
    large->RecordRender();
    small->RecordRender();
    // This is the frame number of the buffers' last use, against which the idle frames below are
    // counted.
    const std::uint32_t used = manager.GetFrame();
    Real().GetApi().glFinish();
    manager.AdvanceFrame();
    Real().GetApi().glFinish();
    manager.AdvanceFrame();
    // Both buffers are released only after their frame's fence has passed, so they go straight
    // onto the free lists.
    manager.ReleaseBuffer(large);
    manager.ReleaseBuffer(small);
    ASSERT_EQ(manager.GetPendingCount(), 0u);
    while (manager.GetFreeCount(DataBufferGLES::kVertexStatic) != 0)
    {
        manager.AdvanceFrame();
        // Thirty frames bound the wait for the large buffer's deletion.
        ASSERT_LT(manager.GetFrame() - used, 30u);
    }
    // Deleted at the first pruning frame (every 10th) with 9 idle frames.
    EXPECT_EQ(manager.GetFrame() % 10, 0u);
    EXPECT_GE(manager.GetFrame() - used, 9u);
    EXPECT_LT(manager.GetFrame() - used, 19u);
    EXPECT_EQ(manager.GetFreeCount(DataBufferGLES::kIndexStatic), 1u) << "the small one stays";
    // The small buffer needs far more idle frames than the large one: at least 59 here, against 9.
    while (manager.GetFreeCount(DataBufferGLES::kIndexStatic) != 0)
    {
        manager.AdvanceFrame();
        ASSERT_LT(manager.GetFrame() - used, 80u);
    }
    EXPECT_GE(manager.GetFrame() - used, 59u) << "59 idle frames, less its small size bonus";

    // The out-of-range usage prints its error to standard output and falls back to
    // GL_DYNAMIC_DRAW.
    testing::internal::CaptureStdout();
    EXPECT_EQ(DataBufferGLES::GetGLUsageFor(11), static_cast<GLenum>(GL_DYNAMIC_DRAW));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: Invalid DataBufferGLES usage: 11"), std::string::npos);
}

TEST_F(GLDeviceTest, BufferWritesRenameBusyBuffersAndUploadExactlyWhatWasWritten)
{
    ApiGLES& api = Real().GetApi();
    std::vector<std::uint8_t> initial(512, 1);
    BufferGLES* buffer = static_cast<BufferGLES*>(
        Device().CreateBuffer(BufferDesc(512, kGfxBufferTargetVertex, kGfxBufferModeDynamic), initial.data(), 0));
    DataBufferGLES* first = buffer->GetDataBuffer();
    // Marking the first data buffer as used this frame makes the update below take another one,
    // not overwrite memory the GPU may still read.
    first->RecordRender();
    Device().UpdateBuffer(buffer, initial.data(), 0);
    EXPECT_NE(buffer->GetDataBuffer(), first) << "an update of a buffer in flight takes another one";

    // Reads size bytes at offset from the GL buffer through the copy-read binding. The raw binding
    // bypasses the API's cache, so the cache is invalidated afterwards.
    auto contents = [&](std::size_t offset, std::size_t size) {
        std::vector<std::uint8_t> out(size);
        api.glBindBuffer(GL_COPY_READ_BUFFER, buffer->GetGLName());
        GetBufferSubData(GL_COPY_READ_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size),
                               out.data());
        api.glBindBuffer(GL_COPY_READ_BUFFER, 0);
        api.Invalidate(*Real().GetContextRegistry());
        return out;
    };
    // Staged (no mapping): 100 bytes written at 256 go up as exactly those bytes.
    GraphicsCapsGLES& gles = GetGraphicsCaps().gles;
    // With mapping off, the write goes through a staging copy. The flag is set back right after,
    // so the mapped path is tested next.
    gles.useMapBufferRangeForDynamicBuffers = false;
    {
        std::uint8_t* write = static_cast<std::uint8_t*>(Device().BeginBufferWrite(buffer, 256, 100));
        ASSERT_NE(write, nullptr);
        std::memset(write, 7, 100);
        GLCallCounter counter(api);
        Device().EndBufferWrite(buffer, 100);
        ASSERT_EQ(counter.Count("glBufferSubData"), 1);
        // Arguments 1 and 2 of glBufferSubData are the offset and size: only the 100 bytes written
        // go up, at 256.
        EXPECT_EQ(counter.Last("glBufferSubData")[1], 256u);
        EXPECT_EQ(counter.Last("glBufferSubData")[2], 100u);
    }
    gles.useMapBufferRangeForDynamicBuffers = true;
    EXPECT_EQ(contents(256, 100), std::vector<std::uint8_t>(100, 7));
    // Byte 255, just before the written range, still holds the creation's 1.
    EXPECT_EQ(contents(255, 1), std::vector<std::uint8_t>(1, 1));
    // Mapped: the range written reaches the buffer.
    std::uint8_t* mapped = static_cast<std::uint8_t*>(Device().BeginBufferWrite(buffer, 0, 64));
    ASSERT_NE(mapped, nullptr);
    std::memset(mapped, 9, 64);
    Device().EndBufferWrite(buffer, 64);
    EXPECT_EQ(contents(0, 64), std::vector<std::uint8_t>(64, 9));

    // A static buffer is never mapped, and a write past the end is refused.
    GfxBuffer* immutable = Device().CreateBuffer(BufferDesc(64, kGfxBufferTargetIndex, kGfxBufferModeImmutable), nullptr, 0);
    EXPECT_EQ(Device().BeginBufferWrite(immutable, 0, 0), nullptr);
    // 480 + 100 = 580 bytes runs past the 512-byte buffer, so the write is refused and returns
    // null.
    EXPECT_LOG(kLogTypeError, "a buffer write of 100 bytes at offset 480");
    EXPECT_EQ(Device().BeginBufferWrite(buffer, 480, 100), nullptr);
    Device().DeleteBuffer(immutable);
    Device().DeleteBuffer(buffer);
}

// Behind the engine's device of each mode, the bytes of a creation, an update and a partial
// write of a dynamic buffer are what the GL buffer then holds.
TEST_P(GLDeviceModesTest, BufferBytesReachTheGLBufferThroughEachWritePath)
{
    constexpr std::size_t kSize = 256;
    std::vector<std::uint8_t> expected(kSize);
    for (std::size_t i = 0; i < kSize; ++i)
        expected[i] = static_cast<std::uint8_t>(i);
    GfxBuffer* buffer =
        Device().CreateBuffer(BufferDesc(kSize, kGfxBufferTargetVertex, kGfxBufferModeDynamic), expected.data(), 0);
    ASSERT_NE(buffer, nullptr);
    auto contents = [&] {
        // The native pointer carries the GL buffer name as an integer.
        const GLuint name = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(Device().GetNativeBufferPointer(buffer)));
        std::vector<std::uint8_t> out(kSize, 0xCD);
        // The device is taken for this thread around the raw GL calls and given back afterwards.
        // The API cache is invalidated because those calls bypass it.
        Device().AcquireThreadOwnership();
        ApiGLES& api = Real().GetApi();
        api.glBindBuffer(GL_COPY_READ_BUFFER, name);
        GetBufferSubData(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(kSize), out.data());
        api.glBindBuffer(GL_COPY_READ_BUFFER, 0);
        api.Invalidate(*Real().GetContextRegistry());
        Device().ReleaseThreadOwnership();
        return out;
    };
    EXPECT_EQ(contents(), expected) << "created";

    std::reverse(expected.begin(), expected.end());
    Device().UpdateBuffer(buffer, expected.data(), 0);
    EXPECT_EQ(contents(), expected) << "updated";

    Device().Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
    auto* write = static_cast<std::uint8_t*>(Device().BeginBufferWrite(buffer, 64, 32));
    ASSERT_NE(write, nullptr);
    std::memset(write, 0xEE, 32);
    Device().EndBufferWrite(buffer, 32);
    // Only bytes 64 to 95 change; the rest keep the reversed data from the update.
    std::fill(expected.begin() + 64, expected.begin() + 96, std::uint8_t(0xEE));
    EXPECT_EQ(contents(), expected) << "written at 64";
    Device().DeleteBuffer(buffer);
}

// ---- Textures ---------------------------------------------------------------------------------

// Texture data comes from game files: an upload that its data, format or sizes cannot carry is
// refused with its reason before any GL call.
TEST_F(GLDeviceTest, UploadsThatTheirDataOrLimitsCannotCarryAreRefusedBeforeGL)
{
    const int maxSize = GetGraphicsCaps().maxTextureSize;
    // 1024 bytes of zeros is enough for every upload below, so each refusal comes from the sizes
    // or format and not from reading past data.
    std::vector<std::uint8_t> data(16 * 8 * 4 * 2, 0);
    // A 16x8 chain of 3 mips is 16x8, 8x4 and 4x2, so (128 + 32 + 8) * 4 = 672 bytes.
    const int chain = (16 * 8 + 8 * 4 + 4 * 2) * 4;
    struct Case
    {
        const char* what;
        std::function<void(GfxDevice&, TextureID)> upload;
        const char* message;
        // This step runs before the log expectation and the counter, so its own GL calls are
        // neither counted nor matched.
        std::function<void(GfxDevice&, TextureID)> prepare = nullptr;
    };
    const Case cases[] = {
        {"one byte short of the mip chain",
         [&](GfxDevice& d, TextureID t) {
             d.UploadTexture2D(t, kTexDim2D, data.data(), chain - 1, 16, 8, kFormatRGBA8_UNorm, 3, kNoFlags, kDefaultUsage);
         },
         "bytes of texture data are given for the"},
        {"a format outside the table",
         [&](GfxDevice& d, TextureID t) {
             d.UploadTexture2D(t, kTexDim2D, data.data(), chain, 16, 8, static_cast<GraphicsFormat>(146), 1, kNoFlags,
                               kDefaultUsage);
         },
         "texture format 146 is outside the format table"},
        {"wider than the device",
         [&](GfxDevice& d, TextureID t) {
             d.UploadTexture2D(t, kTexDim2D, data.data(), chain, maxSize + 1, 1, kFormatRGBA8_UNorm, 1, kNoFlags,
                               kDefaultUsage);
         },
         "is outside 1 to"},
        {"more mips than the size has",
         [&](GfxDevice& d, TextureID t) {
             // A 16x8 texture has 5 levels (16, 8, 4, 2, 1 wide), so 6 levels are refused.
             d.UploadTexture2D(t, kTexDim2D, data.data(), chain, 16, 8, kFormatRGBA8_UNorm, 6, kNoFlags, kDefaultUsage);
         },
         "6 mip levels asked of a 16x8 texture"},
        {"a negative size",
         [&](GfxDevice& d, TextureID t) {
             d.UploadTexture3D(t, data.data(), static_cast<int>(data.size()), 4, 4, -2, kFormatRGBA8_UNorm, 1, kNoFlags);
         },
         "texture size 4x4x-2"},
        {"cube faces closer than a face",
         [&](GfxDevice& d, TextureID t) {
             // A stride of 60 bytes is smaller than the 64 bytes of one 4x4 RGBA8 face.
             d.UploadTextureCube(t, data.data(), 4 * 4 * 4 - 4, 4, 1, kFormatRGBA8_UNorm, static_cast<int>(data.size()),
                                 kNoFlags);
         },
         "cannot hold the"},
        {"six cube faces in less data",
         [&](GfxDevice& d, TextureID t) {
             // Six faces of 64 bytes need 384 bytes, but only 320 are given.
             d.UploadTextureCube(t, data.data(), 4 * 4 * 4, 4, 1, kFormatRGBA8_UNorm, 4 * 4 * 4 * 5, kNoFlags);
         },
         "bytes of texture data are given for the"},
        {"array layers smaller than a layer",
         [&](GfxDevice& d, TextureID t) {
             d.UploadTexture2DArray(t, data.data(), 10, 4, 4, 2, kFormatRGBA8_UNorm, 1, kNoFlags);
         },
         "cannot hold the"},
        {"a region outside the mip",
         [&](GfxDevice& d, TextureID t) { d.UploadTextureSubData2D(t, data.data(), 64, 0, 14, 6, 4, 4, kFormatRGBA8_UNorm); },
         "lies outside mip 0",
         [&](GfxDevice& d, TextureID t) {
             d.UploadTexture2D(t, kTexDim2D, data.data(), chain, 16, 8, kFormatRGBA8_UNorm, 1, kNoFlags, kDefaultUsage);
         }},
        {"a region with too little data",
         [&](GfxDevice& d, TextureID t) { d.UploadTextureSubData2D(t, data.data(), 63, 0, 0, 0, 4, 4, kFormatRGBA8_UNorm); },
         "bytes for a 4x4 region"},
    };
    for (const Case& c : cases)
    {
        const TextureID texture = Device().CreateTextureID();
        if (c.prepare)
            c.prepare(Device(), texture);
        EXPECT_LOG(kLogTypeError, c.message);
        GLCallCounter counter(Real().GetApi());
        c.upload(Device(), texture);
        // The count covers every texture creation and upload call, including glGenTextures, so no
        // GL work may start before the refusal.
        EXPECT_EQ(counter.Count("glTexImage2D") + counter.Count("glTexSubImage2D") + counter.Count("glTexImage3D") +
                      counter.Count("glTexSubImage3D") + counter.Count("glTexStorage2D") + counter.Count("glGenTextures"),
                  0)
            << c.what;
        // Checking the logs here ties each case's message to its own upload instead of to the
        // whole loop.
        plenxtest::VerifyCapturedLogs();
        Device().DeleteTexture(texture);
    }
}

TEST_F(GLDeviceTest, ACubeOfThreeMipsUploadsEighteenImages)
{
    const TextureID cube = Device().CreateTextureID();
    // Each face carries three mips, 8x8, 4x4 and 2x2, for (64 + 16 + 4) * 4 = 336 bytes.
    std::vector<std::uint8_t> face((8 * 8 + 4 * 4 + 2 * 2) * 4, 3);
    std::vector<std::uint8_t> faces;
    for (int i = 0; i < 6; ++i)
        faces.insert(faces.end(), face.begin(), face.end());
    GLCallCounter counter(Real().GetApi());
    Device().UploadTextureCube(cube, faces.data(), static_cast<int>(face.size()), 8, 3, kFormatRGBA8_UNorm,
                               static_cast<int>(faces.size()), kNoFlags);
    // Six faces times three mips gives 18 images, whether each is created or filled.
    EXPECT_EQ(counter.Count("glTexImage2D") + counter.Count("glTexSubImage2D"), 18);
    const GLESTexture* record = TextureIdMapGLES_Find(cube);
    ASSERT_NE(record, nullptr);
    // For a cube, the record's depth counts the six faces.
    EXPECT_EQ(record->depth, 6);
    EXPECT_EQ(record->mipCount, 3);
    Device().DeleteTexture(cube);
}

// A deleted texture's record leaves the map at once but is freed only at the end of the
// frame, so that a loading or job thread that found it a moment before reads valid memory.
TEST_F(GLDeviceTest, DeletingATextureForgetsItsUnitsAndFreesItsRecordAtTheFrameEnd)
{
    const TextureID texture = Device().CreateTextureID();
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 1);
    Device().UploadTexture2D(texture, kTexDim2D, pixels.data(), static_cast<int>(pixels.size()), 4, 4,
                             kFormatRGBA8_UNorm, 1, kNoFlags, kDefaultUsage);
    const GLESTexture* record = TextureIdMapGLES_Find(texture);
    ASSERT_NE(record, nullptr);
    const GLuint name = record->texture;
    GfxTextureParam params[2];
    params[0].textureIndex = 0;
    params[0].texture = texture;
    params[1].textureIndex = 5;
    params[1].texture = texture;
    // The texture is bound to units 0 and 5, so the deletion must forget both.
    Device().SetTextures(kShaderFragment, 2, params);
    EXPECT_EQ(Real().GetState().textures[5].texture, name);

    Device().DeleteTexture(texture);
    EXPECT_EQ(TextureIdMapGLES_Find(texture), nullptr);
    EXPECT_EQ(Real().GetState().textures[0].texture, ApiGLES::kInvalidValue);
    EXPECT_EQ(Real().GetState().textures[5].texture, ApiGLES::kInvalidValue);
    EXPECT_FALSE(IsTexture(name));
    // A reader that held the record still reads it until the frame ends.
    EXPECT_EQ(record->width, 4);
    EXPECT_EQ(record->texture, name);
    // Draining the end-of-frame queue frees the record, so record must not be read after this.
    EndOfFrameCallbacks::DequeAll();
    EndOfFrameCallbacks::DequeAll();
}

TEST_F(GLDeviceTest, CopiesCheckTheirTexturesAndFormatGroups)
{
    auto upload = [&](GraphicsFormat format, int bytes) {
        const TextureID texture = Device().CreateTextureID();
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(4 * 4 * bytes), 0);
        Device().UploadTexture2D(texture, kTexDim2D, pixels.data(), static_cast<int>(pixels.size()), 4, 4, format, 1,
                                 kNoFlags, kDefaultUsage);
        return texture;
    };
    const TextureID rgba8 = upload(kFormatRGBA8_UNorm, 4);
    const TextureID half = upload(kFormatRGBA16_SFloat, 8);
    const TextureID missing = Device().CreateTextureID();
    // A copy between two textures of the same format succeeds.
    EXPECT_TRUE(Real().CopyTextureChecked(rgba8, upload(kFormatRGBA8_UNorm, 4)));
    EXPECT_LOG(kLogTypeError, "Graphics.CopyTexture can only copy between same texture format groups (OpenGL internal "
                              "formats: src=32856, blockSize=4 ; dst=34842, blockSize=8)");
    EXPECT_FALSE(Real().CopyTextureChecked(rgba8, half));
    EXPECT_LOG(kLogTypeError, "Graphics.CopyTexture could not find source GL texture object. Maybe it is a "
                              "RenderTexture that is not created yet?");
    EXPECT_FALSE(Real().CopyTextureChecked(missing, rgba8));
    EXPECT_LOG(kLogTypeError, "Graphics.CopyTexture could not find destination GL texture object. Maybe it is a "
                              "RenderTexture that is not created yet?");
    EXPECT_FALSE(Real().CopyTextureRegionChecked(rgba8, 0, 0, 0, 0, 2, 2, missing, 0, 0, 0, 0));
}

namespace
{
std::vector<int> s_PluginEvents;
void* s_PluginData = nullptr;
// Records each event the device sends. On event 7 it hands over s_PluginData as the texture's
// bytes, and null means no data.
void RecordPluginEvent(int event, void* data)
{
    s_PluginEvents.push_back(event);
    auto* params = static_cast<PlenxRenderingExtTextureUpdateParams*>(data);
    if (event == 7)
        params->texData = s_PluginData;
}
} // namespace

TEST_F(GLDeviceTest, PluginTextureUpdatesAndSamplingParametersReachOnlyKnownTextures)
{
    const TextureID texture = Device().CreateTextureID();
    std::vector<std::uint8_t> pixels(8 * 4 * 4, 1);
    Device().UploadTexture2D(texture, kTexDim2D, pixels.data(), static_cast<int>(pixels.size()), 8, 4,
                             kFormatRGBA8_UNorm, 1, kNoFlags, kDefaultUsage);
    PlenxRenderingExtTextureUpdateParams params{};
    params.textureID = texture.m_ID;
    s_PluginEvents.clear();
    s_PluginData = nullptr;
    {
        GLCallCounter counter(Real().GetApi());
        // The device fills in the texture's width, height and bytes per pixel (8, 4 and 4) before
        // the callback, then sends events 7 and 8. With no data it uploads nothing.
        Device().InsertPluginTextureUpdateCallback(RecordPluginEvent, params);
        EXPECT_EQ(counter.Count("glTexImage2D") + counter.Count("glTexSubImage2D"), 0) << "no data, no upload";
    }
    EXPECT_EQ(s_PluginEvents, (std::vector<int>{7, 8}));
    EXPECT_EQ(params.width, 8u);
    EXPECT_EQ(params.height, 4u);
    EXPECT_EQ(params.bpp, 4u);
    s_PluginData = pixels.data();
    {
        GLCallCounter counter(Real().GetApi());
        Device().InsertPluginTextureUpdateCallback(RecordPluginEvent, params);
        EXPECT_EQ(counter.Count("glTexImage2D") + counter.Count("glTexSubImage2D"), 1);
    }
    s_PluginEvents.clear();
    // A fresh ID with no registered texture gets no events at all.
    params.textureID = Device().CreateTextureID().m_ID;
    Device().InsertPluginTextureUpdateCallback(RecordPluginEvent, params);
    EXPECT_TRUE(s_PluginEvents.empty()) << "an unknown texture gets no event";

    for (int dimension : {1, 7})
    {
        const TextureID unknown = Device().CreateTextureID();
        GfxTextureSamplingParams sampling;
        sampling.dimension = static_cast<TextureDimension>(dimension);
        // Sampling parameters for an unknown ID, in either dimension, must not create a record for
        // it.
        Device().SetTextureSamplingParams(unknown, sampling);
        EXPECT_EQ(TextureIdMapGLES_Find(unknown), nullptr) << dimension;
    }
    Device().DeleteTexture(texture);
}

TEST_F(GLDeviceTest, NativeTexturesAreNamedByTheirGLObjectAndLeftAliveWhenUnregistered)
{
    ApiGLES& api = Real().GetApi();
    GLuint name = api.GenTexture();
    api.CreateTexture(name, GL_TEXTURE_2D, kFormatRGBA8_UNorm, 1, 1, 4, 4, 1);
    const TextureID texture = Device().CreateTextureID();
    // The texture is registered by its GL name. Unregistering drops only the mapping, so the test
    // deletes the GL object itself.
    Device().RegisterNativeTexture(texture, static_cast<std::intptr_t>(name), kTexDim2D);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Device().GetNativeTexturePointer(texture)), name);
    ASSERT_NE(TextureIdMapGLES_Find(texture), nullptr);
    EXPECT_EQ(TextureIdMapGLES_Find(texture)->target, static_cast<GLenum>(GL_TEXTURE_2D));
    Device().UnregisterNativeTexture(texture);
    EXPECT_EQ(Device().GetNativeTexturePointer(texture), nullptr);
    EXPECT_TRUE(IsTexture(name));
    api.DeleteTexture(name);
}

// ---- Surfaces and framebuffers -------------------------------------------------------------

TEST_F(GLDeviceTest, OneFramebufferObjectServesEachSetOfAttachments)
{
    GfxFramebufferGLES& framebuffer = Real().GetFramebuffer();
    RenderSurfaceHandle color = MakeColor(8, 8, kRTFormatARGB32);
    RenderSurfaceHandle depth = MakeDepth(8, 8);
    const std::size_t before = framebuffer.GetFBOCount();
    // Binding the same colour and depth set twice, clearing, leaving it and binding it again still
    // makes just one new framebuffer object.
    Bind(color, depth);
    Bind(color, depth);
    Device().Clear(kGfxClearAll, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    BindBackBuffer();
    Bind(color, depth);
    EXPECT_EQ(framebuffer.GetFBOCount(), before + 1);
    Bind(color);
    EXPECT_EQ(framebuffer.GetFBOCount(), before + 2) << "another set of attachments";

    // A setup whose only colour is a dummy counts no colours.
    RenderSurfaceHandle dummy = MakeColor(8, 8, kRTFormatARGB32, 1, kTexDim2D, 1, kSurfaceCreateNeverBacked);
    GfxRenderTargetSetup depthOnly;
    depthOnly.color[0] = dummy.object;
    depthOnly.colorCount = 1;
    depthOnly.depth = depth.object;
    EXPECT_EQ(GLESRenderTargetSetup(depthOnly).colorCount, 0u);
    EXPECT_TRUE(GLESRenderTargetSetup(depthOnly).hasDepth);
}

TEST_F(GLDeviceTest, DestroyingTheActiveRenderTextureFallsBackToTheWindow)
{
    RenderSurfaceHandle color = MakeColor(8, 8, kRTFormatARGB32);
    Bind(color);
    Device().Clear(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
    EXPECT_LOG(kLogTypeError, "RenderTexture warning: Destroying active render texture. Switching to main context.");
    // Destroying the bound render texture logs the warning and rebinds the window's framebuffer.
    // The next clear lands there, so the first pixel reads blue.
    Destroy(color);
    Device().Clear(kGfxClearColor, ColorRGBAf(0, 0, 1, 1), 1.0f, 0);
    EXPECT_EQ(Real().GetApi().GetFramebufferBinding(gl::kDrawFramebuffer).name, 0u) << "the window's framebuffer";
    const std::vector<std::uint8_t> pixels = ReadRGBA8(4, 4);
    EXPECT_EQ(pixels[2], 255);
}

TEST_F(GLDeviceTest, AliasesShareTheirTextureUntilTheLastIsDestroyed)
{
    RenderSurfaceHandle color = MakeColor(8, 8, kRTFormatARGB32);
    const TextureID aliasID = Device().CreateTextureID();
    // The alias gets its own ID but shares the original's GL texture name. The GL object is
    // deleted only when the last of the two is destroyed.
    RenderSurfaceHandle alias(Device().AliasRenderSurface(aliasID, color.object));
    const GLuint name = TextureIdMapGLES_GetName(color.object->textureID);
    EXPECT_EQ(TextureIdMapGLES_GetName(aliasID), name);
    Device().DestroyRenderSurface(alias);
    EXPECT_EQ(TextureIdMapGLES_Find(aliasID), nullptr);
    EXPECT_TRUE(IsTexture(name)) << "the first destroy drops only the alias";
    Destroy(color);
    EXPECT_FALSE(IsTexture(name));
}

TEST_F(GLDeviceTest, SurfacesTakeASeparateStencilAndWarnOfMipLevelsAsTheDeviceNeeds)
{
    GraphicsCapsGLES& gles = GetGraphicsCaps().gles;
    // Without packed depth-stencil, a depth surface gets a separate stencil renderbuffer; with it,
    // none. The capability is set back at once.
    gles.hasPackedDepthStencil = false;
    RenderSurfaceHandle depth = MakeDepth(8, 8);
    gles.hasPackedDepthStencil = true;
    EXPECT_NE(static_cast<RenderSurfaceGLES*>(depth.object)->stencilRenderbuffer, 0u);
    RenderSurfaceHandle packed = MakeDepth(8, 8);
    EXPECT_EQ(static_cast<RenderSurfaceGLES*>(packed.object)->stencilRenderbuffer, 0u);

    RenderSurfaceHandle mipmapped = MakeColor(8, 8, kRTFormatARGB32, 1, kTexDim2D, 1, kSurfaceGLESMipmaps);
    // With render-to-mip support off, binding mip 1 prints the warning. Back on, the same bind
    // prints nothing.
    gles.hasRenderToMipLevels = false;
    EXPECT_LOG(kLogTypeWarning, "Warning: Rendering to mipmap levels other than zero is not supported on this device");
    Bind(mipmapped, RenderSurfaceHandle(), 1);
    gles.hasRenderToMipLevels = true;
    Bind(mipmapped, RenderSurfaceHandle(), 1);
    Device().Clear(kGfxClearColor, ColorRGBAf(1, 1, 1, 1), 1.0f, 0);
}

TEST_F(GLDeviceTest, DepthAndStencilClearAndDepthCopiesIntoATexture)
{
    RenderSurfaceHandle color = MakeColor(8, 8, kRTFormatARGB32);
    RenderSurfaceHandle depth = MakeDepth(8, 8);
    RenderSurfaceHandle depthTexture = MakeDepth(8, 8, 1, true);
    Bind(color, depth);
    Device().Clear(kGfxClearAll, ColorRGBAf(0, 0, 0, 1), 0.25f, 0x5A);
    ApiGLES& api = Real().GetApi();
    float value = 0;
    std::uint8_t stencil = 0;
    // The current draw framebuffer is bound for reading, so the depth and stencil just cleared can
    // be read straight back.
    api.BindFramebuffer(gl::kReadFramebuffer, api.GetFramebufferBinding(gl::kDrawFramebuffer));
    api.glReadPixels(1, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &value);
    api.glReadPixels(1, 1, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
    EXPECT_NEAR(value, 0.25f, 1e-6f);
    EXPECT_EQ(stencil, 0x5A);

    // The cleared depth of 0.25 must reach the depth texture, which is read through the
    // framebuffer the cache keeps for it as a depth attachment.
    Device().ResolveDepthIntoTexture(color, depthTexture);
    api.BindFramebuffer(gl::kReadFramebuffer, Real().GetFramebuffer().GetFramebufferNameFromDepthAttachment(depthTexture.object));
    value = 0;
    api.glReadPixels(2, 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &value);
    EXPECT_NEAR(value, 0.25f, 1e-6f);
    api.BindFramebuffer(gl::kReadFramebuffer, gl::FramebufferHandle());
}

TEST_F(GLDeviceTest, CapturesAndDisplaysRefuseWhatTheyCannotServe)
{
    EXPECT_LOG(kLogTypeError, "CaptureScreenshot: a 0x4 capture");
    // A capture of width 0 is refused with an error. Of the displays tried, only target 0 can be
    // set.
    EXPECT_FALSE(Device().CaptureScreenshot(0, 0, 0, 4, nullptr));
    EXPECT_FALSE(Device().ActivateDisplay(0));
    EXPECT_FALSE(Device().ActivateDisplay(5));
    EXPECT_FALSE(Device().SetDisplayTarget(5));
    EXPECT_TRUE(Device().SetDisplayTarget(0));
}

// A surface destroyed while one context is current is cleaned up there at once and in the
// other context when that one is next made current.
TEST_F(GLDeviceTest, ASurfaceDestroyedInOneContextIsCleanedUpInTheOther)
{
    GraphicsContextGL* other = m_WindowSystem.MakeWindowContext(16, 16);
    ASSERT_NE(other, nullptr);
    GfxContextGLES& records = *Real().GetContextRegistry();
    RenderSurfaceHandle color = MakeColor(8, 8, kRTFormatARGB32);

    // Making the other context current gives it its own framebuffer cache, where binding the
    // colour surface creates one object.
    ActivateGraphicsContext(other, false, 0);
    GfxFramebufferGLES& otherFramebuffer = records.GetFramebuffer();
    const std::size_t otherBefore = otherFramebuffer.GetFBOCount();
    Bind(color);
    Device().Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    EXPECT_EQ(otherFramebuffer.GetFBOCount(), otherBefore + 1);
    BindBackBuffer();

    ActivateGraphicsContext(m_Window, false, 0);
    GfxFramebufferGLES& mainFramebuffer = records.GetFramebuffer();
    const std::size_t mainBefore = mainFramebuffer.GetFBOCount();
    Bind(color);
    Device().Clear(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
    BindBackBuffer();
    // Destroying the surface deletes its framebuffer object in the current (main) context. The
    // other context's object waits until that context is made current again.
    Destroy(color);
    EXPECT_EQ(mainFramebuffer.GetFBOCount(), mainBefore) << "deleted in the current context at once";
    EXPECT_EQ(otherFramebuffer.GetFBOCount(), otherBefore + 1) << "the other context's waits";
    ActivateGraphicsContext(other, false, 0);
    EXPECT_EQ(otherFramebuffer.GetFBOCount(), otherBefore);
    ActivateGraphicsContext(m_Window, false, 0);
    DestroyContextGL(other);
    // After the second context is destroyed, only the master's and the window's records are left.
    EXPECT_EQ(records.GetInstanceCount(), 2u) << "the master's and the window's records remain";
}

TEST_F(GLDeviceTest, TheFirstContextRecordIsTheMainOneAndActivatingAgainMakesNoRecord)
{
    GfxContextGLES& records = *Real().GetContextRegistry();
    const std::size_t count = records.GetInstanceCount();
    GfxContextGLES::Instance* current = records.GetCurrent();
    ApiGLES& api = Real().GetApi();
    // Blending is enabled only in the API's cache. Making the same handle current again must
    // return the same record and reset that cache.
    api.Enable(gl::kBlend);
    EXPECT_EQ(records.MakeCurrent(api, records.GetCurrentHandle()), current);
    EXPECT_EQ(records.GetInstanceCount(), count);
    EXPECT_FALSE(api.IsEnabled(gl::kBlend)) << "the API's cache was reset";
    EXPECT_EQ(records.GetMain()->GetHandle(),
              static_cast<gl::ContextHandle>(reinterpret_cast<std::uintptr_t>(GetMasterGraphicsContext()->context)))
        << "the master was made current first";
    // Handle 1 resolves to the main record here. The current record is made current again
    // afterwards, and the window is set active again for the fixture.
    EXPECT_EQ(records.MakeCurrent(api, 1), records.GetMain());
    records.MakeCurrent(api, records.GetCurrentHandle());
    Device().SetActiveContext(m_Window);
}

// A context current on another thread cannot be made current here: the refusal is printed
// with EGL's reason and the context current before stays current.
TEST_F(GLDeviceTest, AContextCurrentElsewhereIsRefusedWithEGLsReason)
{
    GraphicsContextGL* master = GetMasterGraphicsContext();
    ASSERT_NE(master, nullptr);
    CGLContext* previous = CGLGetCurrentContext();
    ASSERT_NE(previous, master->context);
    // The two semaphores order the threads: held signals that the other thread has taken the
    // master context, and done lets it give the context up.
    std::binary_semaphore held(0);
    std::binary_semaphore done(0);
    bool heldElsewhere = false;
    std::thread other([&] {
        heldElsewhere = CGLSetCurrentContext(master->context);
        held.release();
        done.acquire();
        CGLSetCurrentContext(nullptr);
    });
    held.acquire();
    ASSERT_TRUE(heldElsewhere);
    testing::internal::CaptureStdout();
    // The call reports true even though the switch failed; the refusal shows only in the printed
    // line.
    EXPECT_TRUE(ActivateGraphicsContextGL(*master, kGLActivateNoFlush));
    const std::string output = testing::internal::GetCapturedStdout();
    // The other thread is released only after the capture has ended, so the master context stays
    // held elsewhere for the whole attempt.
    done.release();
    other.join();
    EXPECT_NE(output.find("GLContext: CGLSetCurrentContext() failed: EGL_BAD_ACCESS\n"), std::string::npos) << output;
    EXPECT_EQ(CGLGetCurrentContext(), previous);
}

TEST(GLDeviceBlitQuad, TheProgramTextsFollowTheLevelAndTheModes)
{
    const gles::BlitFramebufferSources es2 =
        gles::GetBlitFramebufferSources(kGfxLevelES2, gles::kBlitFramebufferAlphaOne, gles::kBlitFramebufferColorSpaceNone);
    EXPECT_NE(es2.vertex.find("#define ATTRIBUTE_IN attribute"), std::string::npos);
    EXPECT_NE(es2.fragment.find("#define FRAG_COLOR gl_FragColor"), std::string::npos);
    EXPECT_EQ(es2.vertex.find("#version"), std::string::npos);
    EXPECT_NE(es2.fragment.find("FRAG_COLOR = vec4(c.rgb, 1.0);"), std::string::npos);
    const gles::BlitFramebufferSources core = gles::GetBlitFramebufferSources(
        kGfxLevelCore41, gles::kBlitFramebufferAlphaCopy, gles::kBlitFramebufferLinearToSRGB);
    EXPECT_EQ(core.vertex.rfind("#version 150\n", 0), 0u);
    EXPECT_NE(core.fragment.find("vec3 LinearToSRGB(vec3 c)"), std::string::npos);
    EXPECT_NE(core.fragment.find("FRAG_COLOR = vec4(LinearToSRGB(c.rgb), c.a);"), std::string::npos);
    const gles::BlitFramebufferSources es3 =
        gles::GetBlitFramebufferSources(kGfxLevelES3, gles::kBlitFramebufferAlphaCopy, gles::kBlitFramebufferColorSpaceNone);
    EXPECT_EQ(es3.fragment.rfind("#version 300 es\n", 0), 0u);
    EXPECT_NE(es3.fragment.find("FRAG_COLOR = c;"), std::string::npos);
}

TEST_F(GLDeviceTest, ADrawnGrabPutsTheScissorAndViewportBack)
{
    RenderSurfaceHandle source = MakeColor(8, 8, kRTFormatARGB32);
    RenderSurfaceHandle destination = MakeColor(8, 8, kRTFormatARGB32);
    Bind(source);
    // A drawn grab changes the viewport and scissor for its quad. These values must be back
    // afterwards, and a disabled scissor must stay disabled.
    Device().SetViewport(RectInt(1, 1, 5, 5));
    Device().SetScissorRect(RectInt(2, 2, 3, 3));
    Device().GrabIntoRenderTexture(destination, RenderSurfaceHandle(), 0, 0, 8, 8);
    EXPECT_TRUE(Device().IsScissorEnabled());
    EXPECT_EQ(Device().GetScissorRect(), RectInt(2, 2, 3, 3));
    EXPECT_EQ(Device().GetViewport(), RectInt(1, 1, 5, 5));
    Device().DisableScissor();
    Device().GrabIntoRenderTexture(destination, RenderSurfaceHandle(), 0, 0, 8, 8);
    EXPECT_FALSE(Device().IsScissorEnabled());
}

// ---- The GL call trace -----------------------------------------------------------------------

// The frames traced by the test below: three sets of attachments, each bound again and again
// and drawn into (cleared) in turn.
TEST_F(GLDeviceTest, DISABLED_ChildBindsThreeAttachmentSetsRepeatedly)
{
    RenderSurfaceHandle color = MakeColor(8, 8, kRTFormatARGB32);
    RenderSurfaceHandle other = MakeColor(8, 8, kRTFormatARGB32);
    RenderSurfaceHandle depth = MakeDepth(8, 8);
    // Each frame binds the three sets (colour alone, colour with depth, and the other colour with
    // depth), then the back buffer.
    for (int frame = 0; frame < 4; ++frame)
    {
        Bind(color);
        Device().Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
        Bind(color, depth);
        Device().Clear(kGfxClearAll, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
        Bind(other, depth);
        Device().Clear(kGfxClearAll, ColorRGBAf(0, 0, 1, 1), 1.0f, 0);
        BindBackBuffer();
        Device().Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        EndFrame();
    }
    // The parent test looks for this line to know the child ran to its end.
    std::printf("traced attachment sets 3\n");
}

TEST(GLDeviceTrace, TheTraceShowsOneFramebufferObjectPerAttachmentSet)
{
    if (access("/usr/bin/apitrace", X_OK) != 0)
        GTEST_SKIP() << "apitrace is not installed";
    plenxtest::TempFolder folder;
    const std::string trace = folder.Path() + "/frames.trace";
    // Runs a command with standard error merged and returns all its output. code receives the exit
    // status, or -1 if the command did not exit normally. If the pipe cannot be opened, code is
    // left as it was.
    auto run = [](const std::string& command, int& code) {
        std::string output;
        if (std::FILE* pipe = popen((command + " 2>&1").c_str(), "r"))
        {
            char buffer[4096];
            std::size_t got = 0;
            while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
                output.append(buffer, got);
            const int status = pclose(pipe);
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return output;
    };
    int code = 0;
    // Runs this same executable again under apitrace, through /proc/<pid>/exe, with only the
    // disabled child test enabled.
    const std::string child = run("/usr/bin/apitrace trace --api=egl -o " + trace + " /proc/" + std::to_string(getpid()) +
                                      "/exe --gtest_also_run_disabled_tests "
                                      "--gtest_filter=GLDeviceTest.DISABLED_ChildBindsThreeAttachmentSetsRepeatedly",
                                  code);
    if (child.find("no OpenGL device") != std::string::npos)
        GTEST_SKIP() << "no OpenGL device under the tracer";
    ASSERT_EQ(code, 0) << child;
    ASSERT_NE(child.find("traced attachment sets 3"), std::string::npos) << child;
    const std::string dump = run("/usr/bin/apitrace dump --color=never " + trace, code);
    ASSERT_EQ(code, 0) << dump.substr(0, 2000);
    int created = 0;
    // Each glGenFramebuffers call in the dump counts as one framebuffer object created.
    for (std::size_t at = dump.find("glGenFramebuffers("); at != std::string::npos; at = dump.find("glGenFramebuffers(", at + 1))
        ++created;
    // Three sets bound across four frames must create exactly three framebuffer objects, one per
    // set.
    EXPECT_EQ(created, 3) << "four frames of three attachment sets";
}
