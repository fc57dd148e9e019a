#pragma once
// The OpenGL device on Mesa as the player makes it: a window system of the test's own gives
// it a surfaceless master context, and a context drawing into an off-screen buffer stands
// for the window. The device is reached through the engine's device in the threading mode
// of the test (0 the device itself, 1 a client calling it at once, 2 a client whose render
// thread drives it), so every test runs against what the player's frames call. Tests skip
// with the reason when no context can be made.

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxRenderTargetSetup.h"
#include "runtime/gfxdevice/RenderSurfaceBase.h"
#include "runtime/gfxdevice/opengles/GLWindowSystem.h"
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"
#include "runtime/graphics/GraphicsFormat.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CGLPixelFormat;

namespace gldevice
{
inline constexpr int kWindowWidth = 64;
inline constexpr int kWindowHeight = 48;

class TestWindowSystem : public IGLWindowSystem
{
public:
    void MakeMasterContext(GfxDeviceLevelGL level) override;
    void CleanupMasterContext(GraphicsContextGL* context) override;
    int GetDisplayCount() override { return 1; }
    std::unique_ptr<GLDisplayOutput> ActivateDisplayOutput(std::uint32_t) override { return nullptr; }
    void PreBlit() override {}

    // A context sharing with the master that draws into an off-screen buffer; null with
    // the reason when none can be made.
    GraphicsContextGL* MakeWindowContext(int width, int height);
    std::string reason;
};

std::string ModeName(const testing::TestParamInfo<int>& info);
} // namespace gldevice

// The device made in a threading mode with the window context current.
class GLDeviceFixture : public ::testing::Test
{
protected:
    void SetUpDevice(int mode);
    void TearDown() override;

    GfxDevice& Device() { return *m_Device; }
    // The back end behind the engine's device.
    GfxDeviceGLES& Real() { return *m_Real; }
    int Mode() const { return m_Mode; }

    RenderSurfaceHandle MakeColor(int width, int height, RenderTextureFormat format, int samples = 1,
                                  TextureDimension dim = kTexDim2D, int depth = 1, SurfaceCreateFlags flags = 0,
                                  bool texture = true);
    RenderSurfaceHandle MakeDepth(int width, int height, int samples = 1, bool texture = false,
                                  DepthBufferFormat format = kDepthFormatMin24bits_Stencil);
    // Binds one colour target (and a depth one) as render targets.
    void Bind(RenderSurfaceHandle color, RenderSurfaceHandle depth = RenderSurfaceHandle(), int mip = 0,
              int face = -1, int slice = 0);
    void BindBackBuffer();
    // The current colour target's pixels, read back as RGBA 8-bit rows bottom first.
    std::vector<std::uint8_t> ReadRGBA8(int width, int height);
    void Destroy(RenderSurfaceHandle& surface);
    // The next frame boundary as the player loop has it (the end-of-frame queue included).
    void EndFrame();

    int m_Mode = 0;
    // What the device's creation printed.
    std::string m_CreationOutput;
    gldevice::TestWindowSystem m_WindowSystem;
    std::unique_ptr<plenxtest::ScopedRuntime> m_Runtime;
    GfxDevice* m_Device = nullptr;
    GfxDeviceGLES* m_Real = nullptr;
    GraphicsContextGL* m_Window = nullptr;
    std::vector<RenderSurfaceHandle> m_Surfaces;
};

// The device itself (mode 0).
class GLDeviceTest : public GLDeviceFixture
{
protected:
    void SetUp() override { SetUpDevice(0); }
};

// The device behind the engine's device of each threading mode (the parameter).
class GLDeviceModesTest : public GLDeviceFixture, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override { SetUpDevice(GetParam()); }
};
