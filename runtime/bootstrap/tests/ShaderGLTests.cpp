// Shaders of a game drawn on Mesa's OpenGL device, the engine started as the player starts
// in batch mode: the data writer builds shader assets from their descriptions (GLSL for the
// OpenGL core platform, LZ4-packed) beside a render texture to draw into, a material applies
// a pass, an immediate-mode quad draws, and glReadPixels reads the target. Colours must come
// out exactly, a blend within 2 of numpy's, depth and stencil states keep or drop quads as
// set, a shader that cannot run draws the error shader's colour, and a named grab pass
// copies what was drawn. Skipped with the reason when no context can be made.
#include "runtime/bootstrap/tests/GameGLTestFixture.h"
#include "runtime/camera/CameraTargetsStandIn.h"
#include "runtime/camera/CamerasStandIn.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/graphics/RendererComponentsStandIn.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/shaders/Material.h"
#include "runtime/shaders/Shader.h"
#include "runtime/testing/LogCapture.h"

#include <string>

namespace
{
using namespace gamegl;

// A pass's programs, both stages in one GLSL file, drawing one constant colour (or the
// material's "_Color" when no colour is given) over positions given in clip space.
std::string Glsl(const char* colour)
{
    return std::string("#ifdef VERTEX\n#version 150\nin vec4 in_POSITION0;\nvoid main()\n{\n"
                       "    gl_Position = in_POSITION0;\n}\n#endif\n"
                       "#ifdef FRAGMENT\n#version 150\nuniform vec4 _Color;\nout vec4 SV_Target0;\nvoid main()\n{\n"
                       "    SV_Target0 = ") +
           (colour != nullptr ? colour : "_Color") + ";\n}\n#endif\n";
}

// A pass with its state lines and the programs of the GLSL file.
std::string Pass(const char* name, const std::string& state, const char* file)
{
    return std::string("pass \"") + name + "\"\n  m_State.culling = 0\n" + state +
           "program vertex\nsubprogram\n  m_GpuProgramType = 6\n  m_Channels = [{source: 0, target: 0}]\n"
           "  codeFile = \"" +
           file + "\"\nprogram fragment\nsubprogram\n  m_GpuProgramType = 6\n  codeFile = \"" + file + "\"\n";
}

// A shader of one colour whose blend factors are its properties (opaque by default).
std::string ColourShader(const char* name, const char* colour)
{
    return std::string("shader \"") + name + "\"\nproperty \"_Color\"\n  m_Type = \"color\"\n  m_DefValue = " + colour +
           "\nproperty \"_SrcBlend\"\n  m_Type = \"float\"\n  m_DefValue = [1]\n"
           "property \"_DstBlend\"\n  m_Type = \"float\"\n  m_DefValue = [0]\nsubshader\n" +
           Pass(
               "Colour",
               "  m_State.rtBlend0 = {srcBlend: \"_SrcBlend\", destBlend: \"_DstBlend\", srcBlendAlpha: \"_SrcBlend\", "
               "destBlendAlpha: \"_DstBlend\"}\n",
               "colour.glsl");
}

class ShaderGLTest : public GameGLTest
{
protected:
    void TearDown() override
    {
        GetCurrentRenderingCameraStandIn() = nullptr;
        GameGLTest::TearDown();
    }

    void Write(const std::string& name, const std::string& text) { std::ofstream(Source(name)) << text; }

    // The game with the shaders of the sources written so far and a 64 x 64 render texture
    // (identifier 100, a depth and stencil buffer) bound and cleared to the background, the
    // matrices the identity so that quads are given in clip space.
    bool StartWithTarget(const std::string& objects)
    {
        if (!StartGame("object 100 RenderTexture\n  m_Width = 64\n  m_Height = 64\n  m_DepthFormat = 2\n" + objects))
            return false;
        m_Target = Load<RenderTexture>(100);
        EXPECT_NE(m_Target, nullptr);
        if (m_Target == nullptr ||
            !RenderTexture::SetActive(m_Target, 0, kCubeFaceUnknown, 0, RenderTexture::kSetActiveNone))
            return false;
        GfxDevice& device = GetGfxDevice();
        device.Clear(kGfxClearAll,
                     ColorRGBAf(kBackground[0] / 255.0f, kBackground[1] / 255.0f, kBackground[2] / 255.0f,
                                kBackground[3] / 255.0f),
                     1.0f, 0);
        device.SetWorldMatrix(Matrix4x4f::identity);
        device.SetViewMatrix(Matrix4x4f::identity);
        device.SetProjectionMatrix(Matrix4x4f::identity);
        return true;
    }

    // The material's pass applied and a quad drawn over the clip-space rectangle at depth z.
    static void Draw(Material& material, int pass, float x0, float y0, float x1, float y1, float z = 0.0f)
    {
        const int channels = material.SetPassSlow(pass, GetDefaultPassContext());
        ASSERT_NE(channels, -1) << "pass " << pass << " draws nothing";
        GfxDevice& device = GetGfxDevice();
        device.ImmediateBegin(kPrimitiveQuads, static_cast<ShaderChannelMask>(channels));
        device.ImmediateVertex(x0, y0, z);
        device.ImmediateVertex(x1, y0, z);
        device.ImmediateVertex(x1, y1, z);
        device.ImmediateVertex(x0, y1, z);
        device.ImmediateEnd();
    }

    static Material* MaterialOf(std::int64_t identifier)
    {
        Shader* shader = Load<Shader>(identifier);
        EXPECT_NE(shader, nullptr) << "shader " << identifier;
        return shader != nullptr ? Material::CreateMaterial(*shader, kHideAndDontSave) : nullptr;
    }

    // The pixel at (x, y) of 64 x 64 read-back bytes.
    static Bytes Pixel(const Bytes& pixels, int x, int y)
    {
        const std::size_t at = (static_cast<std::size_t>(y) * 64 + x) * 4;
        return Bytes(pixels.begin() + at, pixels.begin() + at + 4);
    }
    // Every pixel of the rectangle (64 x 64 bytes) is the colour.
    static bool AreaIs(const Bytes& pixels, int x0, int y0, int x1, int y1, const Bytes& colour)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (Pixel(pixels, x, y) != colour)
                    return false;
        return true;
    }

    static constexpr std::uint8_t kBackground[4] = {20, 40, 90, 255};
    RenderTexture* m_Target = nullptr;
};

#define START_WITH_TARGET_OR_SKIP(objects)                                                                             \
    do                                                                                                                 \
    {                                                                                                                  \
        const bool started = StartWithTarget(objects);                                                                 \
        if (!m_Skip.empty())                                                                                           \
            GTEST_SKIP() << m_Skip;                                                                                    \
        ASSERT_TRUE(started);                                                                                          \
    } while (false)

// An opaque pass draws its colour exactly; a pass whose blend factors come from the
// material's properties (source alpha, one minus source alpha) blends over the background
// within 2 of numpy's float blend.
TEST_F(ShaderGLTest, APassDrawsItsColourAndBlendsWithTheFactorsOfItsProperties)
{
    if (!PeersAvailable())
        GTEST_SKIP() << "numpy (python3-numpy) and Pillow (python3-pil) are needed for " << peertest::kPeerPython;
    std::string expected;
    ASSERT_EQ(peertest::RunPeerScript("image_peer.py",
                                      {"blend", "0.8,0.2,0.4,0.5", "20,40,90,255", "srcalpha", "oneminussrcalpha"},
                                      &expected),
              0)
        << expected;
    Bytes blended;
    std::stringstream fields(expected);
    for (std::string field; std::getline(fields, field, ',');)
        blended.push_back(static_cast<std::uint8_t>(std::stoi(field)));
    ASSERT_EQ(blended.size(), 4u) << expected;

    Write("colour.glsl", Glsl(nullptr));
    Write("flat.txt", ColourShader("Test/Flat", "[0.2, 0.4, 0.6, 1]"));
    Write("blended.txt", ColourShader("Test/Blended", "[0.8, 0.2, 0.4, 0.5]"));
    START_WITH_TARGET_OR_SKIP("object 201 Shader\n  source = \"flat.txt\"\n"
                              "object 202 Shader\n  source = \"blended.txt\"\n");
    Material* flat = MaterialOf(201);
    Material* blend = MaterialOf(202);
    ASSERT_TRUE(flat != nullptr && blend != nullptr);
    EXPECT_TRUE(Load<Shader>(201)->IsSupported());
    blend->SetFloat(Quellform::FastPropertyName("_SrcBlend"), 5.0f);  // source alpha
    blend->SetFloat(Quellform::FastPropertyName("_DstBlend"), 10.0f); // one minus source alpha

    Draw(*flat, 0, -1.0f, -1.0f, 0.0f, 1.0f);
    Draw(*blend, 0, 0.0f, -1.0f, 1.0f, 1.0f);
    const Bytes pixels = ReadPixels(64, 64);
    EXPECT_TRUE(AreaIs(pixels, 0, 0, 32, 64, Bytes{51, 102, 153, 255})) << "the left half is the flat colour";
    const Bytes right = Pixel(pixels, 48, 32);
    EXPECT_LE(LargestDifference(right, blended), 2) << "got " << int(right[0]) << "," << int(right[1]) << ","
                                                    << int(right[2]) << "," << int(right[3]) << " for " << expected;
    EXPECT_TRUE(AreaIs(pixels, 32, 0, 64, 64, right)) << "the right half is blended alike";
}

// Depth and stencil states of four passes: a near quad writes depth, a quad behind it is
// kept only where nothing nearer was drawn, a marking quad writes the stencil reference and
// a quad tested against it is kept only where the mark is.
TEST_F(ShaderGLTest, DepthAndStencilStatesKeepOrDropQuadsAsSet)
{
    Write("green.glsl", Glsl("vec4(0.0, 1.0, 0.0, 1.0)"));
    Write("blue.glsl", Glsl("vec4(0.0, 0.0, 1.0, 1.0)"));
    Write("yellow.glsl", Glsl("vec4(1.0, 1.0, 0.0, 1.0)"));
    Write("white.glsl", Glsl("vec4(1.0, 1.0, 1.0, 1.0)"));
    Write("depth.txt", std::string("shader \"Test/DepthStencil\"\nsubshader\n") +
                           Pass("Near", "  m_State.zTest = 4\n  m_State.zWrite = 1\n", "green.glsl") +
                           Pass("Behind", "  m_State.zTest = 2\n  m_State.zWrite = 1\n", "blue.glsl") +
                           Pass("Mark",
                                "  m_State.zTest = 8\n  m_State.zWrite = 0\n  m_State.stencilRef = 1\n"
                                "  m_State.stencilOp = {pass: 2, comp: 8}\n",
                                "yellow.glsl") +
                           Pass("Masked",
                                "  m_State.zTest = 8\n  m_State.zWrite = 0\n  m_State.stencilRef = 1\n"
                                "  m_State.stencilOp = {comp: 3}\n",
                                "white.glsl"));
    START_WITH_TARGET_OR_SKIP("object 201 Shader\n  source = \"depth.txt\"\n");
    Material* material = MaterialOf(201);
    ASSERT_NE(material, nullptr);

    Draw(*material, 0, -1.0f, -1.0f, 0.0f, 1.0f, 0.0f); // left half, depth 0.5
    Draw(*material, 1, -1.0f, -1.0f, 1.0f, 1.0f, 0.5f); // everything, farther
    const Bytes depthOnly = ReadPixels(64, 64);
    EXPECT_TRUE(AreaIs(depthOnly, 0, 0, 32, 64, Bytes{0, 255, 0, 255})) << "the farther quad is dropped on the left";
    EXPECT_TRUE(AreaIs(depthOnly, 32, 0, 64, 64, Bytes{0, 0, 255, 255})) << "and kept on the right";

    Draw(*material, 2, -1.0f, -1.0f, 1.0f, 0.0f); // bottom half marked
    Draw(*material, 3, -1.0f, -1.0f, 1.0f, 1.0f); // everything, tested
    const Bytes pixels = ReadPixels(64, 64);
    EXPECT_TRUE(AreaIs(pixels, 0, 0, 64, 32, Bytes{255, 255, 255, 255})) << "kept where the mark is";
    EXPECT_TRUE(AreaIs(pixels, 0, 32, 32, 64, Bytes{0, 255, 0, 255})) << "dropped elsewhere";
    EXPECT_TRUE(AreaIs(pixels, 32, 32, 64, 64, Bytes{0, 0, 255, 255}));
}

// A shader whose GLSL does not compile and one that holds programs for another platform
// only both draw in the error shader's colour (the built-in "Internal-ErrorShader.shader",
// magenta); the first one is switched to the error shader at the next handling. The error
// shader's program uses the built-in matrices: its first quad draws only when the device
// holds the same matrices as the client that prepared the pass.
TEST_F(ShaderGLTest, AShaderThatCannotRunDrawsInTheErrorColour)
{
    Write("broken.glsl",
          "#ifdef VERTEX\n#version 150\nvoid main() { this is not GLSL }\n#endif\n"
          "#ifdef FRAGMENT\n#version 150\nout vec4 SV_Target0;\nvoid main() { SV_Target0 = ; }\n#endif\n");
    Write("broken.txt", std::string("shader \"Test/Broken\"\nsubshader\n") + Pass("Broken", "", "broken.glsl"));
    Write("metal.txt", "shader \"Test/MetalOnly\"\n  platforms = [14]\nsubshader\npass \"\"\nprogram vertex\n"
                       "subprogram\n  m_GpuProgramType = 23\n  code = \"metal\"\nprogram fragment\nsubprogram\n"
                       "  m_GpuProgramType = 24\n  code = \"metal\"\n");
    EXPECT_LOG(kLogTypeError, "Desired shader compiler platform 15 is not available in shader blob");
    START_WITH_TARGET_OR_SKIP("object 201 Shader\n  source = \"broken.txt\"\n"
                              "object 202 Shader\n  source = \"metal.txt\"\n");
    ASSERT_NE(Shader::GetDefaultOrNull(), nullptr) << "the bundle's built-in resources hold the error shader";
    Shader* broken = Load<Shader>(201);
    Shader* metal = Load<Shader>(202);
    ASSERT_TRUE(broken != nullptr && metal != nullptr);
    EXPECT_FALSE(metal->IsSupported()) << "no programs for this device: the error shader from the start";
    Material* brokenMaterial = MaterialOf(201);
    Material* metalMaterial = MaterialOf(202);
    ASSERT_TRUE(brokenMaterial != nullptr && metalMaterial != nullptr);

    const Bytes magenta{255, 0, 255, 255};
    Draw(*brokenMaterial, 0, -1.0f, -1.0f, 0.0f, 1.0f);
    Draw(*metalMaterial, 0, 0.0f, -1.0f, 1.0f, 0.0f);
    const Bytes pixels = ReadPixels(64, 64);
    EXPECT_TRUE(AreaIs(pixels, 0, 0, 32, 64, magenta)) << "the programs that failed to compile";
    EXPECT_TRUE(AreaIs(pixels, 32, 0, 64, 32, magenta)) << "the other platform's shader";
    EXPECT_TRUE(AreaIs(pixels, 32, 32, 64, 64, Bytes(kBackground, kBackground + 4))) << "nothing else drawn";

    Shader::HandleShadersWithErrors();
    EXPECT_FALSE(broken->IsSupported()) << "switched to the error shader once handled";
}

// A named grab pass applied while a render texture is bound copies all of it into a
// temporary "GrabPass Temp" texture published under its name, byte for byte; the frame's end
// hands the texture back to the pool.
TEST_F(ShaderGLTest, ANamedGrabPassCopiesWhatWasDrawnAndTheFrameEndReleasesIt)
{
    Write("colour.glsl", Glsl(nullptr));
    Write("flat.txt", ColourShader("Test/Flat", "[0.2, 0.4, 0.6, 1]"));
    Write("white.glsl", Glsl("vec4(1.0, 1.0, 1.0, 1.0)"));
    // A sub-shader of a grab pass alone is dropped: the grab is followed by a pass that draws.
    Write("grab.txt", std::string("shader \"Test/Grab\"\nsubshader\npass \"\"\n  m_Type = \"grab\"\n"
                                  "  m_TextureName = \"_Grabbed\"\n") +
                          Pass("After", "", "white.glsl"));
    START_WITH_TARGET_OR_SKIP("object 201 Shader\n  source = \"flat.txt\"\n"
                              "object 202 Shader\n  source = \"grab.txt\"\n");
    Material* flat = MaterialOf(201);
    Material* grab = MaterialOf(202);
    ASSERT_TRUE(flat != nullptr && grab != nullptr);
    RenderingCameraStandIn camera;
    camera.pixelRect = Rectf(0.0f, 0.0f, 64.0f, 64.0f);
    GetCurrentRenderingCameraStandIn() = &camera;

    Draw(*flat, 0, -0.5f, -0.5f, 0.5f, 0.5f);
    const Bytes drawn = ReadPixels(64, 64);
    EXPECT_EQ(grab->SetPassSlow(0, GetDefaultPassContext()), -1) << "a grab pass draws nothing";
    const ShaderPropertySheet::TextureProperty* property =
        GetDefaultPassContext().m_Properties.FindTextureProperty(Quellform::FastPropertyName("_Grabbed"));
    ASSERT_NE(property, nullptr) << "the grab texture is published under its name";
    const Texture* grabbed = Texture::FindTextureByID(property->m_TexEnv.textureID);
    ASSERT_NE(grabbed, nullptr);
    EXPECT_STREQ(grabbed->GetName(), "GrabPass Temp");
    EXPECT_EQ(GetRenderBufferManager().GetTempBufferCount(), 1);
    const std::vector<Level> levels = ReadLevels(property->m_TexEnv.textureID, false);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].width, 64);
    EXPECT_TRUE(levels[0].bytes == drawn) << "the grab holds the target's pixels";
    EXPECT_TRUE(AreaIs(drawn, 16, 16, 48, 48, Bytes{51, 102, 153, 255}));

    GetCurrentRenderingCameraStandIn() = nullptr;
    RenderCameras(0); // the frame's camera step
    EXPECT_EQ(GetRenderBufferManager().GetTempBufferCount(), 0) << "released when the cameras have rendered";
}
} // namespace
