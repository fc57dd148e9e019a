// Render textures: their settings and stored form, the checks and choices of surface
// creation, release and the surface map.
#include "runtime/graphics/tests/TextureTestFixture.h"

#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"
#include "runtime/graphics/RenderTextureMap.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <functional>
#include <thread>

namespace texturetest
{
namespace
{
class RenderTextureTest : public TextureTest
{
protected:
    // Builds a render texture through its setters and then awakens it as if made from code. No
    // surfaces exist until a test calls Create, and the depth buffer defaults to the
    // 24-bit-or-more format with stencil.
    RenderTexture* Make(int width, int height, int antiAliasing = 1, RenderTextureFormat format = kRTFormatARGB32,
                        DepthBufferFormat depth = kDepthFormatMin24bits_Stencil)
    {
        RenderTexture* texture = Object::Produce<RenderTexture>();
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->SetAntiAliasing(antiAliasing);
        texture->SetColorFormat(format);
        texture->SetDepthFormat(depth);
        texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return texture;
    }
    // Returns the index-th surface call of one kind that the test device recorded: colour when
    // color is true, depth otherwise. For example, Surface(true, 1) skips the first colour call
    // and returns the second. Returns null when fewer calls of that kind were recorded.
    const SurfaceCall* Surface(bool color, int index = 0) const
    {
        for (const SurfaceCall& call : m_Device->surfaces)
            if (call.color == color && index-- == 0)
                return &call;
        return nullptr;
    }
};

TEST_F(RenderTextureTest, ANewRenderTextureHasTheDefaults)
{
    RenderTexture* texture = Object::Produce<RenderTexture>();
    const RenderTextureDesc& desc = texture->GetDesc();
    EXPECT_EQ(desc.width, 256);
    EXPECT_EQ(desc.height, 256);
    EXPECT_EQ(desc.antiAliasing, 1);
    EXPECT_EQ(desc.colorFormat, kRTFormatARGB32);
    EXPECT_EQ(desc.depthFormat, kDepthFormatMin24bits_Stencil);
    EXPECT_EQ(desc.dimension, kTexDim2D);
    EXPECT_EQ(desc.flags, kRTCreateAutoGenerateMips | kRTCreateAllowVerticalFlip);
    EXPECT_EQ(texture->GetSettings().m_WrapU, kTextureWrapClamp);
    EXPECT_EQ(texture->GetSettings().m_WrapW, kTextureWrapClamp);
    // The depth side gets an ID of its own, valid and distinct from the colour ID, even before
    // creation.
    EXPECT_TRUE(texture->GetDepthTextureID().IsValid());
    EXPECT_NE(texture->GetDepthTextureID(), texture->GetTextureID());
}

TEST_F(RenderTextureTest, EverySettingIsRefusedOnceCreated)
{
    RenderTexture* texture = Make(64, 64);
    ASSERT_TRUE(texture->Create());
    // A copy of the description taken while the texture is created. After all the refused setters
    // it must still compare equal byte for byte.
    const RenderTextureDesc before = texture->GetDesc();
    struct Case
    {
        const char* message;
        std::function<void(RenderTexture&)> set;
    };
    // Each entry is the start of the error a setter logs once the texture exists; only the width
    // message is given in full. Width 64 and ARGB32 equal the current values and are still
    // refused, unlike anti-aliasing 1 further down, which logs nothing.
    const Case cases[] = {
        {"Setting width of already created render texture is not supported!", [](RenderTexture& t) { t.SetWidth(64); }},
        {"Setting height of", [](RenderTexture& t) { t.SetHeight(32); }},
        {"Setting anti-aliasing of", [](RenderTexture& t) { t.SetAntiAliasing(2); }},
        {"Setting volume depth of", [](RenderTexture& t) { t.SetVolumeDepth(4); }},
        {"Setting color format of", [](RenderTexture& t) { t.SetColorFormat(kRTFormatARGB32); }},
        {"Setting depth format of", [](RenderTexture& t) { t.SetDepthFormat(kDepthFormatNone); }},
        {"Setting mipmap mode of", [](RenderTexture& t) { t.SetMipMap(true); }},
        {"Setting mipmap generation of", [](RenderTexture& t) { t.SetAutoGenerateMips(false); }},
        {"Setting sRGB mode of", [](RenderTexture& t) { t.SetSRGBReadWrite(true); }},
        {"Setting eye texture of", [](RenderTexture& t) { t.SetAsEyeTexture(true); }},
        {"Setting random write mode of", [](RenderTexture& t) { t.SetEnableRandomWrite(true); }},
        {"Setting dynamic scaling of", [](RenderTexture& t) { t.SetUseDynamicScale(true); }},
        {"Setting bind as Texture2DMS of", [](RenderTexture& t) { t.SetBindTextureMS(true); }},
        {"Setting XR usage of", [](RenderTexture& t) { t.SetVRUsage(kVRTextureUsageOneEye); }},
        {"Setting memoryless of", [](RenderTexture& t) { t.SetMemoryless(kRTMemorylessDepth); }},
        {"Setting allocate color with VR device of", [](RenderTexture& t) { t.SetAllocateWithVRDevice(true, false); }},
        {"Setting dimension of", [](RenderTexture& t) { t.SetDimension(kTexDimCube); }},
        {"Setting render texture desc of already created", [](RenderTexture& t) { t.SetRenderTextureDesc({}); }},
    };
    for (const Case& c : cases)
    {
        // The expected error is declared before the setter and verified right after it, so each
        // setter must log its own message on its own call.
        EXPECT_LOG(kLogTypeError, c.message);
        c.set(*texture);
        plenxtest::VerifyCapturedLogs();
    }
    // memcmp compares the raw bytes of the whole description, so any field a refused setter
    // touched would show here.
    EXPECT_EQ(std::memcmp(&before, &texture->GetDesc(), sizeof(RenderTextureDesc)), 0);
    texture->SetAntiAliasing(1); // the value it has: nothing to refuse
    texture->SetShadowSamplingMode(kShadowSamplingCompareDepths); // any time; matters for shadow maps only
}

TEST_F(RenderTextureTest, FormatsAndDescriptionsAreValidatedFieldByField)
{
    RenderTexture* texture = Object::Produce<RenderTexture>();
    // The values 7, 9 and 28 are kept apart: 7 is resolved at once, 9 is stored as given, and 28
    // is refused with an error. The test does not read anything back after the refused 28 or the
    // refused anti-aliasing 0.
    texture->SetColorFormat(static_cast<RenderTextureFormat>(7));
    EXPECT_EQ(texture->GetColorFormat(), Device().GetDefaultRTFormat()) << "7 names the device's default";
    texture->SetColorFormat(static_cast<RenderTextureFormat>(9));
    EXPECT_EQ(texture->GetColorFormat(), 9) << "resolved only at creation";
    EXPECT_LOG(kLogTypeError, "Invalid RenderTextureFormat!");
    texture->SetColorFormat(static_cast<RenderTextureFormat>(28));
    EXPECT_LOG(kLogTypeError, "Invalid antiAliasing value (must be at least 1)");
    texture->SetAntiAliasing(0);
    EXPECT_LOG(kLogTypeError, "Setting unsupported RenderTexture dimension 9 (only 2D, Cube, 3D, 2DArray, CubeArray are supported)");
    texture->SetDimension(static_cast<TextureDimension>(9));
    plenxtest::VerifyCapturedLogs();

    // A description mixing valid fields (width 128, cube dimension) with a depth format of 3 and
    // bindMS set. Applying it logs both errors below, keeps the valid fields and leaves the
    // texture not bound multisampled.
    RenderTextureDesc desc;
    desc.width = 128;
    desc.depthFormat = static_cast<DepthBufferFormat>(3);
    desc.dimension = kTexDimCube;
    desc.bindMS = 1;
    // This gives the texture a known depth format, so the refused one in the description can be
    // seen falling back to it.
    texture->SetDepthFormat(kDepthFormatMin16bits_NoStencil);
    EXPECT_LOG(kLogTypeError, "Invalid DepthBufferFormat!");
    EXPECT_LOG(kLogTypeError, "Invalid operation for this texture type");
    texture->SetRenderTextureDesc(desc);
    EXPECT_EQ(texture->GetDataWidth(), 128);
    EXPECT_EQ(texture->GetDepthFormat(), kDepthFormatMin16bits_NoStencil) << "the previous depth format stays";
    EXPECT_EQ(texture->GetDimension(), kTexDimCube);
    EXPECT_FALSE(texture->IsBoundMultisampled());
}

TEST_F(RenderTextureTest, AwakeningSanitisesWhatTheFileHolds)
{
    // A 512×256 cube with mips and sRGB is written out, then read into a fresh object and awakened
    // as loaded from disk.
    RenderTexture* stored = Object::Produce<RenderTexture>();
    stored->SetWidth(512);
    stored->SetHeight(256);
    stored->SetDimension(kTexDimCube);
    stored->SetMipMap(true);
    stored->SetSRGBReadWrite(true);
    dynamic_array<std::uint8_t> bytes(kMemTempAlloc);
    WriteObjectToVector(*stored, bytes);

    RenderTexture* cube = Object::Produce<RenderTexture>();
    ReadObjectFromVector(*cube, bytes);
    cube->AwakeFromLoad(kDidLoadFromDisk);
    EXPECT_EQ(cube->GetDataHeight(), 512) << "a cube takes its width as its height";
    EXPECT_TRUE(cube->GetMipMap());
    EXPECT_TRUE(cube->GetSRGBReadWrite());
    // A 512 cube with mips has the chain 512, 256, …, 2, 1, which is ten levels.
    EXPECT_EQ(cube->GetMipmapCount(), 10);

    // Anti-aliasing 0 and 64, and formats no setter would take.
    struct Case
    {
        int antiAliasing, colorFormat, depthFormat, dimension;
        int expectAA, expectColor, expectDepth, expectDimension;
        std::vector<const char*> errors;
    };
    // The first four columns are stored values; the last four are what awakening leaves.
    // Anti-aliasing 0 is raised to 1 and 64 is capped at 32, neither with an error. The third row
    // holds colour 40, depth 7 and dimension 1, and each is replaced by the expected value and
    // logs its error.
    const Case cases[] = {
        {0, 0, 2, 2, 1, 0, 2, 2, {}},
        {64, 0, 2, 2, 32, 0, 2, 2, {}},
        {1, 40, 7, 1, 1, 0, 2, 2,
         {"Invalid RenderTextureFormat!", "Invalid DepthBufferFormat!", "Setting unsupported RenderTexture dimension 1"}},
    };
    for (const Case& c : cases)
    {
        // The stored form after the texture fields: width, height, AA, depth, colour, ...
        dynamic_array<std::uint8_t> corrupt = bytes;
        // Worked offsets: the name length word (4 bytes), the fall-back format (4), and the flag
        // byte padded to 4 make 12. That puts width at 12, height at 16, anti-aliasing at 20,
        // depth at 24 and colour at 28. The dimension is patched 8 bytes before the end.
        const std::size_t fields = 12; // name, fall-back format, downscale flag
        // Writes four bytes of the int in host order at the given offset with no bounds check, so
        // every offset must lie inside the copy.
        auto set = [&](std::size_t at, int value) { std::memcpy(corrupt.data() + at, &value, 4); };
        set(fields + 8, c.antiAliasing);
        set(fields + 12, c.depthFormat);
        set(fields + 16, c.colorFormat);
        set(corrupt.size() - 8, c.dimension);
        // An empty error list means the read and awakening must log nothing at all for that row.
        for (const char* error : c.errors)
            EXPECT_LOG(kLogTypeError, error);
        RenderTexture* texture = Object::Produce<RenderTexture>();
        ReadObjectFromVector(*texture, corrupt);
        texture->AwakeFromLoad(kDidLoadFromDisk);
        EXPECT_EQ(texture->GetAntiAliasing(), c.expectAA);
        EXPECT_EQ(texture->GetColorFormat(), c.expectColor);
        EXPECT_EQ(texture->GetDepthFormat(), c.expectDepth);
        EXPECT_EQ(texture->GetDimension(), c.expectDimension);
        plenxtest::VerifyCapturedLogs();
    }
}

TEST_F(RenderTextureTest, MemoryEstimatesCountColourDepthSamplesAndMips)
{
    // 1024×1024 at 4 bytes per colour texel is 4 MiB; the 24-bit stencil depth adds another 4 MiB,
    // giving 8 MiB.
    EXPECT_EQ(EstimateRenderTextureSize(1024, 1024, 1, kRTFormatARGB32, kDepthFormatMin24bits_Stencil, kTexDim2D, false),
              8u << 20);
    // With mips, only the colour grows, by a third for the chain (4 MiB + 4 MiB / 3). The depth
    // stays at 4 MiB.
    EXPECT_EQ(EstimateRenderTextureSize(1024, 1024, 1, kRTFormatARGB32, kDepthFormatMin24bits_Stencil, kTexDim2D, true),
              (4u << 20) + (4u << 20) / 3 + (4u << 20));
    RenderTexture* texture = Make(1024, 1024, 4);
    // Four samples multiply the single-sample 8 MiB: 4 × 8 MiB = 32 MiB.
    EXPECT_EQ(texture->GetRuntimeMemorySize(), 32u << 20);
    // Roughly 2^31 on each of three axes times 4 bytes needs about 2^95, far past 64 bits, so the
    // estimate clamps to the largest uint64_t.
    EXPECT_EQ(EstimateRenderTextureSize(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, kRTFormatARGB32, kDepthFormatNone,
                                        kTexDim3D, false),
              std::numeric_limits<std::uint64_t>::max())
        << "sizes from files saturate instead of wrapping";
    // On an uncreated texture these setters are accepted; a cube array with volume depth 2 reports
    // 2 layers.
    texture->SetDimension(kTexDimCubeArray);
    texture->SetVolumeDepth(2);
    EXPECT_EQ(texture->GetTextureLayerCount(), 2);
}

// One creation refusal: the error Create must log and the change to caps or texture settings that
// provokes it.
struct CreateCase
{
    const char* message;
    std::function<void(GraphicsCaps&, RenderTexture&)> arrange;
};

TEST_F(RenderTextureTest, CreationRefusesWhatTheDeviceCannotMake)
{
    // Each arrange changes one thing on a 256×256 ARGB32 texture that the default caps accept. For
    // example, cube width 48 is neither a power of two nor equal to height 256, and 100 is not a
    // power of two when npotSupport is 0.
    const CreateCase cases[] = {
        {"RenderTexture.Create failed: width & height must be larger than 0",
         [](GraphicsCaps&, RenderTexture& t) { t.SetWidth(0); }},
        {"RenderTexture.Create failed: cube maps must be power of two and width must match height",
         [](GraphicsCaps&, RenderTexture& t) { t.SetDimension(kTexDimCube), t.SetWidth(48); }},
        {"RenderTexture.Create failed: requested size is too large.",
         [](GraphicsCaps&, RenderTexture& t) { t.SetWidth(5000), t.SetHeight(4000); }},
        {"RenderTexture.Create failed: maxRenderTextureSize(2) is too small",
         [](GraphicsCaps& caps, RenderTexture& t) { caps.maxRenderTextureSize = 2; }},
        {"RenderTexture.Create failed: format unsupported - 11.",
         [](GraphicsCaps& caps, RenderTexture& t) { caps.supportsRenderTextureFormat[11] = false, t.SetColorFormat(static_cast<RenderTextureFormat>(11)); }},
        {"RenderTexture.Create failed: format unsupported for random writes - 0.",
         [](GraphicsCaps& caps, RenderTexture& t) {
             caps.hasRenderTextureFlag0x10 = true, caps.glesRenderTextureFormatFlags[0] = false;
             t.SetEnableRandomWrite(true);
         }},
        {"RenderTexture.Create failed: non-power-of-two sizes not supported.",
         [](GraphicsCaps& caps, RenderTexture& t) { caps.npotSupport = 0, t.SetWidth(100); }},
        {"RenderTexture.Create failed: cubemap not supported.",
         [](GraphicsCaps& caps, RenderTexture& t) { caps.hasRenderToCubemap = false, t.SetDimension(kTexDimCube); }},
        {"RenderTexture.Create failed: CubeArray textures are not supported.",
         [](GraphicsCaps& caps, RenderTexture& t) { caps.shaderCaps &= ~(1u << 13), t.SetDimension(kTexDimCubeArray); }},
        {"RenderTexture.Create failed: 2DArray textures are not supported.",
         [](GraphicsCaps& caps, RenderTexture& t) { caps.shaderCaps &= ~(1u << 10), t.SetDimension(kTexDim2DArray); }},
        {"RenderTexture.Create failed: volume texture not supported.",
         [](GraphicsCaps& caps, RenderTexture& t) { caps.has3DTextures = false, t.SetDimension(kTexDim3D); }},
    };
    // The caps are copied once and restored after every case, so each refusal is tested with only
    // its own change applied.
    const GraphicsCaps saved = Caps();
    for (const CreateCase& c : cases)
    {
        RenderTexture* texture = Make(256, 256);
        c.arrange(Caps(), *texture);
        EXPECT_LOG(kLogTypeError, c.message);
        EXPECT_FALSE(texture->Create()) << c.message;
        EXPECT_FALSE(texture->IsCreated());
        // The device must record no surface, so every check runs before any allocation.
        EXPECT_TRUE(Device().surfaces.empty()) << c.message << ": nothing is allocated";
        plenxtest::VerifyCapturedLogs();
        // Each case uses its own texture, destroyed before the next so no surfaces carry over.
        DestroySingleObject(texture);
        Caps() = saved;
    }
}

// 8192 exceeds the 4096 limit but is a power of two, so it is halved to 4096 instead of refused,
// unlike 5000×4000 above.
TEST_F(RenderTextureTest, ASizeTooLargeButAPowerOfTwoIsHalvedUntilTheDeviceTakesIt)
{
    Caps().maxRenderTextureSize = 4096;
    RenderTexture* texture = Make(8192, 8192);
    ASSERT_TRUE(texture->Create());
    EXPECT_EQ(texture->GetDataWidth(), 4096);
    EXPECT_EQ(Surface(true)->width, 4096);
    // The bytes counted at creation equal the runtime estimate and are added to the frame stats.
    // Release takes them back to zero.
    EXPECT_EQ(texture->GetCreatedRenderTextureBytes(), texture->GetRuntimeMemorySize());
    EXPECT_EQ(Device().GetFrameStats().GetRenderTextureBytes(), texture->GetRuntimeMemorySize());
    texture->Release();
    EXPECT_EQ(Device().GetFrameStats().GetRenderTextureBytes(), 0u);
    EXPECT_EQ(texture->GetDataWidth(), 4096) << "the fall-back stays in the description";
}

TEST_F(RenderTextureTest, SampleCountsAreTheLargestBothMasksAllow)
{
    // Bits 1, 2 and 4 allow sample counts of 1, 2 and 4 in every entry of the colour mask array.
    for (std::uint64_t& mask : Caps().colorSampleCountMasks)
        mask = (1u << 1) | (1u << 2) | (1u << 4);
    struct Case
    {
        int requested;
        DepthBufferFormat depth;
        int samples;
    };
    // With a stencil depth, a request of 8 falls to 4 and a request of 3 falls to 2, each the
    // largest allowed count not above the request.
    for (const Case c : {Case{8, kDepthFormatMin24bits_Stencil, 4}, Case{3, kDepthFormatMin24bits_Stencil, 2},
                         Case{4, kDepthFormatNone, 4}, Case{8, kDepthFormatNone, 8}})
    {
        // Surface indices count from the start of the device's record, so the record is cleared
        // for every case.
        Device().surfaces.clear();
        RenderTexture* texture = Make(64, 64, c.requested, kRTFormatARGB32, c.depth);
        // Mips are requested so the test can show that multisampling drops them to one level.
        texture->SetMipMap(true);
        ASSERT_TRUE(texture->Create());
        EXPECT_EQ(Surface(true)->samples, c.samples) << c.requested;
        EXPECT_EQ(texture->GetMipmapCount(), 1) << "a multisampled texture has no mips";
        // Not self-resolving: the own ID moves to the single-sample resolve surface.
        ASSERT_NE(Surface(true, 1), nullptr);
        EXPECT_EQ(Surface(true, 1)->samples, 1);
        EXPECT_EQ(Surface(true, 1)->texture, texture->GetTextureID());
        EXPECT_FALSE(Surface(true)->texture.IsValid());
        DestroySingleObject(texture);
    }
}

TEST_F(RenderTextureTest, ADepthTextureWithoutADepthBufferGetsOneOfSixteenBits)
{
    EXPECT_LOG(kLogTypeWarning, "RenderTexture.Create: Depth|ShadowMap RenderTexture requested without a depth buffer. "
                                "Changing to a 16 bit depth buffer.");
    // A depth colour format with no depth buffer: Create raises the depth buffer to 16 bits and
    // logs the warning declared above.
    RenderTexture* texture = Make(64, 64, 1, kRTFormatDepth, kDepthFormatNone);
    ASSERT_TRUE(texture->Create());
    EXPECT_EQ(texture->GetDepthFormat(), kDepthFormatMin16bits_NoStencil);
    EXPECT_NE(Surface(true)->flags & 0x40, 0u) << "its colour side carries no texture";
    // The texture's own ID lands on the depth surface call, not the colour one.
    EXPECT_EQ(Surface(false)->texture, texture->GetTextureID()) << "shaders sample the depth";
    EXPECT_EQ(Surface(false)->format, kDepthFormatMin16bits_NoStencil);
}

TEST_F(RenderTextureTest, AFailedResolveSurfaceFailsTheCreation)
{
    // A 4-sample texture is not self-resolving, so Create needs a second, single-sample colour
    // surface after the first.
    RenderTexture* texture = Make(64, 64, 4);
    Device().failSurfaceNumber = 2; // colour, then resolve
    EXPECT_LOG(kLogTypeError, "RenderTexture.Create failed");
    EXPECT_FALSE(texture->Create());
    EXPECT_FALSE(texture->IsCreated());
    EXPECT_EQ(Device().destroyedSurfaces, 3) << "the half-made surfaces are destroyed";
    EXPECT_EQ(Device().GetFrameStats().GetRenderTextureBytes(), 0u);
    // The first colour surface recorded is no longer mapped to any texture after the failed
    // creation.
    EXPECT_EQ(RenderTextureMap::Query(Device().surfaces[0].surface), nullptr);
    Device().failSurfaceNumber = 0;
    // With the injected failure cleared, the same object creates normally, so a failed Create
    // leaves nothing that blocks a retry.
    EXPECT_TRUE(texture->Create()) << "a later creation may succeed";
}

TEST_F(RenderTextureTest, ReleasingABoundTextureBindsTheBackBufferFirst)
{
    RenderTexture* bound = Make(32, 32);
    RenderTexture* other = Make(32, 32);
    ASSERT_TRUE(other->Create());
    // bound becomes the active texture without the test calling Create on it.
    RenderTexture::SetActive(bound);
    ASSERT_EQ(RenderTexture::GetActive(), bound);
    EXPECT_LOG(kLogTypeWarning, "Releasing render texture that is set to be RenderTexture.active!");
    // Releasing the active texture warns, clears the active texture and puts the back buffer in
    // colour slot 0.
    bound->Release();
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_TRUE(Device().GetActiveRenderColorSurface(0).object->backBuffer);
    EXPECT_FALSE(bound->IsCreated());
    plenxtest::VerifyCapturedLogs();
    other->Release(); // bound nowhere: silent
    EXPECT_FALSE(other->IsCreated());
}

// A texture whose colour surface sits in another slot, or whose depth surface is bound under
// another texture's colour, says which before the back buffer is bound in their place.
TEST_F(RenderTextureTest, ReleasingATextureBoundBesideAnotherSaysWhichSurfaceIsBound)
{
    // other stays created for both cases and supplies the first colour slot.
    RenderTexture* other = Make(32, 32);
    ASSERT_TRUE(other->Create());
    const struct
    {
        bool depth;
        const char* warning;
    } cases[] = {
        {false, "Releasing render texture that has a target bound as an active color surface!"},
        {true, "Releasing render texture that has a target bound as an active depth surface!"},
    };
    for (const auto& c : cases)
    {
        RenderTexture* texture = Make(32, 32);
        ASSERT_TRUE(texture->Create());
        // Slot 0 holds other's colour and slot 1 this texture's colour; the depth case binds only
        // slot 0.
        RenderSurfaceHandle colors[2] = {other->GetColorSurfaceHandle(), texture->GetColorSurfaceHandle()};
        const RenderSurfaceHandle depth = c.depth ? texture->GetDepthSurfaceHandle() : other->GetDepthSurfaceHandle();
        // In the colour case, both slots are bound with other's depth. In the depth case, only
        // slot 0 is bound, but with this texture's depth. Either way GetActive reports other, the
        // texture of slot 0.
        RenderTexture::SetActive(c.depth ? 1 : 2, colors, depth, nullptr, 0, -1, 0, 0);
        ASSERT_EQ(RenderTexture::GetActive(), other) << c.warning;
        EXPECT_LOG(kLogTypeWarning, c.warning);
        texture->Release();
        EXPECT_FALSE(texture->IsCreated());
        // The back buffer takes slot 0 even though the released texture was bound only beside
        // other.
        EXPECT_TRUE(Device().GetActiveRenderColorSurface(0).object->backBuffer) << c.warning;
        plenxtest::VerifyCapturedLogs();
    }
}

TEST_F(RenderTextureTest, MipGenerationSaysWhyItCannot)
{
    // Each refusal has its own message. Only a created texture with mips and automatic generation
    // turned off reaches the device.
    RenderTexture* texture = Make(64, 64);
    EXPECT_LOG(kLogTypeError, "RenderTexture.GenerateMips failed: render texture is not rendered into yet, or does "
                              "not have a color surface.");
    texture->GenerateMips();
    ASSERT_TRUE(texture->Create());
    EXPECT_LOG(kLogTypeError, "RenderTexture.GenerateMips failed: render texture does not have mip maps (set "
                              "useMipMap to true).");
    texture->GenerateMips();
    texture->Release();
    // Mip settings change only while the texture is released, hence the Release before each
    // setter.
    texture->SetMipMap(true);
    ASSERT_TRUE(texture->Create());
    EXPECT_LOG(kLogTypeError, "RenderTexture.GenerateMips failed:  mipmaps for this render texture are generated "
                              "automatically");
    texture->GenerateMips();
    texture->Release();
    texture->SetAutoGenerateMips(false);
    ASSERT_TRUE(texture->Create());
    texture->GenerateMips();
    // The one accepted call records exactly one generation; the three refused calls recorded none.
    EXPECT_EQ(Device().mipGenerations.size(), 1u);
}

TEST_F(RenderTextureTest, GrabRectanglesAreFittedToTheTexture)
{
    RenderTexture* texture = Make(64, 64);
    int x = -10, y = 5, width = 100, height = 100;
    // Each value is clamped against the 64×64 texture on its own: x goes from −10 to 0, width and
    // height go from 100 to 64, and y at 5 stays.
    texture->FitGivenRect(x, y, width, height);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 5);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 64);
}

TEST_F(RenderTextureTest, TheSurfaceMapAnswersReadersWhileAWriterChangesIt)
{
    RenderTexture* texture = Make(16, 16);
    // Sixty-four surfaces used only as keys: the map is queried by their addresses and never
    // touches their contents.
    RenderSurfaceBase surfaces[64];
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    // A reader counts any answer other than null or this texture, so a stale or torn entry would
    // show up in wrong.
    auto reader = [&] {
        while (!stop.load())
            for (RenderSurfaceBase& surface : surfaces)
            {
                RenderTexture* found = RenderTextureMap::Query(&surface);
                if (found != nullptr && found != texture)
                    ++wrong;
            }
    };
    std::thread first(reader), second(reader);
    // 200 rounds over 64 surfaces, each mapped and then unmapped while both readers query the same
    // keys.
    for (int round = 0; round < 200; ++round)
        for (RenderSurfaceBase& surface : surfaces)
        {
            RenderTextureMap::Update(&surface, texture);
            RenderTextureMap::Remove(&surface);
        }
    // The readers spin until stop is set, so it must be stored before the joins or they would
    // never return.
    stop = true;
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
    // A null surface is not kept as a key: after an update with null, querying null still gives
    // null.
    RenderTextureMap::Update(nullptr, texture);
    EXPECT_EQ(RenderTextureMap::Query(nullptr), nullptr);
}
} // namespace
} // namespace texturetest
