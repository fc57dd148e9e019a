// The OpenGL device's draw path on Mesa, as the engine drives it in threading modes 0, 1
// and 2: GLSL blobs (judged by the reference compiler) made into programs through the
// device, passes applied with material values, vertex and index buffers drawn through
// DrawBuffers with blend, depth, stencil, scissor and sRGB state, read back and compared
// with a numpy rasterisation of the same scene and across the modes; both single-pass
// stereo forms against numpy's per-eye halves; and a GL call trace of modes 0 and 2 that
// must hold the same calls and no redundant bind or upload.
#include "runtime/gfxdevice/opengles/tests/GLDeviceFixture.h"

#include "runtime/gfxdevice/GlobalConstantBufferKeys.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/VertexChannelsInfo.h"
#include "runtime/gfxdevice/opengles/CapsProbeGLES.h"
#include "runtime/gfxdevice/opengles/RenderSurfaceGLES.h"
#include "runtime/gfxdevice/opengles/TextureIdMapGLES.h"
#include "runtime/gfxdevice/opengles/VertexDeclarationGLES.h"
#include "runtime/gfxdevice/opengles/tests/GLCallCounter.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/gfxdevice/opengles/tests/GLDrawHelpers.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/math/Vector4f.h"
#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using gldraw::ReferenceDraw;
using gldraw::ReferenceScene;
using gldraw::TestProgram;

namespace
{
// Position and colour from the mesh, the world matrix as the translated shaders' four
// vectors, the view-projection as a built-in matrix, a plain colour and a tint from a
// uniform block of the material.
const char* const kSceneBlob = R"(#version 410
#ifdef VERTEX
uniform vec4 hlslcc_mtx4x4plenx_ObjectToWorld[4];
uniform mat4 plenx_MatrixVP;
in vec3 in_POSITION0;
in vec4 in_COLOR0;
out vec4 vs_COLOR0;
void main()
{
    vec4 world = hlslcc_mtx4x4plenx_ObjectToWorld[0] * in_POSITION0.x + hlslcc_mtx4x4plenx_ObjectToWorld[1] * in_POSITION0.y +
                 hlslcc_mtx4x4plenx_ObjectToWorld[2] * in_POSITION0.z + hlslcc_mtx4x4plenx_ObjectToWorld[3];
    gl_Position = plenx_MatrixVP * world;
    vs_COLOR0 = in_COLOR0;
}
#endif
#ifdef FRAGMENT
uniform vec4 _Color;
layout(std140) uniform PlenxTestTints { vec4 _Tint; };
in vec4 vs_COLOR0;
layout(location = 0) out vec4 SV_Target0;
void main() { SV_Target0 = vs_COLOR0 * _Color * _Tint; }
#endif
)";

// Declares the full per-eye member list; the shaders below read only plenx_StereoMatrixVP from it.
const char* const kStereoGlobalsBlock = R"(layout(std140) uniform PlenxStereoGlobals {
    mat4 plenx_StereoMatrixP[2]; mat4 plenx_StereoMatrixV[2]; mat4 plenx_StereoMatrixInvV[2];
    mat4 plenx_StereoMatrixVP[2]; mat4 plenx_StereoCameraProjection[2]; mat4 plenx_StereoCameraInvProjection[2];
    mat4 plenx_StereoWorldToCamera[2]; mat4 plenx_StereoCameraToWorld[2]; vec4 plenx_StereoWorldSpaceCameraPos[2];
    vec4 plenx_StereoScaleOffset[2];
};
)";

// Side by side: one draw per eye, the eye from the per-eye index buffer.
std::string SideBySideBlob()
{
    // The eye index comes from its own std140 block, padded to four ints. Each draw covers both
    // eyes, and the per-eye viewports that DrawStereo sets place them in their halves.
    return std::string("#version 410\n#ifdef VERTEX\nuniform vec4 hlslcc_mtx4x4plenx_ObjectToWorld[4];\n") +
           kStereoGlobalsBlock +
           "layout(std140) uniform PlenxStereoEyeIndex { int plenx_StereoEyeIndex; int pad0; int pad1; int pad2; };\n"
           "in vec3 in_POSITION0;\n"
           "void main()\n{\n"
           "    vec4 world = hlslcc_mtx4x4plenx_ObjectToWorld[0] * in_POSITION0.x + "
           "hlslcc_mtx4x4plenx_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4plenx_ObjectToWorld[2] * in_POSITION0.z + "
           "hlslcc_mtx4x4plenx_ObjectToWorld[3];\n"
           "    gl_Position = plenx_StereoMatrixVP[plenx_StereoEyeIndex] * world;\n}\n#endif\n"
           "#ifdef FRAGMENT\nuniform vec4 _Color;\nlayout(location = 0) out vec4 SV_Target0;\n"
           "void main() { SV_Target0 = _Color; }\n#endif\n";
}

// Instancing: one draw of twice the instances, the eye from the instance, each eye into its
// half of the target.
std::string InstancedStereoBlob()
{
    // gl_InstanceID & 1 picks the eye, so instances alternate between left and right. x is halved
    // and shifted by ±0.5·w in clip space, which moves each eye into its half of the target. E.g.
    // clip x = 0 for the left eye lands at -0.5·w, the centre of the left half.
    return std::string("#version 410\n#ifdef VERTEX\nuniform vec4 hlslcc_mtx4x4plenx_ObjectToWorld[4];\n") +
           kStereoGlobalsBlock +
           "in vec3 in_POSITION0;\n"
           "void main()\n{\n"
           "    int eye = gl_InstanceID & 1;\n"
           "    vec4 world = hlslcc_mtx4x4plenx_ObjectToWorld[0] * in_POSITION0.x + "
           "hlslcc_mtx4x4plenx_ObjectToWorld[1] * in_POSITION0.y + hlslcc_mtx4x4plenx_ObjectToWorld[2] * in_POSITION0.z + "
           "hlslcc_mtx4x4plenx_ObjectToWorld[3];\n"
           "    vec4 clip = plenx_StereoMatrixVP[eye] * world;\n"
           "    clip.x = clip.x * 0.5 + (eye == 0 ? -0.5 : 0.5) * clip.w;\n"
           "    gl_Position = clip;\n}\n#endif\n"
           "#ifdef FRAGMENT\nuniform vec4 _Color;\nlayout(location = 0) out vec4 SV_Target0;\n"
           "void main() { SV_Target0 = _Color; }\n#endif\n";
}

// The meshes of every scene: a unit quad and a triangle in white, and the quad in orange,
// one after another in one vertex buffer, drawn as ranges at base vertices.
struct Vertex
{
    float x, y, z;
    std::uint8_t color[4];
};
// Vertices 0–3 are the white quad, 4–6 the white triangle and 7–10 the orange quad. Each Vertex is
// 16 bytes: three floats, then four colour bytes at offset 12, which are the offsets the
// declaration in SceneResources uses.
const Vertex kVertices[] = {
    {-0.5f, -0.5f, 0, {255, 255, 255, 255}}, {0.5f, -0.5f, 0, {255, 255, 255, 255}},
    {0.5f, 0.5f, 0, {255, 255, 255, 255}},   {-0.5f, 0.5f, 0, {255, 255, 255, 255}},
    {-0.5f, -0.4f, 0, {255, 255, 255, 255}}, {0.5f, -0.3f, 0, {255, 255, 255, 255}},
    {0.0f, 0.5f, 0, {255, 255, 255, 255}},   {-0.5f, -0.5f, 0, {255, 128, 64, 255}},
    {0.5f, -0.5f, 0, {255, 128, 64, 255}},   {0.5f, 0.5f, 0, {255, 128, 64, 255}},
    {-0.5f, 0.5f, 0, {255, 128, 64, 255}},
};
// Both quads use indices 0–5 (two triangles) and the triangle uses indices 6–8, each relative to
// its shape's base vertex.
const std::uint16_t kIndices[] = {0, 1, 2, 0, 2, 3, 0, 1, 2};

enum Shape
{
    kWhiteQuad,
    kWhiteTriangle,
    kOrangeQuad,
};

// The triangle's indices start at byte 12, i.e. index 6 of the 2-byte buffer. Base vertices 0, 4
// and 7 select the shape, so the orange quad reads indices 0,1,2,0,2,3 as vertices 7..10.
DrawBuffersRange RangeOf(Shape shape)
{
    DrawBuffersRange range;
    range.topology = kPrimitiveTriangles;
    const bool quad = shape != kWhiteTriangle;
    range.firstIndexByte = quad ? 0 : 12;
    range.indexCount = quad ? 6 : 3;
    range.baseVertex = shape == kWhiteQuad ? 0 : shape == kWhiteTriangle ? 4 : 7;
    range.firstVertex = 0;
    range.vertexCount = quad ? 4 : 3;
    return range;
}

// Builds the numpy draw's mesh with vertices rebased to zero and the same local indices, so the
// reference draws what the device draws from the range.
void ShapeGeometry(Shape shape, ReferenceDraw& draw)
{
    const DrawBuffersRange range = RangeOf(shape);
    for (std::uint32_t v = 0; v < range.vertexCount; ++v)
    {
        const Vertex& vertex = kVertices[range.baseVertex + v];
        draw.positions.insert(draw.positions.end(), {vertex.x, vertex.y, vertex.z});
    }
    for (std::uint32_t i = 0; i < range.indexCount; ++i)
        draw.indices.push_back(kIndices[range.firstIndexByte / 2 + i]);
}

// A translation combined with an x and y scale; z keeps a scale of 1.
Matrix4x4f World(float x, float y, float z, float sx, float sy)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    m.Scale(Vector3f(sx, sy, 1.0f));
    return m;
}

// The buffers, declaration and states a scene draws with, made through the engine's device.
struct SceneResources
{
    GfxBuffer* vertices = nullptr;
    GfxBuffer* indices = nullptr;
    VertexDeclaration* declaration = nullptr;

    // Creates the vertex and index buffers from the constant tables, and a declaration with
    // position (3 floats at offset 0) and colour (4 bytes at offset 12) on stream 0.
    void Make(GfxDevice& device)
    {
        GfxBufferDesc desc;
        desc.size = sizeof(kVertices);
        desc.target = kGfxBufferTargetVertex;
        desc.stride = sizeof(Vertex);
        vertices = device.CreateBuffer(desc, kVertices, 0);
        desc.size = sizeof(kIndices);
        desc.target = kGfxBufferTargetIndex;
        desc.stride = 2;
        indices = device.CreateBuffer(desc, kIndices, 0);
        VertexChannelsInfo channels;
        channels.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kVertexFormatFloat, 3};
        channels.channels[kShaderChannelColor] = ChannelInfo{0, 12, kVertexFormatColor, 4};
        declaration = device.GetVertexDeclaration(channels);
    }
    void Free(GfxDevice& device)
    {
        device.DeleteBuffer(vertices);
        device.DeleteBuffer(indices);
    }
    // The instance count is passed straight into the range. The device draws the shape's single
    // range from the one vertex stream.
    void Draw(GfxDevice& device, Shape shape, ShaderChannelMask channels, std::uint32_t instances = 0)
    {
        VertexStreamSource stream{vertices, sizeof(Vertex)};
        DrawBuffersRange range = RangeOf(shape);
        range.instanceCount = instances;
        device.DrawBuffers(indices, &stream, 1, &range, 1, declaration, channels);
    }
};

// One draw of the scene: its state flags and the material's _Color and _Tint, which DrawScene
// mirrors into a ReferenceDraw.
struct SceneDraw
{
    Shape shape;
    Matrix4x4f world;
    Vector4f color;
    Vector4f tint;
    bool alphaBlend;
    bool colorMask;
    bool depthLess;
    bool depthWrite;
    int stencil; // 0 off, 1 write ref 1 everywhere drawn, 2 pass where it is 1
    bool scissor;
};

// The same four values go to the device's RectInt and to the reference's scissorRect.
const int kScissor[4] = {8, 8, 20, 16};

// The order matters. Draws 1 and 2 test and write depth. Draw 3 writes stencil ref 1 with colour
// writes masked off. Draw 4 blends the half-transparent orange quad only where that stencil is 1.
// Draw 5 is clipped by the scissor and tinted.
std::vector<SceneDraw> SceneDraws()
{
    const Vector4f white(1, 1, 1, 1);
    return {
        {kWhiteQuad, World(-0.4f, 0.1f, 0.5f, 1.2f, 1.0f), Vector4f(0.8f, 0.1f, 0.1f, 1), white, false, true, true, true, 0,
         false},
        {kWhiteTriangle, World(0.1f, 0.0f, -0.5f, 1.6f, 1.6f), Vector4f(0.1f, 0.2f, 0.9f, 1), white, false, true, true,
         true, 0, false},
        {kWhiteQuad, World(0.5f, -0.3f, 0.0f, 0.8f, 0.8f), white, white, false, false, false, false, 1, false},
        {kOrangeQuad, World(0.0f, 0.0f, 0.0f, 2.4f, 1.6f), Vector4f(0.2f, 1.0f, 0.2f, 0.5f), white, true, true, false,
         false, 2, false},
        {kWhiteTriangle, World(-0.6f, -0.5f, 0.9f, 1.5f, 1.5f), Vector4f(0.9f, 0.9f, 0.1f, 1), Vector4f(0.5f, 1, 1, 1),
         false, true, false, false, 0, true},
    };
}

class GLDrawPath : public GLDeviceFixture
{
protected:
    // Each test makes its device through BeginMode, because a test walks several threading modes
    // in turn.
    void SetUp() override {}
    // EndMode also covers a test that returned early inside a mode.
    void TearDown() override { EndMode(); }

    // The device of the mode, or false (the test skips or fails).
    bool BeginMode(int mode)
    {
        // Returns false on a skip, a fatal failure or a missing device, so callers return right
        // away.
        SetUpDevice(mode);
        return !IsSkipped() && !HasFatalFailure() && m_Device != nullptr;
    }
    void EndMode()
    {
        // Nothing is set up, or EndMode already ran, so tearing down again is skipped.
        if (m_Device == nullptr && m_Window == nullptr && m_Runtime == nullptr)
            return;
        GLDeviceFixture::TearDown();
        // Cleared so that the next BeginMode starts with an empty window and creation output.
        m_Window = nullptr;
        m_CreationOutput.clear();
    }

    // Draws the scene into an sRGB target with depth and stencil and reads it back.
    std::vector<std::uint8_t> DrawScene(int mode, ReferenceScene& reference)
    {
        GfxDevice& device = Device();
        // Each mode builds its own program. A failed build returns an empty image, which the
        // callers assert against.
        std::unique_ptr<TestProgram> program = gldraw::MakeProgram(device, kSceneBlob, "Scene");
        EXPECT_TRUE(program->IsValid());
        if (!program->IsValid())
            return {};
        // The blob reads position and colour, so the device must report exactly those two
        // channels.
        EXPECT_EQ(program->channels, kShaderChannelMaskVertex | kShaderChannelMaskColor);
        SceneResources resources;
        resources.Make(device);

        const int width = 64, height = 48;
        // An sRGB colour target with depth and stencil. Because sRGB writes are on, the reference
        // is told srgb so that numpy encodes the same way.
        RenderSurfaceHandle color = MakeColor(width, height, kRTFormatARGB32, 1, kTexDim2D, 1, kSurfaceGLESSRGB);
        RenderSurfaceHandle depth = MakeDepth(width, height);
        Bind(color, depth);
        device.SetSRGBWrite(true);
        const float clear[4] = {0.1f, 0.2f, 0.3f, 1.0f};
        device.Clear(kGfxClearAll, ColorRGBAf(clear[0], clear[1], clear[2], clear[3]), 1.0f, 0);

        Matrix4x4f view;
        view.SetTranslate(Vector3f(0, 0, -3));
        Matrix4x4f projection;
        projection.SetOrtho(-1.6f, 1.6f, -1.2f, 1.2f, 1.0f, 5.0f);
        // As cameras set them: the view-projection follows the view.
        device.SetProjectionMatrix(projection);
        device.SetViewMatrix(view);
        Matrix4x4f viewProj;
        // The reference multiplies the device's own projection by the view, so numpy uses the
        // matrix the device derived rather than the raw ortho matrix.
        MultiplyMatrices4x4(&device.GetDeviceProjectionMatrix(), &view, &viewProj);

        GfxRasterState raster;
        raster.cullMode = kCullOff;
        device.SetRasterState(device.CreateRasterState(raster));
        GfxBlendState opaque;
        GfxBlendState blended;
        // The same alphaBlend flag that picks this state also writes "alpha" to the reference.
        blended.renderTargets[0].srcBlend = blended.renderTargets[0].srcBlendAlpha = 5;
        blended.renderTargets[0].dstBlend = blended.renderTargets[0].dstBlendAlpha = 10;
        GfxBlendState masked;
        // A write mask of 0 keeps colour unchanged; the reference gets colorMask false for the
        // same draw.
        masked.renderTargets[0].writeMask = 0;
        GfxStencilState stencilOff;
        GfxStencilState stencilWrite;
        stencilWrite.stencilEnable = true;
        stencilWrite.front.passOp = stencilWrite.back.passOp = 2;
        GfxStencilState stencilEqual;
        stencilEqual.stencilEnable = true;
        stencilEqual.front.func = stencilEqual.back.func = 3;

        reference.width = width;
        reference.height = height;
        reference.srgb = true;
        std::memcpy(reference.clear, clear, sizeof(clear));
        for (const SceneDraw& d : SceneDraws())
        {
            GfxDepthState depthState;
            // The depthLess flag picks both this device value and the reference's "less" or
            // "always" below, which keeps the two in step.
            depthState.depthFunc = d.depthLess ? 2 : 8;
            depthState.depthWrite = d.depthWrite;
            device.SetDepthState(device.CreateDepthState(depthState));
            device.SetBlendState(device.CreateBlendState(!d.colorMask ? masked : d.alphaBlend ? blended : opaque));
            device.SetStencilState(
                device.CreateStencilState(d.stencil == 0 ? stencilOff : d.stencil == 1 ? stencilWrite : stencilEqual), 1);
            if (d.scissor)
                device.SetScissorRect(RectInt(kScissor[0], kScissor[1], kScissor[2], kScissor[3]));
            else
                device.DisableScissor();
            device.SetWorldMatrix(d.world);
            // A fresh material for each draw holds this draw's _Color and _Tint; SetPass applies
            // them together with the pass.
            ShaderPropertySheet material(kMemTempAlloc);
            material.SetVector(Quellform::FastPropertyName("_Color"), d.color);
            material.SetVector(Quellform::FastPropertyName("_Tint"), d.tint);
            gldraw::SetPass(device, mode, *program, &material);
            resources.Draw(device, d.shape, program->channels);

            ReferenceDraw draw;
            ShapeGeometry(d.shape, draw);
            std::memcpy(draw.world, d.world.GetPtr(), sizeof(draw.world));
            std::memcpy(draw.viewProj, viewProj.GetPtr(), sizeof(draw.viewProj));
            draw.viewport[0] = draw.viewport[1] = 0;
            draw.viewport[2] = width;
            draw.viewport[3] = height;
            // All vertices of a shape share one colour, so the first vertex's bytes give the flat
            // colour numpy draws: vertex colour × _Color × _Tint per channel. E.g. orange
            // (255,128,64,255) with (0.2,1,0.2,0.5) gives 0.2, ≈0.502, ≈0.050 and 0.5.
            const std::uint8_t* bytes = kVertices[RangeOf(d.shape).baseVertex].color;
            const float* c = &d.color.x;
            const float* t = &d.tint.x;
            for (int k = 0; k < 4; ++k)
                draw.color[k] = bytes[k] / 255.0f * c[k] * t[k];
            draw.alphaBlend = d.alphaBlend;
            draw.colorMask = d.colorMask;
            draw.depthFunc = d.depthLess ? "less" : "always";
            draw.depthWrite = d.depthWrite;
            if (d.stencil != 0)
            {
                draw.stencilFunc = d.stencil == 1 ? "always" : "equal";
                draw.stencilRef = 1;
                draw.stencilReplace = d.stencil == 1;
            }
            draw.scissor = d.scissor;
            // The rectangle is copied even when the scissor is off; the flag alone decides whether
            // the JSON carries it.
            std::memcpy(draw.scissorRect, kScissor, sizeof(kScissor));
            reference.draws.push_back(draw);
        }
        // Read back while the target is still bound, before sRGB writes and the scissor are reset.
        std::vector<std::uint8_t> pixels = ReadRGBA8(width, height);
        device.SetSRGBWrite(false);
        device.DisableScissor();
        BindBackBuffer();
        resources.Free(device);
        // The program goes last, after the buffers, through DestroyProgram's finishing order.
        gldraw::DestroyProgram(device, program);
        return pixels;
    }

    // Both eyes of one scene in a stereo mode, into a target of two square halves.
    std::vector<std::uint8_t> DrawStereo(int mode, SinglePassStereo stereo, ReferenceScene& reference)
    {
        GfxDevice& device = Device();
        // The blob follows the stereo form: side by side reads the eye from a uniform block, and
        // instancing reads it from gl_InstanceID.
        std::unique_ptr<TestProgram> program = gldraw::MakeProgram(
            device, stereo == kSinglePassStereoSideBySide ? SideBySideBlob() : InstancedStereoBlob(), "Stereo");
        EXPECT_TRUE(program->IsValid());
        if (!program->IsValid())
            return {};
        SceneResources resources;
        resources.Make(device);
        // A 64x32 target gives two 32x32 square halves, one per eye.
        const int width = 64, height = 32;
        RenderSurfaceHandle color = MakeColor(width, height, kRTFormatARGB32);
        Bind(color);
        device.SetViewport(RectInt(0, 0, width, height));
        const float clear[4] = {0, 0, 0, 1};
        device.Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        GfxRasterState raster;
        raster.cullMode = kCullOff;
        device.SetRasterState(device.CreateRasterState(raster));
        GfxDepthState noDepth;
        // Takes the same depth value as the scene's non-less draws, with writes off, so draw order
        // alone decides what covers what.
        noDepth.depthFunc = 8;
        noDepth.depthWrite = false;
        device.SetDepthState(device.CreateDepthState(noDepth));
        device.SetBlendState(device.CreateBlendState(GfxBlendState()));
        device.DisableScissor();

        Matrix4x4f projection;
        projection.SetOrtho(-1, 1, -1, 1, 1, 5);
        Matrix4x4f views[2];
        views[0].SetTranslate(Vector3f(0.3f, 0, -3));
        views[1].SetTranslate(Vector3f(-0.3f, 0.2f, -3));
        device.SetStereoViewport(kStereoscopicEyeLeft, RectInt(0, 0, width / 2, height));
        device.SetStereoViewport(kStereoscopicEyeRight, RectInt(width / 2, 0, width / 2, height));
        Matrix4x4f viewProj[2];
        for (int eye = 0; eye < 2; ++eye)
        {
            const MonoOrStereoscopicEye e = eye == 0 ? kMonoOrStereoscopicEyeLeft : kMonoOrStereoscopicEyeRight;
            device.SetStereoMatrix(e, kShaderMatProj, projection);
            device.SetStereoMatrix(e, kShaderMatView, views[eye]);
            Matrix4x4f deviceProjection = projection;
            // The projection is converted per eye the way the device converts projections, so the
            // reference's view-projection matches what the stereo matrices hold.
            device.CalculateDeviceProjectionMatrix(deviceProjection, GetGraphicsCaps().usesOpenGLTextureCoords, false);
            MultiplyMatrices4x4(&deviceProjection, &views[eye], &viewProj[eye]);
        }
        // Set after the per-eye matrices and viewports; each device draw that follows covers both
        // eyes.
        device.SetSinglePassStereo(stereo);

        reference.width = width;
        reference.height = height;
        std::memcpy(reference.clear, clear, sizeof(clear));
        const struct
        {
            Shape shape;
            Matrix4x4f world;
            Vector4f color;
        } draws[] = {
            {kWhiteQuad, World(-0.2f, 0.1f, 0, 0.9f, 1.1f), Vector4f(0.9f, 0.3f, 0.1f, 1)},
            {kWhiteTriangle, World(0.25f, -0.2f, 0, 1.0f, 0.9f), Vector4f(0.2f, 0.6f, 1.0f, 1)},
        };
        for (const auto& d : draws)
        {
            device.SetWorldMatrix(d.world);
            ShaderPropertySheet material(kMemTempAlloc);
            material.SetVector(Quellform::FastPropertyName("_Color"), d.color);
            gldraw::SetPass(device, mode, *program, &material);
            resources.Draw(device, d.shape, program->channels);
            // One device draw yields two reference draws, each confined to its half by the
            // viewport: the left eye spans x 0..31 and the right eye x 32..63.
            for (int eye = 0; eye < 2; ++eye)
            {
                ReferenceDraw draw;
                ShapeGeometry(d.shape, draw);
                std::memcpy(draw.world, d.world.GetPtr(), sizeof(draw.world));
                std::memcpy(draw.viewProj, viewProj[eye].GetPtr(), sizeof(draw.viewProj));
                draw.viewport[0] = eye * width / 2;
                draw.viewport[1] = 0;
                draw.viewport[2] = width / 2;
                draw.viewport[3] = height;
                // There is no vertex colour or tint here, because the stereo blobs output _Color
                // alone.
                std::memcpy(draw.color, &d.color.x, sizeof(draw.color));
                reference.draws.push_back(draw);
            }
        }
        std::vector<std::uint8_t> pixels = ReadRGBA8(width, height);
        // Stereo is switched off before the target is unbound and the resources are freed.
        device.SetSinglePassStereo(kSinglePassStereoNone);
        BindBackBuffer();
        resources.Free(device);
        gldraw::DestroyProgram(device, program);
        return pixels;
    }

    // Installed for the fixture's whole life, so SetPass in every mode can reach the
    // TestSubProgram.
    gldraw::ScopedSubProgramHooks m_Hooks;
};

// Fails at once when numpy cannot produce the image. Otherwise every compared pixel must match
// within one level, and more than minCompared pixels must be compared, so an image made only of
// skipped pixels cannot pass.
void ExpectNumpyImage(const std::vector<std::uint8_t>& pixels, const ReferenceScene& scene, int minCompared)
{
    std::vector<int> expected;
    std::string error;
    ASSERT_TRUE(gldraw::RasteriseWithNumpy(scene, expected, error)) << error;
    std::string first;
    int compared = 0;
    EXPECT_EQ(gldraw::CompareWithReference(pixels, expected, scene.width, first, &compared), 0) << first;
    EXPECT_GT(compared, minCompared);
}
} // namespace

TEST_F(GLDrawPath, TheBlobsPassTheReferenceCompiler)
{
    // The three blobs are checked in turn. The first "skip: " reply skips the whole test, with its
    // six-character prefix cut off.
    for (const std::string& blob : {std::string(kSceneBlob), SideBySideBlob(), InstancedStereoBlob()})
    {
        const std::string complaints = gldraw::CheckBlobWithReferenceCompiler(blob);
        if (complaints.rfind("skip: ", 0) == 0)
            GTEST_SKIP() << complaints.substr(6);
        EXPECT_EQ(complaints, "") << blob;
    }
}

TEST_F(GLDrawPath, ASceneDrawsTheSameBytesInEveryModeAsNumpyRasterisesIt)
{
    if (!gldraw::HasNumpy())
        GTEST_SKIP() << "/usr/bin/python3 with numpy (python3-numpy) is needed for the reference";
    // Only mode 0 is compared against numpy; modes 1 and 2 must then equal mode 0 byte for byte,
    // not within the one-level tolerance.
    std::vector<std::uint8_t> images[3];
    for (int mode = 0; mode < 3; ++mode)
    {
        SCOPED_TRACE(mode);
        // Each mode gets a fresh device, and EndMode closes it before the next mode begins.
        if (!BeginMode(mode))
            return;
        ReferenceScene scene;
        images[mode] = DrawScene(mode, scene);
        ASSERT_FALSE(images[mode].empty());
        if (mode == 0)
            ExpectNumpyImage(images[mode], scene, 2000);
        else
            EXPECT_TRUE(images[mode] == images[0]) << "mode " << mode << " differs from mode 0";
        EndMode();
    }
}

TEST_F(GLDrawPath, BothStereoFormsFillEachHalfWithItsEye)
{
    if (!gldraw::HasNumpy())
        GTEST_SKIP() << "/usr/bin/python3 with numpy (python3-numpy) is needed for the reference";
    // Threading modes 0 and 2 crossed with both stereo forms give four device set-ups, each
    // checked on its own against numpy.
    for (int mode : {0, 2})
        for (SinglePassStereo stereo : {kSinglePassStereoSideBySide, kSinglePassStereoInstancing})
        {
            SCOPED_TRACE(testing::Message() << "threading mode " << mode << ", stereo mode " << stereo);
            if (!BeginMode(mode))
                return;
            ReferenceScene scene;
            const std::vector<std::uint8_t> pixels = DrawStereo(mode, stereo, scene);
            ASSERT_FALSE(pixels.empty());
            // More than 1000 of the 2048 pixels must be compared.
            ExpectNumpyImage(pixels, scene, 1000);
            EndMode();
        }
}

// ---- The GL call trace -------------------------------------------------------------------------

namespace
{
using gldraw::RunCommand;

struct TracedCall
{
    std::string name;
    std::string arguments;
};

// The GL calls of a dump, in order, without their call numbers.
std::vector<TracedCall> GLCalls(const std::string& dump)
{
    // A call line has a number, a space, a gl name and its parenthesised arguments. E.g. "42
    // glBindBuffer(target = ...)" gives the name glBindBuffer; every other line is dropped.
    std::vector<TracedCall> calls;
    std::istringstream lines(dump);
    std::string line;
    while (std::getline(lines, line))
    {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos || space == 0 || line.compare(space + 1, 2, "gl") != 0)
            continue;
        const std::size_t open = line.find('(', space);
        if (open == std::string::npos)
            continue;
        // Sync objects and mapped pointers differ from run to run.
        std::string arguments = line.substr(open);
        // Hex runs longer than eight characters including "0x" become "pointer", while shorter
        // ones such as 0x8892 stay as values, so only run-specific addresses are hidden.
        for (std::size_t at = arguments.find("0x"); at != std::string::npos; at = arguments.find("0x", at + 1))
        {
            std::size_t end = at + 2;
            while (end < arguments.size() && std::isxdigit(static_cast<unsigned char>(arguments[end])))
                ++end;
            if (end - at > 8)
                arguments.replace(at, end - at, "pointer");
        }
        // The name is the text between the space and the '(', and the arguments keep their
        // brackets.
        calls.push_back({line.substr(space + 1, open - space - 1), arguments});
    }
    return calls;
}

// Returns the text after "name = " up to the next comma or ')' at brace depth zero, so a braced
// list such as {1, 2} comes back whole. A missing name gives an empty string.
std::string Argument(const std::string& arguments, const char* name)
{
    const std::string key = std::string(name) + " = ";
    const std::size_t at = arguments.find(key);
    if (at == std::string::npos)
        return std::string();
    const std::size_t begin = at + key.size();
    std::size_t end = begin;
    int depth = 0;
    while (end < arguments.size() && !(depth == 0 && (arguments[end] == ',' || arguments[end] == ')')))
    {
        depth += arguments[end] == '{' ? 1 : arguments[end] == '}' ? -1 : 0;
        ++end;
    }
    return arguments.substr(begin, end - begin);
}

// Binds and uploads that set what GL already had, described; empty when none.
std::vector<std::string> RedundantCalls(const std::vector<TracedCall>& calls)
{
    // state maps each binding point to the value last set there, and a call is redundant when it
    // stores the value already held. Because keys include the target, index or unit, binding one
    // buffer to two targets is not flagged.
    std::map<std::string, std::string> state;
    std::vector<std::string> redundant;
    auto set = [&](const std::string& key, const std::string& value, const TracedCall& call) {
        auto found = state.find(key);
        if (found != state.end() && found->second == value)
            redundant.push_back(call.name + call.arguments);
        state[key] = value;
    };
    for (const TracedCall& call : calls)
    {
        const std::string& a = call.arguments;
        if (call.name == "glUseProgram")
            set("program", Argument(a, "program"), call);
        else if (call.name == "glBindBuffer")
            set("buffer " + Argument(a, "target"), Argument(a, "buffer"), call);
        else if (call.name == "glBindBufferBase")
            set("buffer " + Argument(a, "target") + " " + Argument(a, "index"), Argument(a, "buffer"), call);
        else if (call.name == "glBindVertexArray")
            set("vertex array", Argument(a, "array"), call);
        else if (call.name == "glActiveTexture")
            set("unit", Argument(a, "texture"), call);
        else if (call.name == "glBindTexture")
            set("texture " + state["unit"] + " " + Argument(a, "target"), Argument(a, "texture"), call);
        else if (call.name == "glBindSampler")
            set("sampler " + Argument(a, "unit"), Argument(a, "sampler"), call);
        else if (call.name == "glVertexAttribPointer")
            set("attribute " + Argument(a, "index"), state["buffer GL_ARRAY_BUFFER"] + a, call);
        else if (call.name.rfind("glUniform", 0) == 0 && call.name.rfind("glUniformBlock", 0) != 0)
            set("uniform " + state["program"] + " " + Argument(a, "location"), a, call);
        else if (call.name == "glLinkProgram")
        {
            // Uniforms of a program being linked start over.
            for (auto it = state.begin(); it != state.end();)
                it = it->first.rfind("uniform ", 0) == 0 ? state.erase(it) : std::next(it);
        }
    }
    return redundant;
}
} // namespace

// The frames traced by the test below: the scene of four draws, three frames running, in the
// threading mode PLENX_TRACE_MODE names.
TEST_F(GLDrawPath, DISABLED_ChildTracedFrames)
{
    // Runs only as the child of the trace test. With PLENX_TRACE_MODE unset it uses mode 0, and
    // atoi also turns non-numeric text into 0.
    const char* modeText = std::getenv("PLENX_TRACE_MODE");
    const int mode = modeText != nullptr ? std::atoi(modeText) : 0;
    if (!BeginMode(mode))
        return;
    GfxDevice& device = Device();
    std::unique_ptr<TestProgram> program = gldraw::MakeProgram(device, kSceneBlob, "Traced");
    ASSERT_TRUE(program->IsValid());
    SceneResources resources;
    resources.Make(device);
    RenderSurfaceHandle color = MakeColor(64, 48, kRTFormatARGB32);
    GfxRasterState raster;
    raster.cullMode = kCullOff;
    GfxDepthState noDepth;
    noDepth.depthFunc = 8;
    noDepth.depthWrite = false;
    Matrix4x4f projection;
    projection.SetOrtho(-1.6f, 1.6f, -1.2f, 1.2f, 1.0f, 5.0f);
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0, 0, -3));
    ShaderPropertySheet material(kMemTempAlloc);
    material.SetVector(Quellform::FastPropertyName("_Color"), Vector4f(0.5f, 0.5f, 1, 1));
    material.SetVector(Quellform::FastPropertyName("_Tint"), Vector4f(1, 0.5f, 1, 1));
    // Every frame sets the target, raster, depth and matrices again, so a device that forwarded
    // unchanged state to GL would show redundant calls in the parent's check.
    for (int frame = 0; frame < 3; ++frame)
    {
        Bind(color);
        device.Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        device.SetRasterState(device.CreateRasterState(raster));
        device.SetDepthState(device.CreateDepthState(noDepth));
        device.SetProjectionMatrix(projection);
        device.SetViewMatrix(view);
        for (int d = 0; d < 4; ++d)
        {
            // Draw d sits at x = -0.6 + 0.4·d (−0.6, −0.2, 0.2, 0.6) with a height scale of 0.5 +
            // 0.1·d; even draws are quads and odd draws triangles.
            device.SetWorldMatrix(World(-0.6f + 0.4f * d, 0.0f, 0.0f, 0.5f, 0.5f + 0.1f * d));
            gldraw::SetPass(device, mode, *program, &material);
            resources.Draw(device, d % 2 == 0 ? kWhiteQuad : kWhiteTriangle, program->channels);
        }
        EndFrame();
    }
    (void)ReadRGBA8(64, 48);
    BindBackBuffer();
    resources.Free(device);
    gldraw::DestroyProgram(device, program);
    // The parent looks for this exact line to know the child ran to the end.
    std::printf("traced frames 3\n");
}

TEST(GLDrawPathTrace, ModesZeroAndTwoIssueTheSameCallsAndNoRedundantBindOrUpload)
{
    // The child is this same test binary, re-run under the tracer with only the disabled child
    // test selected.
    if (access("/usr/bin/apitrace", X_OK) != 0)
        GTEST_SKIP() << "apitrace is not installed";
    plenxtest::TempFolder folder;
    std::vector<TracedCall> frames[2];
    for (int m = 0; m < 2; ++m)
    {
        // Index m 0 and 1 stand for threading modes 0 and 2.
        const int mode = m == 0 ? 0 : 2;
        const std::string trace = folder.Path() + "/mode" + std::to_string(mode) + ".trace";
        int code = 0;
        // The tracer preloads its wrapper, which a sanitizer runtime would otherwise refuse.
        const std::string child = RunCommand(
            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 PLENX_TRACE_MODE=" + std::to_string(mode) +
                " /usr/bin/apitrace trace --api=egl -o " + trace + " /proc/" + std::to_string(getpid()) +
                "/exe --gtest_also_run_disabled_tests --gtest_filter=GLDrawPath.DISABLED_ChildTracedFrames",
            code);
        // A child that cannot make a device prints this text, and then the whole test skips.
        if (child.find("no OpenGL device") != std::string::npos)
            GTEST_SKIP() << "no OpenGL device under the tracer";
        ASSERT_EQ(code, 0) << child;
        ASSERT_NE(child.find("traced frames 3"), std::string::npos) << child;
        const std::string dump = RunCommand("/usr/bin/apitrace dump --color=never " + trace, code);
        ASSERT_EQ(code, 0) << dump.substr(0, 2000);
        const std::vector<TracedCall> calls = GLCalls(dump);
        // The frames: from the first clear to the last draw.
        std::size_t first = calls.size(), last = 0;
        for (std::size_t i = 0; i < calls.size(); ++i)
        {
            // first is the first glClear; last is the last glDraw* call other than glDrawBuffers,
            // which sets draw targets rather than drawing.
            if (calls[i].name == "glClear" && first == calls.size())
                first = i;
            if (calls[i].name.rfind("glDraw", 0) == 0 && calls[i].name != "glDrawBuffers")
                last = i;
        }
        ASSERT_LT(first, last) << "no draws traced in mode " << mode;
        // The buffer manager's frame fences answer by how far the GPU got: left out.
        for (std::size_t i = first; i <= last; ++i)
            if (calls[i].name.find("Sync") == std::string::npos)
                frames[m].push_back(calls[i]);
        int draws = 0;
        for (const TracedCall& call : frames[m])
            draws += call.name.rfind("glDrawElements", 0) == 0 ? 1 : 0;
        // Three frames of four draws each.
        EXPECT_EQ(draws, 12) << "mode " << mode;
        const std::vector<std::string> redundant = RedundantCalls(frames[m]);
        EXPECT_TRUE(redundant.empty()) << "mode " << mode << ": " << redundant.size() << " redundant, first "
                                       << (redundant.empty() ? "" : redundant[0]);
    }
    // The sizes are asserted first so the call-by-call walk stays in range; only the first
    // differing call is reported.
    ASSERT_EQ(frames[0].size(), frames[1].size());
    for (std::size_t i = 0; i < frames[0].size(); ++i)
        if (frames[0][i].name != frames[1][i].name || frames[0][i].arguments != frames[1][i].arguments)
        {
            ADD_FAILURE() << "call " << i << " differs: " << frames[0][i].name << frames[0][i].arguments << " and "
                          << frames[1][i].name << frames[1][i].arguments;
            break;
        }
}

// ---- The draw path's own rules, on the device itself -------------------------------------------

namespace
{
// A position-only program whose colour comes from the material.
const char* const kPlainBlob = R"(#version 410
#ifdef VERTEX
in vec3 in_POSITION0;
void main() { gl_Position = vec4(in_POSITION0, 1.0); }
#endif
#ifdef FRAGMENT
uniform vec4 _Color;
layout(location = 0) out vec4 SV_Target0;
void main() { SV_Target0 = _Color; }
#endif
)";

// Runs on one device with a 16x16 target bound and the plain program's pass applied with a red
// _Color before each test.
class GLDrawRules : public GLDeviceTest
{
protected:
    void SetUp() override
    {
        GLDeviceTest::SetUp();
        if (IsSkipped() || m_Device == nullptr)
            return;
        m_Program = gldraw::MakeProgram(Device(), kPlainBlob, "Plain");
        ASSERT_TRUE(m_Program->IsValid());
        m_Resources.Make(Device());
        m_Color = MakeColor(16, 16, kRTFormatARGB32);
        Bind(m_Color);
        // Tests start with a program bound and _Color set to red.
        SetColor(Vector4f(1, 0, 0, 1));
    }
    void TearDown() override
    {
        if (m_Device != nullptr)
        {
            BindBackBuffer();
            m_Resources.Free(Device());
            gldraw::DestroyProgram(Device(), m_Program);
        }
        GLDeviceTest::TearDown();
    }
    // Always goes through mode 0's GraphicsHelper path.
    void SetColor(const Vector4f& color)
    {
        ShaderPropertySheet material(kMemTempAlloc);
        material.SetVector(Quellform::FastPropertyName("_Color"), color);
        gldraw::SetPass(Device(), 0, *m_Program, &material);
    }
    // Sends several ranges in one DrawBuffers call on the concrete device; with indexed false the
    // index buffer passed is null.
    void DrawRanges(const std::vector<DrawBuffersRange>& ranges, bool indexed)
    {
        VertexStreamSource stream{m_Resources.vertices, sizeof(Vertex)};
        Real().DrawBuffers(indexed ? m_Resources.indices : nullptr, 2, &stream, 1, ranges.data(),
                           static_cast<int>(ranges.size()), m_Resources.declaration, m_Program->channels);
    }

    gldraw::ScopedSubProgramHooks m_Hooks;
    std::unique_ptr<TestProgram> m_Program;
    SceneResources m_Resources;
    RenderSurfaceHandle m_Color;
};
} // namespace

TEST_F(GLDrawRules, AttributesFollowTheMaskAndAChannelWithoutDataKeepsItsIndex)
{
    VertexChannelsInfo channels;
    channels.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kVertexFormatFloat, 3};
    channels.channels[kShaderChannelColor] = ChannelInfo{0, 12, kVertexFormatColor, 4};
    // TexCoord2 only needs a layout entry; its attribute index, not its offset, is what the test
    // checks.
    channels.channels[kShaderChannelTexCoord2] = ChannelInfo{0, 4, kVertexFormatFloat, 2};
    const VertexDeclarationGLES* declaration = static_cast<const VertexDeclarationGLES*>(Real().GetVertexDeclaration(channels));
    const VertexStreamSource stream{m_Resources.vertices, sizeof(Vertex)};
    ApiGLES& api = Real().GetApi();
    {
        gltest::GLCallCounter counter(api);
        SetVertexStateGLES(kShaderChannelMaskVertex | kShaderChannelMaskColor | (1u << kShaderChannelTexCoord2),
                           declaration, &stream, 0, 1, 0);
        std::vector<unsigned long long> indices;
        for (const gltest::CallRecord& call : counter.Calls())
            if (call.name == "glVertexAttribPointer")
                indices.push_back(call.arguments[0]);
        // Attribute indices are packed in channel order, so the three channels take 0, 1 and 2
        // rather than their channel numbers.
        EXPECT_EQ(indices, (std::vector<unsigned long long>{0, 1, 2})) << "channels 0, 2 and 5";
        counter.Reset();
        // The normal is masked but the layout has none: the colour and texture coordinate
        // move up one index, and the attributes left over are disabled.
        SetVertexStateGLES(kShaderChannelMaskVertex | kShaderChannelMaskNormal | kShaderChannelMaskColor, declaration,
                           &stream, 0, 1, 0);
        EXPECT_EQ(counter.Last("glVertexAttribPointer").at(0), 2u);
        EXPECT_EQ(counter.Count("glDisableVertexAttribArray"), 1) << "index 1 was enabled by the first layout";
    }
    GraphicsCaps& caps = GetGraphicsCaps();
    const int attributes = caps.gles.maxAttributes;
    // Lowering maxAttributes to 2 makes the three-channel mask exceed it. The cap is restored
    // before the check, so a failing expectation cannot leave it lowered.
    caps.gles.maxAttributes = 2;
    testing::internal::CaptureStdout();
    SetVertexStateGLES(kShaderChannelMaskVertex | kShaderChannelMaskColor | (1u << kShaderChannelTexCoord2), declaration,
                       &stream, 0, 1, 0);
    const std::string console = testing::internal::GetCapturedStdout();
    caps.gles.maxAttributes = attributes;
    EXPECT_NE(console.find("OpenGL warning: Trying to bind too many vertex attributes (got 2 max is 2).\n"),
              std::string::npos)
        << console;
}

TEST_F(GLDrawRules, StatisticsCountEveryRangeAndStereoInstancingDrawsEachTwice)
{
    struct Case
    {
        GfxPrimitiveType topology;
        std::uint32_t count;
        std::uint64_t primitives;
    };
    const Case cases[] = {
        {kPrimitiveTriangles, 6, 2}, {kPrimitiveTriangleStrip, 2, 0}, {kPrimitiveTriangleStrip, 1, 0},
        {kPrimitiveTriangleStrip, 0, 0}, {kPrimitiveTriangleStrip, 4, 2}, {kPrimitiveLines, 4, 2},
        {kPrimitiveLineStrip, 0, 0}, {kPrimitiveLineStrip, 3, 2}, {kPrimitivePoints, 3, 3},
    };
    GfxDeviceStats& stats = Real().GetFrameStats();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "topology " << c.topology << ", " << c.count << " vertices");
        stats.ResetFrame();
        stats.BeginFrameStats();
        DrawBuffersRange range;
        range.topology = c.topology;
        range.vertexCount = c.count;
        range.instanceCount = 2;
        // Two ranges of two instances each, so every figure is the per-range count × 4. E.g. 6
        // triangle vertices give 24 vertices and 8 primitives, in two calls but one batch.
        DrawRanges({range, range}, false);
        stats.EndClientFrameStats();
        const GfxDeviceStats::DrawStats& draws = stats.GetDrawStats();
        EXPECT_EQ(draws.primitives, c.primitives * 4);
        EXPECT_EQ(draws.triangles, c.primitives * 4);
        EXPECT_EQ(draws.vertices, std::uint64_t(c.count) * 4);
        EXPECT_EQ(draws.calls, 2u);
        EXPECT_EQ(draws.batches, 1u);
    }
    // Quads have no GL mode (the dynamic buffers turn them into triangles); they still count.
    stats.ResetFrame();
    stats.BeginFrameStats();
    DrawBuffersRange quads;
    quads.topology = kPrimitiveQuads;
    quads.vertexCount = 6;
    EXPECT_LOG(kLogTypeAssert, "OpenGL: a draw of quads or of an unknown topology has no GL mode; skipped");
    EXPECT_LOG(kLogTypeAssert, "OpenGL: a draw of quads or of an unknown topology has no GL mode; skipped");
    // Each quad range logs its assert once and draws nothing in GL, yet both still count: 2
    // primitives for the 6-vertex range and 4 for the second.
    DrawRanges({quads, DrawBuffersRange{kPrimitiveQuads, 0, 0, 0, 0, 8}}, false);
    stats.EndClientFrameStats();
    EXPECT_EQ(stats.GetDrawStats().primitives, 2u + 4u);

    // Instanced stereo: twice each range's instances (two for none); counted as asked.
    Device().SetSinglePassStereo(kSinglePassStereoInstancing);
    stats.ResetFrame();
    stats.BeginFrameStats();
    gltest::GLCallCounter counter(Real().GetApi());
    DrawBuffersRange none = RangeOf(kWhiteTriangle);
    DrawBuffersRange three = none;
    three.instanceCount = 3;
    // Under instanced stereo, an instance count of 0 is drawn as 2 and a count of 3 as 6, while
    // the stats keep the requested counts: 1 + 3 triangles and 3 + 9 vertices.
    DrawRanges({none, three}, true);
    stats.EndClientFrameStats();
    Device().SetSinglePassStereo(kSinglePassStereoNone);
    std::vector<unsigned long long> instances;
    for (const gltest::CallRecord& call : counter.Calls())
        if (call.name == "glDrawElementsInstanced" || call.name == "glDrawElementsInstancedBaseVertex")
            instances.push_back(call.arguments.at(4));
    EXPECT_EQ(instances, (std::vector<unsigned long long>{2, 6}));
    EXPECT_EQ(stats.GetDrawStats().triangles, 1u + 3u);
    EXPECT_EQ(stats.GetDrawStats().vertices, 3u + 9u);
}

TEST_F(GLDrawRules, WithoutBaseVertexDrawsTheAttributesMoveWhenTheBaseVertexChanges)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool baseVertex = caps.gles.hasDrawBaseVertex;
    // Without base-vertex draws the device must offset the attribute pointers itself. The cap is
    // restored right after the draws.
    caps.gles.hasDrawBaseVertex = false;
    gltest::GLCallCounter counter(Real().GetApi());
    DrawBuffersRange first = RangeOf(kWhiteTriangle);
    DrawBuffersRange orange = RangeOf(kOrangeQuad);
    DrawRanges({first, first, orange}, true);
    caps.gles.hasDrawBaseVertex = baseVertex;
    std::vector<unsigned long long> pointers;
    for (const gltest::CallRecord& call : counter.Calls())
        if (call.name == "glVertexAttribPointer" && call.arguments[0] == 0)
            pointers.push_back(call.arguments[5]);
    // Argument 5 is attribute 0's byte offset: 4·16 = 64 for the triangle at base vertex 4 and
    // 7·16 = 112 for the orange quad at base vertex 7. The repeated triangle range sets no
    // pointer.
    EXPECT_EQ(pointers, (std::vector<unsigned long long>{4 * sizeof(Vertex), 7 * sizeof(Vertex)}))
        << "set for the first range, kept for the second, moved for the third";
    EXPECT_EQ(counter.Count("glDrawElements"), 3);
    EXPECT_EQ(counter.Count("glDrawElementsBaseVertex"), 0);
}

TEST_F(GLDrawRules, ATextureWrittenByShadersIsFetchedAfterOneBarrier)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const std::uint32_t shaderCaps = caps.shaderCaps;
    // Random-write support is forced on so that the device tracks barriers.
    caps.shaderCaps |= gles::kShaderReqRandomWrite;
    ApiGLES& api = Real().GetApi();
    static std::vector<GLbitfield> s_Barriers;
    s_Barriers.clear();
    const PFNGLMEMORYBARRIERPROC saved = api.glMemoryBarrier;
    // A captureless lambda is needed to fit the function-pointer slot, which is why the recorded
    // bits go into a static vector.
    api.glMemoryBarrier = [](GLbitfield bits) { s_Barriers.push_back(bits); };

    const TextureID texture = Device().CreateTextureID();
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    Device().UploadTexture2D(texture, kTexDim2D, pixel, 4, 1, 1, kFormatRGBA8_UNorm, 1, static_cast<TextureUploadFlags>(0),
                             static_cast<TextureUsageMode>(0));
    // A draw that stores into it as an image leaves it so.
    TextureIdMapGLES_Find(texture)->writeTime = Real().GetState().barrierTime + 1;
    // The texture is not bound yet, so this draw needs no barrier even though the recorded write
    // is newer.
    DrawRanges({RangeOf(kWhiteTriangle)}, true);
    EXPECT_TRUE(s_Barriers.empty());
    GfxTextureParam param;
    param.textureIndex = 0;
    param.texture = texture;
    // Three draws fetch the texture, but only the first issues the barrier; pendingBarriers is
    // back to 0 afterwards.
    for (int draw = 0; draw < 3; ++draw)
    {
        Real().SetTextures(kShaderFragment, 1, &param);
        DrawRanges({RangeOf(kWhiteTriangle)}, true);
    }
    api.glMemoryBarrier = saved;
    caps.shaderCaps = shaderCaps;
    EXPECT_EQ(s_Barriers, (std::vector<GLbitfield>{GL_TEXTURE_FETCH_BARRIER_BIT}));
    EXPECT_EQ(Real().GetState().pendingBarriers, 0u);
    Device().DeleteTexture(texture);
}

TEST_F(GLDrawRules, AGeometryStageOfAnotherTopologyIsReportedOnce)
{
    // Appends a geometry stage that takes triangles, so a line draw does not match it.
    const std::string blob = std::string(kPlainBlob) +
                             "#ifdef GEOMETRY\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
                             "void main() { for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; "
                             "EmitVertex(); } }\n#endif\n";
    std::unique_ptr<TestProgram> geometry = gldraw::MakeProgram(Device(), blob, "Geometry");
    ASSERT_TRUE(geometry->IsValid());
    ShaderPropertySheet material(kMemTempAlloc);
    gldraw::SetPass(Device(), 0, *geometry, &material);
    EXPECT_TRUE(Device().IsShaderActive(kShaderGeometry));
    // Clears the repeat state so an earlier report cannot hide this one. EXPECT_LOG expects the
    // message once although two line ranges are drawn.
    ClearRepeatingLogMessageState();
    EXPECT_LOG(kLogTypeError, "The given primitive topology does not match with the topology expected by the geometry "
                              "shader");
    DrawBuffersRange lines;
    lines.topology = kPrimitiveLines;
    lines.vertexCount = 2;
    {
        // GL refuses the draw itself; the device drew it after the message.
        DrawRanges({lines, lines}, false);
    }
    // A triangle draw matches the geometry stage's input and reports nothing.
    DrawRanges({RangeOf(kWhiteTriangle)}, true);
    gldraw::DestroyProgram(Device(), geometry);
    EXPECT_FALSE(Device().IsShaderActive(kShaderVertex)) << "the bound program was destroyed";
    DrawRanges({RangeOf(kWhiteTriangle)}, true);
}

TEST_F(GLDrawRules, CopiedPropertiesOverrideThePassValuesForTheNextDraw)
{
    RectInt full(0, 0, 16, 16);
    Device().SetViewport(full);
    GfxRasterState raster;
    raster.cullMode = kCullOff;
    Device().SetRasterState(Device().CreateRasterState(raster));
    Device().Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
    DrawBuffersRange quad = RangeOf(kWhiteQuad);
    // A quad of half the target around its centre.
    DrawRanges({quad}, true);
    std::vector<std::uint8_t> pixels = ReadRGBA8(16, 16);
    // Centre pixel (8,8) sits at (8·16+8)·4 = 544; its red channel is 255 from the fixture's red
    // _Color.
    EXPECT_EQ(pixels[(8 * 16 + 8) * 4 + 0], 255);
    ShaderPropertySheet overrides(kMemTempAlloc);
    overrides.SetVector(Quellform::FastPropertyName("_Color"), Vector4f(0, 1, 0, 1));
    // The copied overrides replace _Color for the next draw without the pass being applied again.
    Device().SetShaderPropertiesCopied(overrides);
    DrawRanges({quad}, true);
    pixels = ReadRGBA8(16, 16);
    EXPECT_EQ(pixels[(8 * 16 + 8) * 4 + 0], 0);
    EXPECT_EQ(pixels[(8 * 16 + 8) * 4 + 1], 255);
    // pixels[0] is pixel (0,0), which stays cleared to black.
    EXPECT_EQ(pixels[0], 0) << "outside the quad";
}

// ---- Built-in matrices of a device that no camera has set up yet ------------------------------

namespace
{
// The position through the world and view-projection built-ins, as the error shader has it.
const char* const kBuiltinMatricesBlob = R"(#version 410
#ifdef VERTEX
in vec3 in_POSITION0;
uniform mat4 plenx_ObjectToWorld;
uniform mat4 plenx_MatrixVP;
void main() { gl_Position = plenx_MatrixVP * (plenx_ObjectToWorld * vec4(in_POSITION0, 1.0)); }
#endif
#ifdef FRAGMENT
layout(location = 0) out vec4 SV_Target0;
void main() { SV_Target0 = vec4(1.0, 0.0, 1.0, 1.0); }
#endif
)";

// Instantiated for threading modes 0, 1 and 2 at the end of the file.
class GLFreshDeviceTest : public GLDeviceModesTest
{
};
} // namespace

// A device starts from the client's identity transforms: a view set before the projection
// (the view-projection is then derived from the starting projection) and no projection at
// all both draw the first quad where the identity puts it, in every threading mode.
TEST_P(GLFreshDeviceTest, TheFirstDrawBeforeAnyProjectionUsesTheIdentity)
{
    if (IsSkipped() || m_Device == nullptr)
        return;
    const BuiltinShaderParamValues& values = Real().GetBuiltinParamValues();
    // View, projection and view-projection must each equal the identity, compared as 64 bytes (16
    // floats), before any camera sets them.
    for (int param : {kShaderMatView, kShaderMatProj, kShaderMatViewProj})
        EXPECT_EQ(std::memcmp(values.GetMatrixParam(static_cast<BuiltinShaderMatrixParam>(param)).GetPtr(),
                              Matrix4x4f::identity.GetPtr(), 64),
                  0)
            << "built-in matrix " << param;
    gldraw::ScopedSubProgramHooks hooks;
    std::unique_ptr<TestProgram> program = gldraw::MakeProgram(Device(), kBuiltinMatricesBlob, "Builtins");
    ASSERT_TRUE(program->IsValid());
    SceneResources resources;
    resources.Make(Device());
    RenderSurfaceHandle color = MakeColor(16, 16, kRTFormatARGB32);
    Bind(color);
    Device().SetViewport(RectInt(0, 0, 16, 16));
    GfxRasterState raster;
    raster.cullMode = kCullOff;
    Device().SetRasterState(Device().CreateRasterState(raster));
    // With viewFirst the view and then the projection are set to the identity; otherwise neither
    // is set. A ±0.5 quad through identity matrices spans pixels 4..12 of 16, so it covers (8,8)
    // but not (0,0).
    for (const bool viewFirst : {true, false})
    {
        SCOPED_TRACE(viewFirst ? "view, then projection" : "no view or projection set");
        Device().Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
        Device().SetWorldMatrix(Matrix4x4f::identity);
        if (viewFirst)
        {
            Device().SetViewMatrix(Matrix4x4f::identity);
            Device().SetProjectionMatrix(Matrix4x4f::identity);
        }
        ShaderPropertySheet material(kMemTempAlloc);
        gldraw::SetPass(Device(), Mode(), *program, &material);
        resources.Draw(Device(), kWhiteQuad, program->channels);
        const std::vector<std::uint8_t> pixels = ReadRGBA8(16, 16);
        const std::uint8_t* centre = &pixels[(8 * 16 + 8) * 4];
        EXPECT_EQ(std::vector<std::uint8_t>(centre, centre + 4), (std::vector<std::uint8_t>{255, 0, 255, 255}))
            << "the quad covers the centre";
        EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 4),
                  (std::vector<std::uint8_t>{0, 0, 0, 255}))
            << "and not the corner";
    }
    BindBackBuffer();
    resources.Free(Device());
    gldraw::DestroyProgram(Device(), program);
}

INSTANTIATE_TEST_SUITE_P(Modes, GLFreshDeviceTest, ::testing::Values(0, 1, 2), gldevice::ModeName);
