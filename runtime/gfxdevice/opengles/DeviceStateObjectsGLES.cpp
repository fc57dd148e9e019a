/*
 * Builds the GL-side state objects from the engine's blend, stencil and depth descriptions. Each
 * constructor first keeps the whole description in sourceState, then translates every enum through
 * the gl:: lookup helpers into 16-bit fields. The translation happens once, when the object is
 * made. The three types share nothing; only the blend state derives extra data, its per-target
 * flags and the blendEnabled summary.
 */
#include "runtime/gfxdevice/opengles/DeviceStateObjectsGLES.h"

#include "runtime/gfxdevice/opengles/ApiGLES.h"

namespace
{
// Narrows a GL enum to the 16 bits the state objects store. The GL values used here fit in that
// width.
std::uint16_t U16(GLenum value)
{
    return static_cast<std::uint16_t>(value);
}
} // namespace

DeviceBlendStateGLES::DeviceBlendStateGLES(const GfxBlendState& desc)
{
    sourceState = desc;
    // blendEnabled starts from separateMRTBlend and is only ever raised below, so a description
    // with separateMRTBlend set always counts as blending, even when every target is pass-through.
    blendEnabled = desc.separateMRTBlend;
    // All eight render targets are translated, whether or not the description uses them.
    for (int i = 0; i < 8; ++i)
    {
        const GfxBlendState::RenderTarget& in = desc.renderTargets[i];
        RenderTarget& out = renderTargets[i];
        out.srcColor = U16(gl::GetBlendFactor(in.srcBlend));
        out.dstColor = U16(gl::GetBlendFactor(in.dstBlend));
        out.srcAlpha = U16(gl::GetBlendFactor(in.srcBlendAlpha));
        out.dstAlpha = U16(gl::GetBlendFactor(in.dstBlendAlpha));
        out.colorEquation = U16(gl::GetBlendEquation(in.blendOp));
        out.alphaEquation = U16(gl::GetBlendEquation(in.blendOpAlpha));
        out.flags = 0;
        // The flags classify the engine's op codes before translation. Op 3 or 4 sets kFlagMinMax,
        // and ops 21 through 35 set kFlagAdvanced. Either the colour op or the alpha op is enough.
        auto minMax = [](int op) { return op == 3 || op == 4; };
        auto advanced = [](int op) { return op >= 21 && op <= 35; };
        if (minMax(in.blendOp) || minMax(in.blendOpAlpha))
            out.flags |= kFlagMinMax;
        if (advanced(in.blendOp) || advanced(in.blendOpAlpha))
            out.flags |= kFlagAdvanced;
        // Any target whose translated values differ from pass-through (ONE, ZERO, FUNC_ADD for
        // both colour and alpha) turns blending on for the whole state. For example, one target
        // with srcColor GL_SRC_ALPHA sets blendEnabled even if the other seven are pass-through.
        if (out.srcColor != GL_ONE || out.dstColor != GL_ZERO || out.srcAlpha != GL_ONE || out.dstAlpha != GL_ZERO ||
            out.colorEquation != GL_FUNC_ADD || out.alphaEquation != GL_FUNC_ADD)
            blendEnabled = true;
    }
}

DeviceStencilStateGLES::DeviceStencilStateGLES(const GfxStencilState& desc)
{
    sourceState = desc;
    frontFunc = U16(gl::GetCompareFunction(desc.front.func));
    frontPass = U16(gl::GetStencilOperation(desc.front.passOp));
    frontFail = U16(gl::GetStencilOperation(desc.front.failOp));
    frontZFail = U16(gl::GetStencilOperation(desc.front.zFailOp));
    backFunc = U16(gl::GetCompareFunction(desc.back.func));
    backPass = U16(gl::GetStencilOperation(desc.back.passOp));
    backFail = U16(gl::GetStencilOperation(desc.back.failOp));
    backZFail = U16(gl::GetStencilOperation(desc.back.zFailOp));
}

DeviceDepthStateGLES::DeviceDepthStateGLES(const GfxDepthState& desc)
{
    sourceState = desc;
    // A depthFunc of 0 skips the lookup and stores GL_ALWAYS, so a disabled compare still yields a
    // valid GL function.
    depthFunc = desc.depthFunc == 0 ? U16(GL_ALWAYS) : U16(gl::GetCompareFunction(desc.depthFunc));
}
