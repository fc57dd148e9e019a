// The access layer against two more peers on this machine: the GLSL reference compiler,
// which must judge the program texts the tests give Mesa as Mesa does, and a GL call trace
// of a bind sequence, which must lack every call the cache skipped. Each skips with its
// reason when its tool is absent.
#include "runtime/gfxdevice/opengles/ApiGLES.h"

#include "runtime/gfxdevice/opengles/tests/GLCallCounter.h"
#include "runtime/gfxdevice/opengles/tests/GLTestContext.h"
#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
std::string RunCommand(const std::string& command, int& code)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
    {
        code = -1;
        return output;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, got);
    const int status = pclose(pipe);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

int CountOccurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}
} // namespace

using ApiGLESPeers = GLTest;

TEST_F(ApiGLESPeers, ProgramTextsAgreeWithTheReferenceCompiler)
{
    // Skips when the reference compiler is missing from that fixed path or is not executable
    // there.
    if (access("/usr/bin/glslangValidator", X_OK) != 0)
        GTEST_SKIP() << "glslangValidator (glslang-tools) is not installed";
    struct Case
    {
        gl::ShaderStage stage;
        const char* extension;
        const char* source;
        bool valid;
    };
    const Case cases[] = {
        {gl::kVertexShaderStage, "vert",
         "#version 330 core\nlayout(location = 0) in vec2 position;\n"
         "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n",
         true},
        {gl::kFragmentShaderStage, "frag",
         "#version 330 core\nout vec4 color;\nvoid main() { color = vec4(1.0, 0.0, 0.0, 1.0); }\n", true},
        {gl::kFragmentShaderStage, "frag", "#version 330 core\nvoid main() { undeclared = 1; }\n", false},
        {gl::kVertexShaderStage, "vert", "#version 330 core\nvoid main() { gl_Position = vec3(1.0); }\n", false},
        {gl::kFragmentShaderStage, "frag",
         "#version 330 core\nuniform sampler2D s;\nin vec2 uv;\nout vec4 c;\nvoid main() { c = texture(s, uv); }\n",
         true},
    };
    plenxtest::TempFolder folder;
    int index = 0;
    for (const Case& c : cases)
    {
        // Each case writes its own file, and the extension tells glslangValidator which stage to
        // compile the text as.
        const std::string path = folder.Path() + "/shader" + std::to_string(index++) + "." + c.extension;
        std::ofstream(path) << c.source;
        int code = 0;
        const std::string output = RunCommand("/usr/bin/glslangValidator " + path, code);
        // The reference compiler's exit code must be zero exactly for the cases marked valid; on a
        // mismatch, the source and the compiler's diagnostics are printed.
        EXPECT_EQ(code == 0, c.valid) << c.source << output;
        gltest::ScopedExpectGLErrors compileErrors;
        // Stdout is captured around the GL compile so that whatever is printed for the invalid
        // cases stays out of the log; the captured text is thrown away.
        testing::internal::CaptureStdout();
        GLuint shader = m_Api->CreateShader(c.stage, c.source);
        // Mesa's verdict through CheckShader must match the same valid flag that glslangValidator
        // was held to above.
        EXPECT_EQ(m_Api->CheckShader(shader, false, 0), c.valid) << c.source;
        testing::internal::GetCapturedStdout();
        m_Api->DeleteShader(shader);
        gltest::TakeExpectedErrorCount();
    }
}

// The bind sequence traced by the test below: every second request is a repeat.
TEST_F(ApiGLESPeers, DISABLED_ChildBindSequence)
{
    // Runs only as the child of the trace test below, which passes --gtest_also_run_disabled_tests
    // and filters to this one test.
    ApiGLES& api = *m_Api;
    GLuint buffers[2] = {};
    api.glGenBuffers(2, buffers);
    GLuint texture = api.GenTexture();
    // Each round binds buffer 0 twice and then buffer 1, binds the texture twice and then unbinds
    // it, and enables scissor twice and then disables it, so the first call of each pair differs
    // from the state the round before left.
    for (int i = 0; i < 3; ++i)
    {
        api.BindArrayBuffer(buffers[0]);
        api.BindArrayBuffer(buffers[0]);
        api.BindArrayBuffer(buffers[1]);
        api.BindTexture(7, texture, GL_TEXTURE_2D);
        api.BindTexture(7, texture, GL_TEXTURE_2D);
        api.BindTexture(7, 0, GL_TEXTURE_2D);
        api.Enable(gl::kScissorTest);
        api.Enable(gl::kScissorTest);
        api.Disable(gl::kScissorTest);
    }
    // The parent finds this line in its captured output and reads it with sscanf, so the wording
    // must stay in step with the pattern there.
    std::printf("traced buffers %u %u texture %u\n", buffers[0], buffers[1], texture);
    api.DeleteTexture(texture);
    api.DeleteBuffer(buffers[0]);
    api.DeleteBuffer(buffers[1]);
}

TEST(ApiGLESTrace, TheTraceLacksTheSkippedCalls)
{
    std::string reason;
    if (gltest::GetContexts(reason) == nullptr)
        GTEST_SKIP() << reason;
    if (access("/usr/bin/apitrace", X_OK) != 0)
        GTEST_SKIP() << "apitrace is not installed";
    plenxtest::TempFolder folder;
    const std::string trace = folder.Path() + "/binds.trace";
    int code = 0;
    // Re-launches this same executable through /proc/<pid>/exe under apitrace with EGL tracing;
    // the child's stdout and stderr, including the names line, come back in run.
    const std::string run =
        RunCommand("/usr/bin/apitrace trace --api=egl -o " + trace + " /proc/" + std::to_string(getpid()) +
                       "/exe --gtest_also_run_disabled_tests --gtest_filter=ApiGLESPeers.DISABLED_ChildBindSequence",
                   code);
    ASSERT_EQ(code, 0) << run;
    unsigned buffer0 = 0, buffer1 = 0, texture = 0;
    const std::size_t at = run.find("traced buffers ");
    ASSERT_NE(at, std::string::npos) << run;
    ASSERT_EQ(std::sscanf(run.c_str() + at, "traced buffers %u %u texture %u", &buffer0, &buffer1, &texture), 3);
    const std::string dump = RunCommand("/usr/bin/apitrace dump --color=never " + trace, code);
    ASSERT_EQ(code, 0) << dump;
    // Builds the text apitrace dump prints for a call with named arguments; the counts below are
    // exact string matches against that form.
    auto bindBuffer = [](unsigned name)
    { return "glBindBuffer(target = GL_ARRAY_BUFFER, buffer = " + std::to_string(name) + ")"; };
    // Three rounds: each binds buffer 0 once (its repeat skipped) and buffer 1 once.
    EXPECT_EQ(CountOccurrences(dump, bindBuffer(buffer0)), 3) << dump.substr(0, 4000);
    EXPECT_EQ(CountOccurrences(dump, bindBuffer(buffer1)), 3);
    EXPECT_EQ(
        CountOccurrences(dump, "glBindTexture(target = GL_TEXTURE_2D, texture = " + std::to_string(texture) + ")"), 3);
    EXPECT_EQ(CountOccurrences(dump, "glActiveTexture(texture = GL_TEXTURE7)"), 2)
        << "once by Invalidate, once by the first bind: unit 7 then stays selected";
    // Three, one per round: each round's closing Disable makes the next round's first Enable a
    // real change, and only the repeated Enable is dropped.
    EXPECT_EQ(CountOccurrences(dump, "glEnable(cap = GL_SCISSOR_TEST)"), 3);
}
