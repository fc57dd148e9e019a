// Textures and render textures of a game on Mesa's OpenGL device (llvmpipe over EGL's
// surfaceless platform), the engine started in the process as the player starts it in batch
// mode: the data writer builds the game, the shell's part (the selected API, the master
// context and the off-screen main context) is the test's own, and what the device holds is
// read back with GL itself. The fixtures are made by independent tools: PNGs written and
// decoded by Pillow, DXT1 blocks compressed by libsquish, level bytes of the test's own and
// scaled copies checked against a numpy resample. Skipped with the reason when no context
// can be made.
#include "runtime/bootstrap/tests/GameGLTestFixture.h"

#include <squish.h>

#include <algorithm>

namespace
{
using namespace gamegl;

class TextureGLTest : public GameGLTest
{
};

// The levels the upload leaves out for a master limit: the limit, or fewer while the level
// would be smaller than 8 pixels in either direction; one fewer for a padded copy.
int SkippedLevels(int limit, int width, int height, int mipCount, bool padded = false)
{
    int skip = limit;
    while (skip >= 1 && ((width >> skip) < 8 || (height >> skip) < 8))
        --skip;
    if (skip >= 1 && padded)
        --skip;
    return std::min(skip, mipCount - 1);
}

// A 30 x 30 image chain compressed level by level with libsquish, and each level's RGBA
// bytes as libsquish decodes its blocks.
struct SquishChain
{
    Bytes blocks;
    std::vector<Bytes> levelBlocks;
    Bytes decodedLevel0;
};

SquishChain MakeSquishChain(int size, int mipCount)
{
    SquishChain chain;
    for (int level = 0, s = size; level < mipCount; ++level, s = std::max(1, s / 2))
    {
        const Bytes rgba = Pattern(static_cast<std::size_t>(s) * s * 4, 40 + level);
        Bytes blocks(static_cast<std::size_t>(squish::GetStorageRequirements(s, s, squish::kDxt1)));
        squish::CompressImage(rgba.data(), s, s, blocks.data(), squish::kDxt1);
        if (level == 0)
        {
            chain.decodedLevel0.resize(rgba.size());
            squish::DecompressImage(chain.decodedLevel0.data(), s, s, blocks.data(), squish::kDxt1);
        }
        chain.blocks.insert(chain.blocks.end(), blocks.begin(), blocks.end());
        chain.levelBlocks.push_back(std::move(blocks));
    }
    return chain;
}
} // namespace

// Every level of every texture of the scene as the device holds it, for master texture limits
// 0, 1 and 2 (each set as the quality settings set it, every texture uploaded again, from
// its CPU copy or read again from its file): a 64 x 32 chain of seven levels given byte for
// byte (not readable), a 300 x 200 PNG with its pixels in the scene and the same PNG with
// its pixels in the scene's resource file, and a 30 x 30 DXT1
// chain, whose size is no multiple of 4: the device texture is an RGBA copy of the decoded
// blocks, and the blocks themselves go to the unscaled texture, padded to 32 x 32.
TEST_F(TextureGLTest, ThePlayersTexturesHoldTheirBytesAtEveryLevelForMasterLimitsZeroToTwo)
{
    if (!PeersAvailable())
        GTEST_SKIP() << "Pillow and numpy (python3-pil, python3-numpy) are needed for " << peertest::kPeerPython;
    const Bytes picture = MakePicture();
    ASSERT_EQ(picture.size(), 300u * 200u * 4u);

    const Bytes levels = Pattern(CalculateImageMipMapSize(64, 32, kTextureFormatRGBA32), 7);
    ASSERT_TRUE(peertest::WriteWholeFile(Source("levels.raw"), levels));
    const SquishChain dxt = MakeSquishChain(30, 5);
    ASSERT_TRUE(peertest::WriteWholeFile(Source("blocks.dxt"), dxt.blocks));
    START_GAME_OR_SKIP("object 101 Texture2D\n"
                       "  m_Name = \"Levels\"\n"
                       "  m_Width = 64\n"
                       "  m_Height = 32\n"
                       "  m_MipCount = 7\n"
                       "  m_IsReadable = false\n"
                       "  pixels = \"levels.raw\"\n"
                       "object 102 Texture2D\n"
                       "  m_Name = \"Picture\"\n"
                       "  image = \"picture.png\"\n"
                       "object 103 Texture2D\n"
                       "  m_Name = \"StreamedPicture\"\n"
                       "  image = \"picture.png\"\n"
                       "  stream = true\n"
                       "object 104 Texture2D\n"
                       "  m_Name = \"Blocks\"\n"
                       "  m_Width = 30\n"
                       "  m_Height = 30\n"
                       "  m_TextureFormat = 10\n"
                       "  m_MipCount = 5\n"
                       "  pixels = \"blocks.dxt\"\n");

    Texture2D* chain = Load<Texture2D>(101);
    Texture2D* pictures[] = {Load<Texture2D>(102), Load<Texture2D>(103)};
    Texture2D* blocks = Load<Texture2D>(104);
    ASSERT_TRUE(chain != nullptr && pictures[0] != nullptr && pictures[1] != nullptr && blocks != nullptr);
    EXPECT_FALSE(pictures[1]->GetStreamData().path.empty()) << "the second picture's pixels are in the resource file";

    for (int limit = 0; limit <= 2; ++limit)
    {
        SCOPED_TRACE("master texture limit " + std::to_string(limit));
        if (limit > 0)
            Texture::SetMasterTextureLimit(limit, true);
        PlayerLoop();

        const int skip = SkippedLevels(limit, 64, 32, 7);
        const std::vector<Level> read = ReadLevels(chain->GetTextureID(), false);
        ASSERT_EQ(read.size(), static_cast<std::size_t>(7 - skip));
        std::size_t offset = CalculateMipMapOffset(64, 32, kTextureFormatRGBA32, skip);
        for (std::size_t level = 0; level < read.size(); ++level)
        {
            const int w = std::max(1, 64 >> (skip + level)), h = std::max(1, 32 >> (skip + level));
            EXPECT_EQ(read[level].width, w) << "level " << level;
            EXPECT_EQ(read[level].height, h) << "level " << level;
            const Bytes expected(levels.begin() + offset, levels.begin() + offset + w * h * 4);
            EXPECT_TRUE(read[level].bytes == expected) << "level " << level;
            offset += static_cast<std::size_t>(w) * h * 4;
        }

        for (Texture2D* texture : pictures)
        {
            const std::vector<Level> image = ReadLevels(texture->GetTextureID(), false);
            ASSERT_EQ(image.size(), 1u) << texture->GetName();
            EXPECT_EQ(image[0].width, 300) << texture->GetName();
            EXPECT_TRUE(image[0].bytes == picture) << texture->GetName() << ": Pillow's decoding, bottom row first";
        }

        // The padded copy holds the same blocks at 32, 16, 8, 4 and 2 pixels.
        const int paddedSkip = SkippedLevels(limit, 32, 32, 5, true);
        const std::vector<Level> unscaled = ReadLevels(blocks->GetUnscaledTextureID(), true);
        ASSERT_EQ(unscaled.size(), static_cast<std::size_t>(5 - paddedSkip));
        EXPECT_EQ(unscaled[0].width, 32 >> paddedSkip);
        for (std::size_t level = 0; level < unscaled.size(); ++level)
            EXPECT_TRUE(unscaled[level].bytes == dxt.levelBlocks[level + paddedSkip]) << "DXT1 level " << level;
        const int dxtSkip = SkippedLevels(limit, 30, 30, 5);
        // The main copy decodes the blocks into RGBA at the size RGBA takes (30 x 30 here).
        const std::vector<Level> decoded = ReadLevels(blocks->GetTextureID(), false);
        ASSERT_FALSE(decoded.empty());
        EXPECT_EQ(decoded[0].width, 30 >> dxtSkip);
        if (dxtSkip == 0)
        {
            EXPECT_LE(LargestDifference(decoded[0].bytes, dxt.decodedLevel0), 1) << "beside libsquish's decoding";
        }
    }
}

// Without non-power-of-two support the 300 x 200 picture goes to the device as a 512 x 256
// copy scaled bilinearly (beside numpy's resample in the blitter's fixed-point arithmetic,
// within 1), and the unscaled texture holds the padded copy.
TEST_F(TextureGLTest, WithoutNonPowerOfTwoSupportAPictureIsScaledToTheNextPowersOfTwo)
{
    if (!PeersAvailable())
        GTEST_SKIP() << "Pillow and numpy (python3-pil, python3-numpy) are needed for " << peertest::kPeerPython;
    const Bytes picture = MakePicture();
    ASSERT_EQ(picture.size(), 300u * 200u * 4u);
    ASSERT_TRUE(peertest::WriteWholeFile(Source("picture.raw"), picture));
    std::string output;
    ASSERT_EQ(peertest::RunPeerScript("image_peer.py",
                                      {"resample", Source("picture.raw"), "300", "200", "512", "256", Source("scaled.rgba")},
                                      &output),
              0)
        << output;
    const Bytes scaled = peertest::ReadWholeFile(Source("scaled.rgba"));

    START_GAME_OR_SKIP("object 101 Texture2D\n"
                       "  m_Name = \"Picture\"\n"
                       "  image = \"picture.png\"\n",
                       true);
    Texture2D* texture = Load<Texture2D>(101);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetGPUWidth(), 512);
    EXPECT_EQ(texture->GetGPUHeight(), 256);
    const std::vector<Level> device = ReadLevels(texture->GetTextureID(), false);
    ASSERT_EQ(device.size(), 1u);
    EXPECT_EQ(device[0].width, 512);
    EXPECT_EQ(device[0].height, 256);
    EXPECT_LE(LargestDifference(device[0].bytes, scaled), 1);
    // The unscaled texture is the padded copy: the picture in its corner, at the padded size.
    ASSERT_NE(texture->GetUnscaledTextureID(), texture->GetTextureID());
    const std::vector<Level> unscaled = ReadLevels(texture->GetUnscaledTextureID(), false);
    ASSERT_EQ(unscaled.size(), 1u);
    ASSERT_EQ(unscaled[0].width, 512);
    ASSERT_EQ(unscaled[0].height, 256);
    for (int y = 0; y < 200; ++y)
        ASSERT_EQ(std::memcmp(&unscaled[0].bytes[y * 512 * 4], &picture[y * 300 * 4], 300 * 4), 0) << "row " << y;
}

// Render textures in batch mode's threading mode (the client without a render thread) and
// with the device itself (-force-gfx-direct).
class RenderTextureGLTest : public TextureGLTest, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        TextureGLTest::SetUp();
        if (GetParam()[0] == '\0')
            return;
        m_Argv.reset();
        m_Argv = std::make_unique<ScopedArgv>(std::vector<std::string>{"-batchmode", GetParam()});
        ParseGfxDeviceArgs();
    }
};
INSTANTIATE_TEST_SUITE_P(Modes, RenderTextureGLTest, ::testing::Values("", "-force-gfx-direct"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return info.param[0] == '\0' ? std::string("BatchMode") : std::string("Direct");
                         });

// Render textures of the scene bound with SetActive and cleared through the device: a plain
// one reads back the clear exactly, a 4-sample one resolves to it when the next target is
// bound, and a mip level and a cube face get the level's viewport and only their own pixels.
// No GL error on the way (naming surfaces without depth included).
TEST_P(RenderTextureGLTest, RenderTexturesClearedThroughSetActiveReadBackTheirClear)
{
    START_GAME_OR_SKIP("object 101 RenderTexture\n"
                       "  m_Name = \"Target\"\n"
                       "  m_Width = 64\n"
                       "  m_Height = 32\n"
                       "object 102 RenderTexture\n"
                       "  m_Name = \"Multisampled\"\n"
                       "  m_Width = 32\n"
                       "  m_Height = 32\n"
                       "  m_AntiAliasing = 4\n"
                       "  m_DepthFormat = 0\n"
                       "object 103 RenderTexture\n"
                       "  m_Name = \"Mipmapped\"\n"
                       "  m_Width = 64\n"
                       "  m_Height = 64\n"
                       "  m_MipMap = true\n"
                       "  m_GenerateMips = false\n"
                       "  m_DepthFormat = 0\n"
                       "object 104 RenderTexture\n"
                       "  m_Name = \"Cube\"\n"
                       "  m_Width = 16\n"
                       "  m_Height = 16\n"
                       "  m_Dimension = 4\n"
                       "  m_MipMap = true\n"
                       "  m_GenerateMips = false\n"
                       "  m_DepthFormat = 0\n");
    RenderTexture* target = Load<RenderTexture>(101);
    RenderTexture* multisampled = Load<RenderTexture>(102);
    RenderTexture* mipmapped = Load<RenderTexture>(103);
    RenderTexture* cube = Load<RenderTexture>(104);
    ASSERT_TRUE(target != nullptr && multisampled != nullptr && mipmapped != nullptr && cube != nullptr);
    GfxDevice& device = GetGfxDevice();
    const auto clear = [&](const std::uint8_t (&rgba)[4]) {
        device.Clear(kGfxClearAll, ColorRGBAf(rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f),
                     1.0f, 0);
    };
    const std::uint8_t orange[4] = {230, 120, 40, 255};
    const std::uint8_t blue[4] = {20, 40, 90, 255};
    const std::uint8_t green[4] = {10, 200, 30, 128};

    // The device sets GL's viewport when it next draws or clears.
    ASSERT_TRUE(RenderTexture::SetActive(target, 0, kCubeFaceUnknown, 0, RenderTexture::kSetActiveNone));
    EXPECT_TRUE(target->IsCreated());
    clear(orange);
    EXPECT_EQ(Viewport(), (std::array<GLint, 4>{0, 0, 64, 32}));
    EXPECT_TRUE(AllPixelsAre(ReadPixels(64, 32), orange));

    ASSERT_TRUE(RenderTexture::SetActive(multisampled, 0, kCubeFaceUnknown, 0, RenderTexture::kSetActiveNone));
    clear(green);
    ASSERT_TRUE(RenderTexture::SetActive(target, 0, kCubeFaceUnknown, 0, RenderTexture::kSetActiveNone));
    const std::vector<Level> resolved = ReadLevels(multisampled->GetTextureID(), false);
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_TRUE(AllPixelsAre(resolved[0].bytes, green)) << "resolved when the next target is bound";

    ASSERT_TRUE(RenderTexture::SetActive(mipmapped, 0, kCubeFaceUnknown, 0, RenderTexture::kSetActiveNone));
    clear(blue);
    ASSERT_TRUE(RenderTexture::SetActive(mipmapped, 2, kCubeFaceUnknown, 0, RenderTexture::kSetActiveNone));
    clear(orange);
    EXPECT_EQ(Viewport(), (std::array<GLint, 4>{0, 0, 16, 16}));
    EXPECT_TRUE(AllPixelsAre(ReadPixels(16, 16), orange));
    const std::vector<Level> mips = ReadLevels(mipmapped->GetTextureID(), false);
    ASSERT_EQ(mips.size(), 7u);
    EXPECT_TRUE(AllPixelsAre(mips[0].bytes, blue)) << "level 0 keeps its own clear";
    EXPECT_TRUE(AllPixelsAre(mips[2].bytes, orange));

    ASSERT_TRUE(RenderTexture::SetActive(cube, 1, kCubeFacePY, 0, RenderTexture::kSetActiveNone));
    clear(blue);
    EXPECT_EQ(Viewport(), (std::array<GLint, 4>{0, 0, 8, 8}));
    ASSERT_TRUE(RenderTexture::SetActive(cube, 1, kCubeFaceNY, 0, RenderTexture::kSetActiveNone));
    clear(orange);
    const std::vector<Level> up = ReadLevels(cube->GetTextureID(), false, GL_TEXTURE_CUBE_MAP_POSITIVE_Y);
    const std::vector<Level> down = ReadLevels(cube->GetTextureID(), false, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y);
    ASSERT_TRUE(up.size() == 5u && down.size() == 5u);
    EXPECT_EQ(down[1].width, 8);
    EXPECT_TRUE(AllPixelsAre(up[1].bytes, blue));
    EXPECT_TRUE(AllPixelsAre(down[1].bytes, orange));
}
