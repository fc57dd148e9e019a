// Textures and render textures of a game on Mesa's OpenGL device (llvmpipe over EGL's
// surfaceless platform), the engine started in the process as the player starts it in batch
// mode: the data writer builds the game, the shell's part (the selected API, the master
// context and the off-screen main context) is the test's own, and what the device holds is
// read back with GL itself. The fixtures are made by independent tools: PNGs written and
// decoded by Pillow, DXT1 blocks compressed by libsquish, level bytes of the test's own and
// scaled copies checked against a numpy resample. Skipped with the reason when no context
// can be made.
#include "runtime/application/PlayerLoop.h"
#include "runtime/bootstrap/EngineShutdown.h"
#include "runtime/bootstrap/EngineStart.h"
#include "runtime/bootstrap/tests/BootstrapTestHelpers.h"
#include "runtime/core/callbacks/StandInCallLog.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"
#include "runtime/gfxdevice/opengles/GraphicsContextGL.h"
#include "runtime/gfxdevice/opengles/TextureIdMapGLES.h"
#include "runtime/gfxdevice/opengles/tests/GLDeviceFixture.h"
#include "runtime/gfxdevice/opengles/tests/ScopedArgv.h"
#include "runtime/graphics/ImageMipMap.h"
#include "runtime/graphics/RenderTexture.h"
#include "runtime/graphics/Texture2D.h"
#include "runtime/input/ScreenManager.h"
#include "runtime/input/tests/FakeScreenManager.h"
#include "runtime/scenemanager/RuntimeSceneManager.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/utilities/RuntimeLayer.h"
#include "runtime/utilities/tests/PeerProcess.h"
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"

#include "platform/cgl/CGLProcAddress.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

ScreenManager* MakeFakeScreenManager()
{
    return new plenxtest::FakeScreenManager();
}

int SelectOpenGLCore()
{
    return kGfxRendererOpenGLCore;
}

// Bytes that tell levels and pixels apart.
Bytes Pattern(std::size_t size, std::uint32_t seed)
{
    Bytes bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& b : bytes)
    {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// Rows reversed: files list the top row first, textures the bottom row.
Bytes FlipRows(const Bytes& rgba, int width, int height)
{
    if (rgba.size() != static_cast<std::size_t>(width) * height * 4)
        return Bytes();
    Bytes out(rgba.size());
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(&out[y * row], &rgba[(height - 1 - y) * row], row);
    return out;
}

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

struct Level
{
    int width = 0;
    int height = 0;
    Bytes bytes;
};

// GL entry points the device itself has no slots for.
struct ReadBack
{
    PFNGLGETTEXIMAGEPROC getTexImage = reinterpret_cast<PFNGLGETTEXIMAGEPROC>(CGLGetProcAddressCore("glGetTexImage"));
    PFNGLGETCOMPRESSEDTEXIMAGEPROC getCompressedTexImage =
        reinterpret_cast<PFNGLGETCOMPRESSEDTEXIMAGEPROC>(CGLGetProcAddressCore("glGetCompressedTexImage"));
    PFNGLGETTEXLEVELPARAMETERIVPROC getLevelParameter =
        reinterpret_cast<PFNGLGETTEXLEVELPARAMETERIVPROC>(CGLGetProcAddressCore("glGetTexLevelParameteriv"));
};

class TextureGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The player's command line: batch mode, whose device is the client without a render
        // thread (the device's calls run on this thread, in its contexts).
        m_Argv = std::make_unique<ScopedArgv>(std::vector<std::string>{"-batchmode"});
        GetStandInCallLog().Reset();
        SetScreenManagerFactory(MakeFakeScreenManager);
        LocalFileSystemHandler::SetApplicationPath(m_Bundle.Path().c_str());
        RuntimeInitialize();
        SetIGLWindowSystem(&m_WindowSystem);
        GetGfxDeviceShellHooks().getSelectedRenderingAPI = SelectOpenGLCore;
        GetGraphicsCapsSystemQueries().operatingSystemNumeric = [] { return 101300; };
    }
    void TearDown() override
    {
        if (m_Started)
        {
            RenderTexture::SetActive(nullptr, 0, kCubeFaceUnknown, 0, RenderTexture::kSetActiveNone);
            Texture::SetMasterTextureLimit(0, false);
            (void)PlayerCleanup(false);
        }
        if (m_Window != nullptr)
            DestroyContextGL(m_Window);
        SetMainGraphicsContext(nullptr);
        CleanupMasterContext();
        ReleaseSceneManager();
        RuntimeCleanup();
        GetGraphicsCapsSystemQueries().operatingSystemNumeric = nullptr;
        GetGfxDeviceShellHooks().getSelectedRenderingAPI = nullptr;
        SetIGLWindowSystem(nullptr);
        SetScreenManagerFactory(nullptr);
        LocalFileSystemHandler::SetApplicationPath("");
        m_Argv.reset();
        g_ForcedGfxThreadingMode = kGfxThreadingModeNotForced;
    }

    std::string Source(const std::string& name) const { return m_Source.File(name); }

    static bool PeersAvailable()
    {
        return peertest::PeerPythonHasModule("PIL") && peertest::PeerPythonHasModule("numpy");
    }
    // "picture.png", a 300 x 200 RGBA PNG made by Pillow, and its pixels as Pillow decodes
    // them, bottom row first.
    Bytes MakePicture()
    {
        std::string output;
        EXPECT_EQ(peertest::RunPeerScript("image_peer.py", {"png-make", Source("picture.png"), "300", "200", "RGBA"},
                                          &output),
                  0)
            << output;
        return FlipRows(peertest::ReadWholeFile(Source("picture.png.rgba")), 300, 200);
    }

    // The smallest game with the objects given in its shared assets, started as the player
    // starts in batch mode up to its first scene and one frame; false (the test skipped)
    // without a GL context.
    bool StartGame(const std::string& objects, bool npotOff = false)
    {
        std::ifstream minimal(PLENX_SAMPLE_GAME);
        std::stringstream text;
        text << minimal.rdbuf();
        std::string game = text.str();
        EXPECT_NE(game.rfind("file sharedassets0.assets"), std::string::npos) << "the objects go to the last file";
        std::ofstream(Source("game.txt")) << game << "\n" << objects;
        if (!m_Bundle.WriteGame("Contents/Resources/Data", Source("game.txt")))
            return false;
        EXPECT_TRUE(PlayerInitEngineNoGraphics(SelectDataFolder(), GetApplicationContentsPath()));
        m_Started = true;
        if (!PlayerInitEngineGraphics(true) || !IsMasterGraphicsContextValid())
        {
            m_Skip = "no OpenGL device: " + m_WindowSystem.reason;
            return false;
        }
        // The shell's batch-mode screen: an off-screen buffer of the screen's size.
        m_Window = m_WindowSystem.MakeWindowContext(640, 480);
        EXPECT_NE(m_Window, nullptr) << m_WindowSystem.reason;
        if (m_Window == nullptr)
            return false;
        SetMainGraphicsContext(m_Window);
        ActivateGraphicsContext(m_Window, false, 0);
        if (npotOff)
            GetGraphicsCaps().npotSupport = 0; // none
        (void)PlayerLoadFirstScene(false);
        PlayerLoop();
        return true;
    }

    // An object of the shared assets, loaded as a reference to it loads it.
    template <class T> static T* Load(std::int64_t localIdentifier)
    {
        return dynamic_cast<T*>(static_cast<Object*>(PPtr<Object>(
            GetPersistentManager().GetInstanceIDFromPathAndFileID("sharedassets0.assets", localIdentifier))));
    }

    GfxDeviceGLES& Real() { return static_cast<GfxDeviceGLES&>(GetRealGfxDevice()); }

    // The levels of the device texture of the id, each as GL gives it (RGBA bytes, or the
    // compressed blocks), of one face for cubemaps.
    std::vector<Level> ReadLevels(TextureID id, bool compressed, GLenum face = 0)
    {
        std::vector<Level> levels;
        const GLESTexture* record = TextureIdMapGLES_Find(id);
        EXPECT_NE(record, nullptr) << "texture " << id.m_ID << " is not on the device";
        if (record == nullptr)
            return levels;
        ApiGLES& api = Real().GetApi();
        api.BindTexture(record->texture, record->target);
        api.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        const GLenum image = face != 0 ? face : record->target;
        for (int level = 0; level < record->mipCount; ++level)
        {
            Level out;
            m_GL.getLevelParameter(image, level, GL_TEXTURE_WIDTH, &out.width);
            m_GL.getLevelParameter(image, level, GL_TEXTURE_HEIGHT, &out.height);
            if (compressed)
            {
                GLint size = 0;
                m_GL.getLevelParameter(image, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
                out.bytes.resize(static_cast<std::size_t>(size));
                m_GL.getCompressedTexImage(image, level, out.bytes.data());
            }
            else
            {
                out.bytes.resize(static_cast<std::size_t>(out.width) * out.height * 4);
                m_GL.getTexImage(image, level, GL_RGBA, GL_UNSIGNED_BYTE, out.bytes.data());
            }
            levels.push_back(std::move(out));
        }
        api.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        EXPECT_EQ(api.glGetError(), static_cast<GLenum>(GL_NO_ERROR))
            << "texture " << id.m_ID << " target " << record->target << " levels " << record->mipCount << " face " << face;
        return levels;
    }

    // The pixels of the bound colour target in the viewport's corner.
    Bytes ReadPixels(int width, int height)
    {
        ApiGLES& api = Real().GetApi();
        api.BindFramebuffer(gl::kReadFramebuffer, api.GetFramebufferBinding(gl::kDrawFramebuffer));
        api.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        Bytes pixels(static_cast<std::size_t>(width) * height * 4, 0xCD);
        api.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        api.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        EXPECT_EQ(api.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return pixels;
    }

    // x, y, width and height of the device's viewport.
    std::array<GLint, 4> Viewport()
    {
        std::array<GLint, 4> v = {};
        Real().GetApi().glGetIntegerv(GL_VIEWPORT, v.data());
        return v;
    }

    std::unique_ptr<ScopedArgv> m_Argv;
    bootstraptest::Bundle m_Bundle;
    peertest::TempFolder m_Source;
    gldevice::TestWindowSystem m_WindowSystem;
    GraphicsContextGL* m_Window = nullptr;
    ReadBack m_GL;
    bool m_Started = false;
    std::string m_Skip;
};

#define START_GAME_OR_SKIP(...)                                                                                        \
    do                                                                                                                 \
    {                                                                                                                  \
        const bool started = StartGame(__VA_ARGS__);                                                                   \
        if (!m_Skip.empty())                                                                                           \
            GTEST_SKIP() << m_Skip;                                                                                    \
        ASSERT_TRUE(started);                                                                                          \
    } while (false)

bool AllPixelsAre(const Bytes& pixels, const std::uint8_t (&rgba)[4])
{
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        if (std::memcmp(&pixels[i], rgba, 4) != 0)
            return false;
    return !pixels.empty();
}

int LargestDifference(const Bytes& a, const Bytes& b)
{
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    return largest;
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
