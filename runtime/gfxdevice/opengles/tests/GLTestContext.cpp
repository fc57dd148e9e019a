/*
 * Sets up the OpenGL test harness: it creates two CGL contexts once per process and hands them to
 * each test, with the drawing context attached to an off-screen surface. Each context it makes
 * current gets a debug callback installed, which turns GL errors into gtest failures unless a
 * ScopedExpectGLErrors is alive; those errors are counted instead. GLTest builds a fresh ApiGLES
 * for each test on the drawing context and tears it down afterwards. RunSelf runs this same test
 * binary in a child process to capture the output of a filtered test.
 */
#include "runtime/gfxdevice/opengles/tests/GLTestContext.h"

#include "platform/cgl/CGLContext.h"
#include "platform/cgl/CGLProcAddress.h"
#include "runtime/gfxdevice/GraphicsCaps.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace gltest
{
namespace
{
// Greater than zero while any ScopedExpectGLErrors exists; nested scopes stack because each one
// adds one and removes one.
std::atomic<int> s_ExpectDepth{0};
std::atomic<int> s_ExpectedErrors{0};

// Ignores every message type other than GL_DEBUG_TYPE_ERROR, so performance or portability notes
// never fail a test.
void APIENTRY OnDebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message, const void*)
{
    if (type != GL_DEBUG_TYPE_ERROR)
        return;
    if (s_ExpectDepth.load() > 0)
    {
        ++s_ExpectedErrors;
        return;
    }
    ADD_FAILURE() << "GL error (severity 0x" << std::hex << severity << "): " << (message ? message : "");
}

bool InstallCallback()
{
    auto callback = reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKPROC>(CGLGetProcAddressCore("glDebugMessageCallback"));
    auto enable = reinterpret_cast<PFNGLENABLEPROC>(CGLGetProcAddressCore("glEnable"));
    if (callback == nullptr || enable == nullptr)
        return false;
    enable(GL_DEBUG_OUTPUT);
    // Synchronous output makes the callback run inside the failing GL call, so ADD_FAILURE is
    // reported against the test that is running.
    enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    callback(OnDebugMessage, nullptr);
    return true;
}

struct State
{
    Contexts contexts;
    std::string reason;
    bool tried = false;
};
State& GetState()
{
    static State s_State;
    return s_State;
}
} // namespace

// The contexts are created on the first call only; later calls return the cached result or the
// cached failure reason without trying again.
const Contexts* GetContexts(std::string& reason)
{
    State& state = GetState();
    if (!state.tried)
    {
        state.tried = true;
        const std::int32_t attributes[] = {kCGLPFAOpenGLProfile,
                                           kCGLOGLPVersion_3_2_Core,
                                           kCGLPFAColorSize,
                                           32,
                                           kCGLPFADepthSize,
                                           24,
                                           kCGLPFAStencilSize,
                                           8,
                                           0};
        std::string error;
        CGLPixelFormat* format = CGLChoosePixelFormat(attributes, error);
        if (format == nullptr)
            state.reason = "no OpenGL pixel format: " + error;
        else
        {
            state.contexts.master = CGLCreateContext(format, nullptr, error);
            if (state.contexts.master != nullptr)
                state.contexts.drawing = CGLCreateContext(format, state.contexts.master, error);
            // This check also covers a failed master, because drawing is only created when master
            // exists and otherwise stays null.
            if (state.contexts.drawing == nullptr)
                state.reason = "no OpenGL core context: " + error;
            else if (!CGLAttachOffscreen(state.contexts.drawing, kSurfaceSize, kSurfaceSize))
                state.reason = "no off-screen buffer for the context";
            CGLDestroyPixelFormat(format);
            // The master is made current first and the drawing context last, so the drawing
            // context is the current one on success and both have the debug callback.
            if (state.reason.empty() && (!MakeMasterCurrent() || !MakeDrawingCurrent()))
                state.reason = "the contexts cannot be made current or lack debug output";
        }
        // On any failure the partly built contexts are cleared, so callers never see a half-made
        // pair.
        if (!state.reason.empty())
            state.contexts = Contexts();
    }
    reason = state.reason;
    return state.reason.empty() ? &state.contexts : nullptr;
}

bool MakeDrawingCurrent()
{
    return CGLSetCurrentContext(GetState().contexts.drawing) && InstallCallback();
}

bool MakeMasterCurrent()
{
    return CGLSetCurrentContext(GetState().contexts.master) && InstallCallback();
}

// Returns the number of errors counted so far and resets it to zero, so each call only sees errors
// since the previous one.
int TakeExpectedErrorCount()
{
    return s_ExpectedErrors.exchange(0);
}

ScopedExpectGLErrors::ScopedExpectGLErrors()
{
    ++s_ExpectDepth;
}

ScopedExpectGLErrors::~ScopedExpectGLErrors()
{
    --s_ExpectDepth;
}

// The extra environment entries go after the inherited ones. The result is the child's exit code,
// or -1 if the pipe or spawn fails or the child did not exit normally.
int RunSelf(const std::string& filter, const std::vector<std::string>& environment, std::string& output)
{
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e)
        entries.emplace_back(*e);
    for (const std::string& added : environment)
        entries.push_back(added);
    std::vector<char*> envp;
    // envp points into the strings held by entries, so entries must not change until the spawn is
    // done.
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string filterArgument = "--gtest_filter=" + filter;
    std::string self = "/proc/self/exe";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filterArgument.data(), disabled.data(), nullptr};

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end, or read would never see end-of-file while the parent
    // still holds it.
    close(pipeEnds[1]);
    if (spawned != 0)
    {
        close(pipeEnds[0]);
        return -1;
    }
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], buffer, sizeof(buffer))) > 0)
        output.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace gltest

void GLTest::SetUp()
{
    std::string reason;
    if (gltest::GetContexts(reason) == nullptr)
        GTEST_SKIP() << reason;
    // GetContexts leaves the drawing context current only on its first call, so each test makes it
    // current again.
    ASSERT_TRUE(gltest::MakeDrawingCurrent());
    InitApi(kGfxLevelCore45);
}

void GLTest::InitApi(GfxDeviceLevelGL requested)
{
    // This runs before m_Api is reset, because ReleaseContextRecord does nothing once m_Api is
    // null.
    ReleaseContextRecord();
    m_Api.reset();
    ResetGraphicsCaps();
    m_Api = std::make_unique<ApiGLES>();
    m_Level = requested;
    m_Api->Init(m_Context, m_Level);
    // A core context draws nothing without a vertex array: its record makes its own and
    // invalidates the cache for it.
    m_Context.MakeCurrent(*m_Api, gl::GetCurrentContext());
}

void GLTest::ReleaseContextRecord()
{
    if (m_Api != nullptr && m_Context.GetCurrent() != nullptr)
        m_Context.Release(m_Context.GetCurrentHandle());
}

void GLTest::TearDown()
{
    if (m_Api != nullptr)
    {
        ReleaseContextRecord();
        // Waits for queued GL work to finish before the API object is destroyed.
        m_Api->glFinish();
    }
    m_Api.reset();
    ResetGraphicsCaps();
}
