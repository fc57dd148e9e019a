#pragma once
// A game on Mesa's OpenGL device (llvmpipe over EGL's surfaceless platform), the engine
// started in the process as the player starts it in batch mode: the data writer builds the
// game from the minimal sample and the test's objects, the shell's part (the selected API,
// the master context and the off-screen main context) is the fixture's own, and what the
// device holds is read back with GL itself. Tests skip with the reason when no context can
// be made.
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

namespace gamegl
{
using Bytes = std::vector<std::uint8_t>;

inline ScreenManager* MakeFakeScreenManager()
{
    return new plenxtest::FakeScreenManager();
}

inline int SelectOpenGLCore()
{
    return kGfxRendererOpenGLCore;
}

// Bytes that tell levels and pixels apart.
inline Bytes Pattern(std::size_t size, std::uint32_t seed)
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
inline Bytes FlipRows(const Bytes& rgba, int width, int height)
{
    if (rgba.size() != static_cast<std::size_t>(width) * height * 4)
        return Bytes();
    Bytes out(rgba.size());
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(&out[y * row], &rgba[(height - 1 - y) * row], row);
    return out;
}

// One level of a device texture as GL gives it.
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

// The engine started on the game the test describes, and GL read-back of its device.
class GameGLTest : public ::testing::Test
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
            << "texture " << id.m_ID << " target " << record->target << " levels " << record->mipCount << " face "
            << face;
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

inline bool AllPixelsAre(const Bytes& pixels, const std::uint8_t (&rgba)[4])
{
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        if (std::memcmp(&pixels[i], rgba, 4) != 0)
            return false;
    return !pixels.empty();
}

inline int LargestDifference(const Bytes& a, const Bytes& b)
{
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    return largest;
}
} // namespace gamegl
