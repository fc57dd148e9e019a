// Binding render targets: viewports by mip, camera, VR usage and stereo eye, resolves on
// switching, pending load and store actions, the active texture, clears and inversion.
#include "runtime/graphics/tests/TextureTestFixture.h"

#include "runtime/gfxdevice/GfxRenderTargetSetup.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"
#include "runtime/graphics/RenderTextureCameraHooks.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/input/ScreenManager.h"
#include "runtime/interfaces/ModuleInterfaces.h"
#include "runtime/interfaces/tests/FakeVRDevice.h"

namespace texturetest
{
namespace
{
// Tests how RenderTexture::SetActive binds targets on the recording test device. It covers the
// viewport from the mip level, the camera, VR eye usage and single-pass stereo, multisample
// resolves on switching, one-shot load and store actions, forced clears and projection inversion.
// This screen reports a fixed 800 × 600, which the back-buffer viewport falls back to when no
// camera is rendering. The fixture points the camera hooks at s_Camera, so tests switch between
// camera and no camera by setting that pointer. TearDown clears the pointer and the VR usage, so
// later tests start without either.
class FixedScreen : public ScreenManager
{
public:
    int GetWidth() const override { return 800; }
    int GetHeight() const override { return 600; }
};

// Camera data the hooks return: a normalized rectangle covering the right half of the target, and
// a 300 × 200 pixel rectangle at (10, 20).
struct FakeCamera
{
    Rectf normalized{0.5f, 0.0f, 0.5f, 1.0f};
    Rectf pixels{10.0f, 20.0f, 300.0f, 200.0f};
};
// The camera the hooks report as rendering; null means none, the state the fixture restores.
FakeCamera* s_Camera = nullptr;

class RenderTargetTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        SetScreenManager(new FixedScreen());
        RenderTextureCameraHooks& hooks = GetRenderTextureCameraHooks();
        // The hooks get the camera only as an opaque pointer, so each casts it back to FakeCamera
        // and ignores its other arguments.
        hooks.getCurrentRenderingCamera = [] { return static_cast<const void*>(s_Camera); };
        hooks.getNormalizedViewportRect = [](const void* camera, const RenderTexture*, bool) {
            return static_cast<const FakeCamera*>(camera)->normalized;
        };
        hooks.getCameraRect = [](const void* camera, bool, bool) { return static_cast<const FakeCamera*>(camera)->pixels; };
    }
    void TearDown() override
    {
        s_Camera = nullptr;
        SetRenderBufferActiveVRUsage(0);
        SetScreenManager(nullptr);
        TextureTest::TearDown();
    }
    // Makes a square texture of size pixels. antiAliasing is the sample count, and a value above 1
    // makes it multisampled, which the resolve test relies on.
    RenderTexture* Make(int size, bool mips, int antiAliasing = 1)
    {
        RenderTexture* texture = Object::Produce<RenderTexture>();
        texture->SetWidth(size);
        texture->SetHeight(size);
        texture->SetMipMap(mips);
        texture->SetAntiAliasing(antiAliasing);
        texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return texture;
    }
    // The most recent viewport the device recorded, so something must have been bound first.
    RectInt LastViewport() const { return m_Device->viewports.back(); }
};

TEST_F(RenderTargetTest, TheViewportIsTheBoundMipLevel)
{
    RenderTexture* mipped = Make(256, true);
    RenderTexture* plain = Make(256, false);
    struct Case
    {
        RenderTexture* texture;
        int mip;
        RectInt viewport;
        int boundMip;
    };
    // A 256 texture with mips has levels 0 to 8. Mip 3 is 256 >> 3 = 32 wide, mip 20 is clamped to
    // 8 and gives 1 × 1, and -2 is clamped to 0. Without mips any mip binds level 0 at full size.
    for (const Case& c : {Case{mipped, 3, RectInt(0, 0, 32, 32), 3}, Case{plain, 3, RectInt(0, 0, 256, 256), 0},
                          Case{mipped, 20, RectInt(0, 0, 1, 1), 8}, Case{mipped, -2, RectInt(0, 0, 256, 256), 0}})
    {
        EXPECT_TRUE(RenderTexture::SetActive(c.texture, c.mip));
        EXPECT_EQ(LastViewport(), c.viewport) << c.mip;
        EXPECT_EQ(Device().renderTargetSetups.back().mipLevel, c.boundMip) << c.mip;
    }
    // The cube face and depth slice reach the setup unchanged.
    RenderTexture::SetActive(mipped, 0, 2 /* a cube face */, 3);
    EXPECT_EQ(Device().renderTargetSetups.back().cubemapFace, 2);
    EXPECT_EQ(Device().renderTargetSetups.back().depthSlice, 3);
}

TEST_F(RenderTargetTest, TheBackBufferGetsTheScreenOrTheRenderingCamera)
{
    // With no texture and no camera the viewport is the whole 800 × 600 screen, and nothing is
    // reported active.
    RenderTexture::SetActive(nullptr);
    EXPECT_EQ(LastViewport(), RectInt(0, 0, 800, 600));
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    FakeCamera camera;
    s_Camera = &camera;
    RenderTexture::SetActive(nullptr);
    EXPECT_EQ(LastViewport(), RectInt(10, 20, 300, 200)) << "the camera's rectangle";
    RenderTexture* texture = Make(64, false);
    RenderTexture::SetActive(texture);
    EXPECT_EQ(LastViewport(), RectInt(0, 0, 64, 64)) << "a texture without VR usage fills itself";
    // With one-eye VR usage, the camera's normalized rectangle is applied to the texture: x = 0.5
    // × 64 = 32, width 0.5 × 64 = 32, full height 64.
    SetRenderBufferActiveVRUsage(kVRTextureUsageOneEye);
    RenderTexture::SetActive(texture);
    EXPECT_EQ(LastViewport(), RectInt(32, 0, 32, 64)) << "the camera's normalized viewport of the texture";
    s_Camera = nullptr;
    RenderTexture::SetActive(texture);
    EXPECT_EQ(LastViewport(), RectInt(0, 0, 64, 64));
    // The back buffer for an eye with no camera rendering has no texture to size it: the
    // screen does.
    RenderTexture::SetActive(nullptr);
    EXPECT_EQ(LastViewport(), RectInt(0, 0, 800, 600));
    // kDontSetViewport binds without recording a viewport, so the last one is still the screen's.
    RenderTexture::SetActive(texture, 0, -1, 0, RenderTexture::kDontSetViewport);
    EXPECT_EQ(LastViewport(), RectInt(0, 0, 800, 600));
}

TEST_F(RenderTargetTest, SwitchingAwayFromAMultisampledTextureResolvesIt)
{
    RenderTexture* multisampled = Make(64, false, 4);
    RenderTexture* other = Make(64, false);
    // Binding alone resolves nothing; switching to another target resolves the multisampled colour
    // surface into its resolved surface.
    RenderTexture::SetActive(multisampled);
    EXPECT_TRUE(Device().resolves.empty());
    RenderTexture::SetActive(other);
    ASSERT_EQ(Device().resolves.size(), 1u);
    EXPECT_EQ(Device().resolves[0].first, multisampled->GetColorSurfaceHandle().object);
    EXPECT_EQ(Device().resolves[0].second, multisampled->GetResolvedColorSurfaceHandle().object);
    RenderTexture::SetActive(multisampled);
    RenderTexture::SetActive(multisampled);
    EXPECT_EQ(Device().resolves.size(), 1u) << "still bound: not resolved";
    // kAlwaysResolve resolves even when the same texture is bound again, and kSkipResolve
    // suppresses the resolve a switch would otherwise do.
    RenderTexture::SetActive(multisampled, 0, -1, 0, RenderTexture::kAlwaysResolve);
    EXPECT_EQ(Device().resolves.size(), 2u);
    RenderTexture::SetActive(other, 0, -1, 0, RenderTexture::kSkipResolve);
    EXPECT_EQ(Device().resolves.size(), 2u);
}

TEST_F(RenderTargetTest, PendingActionsAreUsedUpByTheNextBindUnlessTheSurfaceIsMemoryless)
{
    RenderTexture* texture = Make(32, false);
    ASSERT_TRUE(texture->Create());
    RenderSurfaceBase* color = texture->GetColorSurfaceHandle().object;
    // Actions set on the surface apply to the next bind only, after which colour loading goes back
    // to Load.
    color->loadAction = kGfxRTLoadActionDontCare;
    color->storeAction = kGfxRTStoreActionDontCare;
    RenderTexture::SetActive(texture);
    EXPECT_EQ(Device().renderTargetSetups.back().colorLoadAction[0], kGfxRTLoadActionDontCare);
    EXPECT_EQ(Device().renderTargetSetups.back().colorStoreAction[0], kGfxRTStoreActionDontCare);
    RenderTexture::SetActive(texture);
    EXPECT_EQ(Device().renderTargetSetups.back().colorLoadAction[0], kGfxRTLoadActionLoad);
    // Passing both contents-not-needed flags makes this bind use DontCare for colour and depth,
    // and sets matching flags in the setup.
    RenderTexture::SetActive(texture, 0, -1, 0, RenderTexture::kColorContentsNotNeeded | RenderTexture::kDepthContentsNotNeeded);
    EXPECT_EQ(Device().renderTargetSetups.back().colorLoadAction[0], kGfxRTLoadActionDontCare);
    EXPECT_EQ(Device().renderTargetSetups.back().depthLoadAction, kGfxRTLoadActionDontCare);
    EXPECT_EQ(Device().renderTargetSetups.back().flags & 0x3u, 0x3u);
    // On a memoryless surface the pending DontCare is kept across binds instead of being used up.
    color->flags |= kSurfaceCreateMemoryless;
    color->loadAction = kGfxRTLoadActionDontCare;
    RenderTexture::SetActive(texture);
    RenderTexture::SetActive(texture);
    EXPECT_EQ(Device().renderTargetSetups.back().colorLoadAction[0], kGfxRTLoadActionDontCare) << "memoryless keeps them";
}

TEST_F(RenderTargetTest, AForcedClearOfAnUnboundTextureLeavesTheTargetsAsTheyWere)
{
    RenderTexture* bound = Make(64, false);
    RenderTexture* cleared = Make(32, false);
    RenderTexture::SetActive(bound);
    // A viewport set after binding, to check that the forced clear brings it back.
    Device().SetViewport(RectInt(1, 2, 3, 4));
    // Clearing an unbound texture issues a full clear but leaves the bound texture and viewport as
    // they were.
    cleared->ForceClear();
    EXPECT_EQ(Device().clears.back(), kGfxClearAll);
    EXPECT_EQ(RenderTexture::GetActive(), bound);
    EXPECT_EQ(LastViewport(), RectInt(1, 2, 3, 4));
    bound->ForceClear();
    EXPECT_EQ(Device().clears.size(), 2u);
    EXPECT_EQ(RenderTexture::GetActive(), bound) << "already bound: cleared where it is";
}

TEST_F(RenderTargetTest, TexturesInvertTheProjectionWhereTextureCoordinatesStartAtTheTop)
{
    RenderTexture* texture = Make(16, false);
    // When texture coordinates start at the top, binding a texture inverts the projection. The
    // back buffer is never inverted, and with OpenGL-style coordinates nothing is.
    Caps().usesOpenGLTextureCoords = false;
    RenderTexture::SetActive(texture);
    EXPECT_TRUE(Device().inversions.back());
    RenderTexture::SetActive(nullptr);
    EXPECT_FALSE(Device().inversions.back()) << "the back buffer never";
    Caps().usesOpenGLTextureCoords = true;
    RenderTexture::SetActive(texture);
    EXPECT_FALSE(Device().inversions.back());
}

// A VR device that gives eye 0 the left half and eye 1 the right half of the normalized rectangle,
// and reports success for each eye.
class EyeViewports : public plenxtest::FakeVRDevice
{
public:
    bool GetViewportForEye(int eye, int, const RectT<float>& normalized, RectT<float>& out) const override
    {
        out = RectT<float>(normalized.x + eye * normalized.width / 2, normalized.y, normalized.width / 2,
                           normalized.height);
        return true;
    }
};

TEST_F(RenderTargetTest, SinglePassStereoGivesEachEyeItsViewport)
{
    EyeViewports vr;
    SetIVRDevice(&vr);
    Device().SetSinglePassStereoModeInternal(kSinglePassStereoSideBySide);
    // The odd width of 101 puts the split at 50.5, so each eye's viewport is 51 pixels wide and
    // the right eye starts at 51.
    RenderTexture* texture = Make(101, false);
    RenderTexture::SetActive(texture);
    ASSERT_EQ(Device().stereoViewports.size(), 2u);
    EXPECT_EQ(Device().stereoViewports[0].second, RectInt(0, 0, 51, 101)) << "50.5 rounds up";
    EXPECT_EQ(Device().stereoViewports[1].second, RectInt(51, 0, 51, 101));
    // The device is a local, so it is unset before the test returns.
    SetIVRDevice(nullptr);
}
} // namespace
} // namespace texturetest
