// Sampler settings as the device gets them, and the texture base's settings, handle map,
// limits and clean-up.
#include "runtime/graphics/tests/TextureTestFixture.h"

#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/graphics/SharedTextureData.h"
#include "runtime/graphics/TextureSettings.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace texturetest
{
namespace
{
// One row of the sampler table: the settings and texture shape going in, the caps to set, and the
// filter, wraps and anisotropic level the device must receive.
struct ApplyCase
{
    const char* what;
    TextureSettings settings;
    TextureDimension dimension;
    bool hasMips;
    bool npot;
    int npotSupport;
    bool mirrorOnce;
    int filter, wrapU, wrapV, wrapW, aniso;
};

// Builds a settings record from raw integers, so the table can pass values outside the enum
// ranges, such as wrap 7 or -2.
TextureSettings Make(int filter, int aniso, int wrapU, int wrapV, int wrapW)
{
    TextureSettings settings;
    settings.m_FilterMode = static_cast<TextureFilterMode>(filter);
    settings.m_Aniso = aniso;
    settings.m_WrapU = static_cast<TextureWrapMode>(wrapU);
    settings.m_WrapV = static_cast<TextureWrapMode>(wrapV);
    settings.m_WrapW = static_cast<TextureWrapMode>(wrapW);
    return settings;
}

TEST_F(TextureTest, ApplyHandsTheDeviceWhatItCanDo)
{
    // Worked rows: trilinear (2) needs mips, so without them the device gets bilinear (1);
    // restricted NPOT support (1) on an NPOT 2D texture forces all three wraps to 1, while 3D
    // keeps 0, 2 and 3; wrap 3 without mirror-once support becomes 2; wraps 7 and -2 clamp to 3
    // and 0; level 0 becomes 1; point filtering drops level 8 to 1; level 32 is capped at 16.
    const ApplyCase cases[] = {
        {"a fresh record", TextureSettings(), kTexDim2D, false, false, 2, true, 1, 0, 0, 0, 1},
        {"trilinear without mips", Make(2, 1, 0, 0, 0), kTexDim2D, false, false, 2, true, 1, 0, 0, 0, 1},
        {"trilinear with mips", Make(2, 1, 0, 0, 0), kTexDim2D, true, false, 2, true, 2, 0, 0, 0, 1},
        {"restricted NPOT 2D clamps", Make(1, 1, 0, 2, 3), kTexDim2D, false, true, 1, true, 1, 1, 1, 1, 1},
        {"restricted NPOT 3D keeps", Make(1, 1, 0, 2, 3), kTexDim3D, false, true, 1, true, 1, 0, 2, 3, 1},
        {"mirror once unsupported", Make(1, 1, 3, 0, 3), kTexDim2D, false, false, 2, false, 1, 2, 0, 2, 1},
        {"out-of-range wraps clamp", Make(1, 1, 7, -2, 1), kTexDim2D, false, false, 2, true, 1, 3, 0, 1, 1},
        {"level 0", Make(1, 0, 0, 0, 0), kTexDim2D, false, false, 2, true, 1, 0, 0, 0, 1},
        {"point filtering", Make(0, 8, 0, 0, 0), kTexDim2D, false, false, 2, true, 0, 0, 0, 0, 1},
        {"level 32 capped", Make(1, 32, 0, 0, 0), kTexDim2D, false, false, 2, true, 1, 0, 0, 0, 16},
    };
    for (const ApplyCase& c : cases)
    {
        // Caps persist from one case to the next, so each case sets both fields before Apply reads
        // them.
        Caps().npotSupport = c.npotSupport;
        Caps().hasMirrorOnce = c.mirrorOnce;
        // The warning must be registered before Apply, which logs it while mapping the wrap.
        if (!c.mirrorOnce)
            EXPECT_LOG(kLogTypeWarning, "Using mirror once texture wrap mode which is not supported by the platform");
        const TextureSettings before = c.settings;
        // Apply runs on the const table entry; it sends a sampler for handle 7 and leaves the
        // record unchanged, which the byte compare below confirms.
        c.settings.Apply(Device(), TextureID(7), c.dimension, c.hasMips, kTexColorSpaceSRGB, kShadowSamplingNone, c.npot);
        const GfxTextureSamplingParams* params = Device().LastSamplerOf(TextureID(7));
        ASSERT_NE(params, nullptr) << c.what;
        EXPECT_EQ(params->filterMode, c.filter) << c.what;
        EXPECT_EQ(params->wrapU, c.wrapU) << c.what;
        EXPECT_EQ(params->wrapV, c.wrapV) << c.what;
        EXPECT_EQ(params->wrapW, c.wrapW) << c.what;
        EXPECT_EQ(params->anisoLevel, c.aniso) << c.what;
        EXPECT_EQ(params->hasMipMaps, c.hasMips ? 1 : 0) << c.what;
        EXPECT_EQ(params->shadowCompareSelector, kShadowSamplingNone) << c.what;
        EXPECT_EQ(params->colorSpace, kTexColorSpaceSRGB) << c.what;
        EXPECT_EQ(std::memcmp(&before, &c.settings, sizeof(TextureSettings)), 0) << c.what << ": the record is not changed";
        // Checks the captured logs case by case, so a missing or extra warning fails the row that
        // caused it.
        plenxtest::VerifyCapturedLogs();
    }
}

TEST_F(TextureTest, AnisotropicLimitsAreReportedWhenOutOfRangeAndKept)
{
    // Out-of-range limits are reported as errors but stored anyway, as the read-back of 0 and 20
    // shows.
    EXPECT_LOG(kLogTypeError, "gUserMinAniso < 1");
    EXPECT_LOG(kLogTypeError, "gUserMaxAniso > 16");
    TextureSettings::SetAnisoLimits(0, 20);
    int minAniso = -1, maxAniso = -1;
    TextureSettings::GetAnisoLimits(minAniso, maxAniso);
    EXPECT_EQ(minAniso, 0);
    EXPECT_EQ(maxAniso, 20);
    // With a minimum of 9, a record level of 3 is raised when read.
    TextureSettings::SetAnisoLimits(9, 16);
    EXPECT_EQ(Make(1, 3, 0, 0, 0).GetAniso(), 9) << "raised to the user minimum";
    // The limits are static, so 1 and 16 are put back for later tests.
    TextureSettings::SetAnisoLimits(1, 16);
}

TEST_F(TextureTest, UnfilterableFormatsFallBackToPointFiltering)
{
    // A default record starts bilinear; filtering drops to point only when the caps say the format
    // cannot be filtered.
    TextureSettings settings;
    Caps().hasHalfFormatFiltering = true;
    settings.ClearUnsupportedSettingsForColorFormat(kTextureFormatRGBAHalf);
    EXPECT_EQ(settings.m_FilterMode, kTextureFilterBilinear);
    Caps().hasHalfFormatFiltering = false;
    settings.ClearUnsupportedSettingsForColorFormat(kTextureFormatRGBAHalf);
    EXPECT_EQ(settings.m_FilterMode, kTextureFilterPoint);
    settings.m_FilterMode = kTextureFilterBilinear;
    // A depth render-texture format goes through the same check, keyed on the depth filtering cap.
    Caps().hasDepthFormatFiltering = false;
    settings.ClearUnsupportedSettingsForColorFormat(kRTFormatDepth);
    EXPECT_EQ(settings.m_FilterMode, kTextureFilterPoint);
}

TEST_F(TextureTest, SettersReapplyOnlyWhatChanged)
{
    Texture2D* texture = MakeTexture(8, 8, kTextureFormatRGBA32, false);
    // Each sampler the device receives is appended, so the count measures how many times settings
    // were re-applied.
    const std::size_t before = Device().samplers.size();
    // A fresh texture already holds bilinear and repeat, so these setters find no change.
    texture->SetFilterMode(kTextureFilterBilinear);
    texture->SetWrapModeU(kTextureWrapRepeat);
    EXPECT_EQ(Device().samplers.size(), before) << "equal values apply nothing";
    // Writing the field directly sends nothing; the next setter compares all three axes and
    // applies once, because W differs.
    texture->GetSettings().m_WrapW = kTextureWrapClamp;
    texture->SetWrapMode(kTextureWrapRepeat);
    EXPECT_EQ(Device().samplers.size(), before + 1) << "U and V hold the value, W does not";
    EXPECT_EQ(texture->GetSettings().m_WrapW, kTextureWrapRepeat);
    // NaN never compares equal to itself, so both calls count as changes and each one re-applies.
    texture->SetMipMapBias(std::numeric_limits<float>::quiet_NaN());
    texture->SetMipMapBias(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(Device().samplers.size(), before + 3) << "a NaN bias is a change every time";
}

TEST_F(TextureTest, TheHandleMapKeepsTheFirstTextureAndForgetsTheCleanedUp)
{
    // Sets up the shared pass context whose global properties are checked below; it is cleaned up
    // at the end.
    ShaderPassContextInitialize();
    Texture2D* first = MakeTexture(4, 4, kTextureFormatRGBA32, false);
    Texture2D* second = MakeTexture(4, 4, kTextureFormatRGBA32, false);
    const TextureID id = first->GetTextureID();
    EXPECT_NE(id, second->GetTextureID());
    // The handle is reserved at creation but enters the map only on upload.
    EXPECT_EQ(Texture::FindTextureByID(id), nullptr) << "mapped when uploaded";
    first->UploadTexture(0);
    // Inserting a second texture under a handle that is already mapped keeps the first entry.
    Texture::TextureIDMapInsert(id, second);
    EXPECT_EQ(Texture::FindTextureByID(id), first);
    const Quellform::FastPropertyName name("_Global");
    ShaderPropertySheet& globals = g_SharedPassContext->m_Properties;
    globals.SetTexture(name, first);
    ASSERT_NE(globals.FindTextureProperty(name), nullptr);
    EXPECT_EQ(globals.FindTextureProperty(name)->m_TexEnv.textureID, id);
    // Destroying the texture removes its map entry and clears the handle from global texture
    // properties that referenced it.
    DestroySingleObject(first);
    EXPECT_EQ(Texture::FindTextureByID(id), nullptr);
    EXPECT_FALSE(globals.FindTextureProperty(name)->m_TexEnv.textureID.IsValid())
        << "no global property names a handle that no texture owns";
    ShaderPassContextCleanup();
}

TEST_F(TextureTest, RenamingReachesTheDeviceOnlyForANewName)
{
    Texture2D* texture = MakeTexture(4, 4, kTextureFormatRGBA32, false);
    texture->SetName("Checker");
    // The device keeps the name by raw handle value.
    EXPECT_EQ(Device().textureNames[texture->GetTextureID().m_ID], "Checker");
    // After clearing, a second call with the same name must not reach the device.
    Device().textureNames.clear();
    texture->SetName("Checker");
    EXPECT_TRUE(Device().textureNames.empty());
}

TEST_F(TextureTest, TheMasterLimitReloadsTexturesOnlyWhenItChanges)
{
    // A 64x64 texture with mips, uploaded once so there is something to reload.
    Texture2D* texture = MakeTexture(64, 64, kTextureFormatRGBA32, true);
    texture->UploadTexture(0);
    Device().uploads.clear();
    // The limit already held is 0, so passing it again reloads nothing, even with the reload flag.
    Texture::SetMasterTextureLimit(0, true);
    EXPECT_TRUE(Device().uploads.empty()) << "the same limit does nothing";
    // With the flag false, the new limit waits for later uploads.
    Texture::SetMasterTextureLimit(2, false);
    EXPECT_TRUE(Device().uploads.empty()) << "later uploads only";
    // With the flag true, the texture is deleted and uploaded again at the limit now held, 1: 64
    // >> 1 gives width 32, so the earlier 2 no longer counts.
    Texture::SetMasterTextureLimit(1, true);
    ASSERT_EQ(Device().UploadsOf(texture->GetTextureID()).size(), 1u);
    EXPECT_EQ(Device().UploadsOf(texture->GetTextureID())[0]->width, 32);
    EXPECT_EQ(Device().deletedTextures.size(), 1u) << "unloaded first";
}

TEST_F(TextureTest, TheAnisotropicSettingReachesEveryTexture)
{
    Texture2D* texture = MakeTexture(8, 8, kTextureFormatRGBA32, false);
    texture->GetSettings().m_Aniso = 4;
    // Disabling forces level 1 whatever the record holds, and each mode change re-applies samplers
    // to live textures.
    Texture::SetAnisoLimit(Texture::kAnisoDisable);
    EXPECT_EQ(Device().LastSamplerOf(texture->GetTextureID())->anisoLevel, 1);
    // Forced mode reports the record's level 4 as 9.
    Texture::SetAnisoLimit(Texture::kAnisoForceEnable);
    EXPECT_EQ(Device().LastSamplerOf(texture->GetTextureID())->anisoLevel, 9);
    texture->GetSettings().m_Aniso = 1;
    // Global limits also re-apply: a record level of 1 is raised to the minimum 12.
    Texture::SetGlobalAnisoLimits(12, 14);
    EXPECT_EQ(Device().LastSamplerOf(texture->GetTextureID())->anisoLevel, 12);
    Texture::SetGlobalAnisoLimits(-1, -1);
    const std::size_t count = Device().samplers.size();
    // After the -1, -1 call, passing 9 and 16 adds no sampler, so those are the limits held at
    // this point.
    Texture::SetGlobalAnisoLimits(9, 16);
    EXPECT_EQ(Device().samplers.size(), count) << "the limits already held re-apply nothing";
    // Puts back the normal mode, which is static state, for later tests.
    Texture::SetAnisoLimit(Texture::kAnisoEnable);
}
} // namespace
} // namespace texturetest
