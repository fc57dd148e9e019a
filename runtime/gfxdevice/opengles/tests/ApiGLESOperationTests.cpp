// The GL operations of ApiGLES on Mesa: programs and their failure reports, draws (the
// triangle read back against a numpy rasterisation, 32-bit indirect indices, quads),
// fixed state, buffers and vertex attributes, framebuffers and blits, textures and target
// detection, and the GL error drain.
#include "runtime/gfxdevice/opengles/ApiGLES.h"

#include "platform/cgl/CGLProcAddress.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/DebugGLES.h"
#include "runtime/gfxdevice/opengles/DeviceStateObjectsGLES.h"
#include "runtime/gfxdevice/opengles/TranslateGLES.h"
#include "runtime/gfxdevice/opengles/tests/GLCallCounter.h"
#include "runtime/gfxdevice/opengles/tests/GLTestContext.h"
#include "runtime/graphics/ImageMipMap.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using gltest::GLCallCounter;

namespace
{
// The vertex stage puts 2D positions from attribute 0 straight into clip space; the fragment stage
// writes opaque red, which RedAt looks for.
const char* kVertexSource = "#version 330 core\n"
                            "layout(location = 0) in vec2 position;\n"
                            "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
const char* kFragmentSource = "#version 330 core\n"
                              "out vec4 color;\n"
                              "void main() { color = vec4(1.0, 0.0, 0.0, 1.0); }\n";

// A program of the two stages above, through ApiGLES; 0 when it does not build.
GLuint BuildProgram(ApiGLES& api, const char* vertex, const char* fragment)
{
    GLuint vs = api.CreateShader(gl::kVertexShaderStage, vertex);
    GLuint fs = api.CreateShader(gl::kFragmentShaderStage, fragment);
    // On any compile failure both shaders are deleted and 0 is returned, so no half-built pair is
    // left.
    if (!api.CheckShader(vs, false, 0) || !api.CheckShader(fs, false, 0))
    {
        api.DeleteShader(vs);
        api.DeleteShader(fs);
        return 0;
    }
    GLuint program = api.CreateGraphicsProgram(vs, 0, 0, 0, fs);
    api.LinkProgram(program);
    const bool linked = api.CheckProgram(program);
    // Shaders are detached only from a linked program, and deleted either way; a linked GL program
    // stays usable without them.
    if (linked)
        api.DetachShaders(program, vs, 0, 0, 0, fs);
    api.DeleteShader(vs);
    api.DeleteShader(fs);
    // 0 marks a failed build, since GL never names a program 0.
    return linked ? program : 0;
}

// Reads the whole kSurfaceSize square as RGBA bytes, with row 0 at the bottom as GL returns it.
std::vector<std::uint8_t> ReadBack(ApiGLES& api)
{
    std::vector<std::uint8_t> pixels(gltest::kSurfaceSize * gltest::kSurfaceSize * 4);
    api.glReadPixels(0, 0, gltest::kSurfaceSize, gltest::kSurfaceSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::uint8_t RedAt(const std::vector<std::uint8_t>& pixels, int x, int y)
{
    // Four bytes per pixel and rows of kSurfaceSize; byte 0 is red.
    return pixels[(static_cast<std::size_t>(y) * gltest::kSurfaceSize + x) * 4];
}
} // namespace

class ApiGLESTriangle : public GLTest
{
protected:
    // Each triangle test starts with the red program bound, the full viewport, no culling and no
    // depth test, and the colour cleared to black.
    void SetUp() override
    {
        GLTest::SetUp();
        // When the base set-up skipped the test, nothing here may touch GL.
        if (IsSkipped())
            return;
        ApiGLES& api = *m_Api;
        m_Program = BuildProgram(api, kVertexSource, kFragmentSource);
        ASSERT_NE(m_Program, 0u);
        api.glViewport(0, 0, gltest::kSurfaceSize, gltest::kSurfaceSize);
        api.SetCullMode(kCullOff);
        api.Disable(gl::kDepthTest);
        api.Clear(GL_COLOR_BUFFER_BIT, ColorRGBAf(0, 0, 0, 1), false, 1.0f, 0);
        api.BindProgram(m_Program, false);
    }
    void TearDown() override
    {
        // m_Api can be null after a skipped set-up. The buffer and program are deleted before the
        // base tears the context down.
        if (m_Api != nullptr)
        {
            m_Api->DeleteBuffer(m_Buffer);
            m_Api->DeleteProgram(m_Program);
        }
        GLTest::TearDown();
    }
    void UploadVertices(const std::vector<float>& xy)
    {
        // One buffer of x,y pairs read by attribute 0 with two components and an 8-byte stride:
        // two floats per vertex.
        m_Buffer = m_Api->CreateBuffer(gl::kArrayBuffer, static_cast<GLsizeiptr>(xy.size() * sizeof(float)), xy.data(),
                                       GL_STATIC_DRAW);
        ASSERT_TRUE(m_Api->SetVertexArrayAttrib(0, m_Buffer, 0, 2, 8, nullptr));
    }

    GLuint m_Program = 0;
    GLuint m_Buffer = 0;
};

// Draws one triangle and compares every pixel with an independent numpy rasterisation. Pixels
// within one pixel of an edge are left out, since rounding rules can differ there.
TEST_F(ApiGLESTriangle, ReadsBackAsNumpyRasterisesIt)
{
    // The reference needs python3 with numpy; without them the test skips.
    if (access("/usr/bin/python3", X_OK) != 0 || std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0)
        GTEST_SKIP() << "/usr/bin/python3 with numpy (python3-numpy) is needed for the reference";
    const std::vector<float> xy = {-0.8f, -0.7f, 0.9f, -0.2f, -0.1f, 0.85f};
    UploadVertices(xy);
    m_Api->DrawArrays(kPrimitiveTriangles, 0, 3, 1);
    const std::vector<std::uint8_t> pixels = ReadBack(*m_Api);

    plenxtest::TempFolder folder;
    const std::string script = folder.Path() + "/raster.py";
    // The script maps clip coordinates to pixels with (v + 1) n / 2 and samples each pixel at its
    // centre. A pixel is inside when it is on the inner side of all three edges; the sign of the
    // area makes the winding irrelevant. Any pixel whose centre is under one pixel from an edge
    // line is marked e. Row y of the output is pixel row y, matching the read-back order.
    std::ofstream(script)
        << "import sys\n"
           "import numpy as np\n"
           "n = int(sys.argv[1])\n"
           "v = np.array([float(a) for a in sys.argv[2:]]).reshape(3, 2)\n"
           "w = (v + 1.0) * n / 2.0\n"
           "ys, xs = np.mgrid[0:n, 0:n] + 0.5\n"
           "inside = np.ones((n, n), bool)\n"
           "edge = np.zeros((n, n), bool)\n"
           "area = np.cross(w[1] - w[0], w[2] - w[0])\n"
           "for i in range(3):\n"
           "    a, b = w[i], w[(i + 1) % 3]\n"
           "    e = ((b[0] - a[0]) * (ys - a[1]) - (b[1] - a[1]) * (xs - a[0])) * np.sign(area)\n"
           "    d = e / np.hypot(b[0] - a[0], b[1] - a[1])\n"
           "    inside &= e >= 0\n"
           "    edge |= np.abs(d) < 1.0\n"
           "for row in range(n):\n"
           "    print(''.join('e' if edge[row, c] else ('1' if inside[row, c] else '0') for c in range(n)))\n";
    std::string command = "/usr/bin/python3 " + script + " " + std::to_string(gltest::kSurfaceSize);
    for (float f : xy)
        command += " " + std::to_string(f);
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> rows;
    char line[256];
    while (std::fgets(line, sizeof(line), pipe) != nullptr)
        rows.emplace_back(line, std::strlen(line) - (std::strlen(line) > 0 && line[std::strlen(line) - 1] == '\n'));
    // pclose returns the script's exit status; non-zero means the reference failed.
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(gltest::kSurfaceSize));
    int compared = 0, covered = 0, mismatches = 0;
    for (int y = 0; y < gltest::kSurfaceSize; ++y)
        for (int x = 0; x < gltest::kSurfaceSize; ++x)
        {
            const char expected = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            if (expected == 'e')
                continue;
            ++compared;
            // Red above 128 counts as drawn, since the clear left red at 0.
            const bool drawn = RedAt(pixels, x, y) > 128;
            covered += drawn ? 1 : 0;
            if (drawn != (expected == '1'))
                ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);
    // The floors on covered and compared pixels stop an empty or tiny comparison from passing.
    EXPECT_GT(covered, 400);
    EXPECT_GT(compared, 3000);
}

TEST_F(ApiGLESTriangle, IndirectDrawReads32BitIndices)
{
    // Read as 16-bit, the indices 0, 1, 2 become 0, 0, 1, 0, 2, 0: a degenerate triangle.
    UploadVertices({-1.0f, -1.0f, 1.0f, -1.0f, 0.0f, 1.0f});
    const std::uint32_t indices[3] = {0, 1, 2};
    GLuint indexBuffer = m_Api->CreateBuffer(gl::kElementArrayBuffer, sizeof(indices), indices, GL_STATIC_DRAW);
    m_Api->BindElementArrayBuffer(indexBuffer);
    // The command follows GL's layout for indexed indirect draws: count 3, one instance, first
    // index 0, base vertex 0, base instance 0.
    const GLuint command[5] = {3, 1, 0, 0, 0};
    GLuint indirect = m_Api->CreateBuffer(gl::kDrawIndirectBuffer, sizeof(command), command, GL_STATIC_DRAW);
    // The last argument, 4, goes with the 32-bit indices, as 2 goes with the 16-bit ones in the
    // other draws.
    m_Api->DrawElementsIndirect(kPrimitiveTriangles, indirect, 0, 4);
    // Pixel (32, 24) is expected inside the triangle; a degenerate triangle would leave it black.
    EXPECT_GT(RedAt(ReadBack(*m_Api), 32, 24), 128);
    m_Api->DeleteBuffer(indirect);
    m_Api->DeleteBuffer(indexBuffer);
}

TEST_F(ApiGLESTriangle, IndexedDrawsAndTheirRefusals)
{
    // A fourth vertex at (5, 5) gives the quad draw four vertices.
    UploadVertices({-1.0f, -1.0f, 1.0f, -1.0f, 0.0f, 1.0f, 5.0f, 5.0f});
    const std::uint16_t indices[3] = {0, 1, 2};
    GLuint indexBuffer = m_Api->CreateBuffer(gl::kElementArrayBuffer, sizeof(indices), indices, GL_STATIC_DRAW);
    m_Api->BindElementArrayBuffer(indexBuffer);
    GLCallCounter counter(*m_Api);
    // With 32-bit indices turned off in the caps, a 32-bit draw is refused with a warning and no
    // GL call.
    GetGraphicsCaps().has32BitIndexBuffer = false;
    EXPECT_LOG(kLogTypeWarning, "OpenGL: GPU does not support 32 bit mesh index buffers; skipped draw call");
    m_Api->DrawElements(kPrimitiveTriangles, nullptr, 3, 0, 1, 4);
    EXPECT_EQ(counter.Count("glDrawElements"), 0);
    EXPECT_LOG(kLogTypeAssert, "no GL mode");
    // Quads have no GL mode here: the draw asserts and nothing reaches GL.
    m_Api->DrawArrays(kPrimitiveQuads, 0, 4, 1);
    EXPECT_EQ(counter.Count("glDrawArrays"), 0) << "quads never reach GL as points";
    // The same triangles with 16-bit indices go through.
    m_Api->DrawElements(kPrimitiveTriangles, nullptr, 3, 0, 1, 2);
    EXPECT_EQ(counter.Count("glDrawElements"), 1);
    EXPECT_GT(RedAt(ReadBack(*m_Api), 32, 24), 128);
    m_Api->DeleteBuffer(indexBuffer);
}

using ApiGLESPrograms = GLTest;

TEST_F(ApiGLESPrograms, CompileAndLinkFailuresAreReported)
{
    ApiGLES& api = *m_Api;
    gltest::ScopedExpectGLErrors compileErrors; // Mesa reports compile errors as debug messages
    GLuint broken = api.CreateShader(gl::kFragmentShaderStage, "#version 330 core\nvoid main() { undeclared = 1; }\n");
    // CheckShader prints the info log to stdout; capturing it shows the compiler's message reached
    // the output.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(api.CheckShader(broken, false, 0));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("undeclared"), std::string::npos) << "the info log";
    // A failed shader is deleted and its variable set to kInvalidValue.
    EXPECT_EQ(broken, ApiGLES::kInvalidValue);

    // Compiles, but the function it calls is defined nowhere.
    const char* unresolved = "#version 330 core\nvoid helper();\nvoid main() { helper(); gl_Position = vec4(0.0); }\n";
    EXPECT_LOG(kLogTypeError, "-------- GLSL link error: ");
    EXPECT_EQ(BuildProgram(api, unresolved, kFragmentSource), 0u);

    // A driver that reports no log.
    static PFNGLGETSHADERIVPROC s_Real = nullptr;
    s_Real = api.glGetShaderiv;
    api.glGetShaderiv = [](GLuint shader, GLenum name, GLint* value)
    {
        s_Real(shader, name, value);
        // Runs the real query, then reports a zero log length so the no-log branch is taken.
        if (name == GL_INFO_LOG_LENGTH)
            *value = 0;
    };
    GLuint quiet = api.CreateShader(gl::kFragmentShaderStage, "#version 330 core\nvoid main() { x = 1; }\n");
    EXPECT_LOG(kLogTypeError, "GLSL compilation failed, no infolog provided");
    EXPECT_FALSE(api.CheckShader(quiet, false, 7));
    // The real entry points are restored so later checks use the driver's.
    api.glGetShaderiv = s_Real;
    static PFNGLGETPROGRAMIVPROC s_RealProgram = nullptr;
    s_RealProgram = api.glGetProgramiv;
    api.glGetProgramiv = [](GLuint program, GLenum name, GLint* value)
    {
        s_RealProgram(program, name, value);
        if (name == GL_INFO_LOG_LENGTH)
            *value = 0;
    };
    EXPECT_LOG(kLogTypeError, "-------- GLSL link failed, no info log provided.");
    EXPECT_EQ(BuildProgram(api, unresolved, kFragmentSource), 0u);
    api.glGetProgramiv = s_RealProgram;
}

TEST_F(ApiGLESPrograms, BindingAndDeletingPrograms)
{
    ApiGLES& api = *m_Api;
    GLuint program = BuildProgram(api, kVertexSource, kFragmentSource);
    ASSERT_NE(program, 0u);
    GLCallCounter counter(api);
    api.BindProgram(program, false);
    // The repeat bind with the patch flag set is skipped, so it leaves one glUseProgram and the
    // old flag.
    api.BindProgram(program, true);
    EXPECT_EQ(counter.Count("glUseProgram"), 1);
    EXPECT_FALSE(api.ProgramUsesPatches()) << "a skipped bind keeps the flag it had";
    GLuint copy = program;
    // Deleting the bound program unbinds it first: one more glUseProgram, program 0 current, and
    // kInvalidValue in the caller's variable.
    api.DeleteProgram(copy);
    EXPECT_EQ(copy, ApiGLES::kInvalidValue);
    EXPECT_EQ(api.GetCurrentProgram(), 0u);
    EXPECT_EQ(counter.Count("glUseProgram"), 2);
    api.DeleteProgram(copy);
}

using ApiGLESState = GLTest;

TEST_F(ApiGLESState, FixedFunctionSwitches)
{
    ApiGLES& api = *m_Api;
    GLCallCounter counter(api);
    // Back culling is what the cache already holds, so no glCullFace is made.
    api.SetCullMode(kCullBack);
    EXPECT_EQ(counter.Count("glCullFace"), 0);
    api.SetCullMode(kCullFront);
    EXPECT_EQ(api.Get(GL_CULL_FACE_MODE), GL_FRONT);
    api.SetCullMode(kCullOff);
    EXPECT_EQ(api.glIsEnabled(GL_CULL_FACE), GL_FALSE);

    // Clip planes are a bit mask. Going from 0b011 to 0b101 disables plane 1 and enables plane 2;
    // plane 0, on in both, makes no call. Disables come before enables.
    api.EnableClipPlanes(0b011);
    counter.Reset();
    api.EnableClipPlanes(0b101);
    ASSERT_EQ(counter.Total(), 2);
    EXPECT_EQ(counter.Calls()[0].name, "glDisable");
    EXPECT_EQ(counter.Calls()[0].arguments[0], static_cast<unsigned long long>(GL_CLIP_DISTANCE0 + 1));
    EXPECT_EQ(counter.Calls()[1].name, "glEnable");
    EXPECT_EQ(counter.Calls()[1].arguments[0], static_cast<unsigned long long>(GL_CLIP_DISTANCE0 + 2));
    api.EnableClipPlanes(0);

    GfxStencilState stencil;
    stencil.stencilEnable = true;
    stencil.front.func = 3;   // equal
    stencil.front.passOp = 2; // replace
    counter.Reset();
    // GL then reports equal, reference 4 and replace for the front face, with the stencil test on.
    api.BindStencilState(&stencil, 4);
    api.BindStencilState(&stencil, 4);
    EXPECT_EQ(counter.Count("glStencilFuncSeparate"), 2);
    EXPECT_EQ(api.Get(GL_STENCIL_FUNC), GL_EQUAL);
    EXPECT_EQ(api.Get(GL_STENCIL_REF), 4);
    EXPECT_EQ(api.Get(GL_STENCIL_PASS_DEPTH_PASS), GL_REPLACE);
    EXPECT_TRUE(api.IsEnabled(gl::kStencilTest));
    stencil.stencilEnable = false;
    api.BindStencilState(&stencil, 0);

    // The patch vertex count is cached, so the repeat of 3 makes no call.
    api.SetPatchVertices(3);
    api.SetPatchVertices(3);
    EXPECT_EQ(counter.Count("glPatchParameteri"), 1);
    EXPECT_EQ(api.Get(GL_PATCH_VERTICES), 3);
}

// Translation from the engine's blend and stencil descriptions to GL enums, needing no context.
TEST(DeviceStateObjectsGLES, BlendAndStencilTranslation)
{
    GfxBlendState opaque;
    EXPECT_FALSE(DeviceBlendStateGLES(opaque).blendEnabled);
    // An opaque state still counts as blending when separate MRT blend is on.
    opaque.separateMRTBlend = true;
    EXPECT_TRUE(DeviceBlendStateGLES(opaque).blendEnabled);
    GfxBlendState alpha;
    alpha.renderTargets[2].srcBlend = 5;
    alpha.renderTargets[2].dstBlend = 10;
    alpha.renderTargets[2].blendOp = 4;
    // Each target's op picks its flag: target 2's colour op gives GL_MAX with the min/max flag,
    // and target 3's alpha op gives a KHR advanced equation with the advanced flag.
    alpha.renderTargets[3].blendOpAlpha = 21;
    const DeviceBlendStateGLES blend(alpha);
    EXPECT_TRUE(blend.blendEnabled);
    EXPECT_EQ(blend.renderTargets[2].srcColor, GL_SRC_ALPHA);
    EXPECT_EQ(blend.renderTargets[2].dstColor, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(blend.renderTargets[2].colorEquation, GL_MAX);
    EXPECT_EQ(blend.renderTargets[2].flags, DeviceBlendStateGLES::kFlagMinMax);
    EXPECT_EQ(blend.renderTargets[3].alphaEquation, GL_MULTIPLY_KHR);
    EXPECT_EQ(blend.renderTargets[3].flags, DeviceBlendStateGLES::kFlagAdvanced);
    GfxStencilState desc;
    desc.back.func = 6;
    desc.back.zFailOp = 7;
    const DeviceStencilStateGLES stencil(desc);
    // The front face, left at its defaults, gives GL_ALWAYS.
    EXPECT_EQ(stencil.frontFunc, GL_ALWAYS);
    EXPECT_EQ(stencil.backFunc, GL_NOTEQUAL);
    EXPECT_EQ(stencil.backZFail, GL_DECR_WRAP);
    // Values from bad data fall back instead of reading past the tables.
    GfxBlendState bad;
    bad.renderTargets[0].srcBlend = 200;
    bad.renderTargets[0].blendOp = 99;
    EXPECT_EQ(DeviceBlendStateGLES(bad).renderTargets[0].srcColor, GL_ONE);
    EXPECT_EQ(DeviceBlendStateGLES(bad).renderTargets[0].colorEquation, GL_FUNC_ADD);
}

using ApiGLESBuffers = GLTest;

// Copies 64 bytes from offset 0 of src to offset 16 of dst and zeroes 8 bytes at offset 8 of src.
// dst then holds 1 to 64 at bytes 16 to 79 and 0xAA elsewhere.
TEST_F(ApiGLESBuffers, CopyClearAndMap)
{
    ApiGLES& api = *m_Api;
    std::array<std::uint8_t, 128> a{}, b{};
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<std::uint8_t>(i + 1);
    b.fill(0xAA);
    GLuint src = api.CreateBuffer(gl::kArrayBuffer, a.size(), a.data(), GL_STATIC_DRAW);
    GLuint dst = api.CreateBuffer(gl::kArrayBuffer, b.size(), b.data(), GL_STATIC_DRAW);
    api.CopyBufferSubData(src, dst, 0, 16, 64);
    api.ClearBufferSubData(src, gl::kArrayBuffer, 8, 8);
    // Maps the whole buffer for reading; a failed map leaves zeros, which the checks then report.
    auto read = [&](GLuint buffer)
    {
        std::array<std::uint8_t, 128> out{};
        const void* data = api.MapBuffer(buffer, gl::kArrayBuffer, 0, 128, GL_MAP_READ_BIT);
        if (data != nullptr)
            std::memcpy(out.data(), data, out.size());
        api.UnmapBuffer(buffer, gl::kArrayBuffer);
        return out;
    };
    const auto copied = read(dst);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(copied[i], (i >= 16 && i < 80) ? static_cast<std::uint8_t>(i - 16 + 1) : 0xAA) << i;
    const auto cleared = read(src);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(cleared[i], (i >= 8 && i < 16) ? 0 : static_cast<std::uint8_t>(i + 1)) << i;
    api.DeleteBuffer(src);
    api.DeleteBuffer(dst);
    // No copy-write binding is left behind after the deletes.
    EXPECT_EQ(api.Get(GL_COPY_WRITE_BUFFER_BINDING), 0);
}

TEST_F(ApiGLESBuffers, IndexedBindingsStayWithinTheirCaches)
{
    ApiGLES& api = *m_Api;
    GLuint buffer = api.CreateBuffer(gl::kArrayBuffer, 256, nullptr, GL_DYNAMIC_DRAW);
    GLCallCounter counter(api);
    // Binding numbers from shader assets: past the clamped counts nothing reaches GL or a cache.
    api.BindShaderStorageBuffer(24, buffer);
    api.BindShaderStorageBuffer(1000, buffer);
    api.BindAtomicCounterBuffer(8, buffer);
    api.BindUniformBuffer(64, buffer);
    api.BindTransformFeedbackBuffer(4, buffer);
    EXPECT_EQ(counter.Count("glBindBufferBase"), 0);
    api.BindShaderStorageBuffer(23, buffer);
    api.BindUniformBuffer(63, buffer);
    EXPECT_EQ(counter.Count("glBindBufferBase"), 2);
    // Deleting walks every binding point, whatever the record says now.
    GetGraphicsCaps().gles.maxUniformBufferBindings = 8;
    counter.Reset();
    api.DeleteBuffer(buffer);
    EXPECT_EQ(counter.Count("glBindBufferBase"), 2);
    GLint bound = -1;
    // GL itself reports uniform binding 63 empty after the delete.
    api.glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 63, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(ApiGLESBuffers, VertexAttributes)
{
    ApiGLES& api = *m_Api;
    GLuint buffer = api.CreateBuffer(gl::kArrayBuffer, 256, nullptr, GL_STATIC_DRAW);
    GLCallCounter counter(api);
    const void* offset = reinterpret_cast<const void*>(16);
    // Attribute 1 with three components, stride 12 and offset 16; the repeat matches and makes no
    // call.
    EXPECT_TRUE(api.SetVertexArrayAttrib(1, buffer, 0, 3, 12, offset));
    EXPECT_TRUE(api.SetVertexArrayAttrib(1, buffer, 0, 3, 12, offset));
    EXPECT_EQ(counter.Count("glVertexAttribPointer"), 1);
    EXPECT_EQ(counter.Count("glEnableVertexAttribArray"), 1);
    // This format goes through the integer pointer call.
    EXPECT_TRUE(api.SetVertexArrayAttrib(2, buffer, 12, 1, 4, nullptr));
    EXPECT_EQ(counter.Count("glVertexAttribIPointer"), 1);
    // Zero stride: the attribute is a constant.
    EXPECT_TRUE(api.SetVertexArrayAttrib(1, buffer, 0, 3, 0, nullptr));
    EXPECT_EQ(counter.Count("glDisableVertexAttribArray"), 1);
    auto getAttrib = reinterpret_cast<PFNGLGETVERTEXATTRIBFVPROC>(CGLGetProcAddressCore("glGetVertexAttribfv"));
    GLfloat value[4] = {};
    getAttrib(1, GL_CURRENT_VERTEX_ATTRIB, value);
    // Zero stride disables the array; the checks read the constant GL then holds for the
    // attribute.
    EXPECT_EQ(value[2], -1.0f);
    EXPECT_EQ(value[3], 0.0f);
    EXPECT_TRUE(api.SetVertexArrayAttrib(3, buffer, 2, 4, 0, reinterpret_cast<const void*>(8)));
    getAttrib(3, GL_CURRENT_VERTEX_ATTRIB, value);
    // Attribute 3 with a zero stride: its four constant components must sum to 4.
    EXPECT_EQ(value[0] + value[1] + value[2] + value[3], 4.0f);
    // Formats and attributes outside the tables, as bad mesh data could ask.
    counter.Reset();
    EXPECT_LOG(kLogTypeError, "vertex format 13 is outside");
    EXPECT_FALSE(api.SetVertexArrayAttrib(1, buffer, 13, 3, 12, nullptr));
    EXPECT_LOG(kLogTypeError, "vertex attribute 15 is beyond");
    EXPECT_FALSE(api.SetVertexArrayAttrib(15, buffer, 0, 3, 12, nullptr));
    // Both refusals come before any GL call.
    EXPECT_EQ(counter.Total(), 0);
    api.DeleteBuffer(buffer);
}

using ApiGLESFramebuffers = GLTest;

TEST_F(ApiGLESFramebuffers, BindDeleteBlitAndClear)
{
    ApiGLES& api = *m_Api;
    // A 16x16 single-sample RGBA8 renderbuffer becomes the colour of a new framebuffer, which is
    // cleared to green.
    GLuint color = api.CreateRenderbuffer(1, kFormatRGBA8_UNorm, 16, 16);
    ASSERT_NE(color, 0u);
    gl::FramebufferHandle fb = api.CreateFramebuffer();
    api.BindFramebuffer(gl::kDrawFramebuffer, fb);
    api.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    EXPECT_EQ(api.glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    api.Clear(GL_COLOR_BUFFER_BIT, ColorRGBAf(0, 1, 0, 1), false, 1, 0);

    GLCallCounter counter(api);
    api.Clear(0, ColorRGBAf(1, 1, 1, 1), true, 1, 0);
    EXPECT_EQ(counter.Total(), 0) << "an empty mask makes no call at all";
    const GLenum none = GL_NONE;
    // A draw-buffer list of just GL_NONE reaches glDrawBuffer once.
    api.BindFramebufferDrawBuffers(fb, 1, &none);
    EXPECT_EQ(counter.Count("glDrawBuffer"), 1);
    const GLenum first = GL_COLOR_ATTACHMENT0;
    api.BindFramebufferDrawBuffers(fb, 1, &first);

    // Same-size blit to the default framebuffer: one nearest step.
    const gl::FramebufferHandle backBuffer(0, api.GetContext());
    counter.Reset();
    api.BlitFramebuffer(fb, gl::kFramebufferReadColor0, backBuffer, 16, 16, gl::kFramebufferTypeColor);
    ASSERT_EQ(counter.Count("glBlitFramebuffer"), 1);
    // Argument 9 of glBlitFramebuffer is the filter.
    EXPECT_EQ(counter.Last("glBlitFramebuffer")[9], static_cast<unsigned long long>(GL_NEAREST));
    EXPECT_EQ(api.GetFramebufferBinding(gl::kDrawFramebuffer), fb) << "the bindings are put back";
    api.BindFramebuffer(gl::kReadFramebuffer, backBuffer);
    std::uint8_t pixel[4] = {};
    api.glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // Green 255 and red 0: the blit carried the clear.
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(pixel[0], 0);

    // Deleting the bound framebuffer with itself as replacement binds 0 to both targets first.
    api.BindFramebuffer(gl::kReadFramebuffer, fb);
    counter.Reset();
    gl::FramebufferHandle doomed = fb;
    // Two binds of 0, draw then read, come before the delete; the caller's handle name becomes
    // kInvalidValue.
    api.DeleteFramebuffer(doomed, fb);
    EXPECT_EQ(counter.Count("glBindFramebuffer"), 2);
    EXPECT_EQ(counter.Count("glDeleteFramebuffers"), 1);
    EXPECT_EQ(doomed.name, ApiGLES::kInvalidValue);
    EXPECT_EQ(api.GetFramebufferBinding(gl::kDrawFramebuffer).name, 0u);
    EXPECT_EQ(api.Get(GL_READ_FRAMEBUFFER_BINDING), 0);
    // A handle already holding kInvalidValue is not deleted again.
    api.DeleteFramebuffer(doomed, backBuffer);
    EXPECT_EQ(counter.Count("glDeleteFramebuffers"), 1);
    api.DeleteRenderbuffer(color);
    EXPECT_EQ(color, ApiGLES::kInvalidValue);
}

TEST_F(ApiGLESFramebuffers, ScaledResolveWithoutDriverSupportTakesTwoSteps)
{
    ApiGLES& api = *m_Api;
    // Each target is a framebuffer over one renderbuffer with the given sample count and square
    // size, left bound for drawing.
    auto makeTarget = [&](int samples, int size, GLuint& rb)
    {
        rb = api.CreateRenderbuffer(samples, kFormatRGBA8_UNorm, size, size);
        gl::FramebufferHandle fb = api.CreateFramebuffer();
        api.BindFramebuffer(gl::kDrawFramebuffer, fb);
        api.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
        return fb;
    };
    GLuint msaaColor = 0, middleColor = 0, bigColor = 0;
    gl::FramebufferHandle msaa = makeTarget(4, 8, msaaColor);
    // Clears the multisample target, the last one bound, to blue.
    api.Clear(GL_COLOR_BUFFER_BIT, ColorRGBAf(0, 0, 1, 1), false, 1, 0);
    gl::FramebufferHandle middle = makeTarget(1, 8, middleColor);
    gl::FramebufferHandle big = makeTarget(1, 16, bigColor);
    // Without scaled blits, the 8x8 multisample to 16x16 resolve goes through middle: a nearest
    // same-size resolve, then a linear scale.
    GetGraphicsCaps().gles.hasBlitScaled = false;
    GLCallCounter counter(api);
    api.BlitFramebuffer(msaa, gl::kFramebufferReadColor0, big, middle, 0, 0, 8, 8, 0, 0, 16, 16,
                        gl::kFramebufferTypeColor);
    ASSERT_EQ(counter.Count("glBlitFramebuffer"), 2);
    std::vector<unsigned long long> filters;
    for (const gltest::CallRecord& call : counter.Calls())
        if (call.name == "glBlitFramebuffer")
            filters.push_back(call.arguments[9]);
    EXPECT_EQ(filters[0], static_cast<unsigned long long>(GL_NEAREST));
    EXPECT_EQ(filters[1], static_cast<unsigned long long>(GL_LINEAR));
    api.BindFramebuffer(gl::kReadFramebuffer, big);
    std::uint8_t pixel[4] = {};
    api.glReadPixels(12, 12, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // Blue reached the big target.
    EXPECT_EQ(pixel[2], 255);
    // A same-size resolve is one nearest blit.
    counter.Reset();
    api.BlitFramebuffer(msaa, gl::kFramebufferReadColor0, middle, 8, 8, gl::kFramebufferTypeColor);
    ASSERT_EQ(counter.Count("glBlitFramebuffer"), 1);
    EXPECT_EQ(counter.Last("glBlitFramebuffer")[9], static_cast<unsigned long long>(GL_NEAREST));
    for (gl::FramebufferHandle* fb : {&msaa, &middle, &big})
        api.DeleteFramebuffer(*fb, gl::FramebufferHandle());
    for (GLuint* rb : {&msaaColor, &middleColor, &bigColor})
        api.DeleteRenderbuffer(*rb);
}

TEST_F(ApiGLESFramebuffers, RenderbuffersOutsideTheLimitsAreRefused)
{
    ApiGLES& api = *m_Api;
    GLCallCounter counter(api);
    // A zero width is refused, and the message gives the size as width x height.
    EXPECT_LOG(kLogTypeError, "renderbuffer size 0x16");
    EXPECT_EQ(api.CreateRenderbuffer(1, kFormatRGBA8_UNorm, 0, 16), 0u);
    EXPECT_LOG(kLogTypeError, "renderbuffer size");
    EXPECT_EQ(api.CreateRenderbuffer(1, kFormatRGBA8_UNorm, GetGraphicsCaps().maxRenderTextureSize + 1, 16), 0u);
    EXPECT_LOG(kLogTypeError, "renderbuffer format 500");
    // A format value outside the table is refused.
    EXPECT_EQ(api.CreateRenderbuffer(1, static_cast<GraphicsFormat>(500), 16, 16), 0u);
    // All three refusals come before any GL call.
    EXPECT_EQ(counter.Total(), 0);
}

using ApiGLESTextures = GLTest;

TEST_F(ApiGLESTextures, StorageLevelsAndImmutableTextures)
{
    ApiGLES& api = *m_Api;
    // A 1024 square halves down to 1 in exactly 11 levels, so the highest level is 10.
    GLuint texture = api.CreateTexture(GL_TEXTURE_2D, static_cast<GraphicsFormat>(94), 11, 1, 1024, 1024, 1);
    ASSERT_NE(texture, 0u);
    api.BindTexture(texture, GL_TEXTURE_2D);
    EXPECT_EQ(api.Get(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture));
    GLint maxLevel = -1, immutableLevels = -1;
    api.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    api.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_IMMUTABLE_LEVELS, &immutableLevels);
    EXPECT_EQ(maxLevel, 10) << "DXT levels go down to 1x1";
    EXPECT_EQ(immutableLevels, 11);
    GLCallCounter counter(api);
    // Asked again for an existing texture, the call keeps its storage and returns the level count.
    EXPECT_EQ(api.CreateTexture(texture, GL_TEXTURE_2D, static_cast<GraphicsFormat>(94), 11, 1, 1024, 1024, 1), 11);
    EXPECT_EQ(counter.Count("glTexStorage2D"), 0) << "storage that exists is kept";
    api.DeleteTexture(texture);

    // A format whose levels stop wider than one texel (4-bit PVRTC, which Mesa refuses: the
    // request is only looked at) leaves out the levels below it.
    counter.Reset();
    {
        gltest::ScopedExpectGLErrors errors;
        GLuint pvrtc = api.CreateTexture(GL_TEXTURE_2D, static_cast<GraphicsFormat>(110), 11, 1, 1024, 1024, 1);
        gltest::TakeExpectedErrorCount();
        api.DeleteTexture(pvrtc);
    }
    const int minWidth = ComputeMinMipmapWidth(static_cast<GraphicsFormat>(110));
    ASSERT_GT(minWidth, 1);
    // The levels drop those below the format's minimum width. For example, a minimum width of 8
    // has a 4-level chain (8, 4, 2, 1), giving 11 + 1 - 4 = 8 levels, from 1024 down to 8.
    const unsigned long long levels = 11 + 1 - CalculateMipMapCount3D(minWidth, minWidth, minWidth);
    ASSERT_EQ(counter.Count("glTexStorage2D"), 1);
    EXPECT_EQ(counter.Last("glTexStorage2D")[1], levels);
    bool maxLevelSet = false;
    for (const gltest::CallRecord& call : counter.Calls())
        if (call.name == "glTexParameteri" && call.arguments[1] == GL_TEXTURE_MAX_LEVEL)
            maxLevelSet = call.arguments[2] == levels - 1;
    EXPECT_TRUE(maxLevelSet);

    // An upload lands where a read-back through a framebuffer finds it.
    GLuint image = api.CreateTexture(GL_TEXTURE_2D, kFormatRGBA8_UNorm, 1, 1, 4, 4, 1);
    std::vector<std::uint8_t> texels(4 * 4 * 4, 0);
    for (std::size_t i = 0; i < texels.size(); i += 4)
        texels[i + 2] = 200;
    api.TextureImage(image, GL_TEXTURE_2D, 0, kFormatRGBA8_UNorm, 0, 4, 4, 1, 64, texels.data());
    gl::FramebufferHandle fb = api.CreateFramebuffer();
    api.BindFramebuffer(gl::kReadFramebuffer, fb);
    api.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, image, 0);
    std::uint8_t pixel[4] = {};
    api.glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[2], 200);
    api.DeleteFramebuffer(fb, gl::FramebufferHandle());
    api.DeleteTexture(image);
}

TEST_F(ApiGLESTextures, RequestsBeyondTheLimitsAreRefusedBeforeStorage)
{
    ApiGLES& api = *m_Api;
    const int max = GetGraphicsCaps().maxTextureSize;
    GLCallCounter counter(api);
    EXPECT_LOG(kLogTypeError, "is above the device's limit");
    // The width is twice the device limit.
    EXPECT_EQ(api.CreateTexture(GL_TEXTURE_2D, kFormatRGBA8_UNorm, 1, 1, max * 2, 4, 1), 0u);
    EXPECT_LOG(kLogTypeError, "mip levels asked of a 16x16 texture");
    // Six levels are asked of 16x16, which has only five (16, 8, 4, 2, 1).
    EXPECT_EQ(api.CreateTexture(GL_TEXTURE_2D, kFormatRGBA8_UNorm, 6, 1, 16, 16, 1), 0u);
    EXPECT_LOG(kLogTypeError, "texture format 146 is outside");
    EXPECT_EQ(api.CreateTexture(GL_TEXTURE_2D, static_cast<GraphicsFormat>(146), 1, 1, 16, 16, 1), 0u);
    EXPECT_LOG(kLogTypeError, "texture size -4x16x1");
    EXPECT_EQ(api.CreateTexture(GL_TEXTURE_2D, kFormatRGBA8_UNorm, 1, 1, -4, 16, 1), 0u);
    // Every refusal comes before any GL call.
    EXPECT_EQ(counter.Total(), 0);
    // Sparse storage in tiles of the driver's size only.
    static PFNGLGETINTERNALFORMATIVPROC s_Real = nullptr;
    s_Real = api.glGetInternalformativ;
    // Answers 128 to every query, so tiles are 128x128 and a width of 100 is not a multiple.
    api.glGetInternalformativ = [](GLenum, GLenum, GLenum, GLsizei, GLint* value) { *value = 128; };
    int tileWidth = 0, tileHeight = 0, levels = 0;
    EXPECT_LOG(kLogTypeError, "Sparse textures on OpenGL must be multiple of tile size. Tile size for this format is "
                              "128x128; trying to create texture of size 100x256");
    EXPECT_FALSE(
        api.CreateSparseTexture(0, GL_TEXTURE_2D, kFormatRGBA8_UNorm, 1, 100, 256, 1, tileWidth, tileHeight, levels));
    api.glGetInternalformativ = s_Real;
}

TEST_F(ApiGLESTextures, DeletingUnbindsEveryUnitAndKeepsTheActiveOne)
{
    ApiGLES& api = *m_Api;
    GLuint texture = api.CreateTexture(GL_TEXTURE_2D, kFormatRGBA8_UNorm, 1, 1, 4, 4, 1);
    api.BindTexture(0, texture, GL_TEXTURE_2D);
    api.BindTexture(3, texture, GL_TEXTURE_2D);
    api.ActiveTextureUnit(5);
    // The texture is bound on units 0 and 3 while unit 5 is active; deleting clears both bindings
    // and leaves unit 5 active in GL and in the cache.
    api.DeleteTexture(texture);
    EXPECT_EQ(api.GetActiveTextureUnit(), 5u);
    EXPECT_EQ(api.Get(GL_ACTIVE_TEXTURE), GL_TEXTURE0 + 5);
    EXPECT_EQ(api.GetTextureBinding(0), 0u);
    EXPECT_EQ(api.GetTextureBinding(3), 0u);
    api.ActiveTextureUnit(3);
    // GL also reports unit 3's 2D binding empty.
    EXPECT_EQ(api.Get(GL_TEXTURE_BINDING_2D), 0);
}

TEST_F(ApiGLESTextures, SamplingStateAndSamplers)
{
    ApiGLES& api = *m_Api;
    GLuint texture = api.CreateTexture(GL_TEXTURE_2D, kFormatRGBA8_UNorm, 1, 1, 4, 4, 1);
    api.BindTexture(texture, GL_TEXTURE_2D);
    gl::SamplingParams params;
    // Trilinear without mip maps gives a plain linear min filter.
    params.filter = gl::kTexFilterTrilinear;
    params.hasMipMaps = false;
    params.wrapU = gl::kTexWrapMirrorOnce;
    params.wrapV = gl::kTexWrapClamp;
    params.compareSelector = 0;
    api.TextureSampler(texture, GL_TEXTURE_2D, params, kTexColorSpaceSRGB);
    GLint value = 0;
    api.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    api.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_MIRROR_CLAMP_TO_EDGE);
    api.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    api.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, &value);
    // A compareSelector of 0 still turns on reference compare, as GL reports here.
    EXPECT_EQ(value, GL_COMPARE_REF_TO_TEXTURE);
    // With swizzle B, G, R, 1, alpha reads as GL_ONE.
    api.TextureSwizzle(texture, GL_TEXTURE_2D, kFormatSwizzleB, kFormatSwizzleG, kFormatSwizzleR, kFormatSwizzle1);
    api.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, &value);
    EXPECT_EQ(value, GL_ONE);
    GLuint sampler =
        api.CreateSampler(gl::kTexFilterTrilinear, gl::kTexWrapRepeat, gl::kTexWrapMirror, gl::kTexWrapClamp, 4);
    GLCallCounter counter(api);
    api.BindSampler(2, sampler);
    api.BindSampler(2, sampler);
    // Sampler binds are cached per unit, so the repeat makes no call.
    EXPECT_EQ(counter.Count("glBindSampler"), 1);
    api.BindSampler(2, 0);
    api.DeleteSampler(sampler);
    EXPECT_EQ(sampler, ApiGLES::kInvalidValue);
    api.DeleteTexture(texture);
}

TEST_F(ApiGLESTextures, TargetsOfForeignTextures)
{
    ApiGLES& api = *m_Api;
    GLuint rectangle = 0;
    // A rectangle texture made with raw calls, unknown to the cache.
    api.glGenTextures(1, &rectangle);
    api.glBindTexture(GL_TEXTURE_RECTANGLE, rectangle);
    api.glTexStorage2D(GL_TEXTURE_RECTANGLE, 1, GL_RGBA8, 8, 8);
    api.glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    GLuint plain = api.CreateTexture(GL_TEXTURE_2D, kFormatRGBA8_UNorm, 1, 1, 4, 4, 1);
    EXPECT_EQ(api.GetTextureTarget(kTexDim2D, rectangle), static_cast<GLenum>(GL_TEXTURE_RECTANGLE));
    EXPECT_EQ(api.GetTextureTarget(kTexDim2D, plain), static_cast<GLenum>(GL_TEXTURE_2D));
    EXPECT_EQ(api.GetTextureTarget(kTexDimCube, plain), static_cast<GLenum>(GL_TEXTURE_CUBE_MAP))
        << "one target only: the default answers";
    // A dimension outside the known ones gives 0.
    EXPECT_EQ(api.GetTextureTarget(static_cast<TextureDimension>(12), plain), 0u);

    // Without direct state access the binding strategy is chosen; it relies on GL errors and
    // leaves the unit's binding as the cache says.
    InitApi(kGfxLevelCore45);
    ApiGLES& fresh = *m_Api;
    GetGraphicsCaps().gles.hasDirectStateAccess = false;
    GLuint bound = fresh.CreateTexture(GL_TEXTURE_2D, kFormatRGBA8_UNorm, 1, 1, 4, 4, 1);
    fresh.BindTexture(bound, GL_TEXTURE_2D);
    {
        gltest::ScopedExpectGLErrors errors;
        EXPECT_EQ(fresh.GetTextureTarget(kTexDim2D, rectangle), static_cast<GLenum>(GL_TEXTURE_RECTANGLE));
        EXPECT_EQ(fresh.GetTextureTarget(kTexDim2D, plain), static_cast<GLenum>(GL_TEXTURE_2D));
        gltest::TakeExpectedErrorCount();
    }
    // The active unit keeps the binding it had before the probes, both in GL and in the cache.
    EXPECT_EQ(fresh.Get(GL_TEXTURE_BINDING_2D), static_cast<GLint>(bound));
    EXPECT_EQ(fresh.GetTextureBinding(fresh.GetActiveTextureUnit()), bound);
    fresh.DeleteTexture(bound);
    fresh.DeleteTexture(plain);
    fresh.glDeleteTextures(1, &rectangle);
}

// ---- GL errors ------------------------------------------------------------------------------

namespace
{
// The errors the fake glGetError hands out, first in first out; s_ErrorReads counts every read,
// including a final GL_NO_ERROR.
std::vector<GLenum> s_PendingErrors;
int s_ErrorReads = 0;
GLenum APIENTRY FakeGetError()
{
    ++s_ErrorReads;
    if (s_PendingErrors.empty())
        return GL_NO_ERROR;
    const GLenum error = s_PendingErrors.front();
    s_PendingErrors.erase(s_PendingErrors.begin());
    return error;
}
} // namespace

TEST(DebugGLES, ErrorsAreDrainedAndReported)
{
    ApiGLES api;
    EXPECT_TRUE(CheckErrorGLES(&api, "NO SLOT", __FILE__, __LINE__)) << "no glGetError: nothing to check";
    api.glGetError = FakeGetError;
    s_ErrorReads = 0;
    EXPECT_TRUE(CheckErrorGLES(&api, "OPENGL NATIVE PLUG-IN ERROR", __FILE__, __LINE__));
    // With nothing queued, one read returns GL_NO_ERROR and the check gives true.
    EXPECT_EQ(s_ErrorReads, 1);

    // Two known errors and one unknown code: three reads report them and a fourth gets
    // GL_NO_ERROR, so four reads and false.
    s_PendingErrors = {GL_INVALID_ENUM, GL_OUT_OF_MEMORY, 0x1234};
    s_ErrorReads = 0;
    EXPECT_LOG(kLogTypeAssert, "OPENGL NATIVE PLUG-IN ERROR: GL_INVALID_ENUM: enum argument out of range");
    EXPECT_LOG(kLogTypeAssert,
               "OPENGL NATIVE PLUG-IN ERROR: GL_OUT_OF_MEMORY: Not enough memory left to execute command");
    EXPECT_LOG(kLogTypeAssert, "OPENGL NATIVE PLUG-IN ERROR: Unknown error");
    EXPECT_FALSE(CheckErrorGLES(&api, "OPENGL NATIVE PLUG-IN ERROR", __FILE__, __LINE__));
    EXPECT_EQ(s_ErrorReads, 4);
    plenxtest::VerifyCapturedLogs();

    // With fourteen queued, eleven are read and reported before the stop message, leaving three.
    s_PendingErrors.assign(14, GL_INVALID_OPERATION);
    for (int i = 0; i < 11; ++i)
        EXPECT_LOG(kLogTypeAssert, "GL_INVALID_OPERATION: Operation illegal in current state");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(CheckErrorGLES(&api, nullptr, __FILE__, __LINE__));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("GLES: error count exceeds 10, stop reporting errors\n"),
              std::string::npos);
    EXPECT_EQ(s_PendingErrors.size(), 3u) << "the rest stays queued";
    s_PendingErrors.clear();
    EXPECT_STREQ(GetErrorTextGLES(GL_INVALID_FRAMEBUFFER_OPERATION),
                 "GL_INVALID_FRAMEBUFFER_OPERATION: Framebuffer is not complete or incompatible with command");
    EXPECT_STREQ(GetErrorTextGLES(GL_STACK_UNDERFLOW_KHR), "GL_STACK_UNDERFLOW_KHR: OpenGL stack underflow");
}

TEST_F(ApiGLESTextures, SubImagesCopiesAndMipmaps)
{
    ApiGLES& api = *m_Api;
    GLuint source = api.CreateTexture(GL_TEXTURE_2D, kFormatRGBA8_UNorm, 3, 1, 4, 4, 1);
    GLuint target = api.CreateTexture(GL_TEXTURE_2D, kFormatRGBA8_UNorm, 3, 1, 4, 4, 1);
    // Read as 32-bit words on a little-endian host the low byte is red, so these are opaque red
    // and opaque green.
    const std::uint32_t red = 0xFF0000FFu, green = 0xFF00FF00u;
    std::vector<std::uint32_t> texels(16, red);
    api.TextureImage(source, GL_TEXTURE_2D, 0, kFormatRGBA8_UNorm, 0, 4, 4, 1, 64, texels.data());
    std::vector<std::uint32_t> corner(4, green);
    // A 2x2 green block at (2, 2), the top-right quarter with row 0 at the bottom.
    api.TextureSubImage(source, GL_TEXTURE_2D, kFormatRGBA8_UNorm, 0, 2, 2, 0, 2, 2, 1, 16, corner.data());
    api.GenerateMipmap(source, GL_TEXTURE_2D);
    api.CopyTextureImage(source, GL_TEXTURE_2D, kFormatRGBA8_UNorm, 0, 0, 0, 0, 0, target, GL_TEXTURE_2D,
                         kFormatRGBA8_UNorm, 0, 0, 0, 0, 0, 1, 3, 4, 4, 1);
    gl::FramebufferHandle fb = api.CreateFramebuffer();
    api.BindFramebuffer(gl::kReadFramebuffer, fb);
    auto texelAt = [&](int level, int x, int y)
    {
        api.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, level);
        std::uint32_t pixel = 0;
        api.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
        return pixel;
    };
    EXPECT_EQ(texelAt(0, 0, 0), red);
    EXPECT_EQ(texelAt(0, 3, 3), green);
    // Level 2 of a 4x4 image is 1x1; a mix of red and green leaves both channels non-zero.
    const std::uint32_t smallest = texelAt(2, 0, 0);
    EXPECT_NE(smallest & 0xFFu, 0u) << "the mip chain was generated and copied";
    EXPECT_NE(smallest & 0xFF00u, 0u);
    api.DeleteFramebuffer(fb, gl::FramebufferHandle());
    api.DeleteTexture(source);
    api.DeleteTexture(target);
    // Copies need the device's copy support.
    GetGraphicsCaps().copyTextureSupport = 0;
    GLCallCounter counter(api);
    api.CopyTextureImage(1, GL_TEXTURE_2D, kFormatRGBA8_UNorm, 0, 0, 0, 0, 0, 2, GL_TEXTURE_2D, kFormatRGBA8_UNorm, 0,
                         0, 0, 0, 0, 1, 1, 4, 4, 1);
    EXPECT_EQ(counter.Total(), 0);
}

TEST_F(ApiGLESTriangle, BaseVertexIsDroppedWithoutDriverSupport)
{
    // Vertices 0-2 cover the centre; 10-12 lie off screen.
    std::vector<float> xy = {-1.0f, -1.0f, 1.0f, -1.0f, 0.0f, 1.0f};
    xy.resize(13 * 2, 5.0f);
    UploadVertices(xy);
    const std::uint16_t indices[3] = {0, 1, 2};
    GLuint indexBuffer = m_Api->CreateBuffer(gl::kElementArrayBuffer, sizeof(indices), indices, GL_STATIC_DRAW);
    m_Api->BindElementArrayBuffer(indexBuffer);
    // A base vertex of 10 moves the indices to vertices 10 to 12, which are off screen.
    m_Api->DrawElements(kPrimitiveTriangles, nullptr, 3, 10, 1, 2);
    EXPECT_LT(RedAt(ReadBack(*m_Api), 32, 24), 128) << "from vertex 10: off screen";
    // Without base vertex support the base is dropped, and the indices read vertices 0 to 2.
    GetGraphicsCaps().gles.hasDrawBaseVertex = false;
    m_Api->DrawElements(kPrimitiveTriangles, nullptr, 3, 10, 1, 2);
    EXPECT_GT(RedAt(ReadBack(*m_Api), 32, 24), 128) << "the base vertex dropped: from vertex 0";
    m_Api->DeleteBuffer(indexBuffer);
}

TEST_F(ApiGLESBuffers, VertexArraysOfOtherContexts)
{
    ApiGLES& api = *m_Api;
    gl::VertexArrayHandle array = api.CreateVertexArray();
    EXPECT_EQ(array.context, api.GetContext());
    api.BindVertexArray(array);
    EXPECT_EQ(api.Get(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(array.name));
    EXPECT_TRUE(api.IsVertexArray(array)) << "a vertex array once bound";
    // The same name under another context handle.
    const gl::VertexArrayHandle foreign(array.name, api.GetContext() + 32);
    EXPECT_FALSE(api.IsVertexArray(foreign)) << "a name of another context is never this context's";
    GLCallCounter counter(api);
    {
        gltest::ScopedExpectGLErrors errors;
        // Binding it sends kInvalidValue, which GL rejects.
        api.BindVertexArray(foreign);
        gltest::TakeExpectedErrorCount();
    }
    EXPECT_EQ(counter.Last("glBindVertexArray")[0], ApiGLES::kInvalidValue);
    api.BindVertexArray(m_Context.GetDefaultVertexArray());
    api.DeleteVertexArray(array);
    // Deleting a vertex array sets the caller's name to 0, where the other deletes here use
    // kInvalidValue.
    EXPECT_EQ(array.name, 0u);
}
