// The CPU image layer against Mesa's OpenGL, the implementation the player's textures end
// up in: packed 16-bit pixels, shared-exponent floats, sRGB decoding, compressed level
// sizes and DXT blocks must read the same on both sides. The context is the test's own,
// on EGL's surfaceless platform (no display server); without one every test here skips
// with the reason.
#include "runtime/graphics/GraphicsFormat.h"
#include "runtime/graphics/Image.h"
#include "runtime/graphics/ImageBlitter.h"
#include "runtime/graphics/ImageCompression.h"
#include "runtime/graphics/ImageMipMap.h"
#include "runtime/graphics/ImagePixels.h"
#include "runtime/math/ColorSpaceConversion.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// Finds name as a whole space-separated token, so a hit that is only the front of a longer name is
// rejected: in "GL_EXT_foo_bar", the name "GL_EXT_foo" is followed by '_' and does not count. A
// null list counts as having nothing.
bool HasExtension(const char* list, const char* name)
{
    if (list == nullptr)
        return false;
    const std::size_t length = std::strlen(name);
    // Each search restarts one character past the previous hit, so a partial match early in the
    // list does not hide a real one later.
    for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + 1, name))
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == 0))
            return true;
    return false;
}

// The entry points past OpenGL 1.1, looked up once the context is current.
#define PLX_GL_FUNCTIONS(X)                                                                                            \
    X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, glCompressedTexImage2D)                                                           \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                                     \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                                               \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                                     \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                                           \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                                       \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                                                     \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                                               \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                                     \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                                           \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                                           \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                                         \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                             \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                                   \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                           \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                                         \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                                           \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                             \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                           \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                               \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)

// Holds one pointer per entry of PLX_GL_FUNCTIONS, each null until SurfacelessContext::Create
// looks it up; after a failed Create some or all stay null.
struct GLFunctions
{
#define PLX_DECLARE(type, name) type name = nullptr;
    PLX_GL_FUNCTIONS(PLX_DECLARE)
#undef PLX_DECLARE
};

// One desktop OpenGL context, current on the test's thread with no surface at all.
class SurfacelessContext
{
public:
    // Runs the setup steps in the order EGL requires them: platform display, initialize, bind the
    // API, pick a config if one is needed, create the context, make it current, then load entry
    // points and read the version. Each failing step goes through Fail, which stores the reason
    // and tears down whatever was already made. True comes back only when every step passed.
    bool Create(std::string& reason)
    {
        // Queried with no display, EGL answers with its client extensions; a null answer makes
        // HasExtension report the platform as absent.
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless"))
            return Fail(reason, "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)");
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr)
            return Fail(reason, "eglGetPlatformDisplayEXT is not available");
        m_Display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (m_Display == EGL_NO_DISPLAY || !eglInitialize(m_Display, &major, &minor))
        {
            // Cleared so that Destroy, reached through Fail, does not terminate a display that
            // never initialized.
            m_Display = EGL_NO_DISPLAY;
            return Fail(reason, "the surfaceless EGL display did not start");
        }
        const char* displayExtensions = eglQueryString(m_Display, EGL_EXTENSIONS);
        if (!HasExtension(displayExtensions, "EGL_KHR_surfaceless_context"))
            return Fail(reason, "EGL cannot make a context current without a surface");
        if (!eglBindAPI(EGL_OPENGL_API))
            return Fail(reason, "EGL has no desktop OpenGL");
        // With EGL_KHR_no_config_context the context is made from no config at all; otherwise the
        // first config that can render desktop OpenGL is taken.
        EGLConfig config = EGL_NO_CONFIG_KHR;
        if (!HasExtension(displayExtensions, "EGL_KHR_no_config_context"))
        {
            const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
            EGLint count = 0;
            if (!eglChooseConfig(m_Display, attributes, &config, 1, &count) || count < 1)
                return Fail(reason, "EGL has no desktop OpenGL configuration");
        }
        // No attribute list, so the context version is EGL's default; the version check below
        // rejects a context that is too old.
        m_Context = eglCreateContext(m_Display, config, EGL_NO_CONTEXT, nullptr);
        if (m_Context == EGL_NO_CONTEXT)
            return Fail(reason, "eglCreateContext failed");
        if (!eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_Context))
            return Fail(reason, "eglMakeCurrent failed");
        // Every pointer is looked up even after one is missing; complete turns false on the first
        // null and stays false.
        bool complete = true;
#define PLX_LOAD(type, name)                                                                                           \
    gl.name = reinterpret_cast<type>(eglGetProcAddress(#name));                                                        \
    complete = complete && gl.name != nullptr;
        PLX_GL_FUNCTIONS(PLX_LOAD)
#undef PLX_LOAD
        if (!complete)
            return Fail(reason, "the OpenGL entry points could not all be found");
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        // atoi reads only the leading major number, so "4.6 Mesa ..." gives 4.
        if (version == nullptr || std::atoi(version) < 3)
            return Fail(reason, "the context is older than OpenGL 3.3");
        m_Extensions.clear();
        // A null extension string leaves m_Extensions empty, and every later HasGLExtension query
        // then answers false.
        if (const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)))
            m_Extensions = list;
        return true;
    }

    // Can be called repeatedly: it returns at once when no display is held. It releases the
    // context from the thread before destroying it. Both Fail and the suite teardown come here.
    void Destroy()
    {
        if (m_Display == EGL_NO_DISPLAY)
            return;
        eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_Context != EGL_NO_CONTEXT)
            eglDestroyContext(m_Display, m_Context);
        eglTerminate(m_Display);
        m_Display = EGL_NO_DISPLAY;
        m_Context = EGL_NO_CONTEXT;
    }

    // Looks the name up in the extension list copied by Create.
    bool HasGLExtension(const char* name) const { return HasExtension(m_Extensions.c_str(), name); }

    // Filled by Create; the tests read it through MesaPeer::GL.
    GLFunctions gl;

private:
    // Always false, so a step in Create can fail with a single return statement.
    bool Fail(std::string& reason, const char* text)
    {
        reason = text;
        Destroy();
        return false;
    }

    // EGL_NO_DISPLAY means nothing is held and Destroy has nothing to do.
    EGLDisplay m_Display = EGL_NO_DISPLAY;
    EGLContext m_Context = EGL_NO_CONTEXT;
    // Copy of GL_EXTENSIONS made while the context was current.
    std::string m_Extensions;
};

// One context serves the whole suite; each test gets its own texture, created and bound to
// GL_TEXTURE_2D in SetUp and deleted in TearDown.
class MesaPeer : public ::testing::Test
{
protected:
    // s_Reason is filled only when Create fails, and SetUp reports it with the skip.
    static void SetUpTestSuite() { s_Ready = s_Context.Create(s_Reason); }
    static void TearDownTestSuite() { s_Context.Destroy(); }

    // The skip returns before any GL call, because the context may not exist.
    void SetUp() override
    {
        if (!s_Ready)
            GTEST_SKIP() << "no OpenGL context on this machine: " << s_Reason;
        // Byte alignment keeps rows unpadded in both directions, matching the tightly packed CPU
        // buffers the tests upload and compare.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glGenTextures(1, &m_Texture);
        glBindTexture(GL_TEXTURE_2D, m_Texture);
        // Nearest filtering with a single level (max level 0) makes the texture complete without
        // mipmaps; an incomplete texture would not sample its real contents.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }

    // Skipped tests made no texture and must not touch GL. The final check reports any error flag
    // a test left unread.
    void TearDown() override
    {
        if (!s_Ready)
            return;
        if (m_Texture != 0)
            glDeleteTextures(1, &m_Texture);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // The entry points past OpenGL 1.1, loaded by the suite's context.
    static const GLFunctions& GL() { return s_Context.gl; }

    static SurfacelessContext s_Context;
    static bool s_Ready;
    static std::string s_Reason;
    GLuint m_Texture = 0;
};

// Definitions of the fixture's statics; s_Ready starts false until SetUpTestSuite runs.
SurfacelessContext MesaPeer::s_Context;
bool MesaPeer::s_Ready = false;
std::string MesaPeer::s_Reason;

// Widened to int first so the subtraction cannot wrap; the result is 0 to 255.
int Difference(std::uint8_t a, std::uint8_t b)
{
    return std::abs(int(a) - int(b));
}

TEST_F(MesaPeer, PackedSixteenBitPixelsReadBackAsOursWithinOneStep)
{
    // Every one of the 65536 words, uploaded into a texture that keeps the layout and read
    // back as RGBA8. Widening by repeating the bit pattern and the peer's rounding of
    // v × 255 / max differ by at most one step.
    struct Case
    {
        // Our format, with the GL triple that describes the same word layout to the peer.
        TextureFormat format;
        GLenum internalFormat, pixelFormat, type;
    };
    const Case cases[] = {
        {kTextureFormatRGB16, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
        {kTextureFormatARGB16, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV},
        {kTextureFormatRGBA16, GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
        {kTextureFormatARGB1555, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV},
    };
    // 256 × 256 = 65536 texels, so texel i holds word i and every 16-bit value is tested exactly
    // once.
    constexpr int kSide = 256;
    std::vector<std::uint16_t> words(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i)
        words[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i);
    for (const Case& c : cases)
    {
        // The upload goes into m_Texture, bound in SetUp; each case replaces the previous level.
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(c.internalFormat), kSide, kSide, 0, c.pixelFormat, c.type,
                     words.data());
        std::vector<std::uint8_t> peer(kSide * kSide * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, peer.data());
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << GetTextureFormatString(c.format);

        Image converted(kSide, kSide, kTextureFormatRGBA32);
        // Pitch is kSide × 2 bytes because each source pixel is one 16-bit word.
        prcore::BlitImage(ImageReference(kSide, kSide, kSide * 2, c.format, words.data()), converted,
                          ImageReference::kBlitCopy);
        // worstWord is also the texel index, since texel i holds word i.
        int worst = 0, worstWord = 0;
        for (int i = 0; i < kSide * kSide; ++i)
        {
            const std::uint8_t* p = &peer[std::size_t(i) * 4];
            const std::uint8_t* b = converted.GetImageData() + std::size_t(i) * 4;
            // The single-pixel read path is checked alongside the whole-image blit, and both are
            // measured against the peer.
            const ColorRGBA32 read =
                ReadPixel<ColorRGBA32>(reinterpret_cast<const std::uint8_t*>(&words[std::size_t(i)]), c.format);
            // The largest difference over all channels of both paths. For example, a 4-bit channel
            // of 5 gives 5 × 255 / 15 = 85 on the peer, and a result of 85 or 86 on our side still
            // passes.
            const int d = std::max({Difference(p[0], read.r), Difference(p[1], read.g), Difference(p[2], read.b),
                                    Difference(p[3], read.a), Difference(p[0], b[0]), Difference(p[1], b[1]),
                                    Difference(p[2], b[2]), Difference(p[3], b[3])});
            if (d > worst)
            {
                worst = d;
                worstWord = i;
            }
        }
        EXPECT_LE(worst, 1) << GetTextureFormatString(c.format) << ", word 0x" << std::hex << worstWord;
    }
}

TEST_F(MesaPeer, SharedExponentWordsDecodeAsThePeerDoes)
{
    // Each exponent with mantissas at the ends and in between, in every channel.
    std::vector<std::uint32_t> words;
    // The mantissa list covers both ends of the 9-bit range (0, 1, 510, 511) and the values around
    // 256.
    const std::uint32_t mantissas[] = {0, 1, 2, 255, 256, 257, 300, 510, 511};
    // A fixed seed makes every run use the same words, so a failing word can be reproduced.
    std::mt19937 rng(9);
    // 32 exponents × 9 mantissas × 2 words each gives 576 words, uploaded as a 576 × 1 texture.
    for (std::uint32_t e = 0; e < 32; ++e)
        for (std::uint32_t m : mantissas)
        {
            // The exponent goes in bits 27 to 31, red in bits 0 to 8, green in 9 to 17 and blue in
            // 18 to 26. The XOR with 0x155 stays within 9 bits; for m = 2 the channels are 2, 509
            // and 343.
            words.push_back(e << 27 | m | (511 - m) << 9 | (m ^ 0x155) << 18);
            // The 27 random low bits fill all three mantissas under the same exponent.
            words.push_back(e << 27 | (rng() & 0x7FFFFFF));
        }
    const GLsizei count = static_cast<GLsizei>(words.size());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB9_E5, count, 1, 0, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, words.data());
    std::vector<float> peer(words.size() * 3);
    // Three floats come back per word, in red, green, blue order.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_FLOAT, peer.data());
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (std::size_t i = 0; i < words.size(); ++i)
    {
        const ColorRGBAf ours =
            ReadPixel<ColorRGBAf>(reinterpret_cast<const std::uint8_t*>(&words[i]), kTextureFormatRGB9E5);
        // Exact equality is expected: a shared-exponent value is a 9-bit mantissa times a power of
        // two, which a float holds without rounding.
        EXPECT_EQ(ours.r, peer[i * 3 + 0]) << std::hex << words[i];
        EXPECT_EQ(ours.g, peer[i * 3 + 1]) << std::hex << words[i];
        EXPECT_EQ(ours.b, peer[i * 3 + 2]) << std::hex << words[i];
        // The format has no alpha channel, and our read fills alpha with 1.
        EXPECT_EQ(ours.a, 1.0f);
    }
}

// Returns the shader even when compilation fails. Any info log (at most 511 characters) is
// appended to log, so the caller detects failure by a non-empty log and still owns the shader.
GLuint CompileShader(const GLFunctions& gl, GLenum stage, const char* source, std::string& log)
{
    const GLuint shader = gl.glCreateShader(stage);
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    GLint compiled = GL_FALSE;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE)
    {
        // Zero-filled, with one byte held back from the length passed in, so the text always ends
        // in a terminator.
        char text[512] = {};
        gl.glGetShaderInfoLog(shader, sizeof(text) - 1, nullptr, text);
        log += text;
    }
    return shader;
}

TEST_F(MesaPeer, SrgbSamplingMatchesOurLinearisationForEveryByte)
{
    // The 256 encoded values, fetched by a shader from an sRGB texture into a float
    // target: the peer decodes colour and leaves alpha alone.
    const GLFunctions& gl = GL();
    // Every byte of texel v is v, so texel x carries code x in all three colour channels and in
    // alpha.
    std::vector<std::uint8_t> texels(256 * 4);
    for (int v = 0; v < 256; ++v)
        std::memset(&texels[std::size_t(v) * 4], v, 4);
    // The source is m_Texture, still bound from SetUp at this point.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());

    GLuint target = 0, framebuffer = 0, vertexArray = 0;
    // Binding the target replaces m_Texture on GL_TEXTURE_2D, so m_Texture is bound again before
    // the draw.
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    // A float target keeps the decoded values unquantized; passing no data only allocates the
    // level.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 256, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    ASSERT_EQ(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

    std::string log;
    // One triangle covering the viewport, built from gl_VertexID alone: vertex IDs 0, 1 and 2 land
    // at (−1, −1), (3, −1) and (−1, 3). No vertex buffer is needed.
    const GLuint vertex = CompileShader(gl, GL_VERTEX_SHADER,
                                        "#version 330\n"
                                        "void main() {\n"
                                        "  gl_Position = vec4(float((gl_VertexID & 1) * 4 - 1),\n"
                                        "                     float((gl_VertexID >> 1) * 4 - 1), 0.0, 1.0);\n"
                                        "}\n",
                                        log);
    // gl_FragCoord.xy is the pixel centre (x + 0.5, 0.5); conversion to int truncates it to texel
    // (x, 0). texelFetch does no filtering, so each pixel reads exactly one code.
    const GLuint fragment = CompileShader(gl, GL_FRAGMENT_SHADER,
                                          "#version 330\n"
                                          "uniform sampler2D image;\n"
                                          "out vec4 color;\n"
                                          "void main() { color = texelFetch(image, ivec2(gl_FragCoord.xy), 0); }\n",
                                          log);
    // The log holds the messages of both stages together; it is empty only if both compiled.
    ASSERT_TRUE(log.empty()) << log;
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    gl.glLinkProgram(program);
    GLint linked = GL_FALSE;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE);

    // A vertex array is bound for the draw even though it has no attributes, which a core-profile
    // context needs.
    gl.glGenVertexArrays(1, &vertexArray);
    gl.glBindVertexArray(vertexArray);
    gl.glUseProgram(program);
    glBindTexture(GL_TEXTURE_2D, m_Texture);
    // A 256 × 1 viewport makes fragment x equal texel x.
    glViewport(0, 0, 256, 1);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    std::vector<float> peer(256 * 4);
    // Reads from the bound framebuffer, whose colour attachment is the float target.
    glReadPixels(0, 0, 256, 1, GL_RGBA, GL_FLOAT, peer.data());
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Everything is released before the comparisons, so a failed EXPECT below leaves no GL objects
    // behind.
    gl.glUseProgram(0);
    gl.glDeleteProgram(program);
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
    gl.glBindVertexArray(0);
    gl.glDeleteVertexArrays(1, &vertexArray);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);

    // The peer decodes in the shader with an approximation of the curve (off by up to 0.7
    // of half the gap to the neighbouring codes here), ours is the exact curve in single
    // precision: each value the peer samples must lie nearer our linearisation of its own
    // code than of any other.
    float ours[256];
    // Our exact curve for every code, used as the reference the peer's samples are matched
    // against.
    for (int v = 0; v < 256; ++v)
        ours[v] = GammaToLinearSpace(static_cast<float>(v) / 255.0f);
    for (int v = 0; v < 256; ++v)
    {
        for (int k = 0; k < 3; ++k)
        {
            const float sampled = peer[std::size_t(v) * 4 + k];
            int nearest = 0;
            // A linear search for the nearest code; the strict comparison means a tie keeps the
            // lower code.
            for (int u = 1; u < 256; ++u)
                if (std::fabs(sampled - ours[u]) < std::fabs(sampled - ours[nearest]))
                    nearest = u;
            EXPECT_EQ(nearest, v) << "code " << v << " channel " << k << ": peer " << sampled << ", ours " << ours[v];
        }
        // Alpha is not sRGB-decoded, so it must equal v / 255.
        EXPECT_NEAR(peer[std::size_t(v) * 4 + 3], static_cast<float>(v) / 255.0f, 1e-6) << "alpha " << v;
    }
}

TEST_F(MesaPeer, CompressedLevelSizesEqualThePeers)
{
    // Each level of a 64 × 32 chain, and for the formats sized by whole blocks, sizes that
    // leave blocks part empty. The formats sized from bits per texel (ETC, EAC) keep the
    // stored files' unrounded rule, which equals whole blocks only when both sides are
    // multiples of 4 or below 4, so they get the power-of-two chain only.
    struct Case
    {
        // Each row maps one format to our two names, the peer's enum and the extension it needs.
        TextureFormat textureFormat;
        GraphicsFormat graphicsFormat;
        GLenum glFormat;
        const char* extension;
        // Only rows with wholeBlocks set also get the sizes that leave blocks part empty.
        bool wholeBlocks;
    };
    const Case cases[] = {
        {kTextureFormatDXT1, kFormatRGB_DXT1_UNorm, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, "GL_EXT_texture_compression_s3tc",
         true},
        {kTextureFormatDXT3, kFormatRGBA_DXT3_UNorm, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
         "GL_EXT_texture_compression_s3tc", true},
        {kTextureFormatDXT5, kFormatRGBA_DXT5_UNorm, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
         "GL_EXT_texture_compression_s3tc", true},
        {kTextureFormatBC4, kFormatR_BC4_UNorm, GL_COMPRESSED_RED_RGTC1, "GL_ARB_texture_compression_rgtc", true},
        {kTextureFormatBC5, kFormatRG_BC5_UNorm, GL_COMPRESSED_RG_RGTC2, "GL_ARB_texture_compression_rgtc", true},
        {kTextureFormatBC6H, kFormatRGB_BC6H_UFloat, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT,
         "GL_ARB_texture_compression_bptc", true},
        {kTextureFormatBC7, kFormatRGBA_BC7_UNorm, GL_COMPRESSED_RGBA_BPTC_UNORM, "GL_ARB_texture_compression_bptc",
         true},
        {kTextureFormatASTCRGBA4x4, kFormatRGBA_ASTC4X4_UNorm, GL_COMPRESSED_RGBA_ASTC_4x4_KHR,
         "GL_KHR_texture_compression_astc_ldr", true},
        {kTextureFormatASTCRGBA5x5, kFormatRGBA_ASTC5X5_UNorm, GL_COMPRESSED_RGBA_ASTC_5x5_KHR,
         "GL_KHR_texture_compression_astc_ldr", true},
        {kTextureFormatASTCRGBA6x6, kFormatRGBA_ASTC6X6_UNorm, GL_COMPRESSED_RGBA_ASTC_6x6_KHR,
         "GL_KHR_texture_compression_astc_ldr", true},
        {kTextureFormatASTCRGBA8x8, kFormatRGBA_ASTC8X8_UNorm, GL_COMPRESSED_RGBA_ASTC_8x8_KHR,
         "GL_KHR_texture_compression_astc_ldr", true},
        {kTextureFormatASTCRGBA10x10, kFormatRGBA_ASTC10X10_UNorm, GL_COMPRESSED_RGBA_ASTC_10x10_KHR,
         "GL_KHR_texture_compression_astc_ldr", true},
        {kTextureFormatASTCRGBA12x12, kFormatRGBA_ASTC12X12_UNorm, GL_COMPRESSED_RGBA_ASTC_12x12_KHR,
         "GL_KHR_texture_compression_astc_ldr", true},
        // ETC1 data is valid ETC2 RGB data of the same size.
        {kTextureFormatETCRGB, kFormatRGB_ETC_UNorm, GL_COMPRESSED_RGB8_ETC2, "GL_ARB_ES3_compatibility", false},
        {kTextureFormatETC2RGB, kFormatRGB_ETC2_UNorm, GL_COMPRESSED_RGB8_ETC2, "GL_ARB_ES3_compatibility", false},
        {kTextureFormatETC2RGBA1, kFormatRGBA_ETC2_punchthrough_UNorm, GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2,
         "GL_ARB_ES3_compatibility", false},
        {kTextureFormatETC2RGBA, kFormatRGBA_ETC2_UNorm, GL_COMPRESSED_RGBA8_ETC2_EAC, "GL_ARB_ES3_compatibility",
         false},
        {kTextureFormatEACR, kFormatR_EAC_UNorm, GL_COMPRESSED_R11_EAC, "GL_ARB_ES3_compatibility", false},
        {kTextureFormatEACRSigned, kFormatR_EAC_SNorm, GL_COMPRESSED_SIGNED_R11_EAC, "GL_ARB_ES3_compatibility",
         false},
        {kTextureFormatEACRG, kFormatRG_EAC_UNorm, GL_COMPRESSED_RG11_EAC, "GL_ARB_ES3_compatibility", false},
        {kTextureFormatEACRGSigned, kFormatRG_EAC_SNorm, GL_COMPRESSED_SIGNED_RG11_EAC, "GL_ARB_ES3_compatibility",
         false},
    };
    // 64 × 32 halves seven times: 64×32, 32×16, 16×8, 8×4, 4×2, 2×1 and 1×1. The max clamps 32 >>
    // 6 = 0 up to 1.
    std::vector<std::pair<int, int>> chain;
    for (int level = 0; level < 7; ++level)
        chain.emplace_back(std::max(64 >> level, 1), std::max(32 >> level, 1));
    // None of these sizes are multiples of 4. For example, 5 × 3 in DXT1 is 2 × 1 blocks, which is
    // 16 bytes.
    const std::pair<int, int> partBlocks[] = {{5, 3}, {13, 7}, {1, 9}, {30, 30}, {17, 121}};
    // The peer's upload reads only zeros from here; the ASSERT below keeps every size within this
    // buffer.
    const std::vector<std::uint8_t> zeros(64 * 1024);
    std::string skipped;
    int compared = 0;
    for (const Case& c : cases)
    {
        // A format the peer lacks is listed and left out, not failed.
        if (!s_Context.HasGLExtension(c.extension))
        {
            skipped += std::string(" ") + GetTextureFormatString(c.textureFormat) + " (" + c.extension + ")";
            continue;
        }
        ++compared;
        std::vector<std::pair<int, int>> sizes = chain;
        if (c.wholeBlocks)
            sizes.insert(sizes.end(), std::begin(partBlocks), std::end(partBlocks));
        for (const auto& [w, h] : sizes)
        {
            // Our two size functions must first agree with each other before either is compared
            // with the peer.
            const std::uint64_t ours = CalculateImageSize(w, h, c.textureFormat);
            EXPECT_EQ(std::int64_t(ours), ComputeMipmapSize(w, h, c.graphicsFormat))
                << GetTextureFormatString(c.textureFormat) << " " << w << "x" << h;
            ASSERT_LE(ours, zeros.size());
            // The peer refuses an upload whose size is not the one it computes.
            GL().glCompressedTexImage2D(GL_TEXTURE_2D, 0, c.glFormat, w, h, 0, static_cast<GLsizei>(ours),
                                        zeros.data());
            const GLenum error = glGetError();
            GLint peer = -1;
            // The level is queried only after a clean upload; otherwise peer stays −1 so the size
            // check fails as well. Reading glGetError also clears the flag, so TearDown does not
            // report the same error again.
            if (error == GL_NO_ERROR)
                glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &peer);
            EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR))
                << GetTextureFormatString(c.textureFormat) << " " << w << "x" << h << ": our size " << ours;
            EXPECT_EQ(std::int64_t(peer), std::int64_t(ours))
                << GetTextureFormatString(c.textureFormat) << " " << w << "x" << h;
        }
    }
    // Skips only when no format could be compared at all. Formats that were skipped while others
    // ran are printed instead.
    if (compared == 0)
        GTEST_SKIP() << "the peer has none of the compressed formats:" << skipped;
    if (!skipped.empty())
        std::printf("compressed sizes not compared, the peer lacks:%s\n", skipped.c_str());
}

TEST_F(MesaPeer, OurDxtBlocksDecodeOnThePeerAsOurBlockReadsDo)
{
    if (!s_Context.HasGLExtension("GL_EXT_texture_compression_s3tc"))
        GTEST_SKIP() << "the peer has no DXT decoding (GL_EXT_texture_compression_s3tc)";
    // Smooth gradients (interpolated palette entries), noise (end points only) and flat
    // areas (equal end points); one size of whole blocks and one with partial edge blocks.
    struct Case
    {
        bool dxt5;
        int width, height;
    };
    // 30 × 18 leaves partial edge blocks: 30 = 7 × 4 + 2 and 18 = 4 × 4 + 2.
    const Case cases[] = {{false, 64, 32}, {true, 64, 32}, {false, 30, 18}, {true, 30, 18}};
    // A fixed seed keeps the noise band the same on every run.
    std::mt19937 rng(11);
    for (const Case& c : cases)
    {
        std::vector<std::uint8_t> rgba(std::size_t(c.width) * c.height * 4);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                std::uint8_t* p = &rgba[(std::size_t(y) * c.width + x) * 4];
                // Three column bands: gradient, noise and flat colour. At width 30 the bands are x
                // < 10, x < 20 and the rest.
                if (x < c.width / 3)
                {
                    p[0] = static_cast<std::uint8_t>(x * 255 / c.width);
                    p[1] = static_cast<std::uint8_t>(y * 255 / c.height);
                    // Values wrap modulo 256 on the cast; for example, (63 + 31) × 4 = 376 becomes
                    // 120.
                    p[2] = static_cast<std::uint8_t>((x + y) * 4);
                    // Never negative at these heights: the largest y is 31, and 255 − 217 = 38.
                    p[3] = static_cast<std::uint8_t>(255 - y * 7);
                }
                else if (x < 2 * c.width / 3)
                    for (int k = 0; k < 4; ++k)
                        p[k] = static_cast<std::uint8_t>(rng());
                else
                {
                    p[0] = 200;
                    p[1] = 30;
                    p[2] = 90;
                    p[3] = 128;
                }
            }
        const TextureFormat format = c.dxt5 ? kTextureFormatDXT5 : kTextureFormatDXT1;
        // The blocks are sized by our rule, the same size the level-size test compares with the
        // peer's.
        std::vector<std::uint8_t> blocks(CalculateImageSize(c.width, c.height, format));
        FastCompressImage(c.width, c.height, rgba.data(), blocks.data(), c.dxt5, false);

        std::vector<ColorRGBA32> ours(std::size_t(c.width) * c.height);
        // Our decode of the blocks we made, over the whole image including partial edge blocks.
        ASSERT_TRUE(GetImagePixelBlock(blocks.data(), c.width, c.height, format, 0, 0, c.width, c.height,
                                       ours.data()));
        // The peer decodes the very same block bytes.
        GL().glCompressedTexImage2D(GL_TEXTURE_2D, 0,
                                    c.dxt5 ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
                                    c.width, c.height, 0, static_cast<GLsizei>(blocks.size()), blocks.data());
        std::vector<std::uint8_t> peer(rgba.size());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, peer.data());
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // The format leaves open how the interpolated palette entries round. Ours
        // truncates the exact blend; the peer's sampler blends with weights in 8-bit fixed
        // point, one step off for colours and up to two for the 1/7 steps of alpha (255
        // and 46 at 1:6 is 75.86: ours 75, the peer 77). Wrong end points, orders or modes
        // are tens of steps off.
        int worstColor = 0, worstAlpha = 0;
        std::size_t colorPixel = 0, alphaPixel = 0;
        // Colour and alpha keep separate worst values, because their tolerances differ.
        for (std::size_t i = 0; i < ours.size(); ++i)
        {
            const std::uint8_t* p = &peer[i * 4];
            const ColorRGBA32& o = ours[i];
            const int color = std::max({Difference(o.r, p[0]), Difference(o.g, p[1]), Difference(o.b, p[2])});
            if (color > worstColor)
            {
                worstColor = color;
                colorPixel = i;
            }
            // Alpha is compared for DXT1 as well; there it is 0 or 255 with no blending, so any
            // difference fails.
            if (Difference(o.a, p[3]) > worstAlpha)
            {
                worstAlpha = Difference(o.a, p[3]);
                alphaPixel = i;
            }
        }
        const std::string name = std::string(c.dxt5 ? "DXT5 " : "DXT1 ") + std::to_string(c.width) + "x" +
                                 std::to_string(c.height);
        EXPECT_LE(worstColor, 1) << name << ", colour at pixel " << colorPixel;
        // DXT1 alpha must match exactly, while DXT5 allows the two-step rounding gap of its 1/7
        // alpha blends.
        EXPECT_LE(worstAlpha, c.dxt5 ? 2 : 0) << name << ", alpha at pixel " << alphaPixel;
    }
}
} // namespace
