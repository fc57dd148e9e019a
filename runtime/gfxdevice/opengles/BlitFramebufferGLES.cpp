/*
 * Builds a small GLSL program that draws one textured triangle, and uses it to copy a rectangle of
 * a texture into a rectangle of the current render target. GetBlitFramebufferSources writes the
 * shader text for the device level, with optional linear-to-sRGB conversion and forced opaque
 * alpha. InitializeBlitFramebuffer compiles it once into a BlitFramebufferDrawQuad, together with
 * vertex and index buffers and fixed render states. BlitFramebuffer draws with that quad, and
 * UninitializeBlitFramebuffer frees its GL objects and resets it. BlitFramebuffer draws nothing
 * until initialization has produced a program.
 */
#include "runtime/gfxdevice/opengles/BlitFramebufferGLES.h"

#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/opengles/DeviceStateGLES.h"
#include "runtime/gfxdevice/opengles/TextureIdMapGLES.h"
#include "runtime/utilities/Format.h"

namespace
{
// One triangle over the viewport: x, y, u, v; the visible part spans u and v from 0 to 1.
const float kVertices[12] = {-1.0f, 3.0f, 0.0f, 2.0f, -1.0f, -1.0f, 0.0f, 0.0f, 3.0f, -1.0f, 2.0f, 0.0f};
// Index data for the single triangle, drawn with 3 indices.
const std::uint16_t kIndices[3] = {0, 1, 2};
} // namespace

namespace gles
{
// ES3 through ES3.1 AEP get the ES 300 version line, ES2 gets none, and any other level gets
// version 150. The defines map one shader body onto ES2's attribute, varying, gl_FragColor and
// texture2D, or onto in, out, a declared output and texture.
BlitFramebufferSources GetBlitFramebufferSources(GfxDeviceLevelGL level, BlitFramebufferAlphaMode alpha,
                                                 BlitFramebufferColorSpaceConversion conversion)
{
    const char* version = gl::IsLevelBetween(level, kGfxLevelES3, kGfxLevelES31AEP) ? "#version 300 es"
                          : level == kGfxLevelES2                                 ? ""
                                                                                  : "#version 150";
    const char* defines =
        level == kGfxLevelES2
            ? "#define ATTRIBUTE_IN attribute\n#define VARYING_IN varying\n#define VARYING_OUT varying\n#define "
              "FRAG_COLOR gl_FragColor\n#define SAMPLE_TEXTURE_2D texture2D\n"
            : "#define ATTRIBUTE_IN in\n#define VARYING_IN in\n#define VARYING_OUT out\n#define DECLARE_FRAG_COLOR out "
              "vec4 fragColor\n#define FRAG_COLOR fragColor\n#define SAMPLE_TEXTURE_2D texture\n";
    const bool convert = conversion == kBlitFramebufferLinearToSRGB;
    // Piecewise sRGB encode: step picks the power branch where c is at least 0.003130 and the
    // linear branch below it. Example: c = 0.5 gives 0.5^0.41666 * 1.055 - 0.055, about 0.735.
    const char* helper = convert ? "vec3 LinearToSRGB(vec3 c)\n{\n    return mix(c * 12.92, pow(c, vec3(0.41666)) * 1.055 - "
                                   "vec3(0.055), step(vec3(0.003130), c));\n}\n"
                                 : "";
    // Alpha mode one writes 1.0 to alpha; otherwise the sampled alpha is kept.
    const char* output = convert ? (alpha == kBlitFramebufferAlphaOne ? "vec4(LinearToSRGB(c.rgb), 1.0)"
                                                                      : "vec4(LinearToSRGB(c.rgb), c.a)")
                                 : (alpha == kBlitFramebufferAlphaOne ? "vec4(c.rgb, 1.0)" : "c");
    BlitFramebufferSources sources;
    // Texture coordinates are the vertex's u and v scaled and offset by the uniform, so the
    // visible 0 to 1 range maps onto the source rectangle.
    sources.vertex = Format("%s\n%s\nprecision highp float;\nATTRIBUTE_IN vec4 vertex;\nuniform vec4 uvOffsetAndScale;\n"
                            "VARYING_OUT vec2 texCoord;\nvoid main()\n{\n    gl_Position = vec4(vertex.xy, 0.0, 1.0);\n"
                            "    texCoord = vertex.zw * uvOffsetAndScale.zw + uvOffsetAndScale.xy;\n}\n",
                            version, defines);
    sources.fragment = Format("%s\n%s\nprecision mediump float;\nVARYING_IN vec2 texCoord;\n#ifdef DECLARE_FRAG_COLOR\n"
                              "    DECLARE_FRAG_COLOR;\n#endif\nuniform sampler2D tex;\n%svoid main()\n{\n"
                              "    vec4 c = SAMPLE_TEXTURE_2D(tex, texCoord);\n    FRAG_COLOR = %s;\n}\n",
                              version, defines, helper, output);
    return sources;
}

// Returns true at once when the quad already has a program, so alpha and conversion only matter on
// the first call. Attribute 0 is bound to vertex before linking so that it matches the slot
// BlitFramebuffer feeds. The shaders are deleted once linked. A failed check resets the program to
// 0 and returns false before any buffers or states are made.
bool InitializeBlitFramebuffer(BlitFramebufferDrawQuad& quad, BlitFramebufferAlphaMode alpha,
                               BlitFramebufferColorSpaceConversion conversion)
{
    if (quad.program != 0)
        return true;
    ApiGLES* api = gGL;
    DeviceStateGLES* state = g_DeviceStateGLES;
    if (api == nullptr || state == nullptr)
        return false;
    const BlitFramebufferSources sources = GetBlitFramebufferSources(api->GetLevel(), alpha, conversion);
    GLuint vertex = api->CreateShader(gl::kVertexShaderStage, sources.vertex.c_str());
    GLuint fragment = api->CreateShader(gl::kFragmentShaderStage, sources.fragment.c_str());
    quad.program = api->CreateGraphicsProgram(vertex, 0, 0, 0, fragment);
    api->glBindAttribLocation(quad.program, 0, "vertex");
    api->LinkProgram(quad.program);
    api->DeleteShader(vertex);
    api->DeleteShader(fragment);
    if (quad.program != 0 && !api->CheckProgram(quad.program))
        quad.program = 0;
    if (quad.program == 0)
        return false;
    quad.texLocation = api->glGetUniformLocation(quad.program, "tex");
    quad.uvOffsetAndScaleLocation = api->glGetUniformLocation(quad.program, "uvOffsetAndScale");
    quad.vertexBuffer = api->CreateBuffer(gl::kArrayBuffer, sizeof(kVertices), kVertices, GL_STATIC_DRAW);
    quad.indexBuffer = api->CreateBuffer(gl::kElementArrayBuffer, sizeof(kIndices), kIndices, GL_STATIC_DRAW);

    GfxDepthState depth;
    depth.depthWrite = false;
    depth.depthFunc = 0;
    quad.depthState = CreateDepthState(*state, depth);
    GfxStencilState stencil;
    stencil.stencilEnable = false;
    stencil.readMask = 255;
    stencil.writeMask = 255;
    stencil.front = GfxStencilState::Face();
    stencil.back = GfxStencilState::Face();
    quad.stencilState = CreateStencilState(*state, stencil);
    GfxBlendState blend;
    for (GfxBlendState::RenderTarget& rt : blend.renderTargets)
    {
        rt = GfxBlendState::RenderTarget();
        rt.writeMask = 15;
        rt.srcBlend = 1;
        rt.dstBlend = 0;
        rt.srcBlendAlpha = 1;
    }
    quad.blendState = CreateBlendState(*state, blend);
    GfxRasterState raster;
    raster.cullMode = kCullOff;
    raster.depthBias = 0;
    raster.slopeScaledDepthBias = 0.0f;
    raster.depthClip = true;
    quad.rasterState = CreateRasterState(*state, raster);
    return true;
}

void UninitializeBlitFramebuffer(BlitFramebufferDrawQuad& quad)
{
    if (ApiGLES* api = gGL)
    {
        if (quad.program != 0)
            api->DeleteProgram(quad.program);
        if (quad.vertexBuffer != 0)
            api->DeleteBuffer(quad.vertexBuffer);
        if (quad.indexBuffer != 0)
            api->DeleteBuffer(quad.indexBuffer);
    }
    quad = BlitFramebufferDrawQuad();
}

// Returns without drawing when the globals or the program are missing, or when the texture size is
// not positive, which also keeps the divisions below away from zero. Offset and scale give the
// source rectangle in 0 to 1 units: in a 256-wide texture, sourceX 64 and sourceWidth 128 give
// 0.25 and 0.5.
void BlitFramebuffer(BlitFramebufferDrawQuad& quad, GfxDevice& device, int textureWidth, int textureHeight,
                     TextureID texture, int sourceX, int sourceY, int sourceWidth, int sourceHeight, int destinationX,
                     int destinationY, int destinationWidth, int destinationHeight)
{
    ApiGLES* api = gGL;
    DeviceStateGLES* state = g_DeviceStateGLES;
    if (api == nullptr || state == nullptr || quad.program == 0 || textureWidth <= 0 || textureHeight <= 0)
        return;
    const float invWidth = 1.0f / static_cast<float>(textureWidth);
    const float invHeight = 1.0f / static_cast<float>(textureHeight);
    const float uvOffsetAndScale[4] = {static_cast<float>(sourceX) * invWidth, static_cast<float>(sourceY) * invHeight,
                                       static_cast<float>(sourceWidth) * invWidth,
                                       static_cast<float>(sourceHeight) * invHeight};

    // The viewport and scissor are saved and restored around the draw. The blend, depth, stencil
    // and raster states set below stay set after return.
    const bool scissor = device.IsScissorEnabled();
    const RectInt scissorRect = device.GetScissorRect();
    const RectInt viewport = device.GetViewport();
    device.SetViewport(RectInt(destinationX, destinationY, destinationWidth, destinationHeight));
    device.DisableScissor();

    UseGLSLProgram(*state, quad.program, false, 0, 0);
    // Attribute 0 reads four floats with a stride of 16 bytes, one x, y, u, v vertex per stride.
    api->SetVertexArrayAttrib(0, quad.vertexBuffer, 0, 4, 16, nullptr);
    api->BindElementArrayBuffer(quad.indexBuffer);
    // The texture is bound on unit 0 only when the id has a GL record; the sampler uniform points
    // at unit 0 either way.
    if (const GLESTexture* record = TextureIdMapGLES_Find(texture))
        SetTexture(*state, record->texture, record->target, 0, kNoInlineSampler);
    api->glUniform1i(quad.texLocation, 0);
    api->glUniform4fv(quad.uvOffsetAndScaleLocation, 1, uvOffsetAndScale);
    device.SetBlendState(quad.blendState);
    device.SetDepthState(quad.depthState);
    device.SetStencilState(quad.stencilState, 0);
    device.SetRasterState(quad.rasterState);
    api->DrawElements(kPrimitiveTriangles, nullptr, 3, 0, 1, 2);
    api->BindElementArrayBuffer(0);

    device.SetViewport(viewport);
    // Scissor is turned on again only if it was on before; otherwise it stays disabled as set
    // above.
    if (scissor)
        device.SetScissorRect(scissorRect);
}
} // namespace gles
