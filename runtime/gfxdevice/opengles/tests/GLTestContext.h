#pragma once
// The GL fixture of the OpenGL back end's tests: Mesa's OpenGL through EGL's surfaceless
// platform, one master context that owns nothing but shared objects and one context drawing
// into an off-screen buffer, both made once per test program. A synchronous debug-message
// callback fails the running test on any GL error its calls raise, unless the test says it
// expects errors (ScopedExpectGLErrors). Without a context every test using the fixture
// skips with the reason.

#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/gfxdevice/opengles/GfxContextGLES.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct CGLContext;

namespace gltest
{
inline constexpr int kSurfaceSize = 64;

// The shared contexts; null with the reason when none can be made.
struct Contexts
{
    CGLContext* master = nullptr;
    CGLContext* drawing = nullptr;
};
const Contexts* GetContexts(std::string& reason);
// Makes the drawing context current and installs the error callback on it.
bool MakeDrawingCurrent();
bool MakeMasterCurrent();

// GL errors reported since the last call (while errors were expected), then cleared.
int TakeExpectedErrorCount();

class ScopedExpectGLErrors
{
public:
    ScopedExpectGLErrors();
    ~ScopedExpectGLErrors();
};

// Runs this test program again with only the tests of filter (child-only tests are named
// DISABLED_ so that ordinary runs leave them out) and the environment entries
// added ("NAME=value"); the child's exit code, with its output in output.
int RunSelf(const std::string& filter, const std::vector<std::string>& environment, std::string& output);
} // namespace gltest

// A test with the drawing context current and an ApiGLES initialised on it (into the
// engine's capability record, reset afterwards), its cache valid.
class GLTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Initialises a fresh ApiGLES at the level (the fixture's own is level 12).
    void InitApi(GfxDeviceLevelGL requested);

    // Forgets the context's record (its vertex array goes) while the API still exists.
    void ReleaseContextRecord();

    std::unique_ptr<ApiGLES> m_Api;
    // The drawing context's record: its default framebuffer and vertex array.
    GfxContextGLES m_Context;
    GfxDeviceLevelGL m_Level = kGfxLevelCore45;
};
