// The OpenGL back end's access layer on Mesa (surfaceless EGL, an off-screen context):
// buffer and texture binds through the binding cache, unchanged and changed, beside the raw
// GL call; compiling and linking a two-stage program through ApiGLES beside the same raw GL
// calls; and loading the entry points, probing and building the tables beside making a
// context and its first make-current. Skipped (with the reason) when no context can be made.

#include "platform/cgl/CGLContext.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/gfxdevice/opengles/GfxContextGLES.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
// Requests a 3.2 core profile with 32-bit colour and 24-bit depth; the list ends with 0.
const std::int32_t kAttributes[] = {
    kCGLPFAOpenGLProfile, kCGLOGLPVersion_3_2_Core, kCGLPFAColorSize, 32, kCGLPFADepthSize, 24, 0};

// Console output of the probe (the extension list) goes to /dev/null while it runs, so that
// terminal writes are not measured.
class QuietStdout
{
public:
    // Flushes first so that buffered output reaches the real stdout before the redirect; if
    // /dev/null can't be opened, output stays where it was.
    QuietStdout()
    {
        std::fflush(stdout);
        // Keeps a duplicate of descriptor 1 so it can be restored.
        m_Saved = dup(1);
        FILE* null = std::fopen("/dev/null", "w");
        if (null != nullptr)
        {
            dup2(fileno(null), 1);
            // The stream can be closed because dup2 gave descriptor 1 its own reference to
            // /dev/null.
            std::fclose(null);
        }
    }
    ~QuietStdout()
    {
        // Flushes what was written while muted into /dev/null before restoring descriptor 1, so
        // none of it reaches the terminal.
        std::fflush(stdout);
        // m_Saved stays -1 when dup failed, and then nothing is restored.
        if (m_Saved >= 0)
        {
            dup2(m_Saved, 1);
            close(m_Saved);
        }
    }

private:
    int m_Saved = -1;
};

// One context, API table and context record shared by every benchmark; a failure at any setup step
// leaves reason set and api null.
struct Session
{
    Session()
    {
        std::string error;
        format = CGLChoosePixelFormat(kAttributes, error);
        if (format != nullptr)
            context = CGLCreateContext(format, nullptr, error);
        // Any failure stops setup; error holds whatever the choose and create calls reported.
        if (context == nullptr || !CGLAttachOffscreen(context, 64, 64) || !CGLSetCurrentContext(context))
        {
            reason = "no OpenGL context: " + error;
            return;
        }
        // Entry points are loaded before Init probes the context.
        api = std::make_unique<ApiGLES>();
        api->Load(kGfxLevelCore45);
        GfxDeviceLevelGL level = kGfxLevelCore45;
        {
            QuietStdout quiet;
            api->Init(record, level);
        }
        // The context's record makes its vertex array and invalidates the cache for it.
        record.MakeCurrent(*api, gl::GetCurrentContext());
        // Two buffers and two textures let the changed benchmarks alternate; binding each one once
        // here makes it exist as a GL object.
        api->glGenBuffers(2, buffers);
        api->glGenTextures(2, textures);
        api->glBindTexture(GL_TEXTURE_2D, textures[0]);
        api->glBindTexture(GL_TEXTURE_2D, textures[1]);
        api->glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        api->glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    }

    CGLPixelFormat* format = nullptr;
    CGLContext* context = nullptr;
    std::unique_ptr<ApiGLES> api;
    GfxContextGLES record;
    GLuint buffers[2] = {};
    GLuint textures[2] = {};
    std::string reason;
};

// Built on first use, so a run that filters out every benchmark never makes a context.
Session& GetSession()
{
    static Session s_Session;
    return s_Session;
}

// Makes the session context current and invalidates the binding cache, so each benchmark starts
// from a cleared cache.
bool Ready(benchmark::State& state)
{
    Session& session = GetSession();
    if (!session.reason.empty())
    {
        state.SkipWithError(session.reason.c_str());
        return false;
    }
    CGLSetCurrentContext(session.context);
    session.api->Invalidate(session.record);
    return true;
}

void BM_BindBuffer_Unchanged_Cache(benchmark::State& state)
{
    if (!Ready(state))
        return;
    ApiGLES& api = *GetSession().api;
    const GLuint buffer = GetSession().buffers[0];
    // Bound once before timing, so every timed call finds the buffer already cached.
    api.BindArrayBuffer(buffer);
    for (auto _ : state)
        api.BindArrayBuffer(buffer);
}

void BM_BindBuffer_Unchanged_RawGL(benchmark::State& state)
{
    if (!Ready(state))
        return;
    ApiGLES& api = *GetSession().api;
    const GLuint buffer = GetSession().buffers[0];
    // Calls GL directly every time, for comparison with the cached path.
    for (auto _ : state)
        api.glBindBuffer(GL_ARRAY_BUFFER, buffer);
}

void BM_BindBuffer_Changed_Cache(benchmark::State& state)
{
    if (!Ready(state))
        return;
    ApiGLES& api = *GetSession().api;
    const GLuint* buffers = GetSession().buffers;
    unsigned i = 0;
    // ++i & 1 gives 1, 0, 1, and so on, so every call changes the binding and the cache cannot
    // skip it.
    for (auto _ : state)
        api.BindArrayBuffer(buffers[++i & 1]);
}

void BM_BindBuffer_Changed_RawGL(benchmark::State& state)
{
    if (!Ready(state))
        return;
    ApiGLES& api = *GetSession().api;
    const GLuint* buffers = GetSession().buffers;
    unsigned i = 0;
    for (auto _ : state)
        api.glBindBuffer(GL_ARRAY_BUFFER, buffers[++i & 1]);
}

void BM_BindTexture_Unchanged_Cache(benchmark::State& state)
{
    if (!Ready(state))
        return;
    ApiGLES& api = *GetSession().api;
    const GLuint texture = GetSession().textures[0];
    // Texture unit 0, bound once before timing just as the buffer is.
    api.BindTexture(0, texture, GL_TEXTURE_2D);
    for (auto _ : state)
        api.BindTexture(0, texture, GL_TEXTURE_2D);
}

void BM_BindTexture_Unchanged_RawGL(benchmark::State& state)
{
    if (!Ready(state))
        return;
    ApiGLES& api = *GetSession().api;
    const GLuint texture = GetSession().textures[0];
    for (auto _ : state)
        api.glBindTexture(GL_TEXTURE_2D, texture);
}

void BM_BindTexture_Changed_Cache(benchmark::State& state)
{
    if (!Ready(state))
        return;
    ApiGLES& api = *GetSession().api;
    const GLuint* textures = GetSession().textures;
    unsigned i = 0;
    for (auto _ : state)
        api.BindTexture(0, textures[++i & 1], GL_TEXTURE_2D);
}

void BM_BindTexture_Changed_RawGL(benchmark::State& state)
{
    if (!Ready(state))
        return;
    ApiGLES& api = *GetSession().api;
    const GLuint* textures = GetSession().textures;
    unsigned i = 0;
    for (auto _ : state)
        api.glBindTexture(GL_TEXTURE_2D, textures[++i & 1]);
}

// Two minimal GLSL 330 stages: the vertex stage multiplies p by m, and the fragment stage writes
// tint.
const char* kVertex = "#version 330 core\nlayout(location = 0) in vec4 p;\nuniform mat4 m;\n"
                      "void main() { gl_Position = m * p; }\n";
const char* kFragment = "#version 330 core\nout vec4 c;\nuniform vec4 tint;\nvoid main() { c = tint; }\n";

void BM_CompileLink_ApiGLES(benchmark::State& state)
{
    if (!Ready(state))
        return;
    ApiGLES& api = *GetSession().api;
    for (auto _ : state)
    {
        GLuint vs = api.CreateShader(gl::kVertexShaderStage, kVertex);
        GLuint fs = api.CreateShader(gl::kFragmentShaderStage, kFragment);
        // Both stage checks and the link check feed DoNotOptimize, so their results are not
        // discarded.
        bool ok = api.CheckShader(vs, false, 0) && api.CheckShader(fs, false, 0);
        GLuint program = api.CreateGraphicsProgram(vs, 0, 0, 0, fs);
        api.LinkProgram(program);
        ok = api.CheckProgram(program) && ok;
        benchmark::DoNotOptimize(ok);
        api.DeleteShader(vs);
        api.DeleteShader(fs);
        api.DeleteProgram(program);
    }
}

void BM_CompileLink_RawGL(benchmark::State& state)
{
    if (!Ready(state))
        return;
    ApiGLES& gl = *GetSession().api;
    for (auto _ : state)
    {
        GLuint vs = gl.glCreateShader(GL_VERTEX_SHADER);
        gl.glShaderSource(vs, 1, &kVertex, nullptr);
        gl.glCompileShader(vs);
        GLuint fs = gl.glCreateShader(GL_FRAGMENT_SHADER);
        gl.glShaderSource(fs, 1, &kFragment, nullptr);
        gl.glCompileShader(fs);
        GLint status = 0, linked = 0;
        // Queries the same statuses as the ApiGLES path, so both paths do the same driver work.
        gl.glGetShaderiv(vs, GL_COMPILE_STATUS, &status);
        gl.glGetShaderiv(fs, GL_COMPILE_STATUS, &status);
        GLuint program = gl.glCreateProgram();
        gl.glAttachShader(program, vs);
        gl.glAttachShader(program, fs);
        gl.glLinkProgram(program);
        gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
        benchmark::DoNotOptimize(linked);
        gl.glDeleteShader(vs);
        gl.glDeleteShader(fs);
        gl.glDeleteProgram(program);
    }
}

// Each iteration builds a throwaway ApiGLES and probes the current context with it; output is
// muted so terminal writes stay out of the timing.
void BM_LoadProbeTables(benchmark::State& state)
{
    if (!Ready(state))
        return;
    Session& session = GetSession();
    for (auto _ : state)
    {
        ApiGLES api;
        GfxDeviceLevelGL level = kGfxLevelCore45;
        {
            QuietStdout quiet;
            api.Init(session.record, level);
        }
        api.Invalidate(session.record);
        benchmark::DoNotOptimize(level);
    }
    // The session's record is the engine's one: put its probe back.
    QuietStdout quiet;
    GfxDeviceLevelGL level = kGfxLevelCore45;
    session.api->Init(session.record, level);
}

// Each iteration makes a context from the session's format, attaches a 64x64 off-screen surface
// and makes it current.
void BM_ContextCreateAndFirstMakeCurrent(benchmark::State& state)
{
    if (!Ready(state))
        return;
    Session& session = GetSession();
    std::string error;
    for (auto _ : state)
    {
        CGLContext* context = CGLCreateContext(session.format, nullptr, error);
        const bool made = context != nullptr && CGLAttachOffscreen(context, 64, 64) && CGLSetCurrentContext(context);
        benchmark::DoNotOptimize(made);
        // The session context is made current again before the new one is destroyed, so later
        // iterations and benchmarks keep a live current context.
        CGLSetCurrentContext(session.context);
        CGLDestroyContext(context, error);
    }
}
} // namespace

BENCHMARK(BM_BindBuffer_Unchanged_Cache);
BENCHMARK(BM_BindBuffer_Unchanged_RawGL);
BENCHMARK(BM_BindBuffer_Changed_Cache);
BENCHMARK(BM_BindBuffer_Changed_RawGL);
BENCHMARK(BM_BindTexture_Unchanged_Cache);
BENCHMARK(BM_BindTexture_Unchanged_RawGL);
BENCHMARK(BM_BindTexture_Changed_Cache);
BENCHMARK(BM_BindTexture_Changed_RawGL);
// Compile-and-link results are reported in microseconds; the probe and context benchmarks below
// are reported in milliseconds.
BENCHMARK(BM_CompileLink_ApiGLES)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompileLink_RawGL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadProbeTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContextCreateAndFirstMakeCurrent)->Unit(benchmark::kMillisecond);

// Supplies main, which parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
