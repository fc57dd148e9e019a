// The base device's own bodies, watched through a null device that records what reaches it.
#include "runtime/gfxdevice/GfxDevice.h"

#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/gfxdevice/ComputeSkinPoseBuffer.h"
#include "runtime/gfxdevice/DrawImmediate.h"
#include "runtime/gfxdevice/GfxBuffer.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceHelpers.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"
#include "runtime/gfxdevice/TextureServicesStandIn.h"
#include "runtime/gfxdevice/tests/FakeDeviceServices.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/interfaces/tests/FakeVRDevice.h"
#include "runtime/preloadmanager/IAsyncUploadManager.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
using gfxtest::GfxDeviceTest;
using gfxtest::RecordingDevice;

// Builds a pure translation matrix.
Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

// Compares element by element, so a failure names the element that differs.
void ExpectMatrixEq(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(a.GetPtr()[i], b.GetPtr()[i]) << "element " << i;
}

// A device that overrides only what every device must provide, so the base answers the rest.
class MinimalDevice : public GfxDevice
{
public:
    // Overrides the pure-virtual methods with empty or null answers, so every call made in the
    // tests below reaches the base bodies. The destructor calls OnDelete before the base is torn
    // down.
    MinimalDevice() : GfxDevice(kMemGfxDevice) {}
    ~MinimalDevice() override { OnDelete(); }

    using GfxDevice::PresentFrame;
    int presents = 0;

    void Clear(GfxClearFlags, const ColorRGBAf&, float, std::uint32_t) override {}
    DeviceBlendState* CreateBlendState(const GfxBlendState&) override { return nullptr; }
    DeviceDepthState* CreateDepthState(const GfxDepthState&) override { return nullptr; }
    DeviceStencilState* CreateStencilState(const GfxStencilState&) override { return nullptr; }
    DeviceRasterState* CreateRasterState(const GfxRasterState&) override { return nullptr; }
    void SetBlendState(const DeviceBlendState*) override {}
    void SetRasterState(const DeviceRasterState*) override {}
    void SetDepthState(const DeviceDepthState*) override {}
    void SetStencilState(const DeviceStencilState*, int) override {}
    void SetSRGBWrite(bool) override {}
    bool GetSRGBWrite() override { return false; }
    void SetUserBackfaceMode(bool) override {}
    void SetForceCullMode(CullMode) override {}
    void SetWireframe(bool) override {}
    bool GetWireframe() const override { return false; }
    void SetBackfaceMode(bool) override {}
    void SetViewport(const RectInt&) override {}
    RectInt GetViewport() const override { return RectInt(); }
    void SetScissorRect(const RectInt&) override {}
    void DisableScissor() override {}
    bool IsScissorEnabled() const override { return false; }
    RectInt GetScissorRect() const override { return RectInt(); }
    void SetTextures(ShaderType, int, const GfxTextureParam*) override {}
    void SetTextureSamplingParams(TextureID, const GfxTextureSamplingParams&) override {}
    void SetShaderPropertiesCopied(const ShaderPropertySheet&) override {}
    void SetShadersMainThread(const Quellform::SubPrograms&, const ShaderPropertySheet*, const ShaderPropertySheet*) override {}
    bool IsShaderActive(ShaderType) const override { return false; }
    void DestroySubProgram(Quellform::SubProgram*) override {}
    GfxBuffer* CreateBuffer(const GfxBufferDesc&, const void*, GfxUpdateBufferFlags) override { return nullptr; }
    void UpdateBuffer(GfxBuffer*, const void*, GfxUpdateBufferFlags) override {}
    void* BeginBufferWrite(GfxBuffer*, std::size_t, std::size_t) override { return nullptr; }
    void EndBufferWrite(GfxBuffer*, std::size_t) override {}
    void DeleteBuffer(GfxBuffer*) override {}
    void ResolveColorSurface(RenderSurfaceHandle, RenderSurfaceHandle) override {}
    void DiscardContents(RenderSurfaceHandle&) override {}
    RenderSurfaceHandle GetActiveRenderColorSurface(int) const override { return RenderSurfaceHandle(); }
    RenderSurfaceHandle GetActiveRenderDepthSurface() const override { return RenderSurfaceHandle(); }
    int GetActiveRenderTargetCount() const override { return 0; }
    std::size_t RenderSurfaceStructMemorySize(bool) override { return sizeof(RenderSurfaceBase); }
    bool CreateColorRenderSurfacePlatform(RenderSurfaceBase*, RenderTextureFormat) override { return false; }
    bool CreateDepthRenderSurfacePlatform(RenderSurfaceBase*, DepthBufferFormat) override { return false; }
    void DestroyRenderSurfacePlatform(RenderSurfaceBase*) override {}
    void UploadTexture2D(TextureID, TextureDimension, const std::uint8_t*, int, int, int, GraphicsFormat, int,
                         TextureUploadFlags, TextureUsageMode) override {}
    void UploadTextureSubData2D(TextureID, const std::uint8_t*, int, int, int, int, int, int, GraphicsFormat) override {}
    void UploadTextureCube(TextureID, const std::uint8_t*, int, int, int, GraphicsFormat, int, TextureUploadFlags) override {}
    void UploadTexture3D(TextureID, const std::uint8_t*, int, int, int, int, GraphicsFormat, int, TextureUploadFlags) override {}
    void DeleteTexture(TextureID) override {}
    PresentMode GetPresentMode() override { return kPresentAfterDraw; }
    void BeginFrame() override {}
    void EndFrame() override {}
    // Counts presents, so the test can see that the base PresentFrame overload taking a channel
    // mask ends up here.
    void PresentFrame() override { ++presents; }
    void FinishRendering() override {}
    bool CaptureScreenshot(int, int, int, int, std::uint8_t*) override { return false; }
    bool ReadbackImage(ImageReference&, int, int, int, int, int, int) override { return false; }
    void GrabIntoRenderTexture(RenderSurfaceHandle, RenderSurfaceHandle, int, int, int, int) override {}
    void BeforeDrawCall() override {}
    DynamicVBO* CreateDynamicVBO() override { return PLX_NEW(gfxtest::TestDynamicVBO, kMemGfxDevice)(); }
    void SetRenderTargetsImpl(const GfxRenderTargetSetup&) override {}
};

// File-level recorders for the callbacks, because plain function pointers cannot capture test
// state; each test that reads them resets them first.
int s_BlitEvents = 0;
int s_BlitLastEvent = 0;
void* s_BlitLastData = nullptr;
void RecordBlit(int eventID, void* data)
{
    ++s_BlitEvents;
    s_BlitLastEvent = eventID;
    s_BlitLastData = data;
}

TEST_F(GfxDeviceTest, BaseOperationsReportOptionalFeaturesAsAbsent)
{
    MinimalDevice device;
    // Optional features fall back to absent answers: an invalid compute program, null timer
    // queries and skin buffers, one GPU, and an empty sparse tile size.
    EXPECT_FALSE(device.CreateComputeProgram(nullptr, 0).IsValid());
    EXPECT_EQ(device.CreateTimerQuery(), nullptr);
    EXPECT_EQ(device.CreateGPUSkinPoseBuffer(), nullptr);
    EXPECT_EQ(device.GetMultiGPUCount(), 1);
    EXPECT_EQ(device.GetCurrentGPU(), 0);
    EXPECT_TRUE(device.IsValidState());
    EXPECT_TRUE(device.HandleInvalidState());
    EXPECT_TRUE(device.ShouldJobsSyncAtEndOfFrame());
    EXPECT_EQ(device.CreateSparseTexture(TextureID(1), 4, 4, static_cast<GraphicsFormat>(0), 1), SparseTextureTileSize());
    EXPECT_FALSE(device.BeginRecording());
    EXPECT_FALSE(device.ActivateDisplay(1));
    EXPECT_EQ(device.GetDefaultRTFormat(), kRTFormatARGB32);
    EXPECT_EQ(device.GetDefaultHDRRTFormat(), kRTFormatARGBHalf);
    EXPECT_EQ(device.GetNativeGfxDevice(), nullptr);
    EXPECT_EQ(device.GetMaxBufferedFrames(), -1);
    // Batch and buffer limits come from the base class: 128 nodes per graphics job and 0x60000
    // static batch indices.
    EXPECT_EQ(device.GetMinimumNodesPerGraphicsJob(), 128);
    EXPECT_EQ(device.GetVertexDeclaration(VertexChannelsInfo()), nullptr);
    EXPECT_EQ(GfxDevice::GetMaxStaticBatchIndices(), 0x60000u);

    RenderSurfaceBase surface;
    // With no native surface, the base returns the surface pointer it was given.
    EXPECT_EQ(device.GetNativeRenderSurfacePointer(&surface), &surface);

    device.PresentFrame(kShaderChannelMaskAll);
    EXPECT_EQ(device.presents, 1);

    s_BlitEvents = 0;
    int params = 0;
    // The blit callback runs at once with event 6, and its data is the address of the params that
    // were passed in. The int is only an address to compare against.
    device.InsertCustomBlitCallbackAndData(RecordBlit, *reinterpret_cast<PlenxRenderingExtCustomBlitParams*>(&params));
    EXPECT_EQ(s_BlitEvents, 1);
    EXPECT_EQ(s_BlitLastEvent, 6);
    EXPECT_EQ(s_BlitLastData, &params);
}

TEST_F(GfxDeviceTest, ViewMatrixResetsTheWorldAndFeedsTheBuiltinValues)
{
    RecordingDevice device;
    // Setting the view afterwards must discard this world translation.
    device.SetWorldMatrix(Translation(5, 0, 0));
    const Matrix4x4f view = Translation(0, 2, -3);
    device.SetViewMatrix(view);

    // SetViewMatrix resets the world to identity, so the world-view is the view alone, and the
    // inverse view stored in the built-in values undoes the translation (0, 2, -3). Bit 1 of the
    // transform state records the change.
    ExpectMatrixEq(device.GetWorldMatrix(), Matrix4x4f::identity);
    ExpectMatrixEq(device.GetWorldViewMatrix(), view);
    ExpectMatrixEq(device.GetBuiltinParamValues().GetMatrixParam(kShaderMatView), view);
    ExpectMatrixEq(device.GetBuiltinParamValues().GetMatrixParam(kShaderMatInvView), Translation(0, -2, 3));
    EXPECT_EQ(device.GetTransformState() & 1u, 1u);

    device.SetWorldMatrix(Translation(1, 0, 0));
    // The translations add: (1, 0, 0) + (0, 2, -3) = (1, 2, -3).
    ExpectMatrixEq(device.GetWorldViewMatrix(), Translation(1, 2, -3));

    // The view-projection follows once the projection is set and the caller asks for it.
    Matrix4x4f projection;
    projection.SetOrtho(-1, 1, -1, 1, 0.1f, 10);
    device.SetProjectionMatrix(projection);
    EXPECT_EQ(device.GetTransformState() & 2u, 2u);
    ExpectMatrixEq(device.GetProjectionMatrix(), projection);
    // The view-projection is not computed by SetProjectionMatrix. It is refreshed only by
    // UpdateViewProjectionMatrix, from the device projection, not the one the caller passed in.
    device.UpdateViewProjectionMatrix();
    Matrix4x4f expected;
    MultiplyMatrices4x4(&device.GetDeviceProjectionMatrix(), &view, &expected);
    ExpectMatrixEq(device.GetBuiltinParamValues().GetMatrixParam(kShaderMatViewProj), expected);
}

TEST_F(GfxDeviceTest, WorldMatrixTypeSetsTheBackfaceModeForMirroredTransforms)
{
    RecordingDevice device;
    // A uniform scale keeps the normal winding, while an odd negative scale mirrors the geometry,
    // so the base sets backface mode true for that call only.
    device.SetWorldMatrixAndType(Matrix4x4f::identity, kUniformScaleTransform);
    device.SetWorldMatrixAndType(Matrix4x4f::identity,
                                 static_cast<TransformType>(kNonUniformScaleTransform | kOddNegativeScaleTransform));
    ASSERT_EQ(device.backfaceModes.size(), 2u);
    EXPECT_FALSE(device.backfaceModes[0]);
    EXPECT_TRUE(device.backfaceModes[1]);
}

TEST_F(GfxDeviceTest, DeviceProjectionMapsClipDepthByConventionAndDepthDirection)
{
    RecordingDevice device;
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
    // Projects a point on the view axis and divides by w to get its depth after projection.
    auto clipDepth = [&](float viewZ, const Matrix4x4f& m) {
        const Vector4f clip = m.MultiplyVector4(Vector4f(0, 0, viewZ, 1));
        return clip.z / clip.w;
    };
    struct Case
    {
        bool openGL;
        bool reversedZ;
        float nearDepth;
        float farDepth;
    };
    // Non-OpenGL depth runs from 0 to 1, and OpenGL depth runs from -1 to 1. Reversed Z swaps near
    // and far in both.
    const Case cases[] = {{false, false, 0.0f, 1.0f}, {false, true, 1.0f, 0.0f}, {true, false, -1.0f, 1.0f},
                          {true, true, 1.0f, -1.0f}};
    for (const Case& c : cases)
    {
        GetGraphicsCaps().usesReverseZ = c.reversedZ;
        Matrix4x4f m = projection;
        device.CalculateDeviceProjectionMatrix(m, c.openGL, false);
        EXPECT_NEAR(clipDepth(-1.0f, m), c.nearDepth, 1e-5f) << c.openGL << c.reversedZ;
        EXPECT_NEAR(clipDepth(-100.0f, m), c.farDepth, 1e-4f) << c.openGL << c.reversedZ;
    }

    // Inverting flips y only without the OpenGL conventions.
    GetGraphicsCaps().usesReverseZ = false;
    Matrix4x4f flipped = projection;
    // The last argument inverts y by negating element (1, 1), but only when the OpenGL convention
    // is off.
    device.CalculateDeviceProjectionMatrix(flipped, false, true);
    EXPECT_FLOAT_EQ(flipped.Get(1, 1), -projection.Get(1, 1));
    Matrix4x4f openGL = projection;
    device.CalculateDeviceProjectionMatrix(openGL, true, true);
    EXPECT_FLOAT_EQ(openGL.Get(1, 1), projection.Get(1, 1));
}

TEST_F(GfxDeviceTest, InvertingTheProjectionFlipsItOnceAndMarksProjectionParams)
{
    RecordingDevice device;
    // The recording device uses the base SetInvertProjectionMatrix only when this is set.
    device.useBaseInvertProjection = true;
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.5f, 0.5f, 50.0f);
    device.SetProjectionMatrix(projection);
    const Matrix4x4f before = device.GetDeviceProjectionMatrix();
    device.ClearStateDirty();

    device.SetInvertProjectionMatrix(true);
    EXPECT_TRUE(device.GetInvertProjectionMatrix());
    EXPECT_TRUE(device.IsStateDirty());
    // The x of the projection parameters tracks the flip: -1 while inverted and 1 otherwise.
    EXPECT_EQ(device.GetBuiltinParamValues().GetVectorParam(kShaderVecProjectionParams).x, -1.0f);
    const Matrix4x4f inverted = device.GetDeviceProjectionMatrix();
    // Elements 5 and 13 are negated. Elements 1 and 9 stay equal; they are zero for this symmetric
    // perspective.
    EXPECT_EQ(inverted.GetPtr()[5], -before.GetPtr()[5]);
    EXPECT_EQ(inverted.GetPtr()[13], -before.GetPtr()[13]);
    EXPECT_EQ(inverted.GetPtr()[1], before.GetPtr()[1]);
    EXPECT_EQ(inverted.GetPtr()[9], before.GetPtr()[9]);

    device.ClearStateDirty();
    device.SetInvertProjectionMatrix(true); // the same flag changes nothing
    // Setting the flag to its current value leaves the state clean and the matrix unchanged. Each
    // change flips the matrix exactly once.
    EXPECT_FALSE(device.IsStateDirty());
    ExpectMatrixEq(device.GetDeviceProjectionMatrix(), inverted);

    device.SetInvertProjectionMatrix(false);
    EXPECT_EQ(device.GetBuiltinParamValues().GetVectorParam(kShaderVecProjectionParams).x, 1.0f);
    // Clearing the flag restores the original matrix.
    ExpectMatrixEq(device.GetDeviceProjectionMatrix(), before);
}

TEST_F(GfxDeviceTest, ContextDataMovesBetweenDevicesAsOneBlock)
{
    RecordingDevice main;
    RecordingDevice job;
    main.SetViewMatrix(Translation(1, 2, 3));
    main.SetWorldMatrix(Translation(4, 0, 0));
    main.SetGlobalDepthBias(1.5f, 2.5f);
    main.SetStereoActiveEye(kStereoscopicEyeRight);

    // One call carries the whole context: matrices, depth bias and stereo eye. The right eye also
    // appears as eye index 1 in the built-in vector values.
    job.CopyContextDataFrom(&main);
    ExpectMatrixEq(job.GetViewMatrix(), Translation(1, 2, 3));
    ExpectMatrixEq(job.GetWorldMatrix(), Translation(4, 0, 0));
    float bias = 0;
    float slope = 0;
    job.GetGlobalDepthBias(bias, slope);
    EXPECT_EQ(bias, 1.5f);
    EXPECT_EQ(slope, 2.5f);
    EXPECT_EQ(job.GetStereoActiveEye(), kStereoscopicEyeRight);
    EXPECT_EQ(job.GetBuiltinParamValues().GetVectorParam(kShaderVecStereoEyeIndex).x, 1.0f);
}

TEST_F(GfxDeviceTest, SideBySideStereoIssuesDrawsOnlyForMaskedEyes)
{
    RecordingDevice device;
    // Outside side-by-side stereo every draw is issued.
    EXPECT_TRUE(device.ShouldIssueDrawCall(kMonoOrStereoscopicEyeLeft, kTargetEyeMaskNone, 0));
    device.SetSinglePassStereo(kSinglePassStereoSideBySide);
    EXPECT_EQ(device.GetSinglePassStereoMode(), kSinglePassStereoSideBySide);
    struct Case
    {
        MonoOrStereoscopicEye eye;
        TargetEyeMask mask;
        int swap;
        bool issue;
    };
    // A draw is issued when its eye is in the mask. A swap of 1 exchanges the eyes, so the left
    // eye with a right mask draws; a mask of both draws either way.
    const Case cases[] = {
        {kMonoOrStereoscopicEyeLeft, kTargetEyeMaskLeft, 0, true},   {kMonoOrStereoscopicEyeLeft, kTargetEyeMaskRight, 0, false},
        {kMonoOrStereoscopicEyeRight, kTargetEyeMaskRight, 0, true}, {kMonoOrStereoscopicEyeRight, kTargetEyeMaskLeft, 0, false},
        {kMonoOrStereoscopicEyeLeft, kTargetEyeMaskRight, 1, true},  {kMonoOrStereoscopicEyeRight, kTargetEyeMaskBoth, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(device.ShouldIssueDrawCall(c.eye, c.mask, c.swap), c.issue) << c.eye << " " << c.mask << " " << c.swap;
    device.SetSinglePassStereo(kSinglePassStereoNone);
    EXPECT_EQ(device.GetSinglePassStereoMode(), kSinglePassStereoNone);
}

TEST_F(GfxDeviceTest, StereoMatricesAreKeptPerEyeAndUnsupportedOnesAreRefused)
{
    RecordingDevice device;
    // Each eye keeps its own copy of a supported matrix, such as the view.
    device.SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatView, Translation(0, 0, 7));
    Matrix4x4f out;
    device.GetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatView, out);
    ExpectMatrixEq(out, Translation(0, 0, 7));

    // An unsupported matrix, such as the inverse view, logs two errors on set and one on get. A
    // get leaves the output untouched.
    EXPECT_LOG(kLogTypeError, "Trying to set an unsupported stereo matrix.");
    EXPECT_LOG(kLogTypeError, "Invalid param to SetStereoMatrix()");
    device.SetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatInvView, Translation(1, 1, 1));
    EXPECT_LOG(kLogTypeError, "Trying to get an unsupported stereo matrix.");
    Matrix4x4f untouched = Translation(9, 9, 9);
    device.GetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatInvView, untouched);
    ExpectMatrixEq(untouched, Translation(9, 9, 9));
}

TEST_F(GfxDeviceTest, FrameStatisticsCollectSaveAndRestore)
{
    RecordingDevice device;
    device.AddSetPassStat();
    device.AddSetPassStat();
    EXPECT_EQ(device.GetFrameStats().GetDrawStats().setPassCalls, 2u);
    // SaveDrawStats keeps a snapshot, and RestoreDrawStats brings it back, so the third pass call
    // is dropped.
    device.SaveDrawStats();
    device.AddSetPassStat();
    device.RestoreDrawStats();
    EXPECT_EQ(device.GetFrameStats().GetDrawStats().setPassCalls, 2u);
    device.ResetFrameStats();
    EXPECT_EQ(device.GetFrameStats().GetDrawStats().setPassCalls, 0u);

    device.BeginFrameStats();
    EXPECT_TRUE(device.GetFrameStats().IsCollecting());
    device.EndFrameStats();
    EXPECT_FALSE(device.GetFrameStats().IsCollecting());
    EXPECT_GE(device.GetFrameStats().GetClientFrameTime(), 0.0f);

    GfxDeviceStats stats;
    // The default covers a screen already set by the constructor.
    EXPECT_EQ(stats.GetScreenBytes(), 49152u);
    stats.SetScreenParams(100, 50, -1, 2, -1);
    // The two -1 arguments each count as 4 bytes per pixel, and the 2 counts as given: 100 * 50 *
    // 10 = 50000.
    EXPECT_EQ(stats.GetScreenBytes(), 100u * 50u * (4 + 2 + 4));
}

TEST_F(GfxDeviceTest, DefaultVertexBuffersGrowToPowersOfTwoUnlessZeroStrideIsSupported)
{
    RecordingDevice device;
    // Five vertices round up to the next power of two, 8. At a stride of 28, that is 8 * 28 = 224
    // bytes.
    const VertexStreamSource five = device.GetDefaultVertexBuffer(kGfxDefaultVertexBufferNormalTangent, 5);
    ASSERT_NE(five.buffer, nullptr);
    EXPECT_EQ(five.stride, 28u);
    EXPECT_EQ(five.buffer->GetDesc().size, 224u);
    EXPECT_EQ(five.buffer->GetDesc().internalUse, 1u);
    const std::vector<std::uint8_t>& bytes = device.GetBufferBytes(five.buffer);
    ASSERT_EQ(bytes.size(), 224u);
    float lastVertex[7];
    // Every vertex repeats the same normal and tangent, so the eighth one at offset 7 * 28 shows
    // the whole buffer was filled.
    std::memcpy(lastVertex, bytes.data() + 7 * 28, sizeof(lastVertex));
    const float expected[7] = {0, 0, -1, 1, 0, 0, -1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(lastVertex[i], expected[i]);
    // A request that already fits is served by the same buffer, without growing it.
    EXPECT_EQ(device.GetDefaultVertexBuffer(kGfxDefaultVertexBufferNormalTangent, 8).buffer, five.buffer);
    // internalUse keeps default buffers out of the totals.
    EXPECT_EQ(device.GetTotalBufferCount(), 0u) << "default buffers are left out of the totals";

    device.CreateDefaultVertexBuffers();
    const VertexStreamSource colors = device.GetDefaultVertexBuffer(kGfxDefaultVertexBufferBlackWhite, 1);
    EXPECT_EQ(colors.stride, 16u);
    const std::uint8_t colorBytes[16] = {0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(device.GetBufferBytes(colors.buffer).data(), colorBytes, 16), 0);

    // When the platform can read one vertex with a stride of 0, a single 28-byte vertex serves any
    // count.
    GetGraphicsCaps().hasDefaultVertexBuffer = true;
    const VertexStreamSource fixed = device.GetDefaultVertexBuffer(kGfxDefaultVertexBufferNormalTangent, 1000);
    EXPECT_EQ(fixed.stride, 0u);
    EXPECT_EQ(fixed.buffer->GetDesc().size, 28u);
}

TEST_F(GfxDeviceTest, BufferTotalsCountLiveBuffersOfTheDevice)
{
    RecordingDevice device;
    GfxBufferDesc desc;
    desc.size = 100;
    GfxBuffer* a = device.CreateBuffer(desc, nullptr, 0);
    desc.size = 28;
    GfxBuffer* b = device.CreateBuffer(desc, nullptr, 0);
    desc.internalUse = 1;
    GfxBuffer* internal = device.CreateBuffer(desc, nullptr, 0);
    // Only the two buffers without internalUse count: 100 + 28 bytes.
    EXPECT_EQ(device.GetTotalBufferCount(), 2u);
    EXPECT_EQ(device.GetTotalBufferBytes(), 128u);
    device.DeleteBuffer(a);
    EXPECT_EQ(device.GetTotalBufferCount(), 1u);
    EXPECT_EQ(device.GetTotalBufferBytes(), 28u);
    // Linking again moves a buffer to the front without counting it twice.
    device.OnCreateBuffer(b);
    EXPECT_EQ(device.GetTotalBufferCount(), 1u);
    device.DeleteBuffer(b);
    device.DeleteBuffer(internal);
    EXPECT_EQ(device.GetTotalBufferCount(), 0u);
}

TEST_F(GfxDeviceTest, MappedConstantBuffersReachTheDeviceWhenUnmapped)
{
    RecordingDevice device;
    const CbKey keys[2] = {CbKey(3, 16), CbKey(4, 32)};
    std::size_t sizes[2] = {16, 32};
    void* data[2] = {};
    // Mapping hands out one scratch area per key, each of the requested size. The test also checks
    // that the second area is 16-byte aligned.
    device.MapConstantBuffers(data, keys, sizes, 2);
    ASSERT_NE(data[0], nullptr);
    ASSERT_NE(data[1], nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data[1]) % 16, 0u);
    std::memset(data[0], 0xAB, 16);
    std::memset(data[1], 0xCD, 32);
    JobFence none;
    device.UnmapConstantBuffers(none, data, keys, sizes, 2);
    // Unmapping forwards each area to the device in key order, with a copy of the bytes written.
    ASSERT_EQ(device.constantBufferUpdates.size(), 2u);
    EXPECT_EQ(device.constantBufferUpdates[0].first.GetNameID(), 3);
    EXPECT_EQ(device.constantBufferUpdates[1].first.GetSize(), 32u);
    EXPECT_EQ(device.constantBufferUpdates[1].second, std::vector<std::uint8_t>(32, 0xCD));
}

struct CountedMeshData : SharedMeshDataBase
{
    CountedMeshData() : SharedMeshDataBase(kMemVertexData) {}
    // Counts destructions, so the test can tell which release freed the object.
    static int destroyed;
    ~CountedMeshData() override { ++destroyed; }
};
int CountedMeshData::destroyed = 0;

TEST_F(GfxDeviceTest, SharedDataIsFreedByTheLastRelease)
{
    RecordingDevice device;
    CountedMeshData::destroyed = 0;
    CountedMeshData* mesh = PLX_NEW(CountedMeshData, kMemVertexData)();
    // The extra reference means the first release only drops a count and the second one deletes.
    mesh->AddRef();
    device.ReleaseSharedMeshData(mesh);
    EXPECT_EQ(CountedMeshData::destroyed, 0);
    device.ReleaseSharedMeshData(mesh);
    EXPECT_EQ(CountedMeshData::destroyed, 1);

    SharedTextureData* texture = PLX_NEW(SharedTextureData, kMemTexture)();
    texture->pixels = PLX_MALLOC(kMemTexture, 64);
    // A null release is ignored.
    device.ReleaseSharedTextureData(texture); // frees the pixels too; the leak check would see them
    device.ReleaseSharedMeshData(nullptr);
}

struct RecordingScratch : GfxDeviceAsyncCommand::ArgScratch
{
    std::vector<int>* order = nullptr;
    int id = 0;
    // A negative id marks the cleanup, so the order shows each run followed by its own cleanup.
    void ThreadedCleanup() override { order->push_back(-id); }
};
void RunScratch(GfxDeviceAsyncCommand::ArgScratch* scratch, const GfxDeviceAsyncCommand::Arg*)
{
    RecordingScratch* recording = static_cast<RecordingScratch*>(scratch);
    recording->order->push_back(recording->id);
}

TEST_F(GfxDeviceTest, AsyncWorkRunsAtOnceOnDirectDevices)
{
    RecordingDevice device;
    std::vector<int> order;
    RecordingScratch first;
    RecordingScratch second;
    first.order = second.order = &order;
    first.id = 1;
    second.id = 2;
    GfxDeviceAsyncCommand::ArgScratch* scratches[2] = {&first, &second};
    GfxDeviceAsyncCommand::Arg argument;
    device.ExecuteAsync(2, RunScratch, scratches, &argument, JobFence());
    // A direct device runs each scratch and then its cleanup in array order before returning, and
    // it sets each scratch's device.
    EXPECT_EQ(order, (std::vector<int>{1, -1, 2, -2}));
    EXPECT_EQ(first.device, &device);
    EXPECT_EQ(second.device, &device);
}

void CountMarker(int eventID)
{
    s_BlitLastEvent = eventID;
}

TEST_F(GfxDeviceTest, PluginMarkersReachPluginsAndCallbacksRunBetweenInvalidations)
{
    RecordingDevice device;
    // Without loaded plug-ins a marker reaches nobody (the plug-in loader's tests load some).
    device.InsertCustomMarker(42);

    device.SetUserBackfaceMode(true);
    device.ClearStateDirty();
    device.InsertCustomMarkerCallback(CountMarker, 9);
    EXPECT_EQ(s_BlitLastEvent, 9);
    // After the callback runs, the device invalidates its cached state: user backface mode goes
    // back to false, the state is marked dirty, and the forced cull mode becomes unknown.
    EXPECT_FALSE(device.GetUserBackfaceMode()) << "the plug-in may have changed state: it is invalidated";
    EXPECT_TRUE(device.IsStateDirty());
    EXPECT_EQ(device.GetForceCullMode(), kCullUnknown);
}

TEST_F(GfxDeviceTest, CommonReloadResourcesHonoursEachBit)
{
    EXPECT_LOG(kLogTypeError, "Cannot reload shaders on this platform");
    // With mask 7, reloading and releasing each happen once, and the shader part logs that this
    // platform cannot reload. With 4, only reloading happens.
    GfxDevice::CommonReloadResources(7);
    EXPECT_EQ(gfxtest::GetFakeDeviceServices().reloadAll, 1);
    EXPECT_EQ(gfxtest::GetFakeDeviceServices().releaseAll, 1);
    GfxDevice::CommonReloadResources(4);
    EXPECT_EQ(gfxtest::GetFakeDeviceServices().reloadAll, 2);
    EXPECT_EQ(gfxtest::GetFakeDeviceServices().releaseAll, 1);
}

TEST_F(GfxDeviceTest, TextureAndComputeBufferIdsAreNeverReused)
{
    RecordingDevice device;
    const TextureID a = device.CreateTextureID();
    device.FreeTextureID(a);
    const TextureID b = device.CreateTextureID();
    EXPECT_TRUE(a.IsValid());
    // IDs come from counters that only increase, so freeing a texture ID does not give it back;
    // the next one is one higher.
    EXPECT_EQ(b.m_ID, a.m_ID + 1);
    const ComputeBufferID c = device.CreateComputeBufferID();
    const ComputeBufferID d = device.CreateComputeBufferID();
    EXPECT_TRUE(c.IsValid());
    EXPECT_EQ(d.m_ID, c.m_ID + 1);
}

TEST_F(GfxDeviceTest, ViewportCoversTheTargetOrAsksTheVRDevice)
{
    RecordingDevice device;
    // The null device's viewport is (0, 0, 1, 1); a 1 x 1 target at mip 0 is covered.
    RenderSurfaceBase color = GfxDeviceNull::GetDefaultColorSurface();
    color.width = 1;
    color.height = 1;
    GfxRenderTargetSetup setup;
    setup.color[0] = &color;
    setup.colorCount = 1;
    device.SetRenderTargets(setup);
    EXPECT_TRUE(device.IsViewportFullscreen());
    color.width = 4;
    EXPECT_FALSE(device.IsViewportFullscreen());
    // A mip level shrinks the target: 4 >> 2 is 1.
    setup.mipLevel = 2;
    device.SetRenderTargets(setup);
    EXPECT_TRUE(device.IsViewportFullscreen());

    plenxtest::FakeVRDevice vr;
    vr.stereo = true;
    SetIVRDevice(&vr);
    // While a VR device reports stereo, the viewport is never fullscreen.
    EXPECT_FALSE(device.IsViewportFullscreen());
    device.SendVRDeviceEvent(3u, 0.5f);
    EXPECT_EQ(vr.lastEvent, 3u);
    // The float data reaches the VR device as its 32-bit word, not as a number converted to an
    // integer, which would be 0.
    EXPECT_EQ(vr.lastData, 0x3F000000u);
    SetIVRDevice(nullptr);
}

// Compute skinning finds its shader among the built-in resources, loaded from the built-in
// resource file as the player loads it.
TEST_F(GfxDeviceTest, ImmediateOperationsOfTheBaseForwardToItsDrawer)
{
    RecordingDevice device;
    // Routes the immediate calls to the base, which buffers vertices in its drawer.
    device.useBaseImmediate = true;
    device.ImmediateBegin(kPrimitiveTriangles, kShaderChannelMaskAll);
    EXPECT_TRUE(device.GetImmediateDrawer()->IsOpen());
    for (int i = 0; i < 3; ++i)
        device.ImmediateVertex(static_cast<float>(i), 0, 0);
    device.ImmediateEnd();
    EXPECT_FALSE(device.GetImmediateDrawer()->IsOpen());
    // Closing the drawer issues one draw with the three buffered vertices through the test vertex
    // buffer.
    EXPECT_EQ(device.GetTestVBO().draws.size(), 1u);
}

TEST_F(GfxDeviceTest, ThreadableDevicesRefuseMainThreadShaders)
{
    RecordingDevice device;
    EXPECT_LOG(kLogTypeError, "Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead");
    // The threadable base only logs an error and does nothing else.
    device.GfxThreadableDevice::SetShadersMainThread(Quellform::SubPrograms(), nullptr, nullptr);
}

// An upload manager whose fences pass after a set number of upload steps.
class CountingUploads : public IAsyncUploadManager
{
public:
    void AsyncResourceUpload(GfxDevice*, int timeSliceMs, int, const TextureID&) override
    {
        ++m_Steps;
        m_LastTimeSlice = timeSliceMs;
    }
    bool HasCompleted(const AsyncFence& fence) const override
    {
        // Fence id 0 counts as passed at once. Any other fence passes only after
        // m_StepsUntilComplete upload steps.
        return fence.id == 0 || m_Steps >= m_StepsUntilComplete;
    }
    bool GetUploadFence(int, AsyncFence&) const override { return false; }
    void WaitForActiveAsyncRead() override {}
    void AsyncResourceUploadCloseFile(const core::string&) override {}
    void TimeSlicedUpdate() override {}

    int m_Steps = 0;
    int m_StepsUntilComplete = 0;
    int m_LastTimeSlice = 0;
};

TEST_F(GfxDeviceTest, SynchronousUploadStepsUntilTheFenceHasPassed)
{
    RecordingDevice device;
    CountingUploads uploads;
    SetIAsyncUploadManager(&uploads);
    uploads.m_Steps = 0;
    uploads.m_StepsUntilComplete = 3;
    AsyncFence fence;
    fence.id = 5;
    // The synchronous upload steps until the fence passes, which takes three steps here. The 4 ms
    // budget reaches the manager as a 2 ms slice per step.
    device.SyncAsyncResourceUpload(TextureID(1), fence, 4);
    EXPECT_EQ(uploads.m_Steps, 3);
    EXPECT_EQ(uploads.m_LastTimeSlice, 2);
    // The single asynchronous step passes its time slice through unchanged.
    device.AsyncResourceUpload(7, 4, TextureID(1));
    EXPECT_EQ(uploads.m_LastTimeSlice, 7);
    SetIAsyncUploadManager(nullptr);
}

TEST(GfxDeviceHelpers, DrawRectsAndFlippedRects)
{
    const RectInt fitted = GetDrawRect(16, 9, 100, 100);
    // Content of 16:9 fitted to a 100 x 100 target is 100 wide and 100 * 9 / 16 = 56 high, centred
    // at y = (100 - 56) / 2 = 22.
    EXPECT_EQ(fitted, RectInt(0, 22, 100, 56));
    EXPECT_EQ(GetDrawRect(9, 16, 100, 100), RectInt(22, 0, 56, 100));
    EXPECT_EQ(GetDrawRect(100, 100, 100, 100), RectInt(0, 0, 100, 100));
    // Empty content draws nothing instead of dividing by zero.
    EXPECT_EQ(GetDrawRect(0, 0, 100, 50).width, 100);
    EXPECT_EQ(GetDrawRect(0, 0, 100, 50).height, 0);

    RectInt rect(3, 10, 7, 20);
    // The flip measures y from the other edge: 100 - (10 + 20) = 70.
    GfxDevice::FlipRectForHeight(100, rect);
    EXPECT_EQ(rect, RectInt(3, 70, 7, 20));
    RectInt clipped(0, 90, 5, 20); // reaches below the bottom edge once flipped
    GfxDevice::FlipRectForHeight(100, clipped);
    // The flipped y would be 100 - 110 = -10, so it is clamped to 0 and the height shrinks by 10.
    EXPECT_EQ(clipped, RectInt(0, 0, 5, 10));

    RenderSurfaceBase plain;
    plain.height = 100;
    RectInt untouched(0, 10, 5, 5);
    // A surface without the flipped flag is left as it is, and a null surface is ignored.
    GfxDevice::FlipRectForSurface(&plain, untouched);
    EXPECT_EQ(untouched, RectInt(0, 10, 5, 5));
    plain.flags = kSurfaceCreateFlippedLikeBackBuffer;
    GfxDevice::FlipRectForSurface(&plain, untouched);
    // With the flipped flag set, y becomes 100 - (10 + 5) = 85.
    EXPECT_EQ(untouched, RectInt(0, 85, 5, 5));
    GfxDevice::FlipRectForSurface(nullptr, untouched);
}

TEST(GfxDeviceHelpers, ShaderLevelsFromRequirementMasks)
{
    struct Case
    {
        ShaderRequirements mask;
        int level;
        int model;
    };
    // Requirement masks map to an approximate target level and a shader model number; an empty
    // mask gives level 2 and model 30.
    const Case cases[] = {
        {0, 2, 30},       {0x1, 0, 20},     {0x21, 1, 25},     {0xE3, 2, 30},   {0xFF7, 3, 35},
        {0x1FF7, 4, 40},  {0xCFF7, 5, 45},  {0x31FF7, 6, 46},  {0x3DFF7, 7, 50}, {0x24000, 7, 50},
        {0x11, 2, 30},    {0x401, 3, 35},   {0x20EFF7, 5, 45}, {0x40001, 7, 50},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetApproximateShaderTargetLevelFromRequirementsMask(c.mask), c.level) << std::hex << c.mask;
        EXPECT_EQ(GetShaderModelNumericValueFromRequirementsMask(c.mask), c.model) << std::hex << c.mask;
    }
}

TEST(GfxDeviceTypes, PrimitiveCountsForStatistics)
{
    // Lists drop whole primitives, and strips start a new one at each vertex after the first. So 9
    // triangle vertices give 3, a strip of 9 gives 7, and a strip of 1 gives 0, not a wrapped
    // count.
    EXPECT_EQ(GetPrimitiveCount(9, kPrimitiveTriangles), 3u);
    EXPECT_EQ(GetPrimitiveCount(9, kPrimitiveTriangleStrip), 7u);
    EXPECT_EQ(GetPrimitiveCount(1, kPrimitiveTriangleStrip), 0u);
    // Quads are counted as two triangles per complete quad: 4 and 6 vertices each hold one quad,
    // and 8 hold two.
    EXPECT_EQ(GetPrimitiveCount(4, kPrimitiveQuads), 2u);
    EXPECT_EQ(GetPrimitiveCount(6, kPrimitiveQuads), 2u);
    EXPECT_EQ(GetPrimitiveCount(8, kPrimitiveQuads), 4u);
    EXPECT_EQ(GetPrimitiveCount(7, kPrimitiveLines), 3u);
    // A line strip of n vertices has n - 1 lines, and an empty strip gives 0.
    EXPECT_EQ(GetPrimitiveCount(7, kPrimitiveLineStrip), 6u);
    EXPECT_EQ(GetPrimitiveCount(0, kPrimitiveLineStrip), 0u);
    EXPECT_EQ(GetPrimitiveCount(7, kPrimitivePoints), 7u);
}
} // namespace
