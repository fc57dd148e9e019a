/*
 * Implements the device's state record. Descriptions are normalised into byte keys and looked up
 * in the per-kind sets, which own one object per key. The Apply functions compare a new object
 * with the recorded one and issue only the GL state that differs. Texture, sampler and program
 * binds are filtered the same way through the record. The Invalidate functions reset the record to
 * unknown or default values and call the API's own Invalidate, so later Apply and bind calls issue
 * their GL calls again. InitCommonState must run before InvalidatePipelineStates, which takes the
 * depth-off object it makes.
 */
#include "runtime/gfxdevice/opengles/DeviceStateGLES.h"

#include "runtime/gfxdevice/opengles/CapsProbeGLES.h"
#include "runtime/gfxdevice/opengles/GfxContextGLES.h"

DeviceStateGLES* g_DeviceStateGLES = nullptr;

namespace
{
// Indexed by BarrierKindGLES, so the entries must stay in the enum's order.
constexpr std::uint32_t kBarrierBits[kBarrierKindCount] = {
    GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT, GL_ELEMENT_ARRAY_BARRIER_BIT, GL_UNIFORM_BARRIER_BIT,
    GL_TEXTURE_FETCH_BARRIER_BIT,       GL_SHADER_IMAGE_ACCESS_BARRIER_BIT, GL_COMMAND_BARRIER_BIT,
    GL_PIXEL_BUFFER_BARRIER_BIT,        GL_TEXTURE_UPDATE_BARRIER_BIT,      GL_BUFFER_UPDATE_BARRIER_BIT,
    GL_FRAMEBUFFER_BARRIER_BIT,         GL_TRANSFORM_FEEDBACK_BARRIER_BIT,  GL_ATOMIC_COUNTER_BARRIER_BIT,
    GL_SHADER_STORAGE_BARRIER_BIT,
};

// Descriptions as identities: every byte counts, so they are rebuilt field by field over
// zeroed memory (in place: a copy need not keep padding) and padding left by the caller
// never tells two equal ones apart.
void Normalize(const GfxBlendState& desc, GfxBlendState& out)
{
    std::memset(static_cast<void*>(&out), 0, sizeof(out));
    for (int i = 0; i < 8; ++i)
    {
        const GfxBlendState::RenderTarget& in = desc.renderTargets[i];
        GfxBlendState::RenderTarget& rt = out.renderTargets[i];
        rt.writeMask = in.writeMask;
        rt.srcBlend = in.srcBlend;
        rt.dstBlend = in.dstBlend;
        rt.srcBlendAlpha = in.srcBlendAlpha;
        rt.dstBlendAlpha = in.dstBlendAlpha;
        rt.blendOp = in.blendOp;
        rt.blendOpAlpha = in.blendOpAlpha;
        // The padding field is a named member and is copied, so its value takes part in the key.
        rt.padding = in.padding;
    }
    out.separateMRTBlend = desc.separateMRTBlend;
    out.alphaToMask = desc.alphaToMask;
}

void Normalize(const GfxDepthState& desc, GfxDepthState& out)
{
    std::memset(static_cast<void*>(&out), 0, sizeof(out));
    out.depthWrite = desc.depthWrite;
    out.depthFunc = desc.depthFunc;
}

void Normalize(const GfxStencilState& desc, GfxStencilState& out)
{
    std::memset(static_cast<void*>(&out), 0, sizeof(out));
    out.stencilEnable = desc.stencilEnable;
    out.readMask = desc.readMask;
    out.writeMask = desc.writeMask;
    out.front = desc.front;
    out.back = desc.back;
}

void Normalize(const GfxRasterState& desc, GfxRasterState& out)
{
    std::memset(static_cast<void*>(&out), 0, sizeof(out));
    out.cullMode = desc.cullMode;
    out.depthBias = desc.depthBias;
    out.slopeScaledDepthBias = desc.slopeScaledDepthBias;
    out.depthClip = desc.depthClip;
}

template <typename TDesc> StateDescriptionKey<TDesc> KeyOf(const TDesc& normalized)
{
    StateDescriptionKey<TDesc> key;
    // Copies the whole normalised object, zeroed padding included, so equal descriptions give
    // equal keys.
    std::memcpy(key.data(), &normalized, sizeof(TDesc));
    return key;
}

template <typename TObject, typename TDesc>
const TObject* FindOrCreate(StateObjectSetGLES<TObject, TDesc>& set, const TDesc& desc)
{
    TDesc normalized;
    Normalize(desc, normalized);
    const StateDescriptionKey<TDesc> key = KeyOf(normalized);
    // The map never drops entries here, so a returned pointer stays valid as long as the set, and
    // equal descriptions always give the same pointer.
    auto found = set.find(key);
    if (found != set.end())
        return found->second.get();
    std::unique_ptr<TObject> object = std::make_unique<TObject>(normalized);
    const TObject* result = object.get();
    set.emplace(key, std::move(object));
    return result;
}

void ColorMask(ApiGLES& api, std::uint8_t mask)
{
    // Bit 8 is red, 4 green, 2 blue and 1 alpha: mask 15 enables all four channels and mask 0
    // none.
    api.glColorMask((mask & 8) != 0, (mask & 4) != 0, (mask & 2) != 0, (mask & 1) != 0);
}

bool SameFactors(const DeviceBlendStateGLES::RenderTarget& a, const DeviceBlendStateGLES::RenderTarget& b)
{
    return a.srcColor == b.srcColor && a.dstColor == b.dstColor && a.srcAlpha == b.srcAlpha && a.dstAlpha == b.dstAlpha;
}

bool SameEquations(const DeviceBlendStateGLES::RenderTarget& a, const DeviceBlendStateGLES::RenderTarget& b)
{
    return a.colorEquation == b.colorEquation && a.alphaEquation == b.alphaEquation;
}

// Raster objects keep the description alone: the record is made from it.
template <> const DeviceRasterState* FindOrCreate(StateObjectSetGLES<DeviceRasterState, GfxRasterState>& set,
                                                  const GfxRasterState& desc)
{
    GfxRasterState normalized;
    Normalize(desc, normalized);
    const StateDescriptionKey<GfxRasterState> key = KeyOf(normalized);
    auto found = set.find(key);
    if (found != set.end())
        return found->second.get();
    std::unique_ptr<DeviceRasterState> object = std::make_unique<DeviceRasterState>();
    object->sourceState = normalized;
    const DeviceRasterState* result = object.get();
    set.emplace(key, std::move(object));
    return result;
}
} // namespace

namespace gles
{
const DeviceBlendStateGLES* CreateBlendState(DeviceStateGLES& state, const GfxBlendState& desc)
{
    return FindOrCreate(state.blendStates, desc);
}

const DeviceDepthStateGLES* CreateDepthState(DeviceStateGLES& state, const GfxDepthState& desc)
{
    return FindOrCreate(state.depthStates, desc);
}

const DeviceStencilStateGLES* CreateStencilState(DeviceStateGLES& state, const GfxStencilState& desc)
{
    return FindOrCreate(state.stencilStates, desc);
}

const DeviceRasterState* CreateRasterState(DeviceStateGLES& state, const GfxRasterState& desc)
{
    return FindOrCreate(state.rasterStates, desc);
}

const DeviceBlendStateGLES* UpdateColorMask(DeviceStateGLES& state, const DeviceBlendStateGLES* base,
                                            std::uint32_t mask)
{
    // A null current object (before any blend state was recorded) gives a null result.
    if (base == nullptr)
        base = state.blendState;
    if (base == nullptr)
        return nullptr;
    GfxBlendState desc = base->sourceState;
    bool changed = false;
    for (GfxBlendState::RenderTarget& rt : desc.renderTargets)
    {
        // Every target gets the mask, but the new object is looked up only when at least one
        // target differed.
        changed = changed || rt.writeMask != mask;
        rt.writeMask = static_cast<std::uint8_t>(mask);
    }
    return changed ? CreateBlendState(state, desc) : base;
}

void ApplyBlendState(DeviceStateGLES& state, const DeviceBlendStateGLES* blend, int targetCount)
{
    // Applying the recorded object again issues nothing.
    if (blend == nullptr || blend == state.blendState)
        return;
    ApiGLES& api = *state.api;
    const DeviceBlendStateGLES* previous = state.blendState;
    state.blendState = blend;
    const GraphicsCaps& caps = api.GetCaps();
    const bool separate = blend->sourceState.separateMRTBlend;
    // A recorded write mask can only be compared when the previous object used the same indexed or
    // global mode, because the two modes set GL state differently.
    const bool sameMode = previous != nullptr && previous->sourceState.separateMRTBlend == separate;
    // Factors and equations are issued only by the enabled branch, so after a disabled object GL
    // may not hold what the record holds, and they are sent again.
    const bool comparable = sameMode && previous->blendEnabled;
    // Indexed mode covers targetCount clamped to 1..8, for example 12 gives 8 and 0 gives 1;
    // global mode sets one state for all targets.
    const int count = separate ? std::max(1, std::min(targetCount, 8)) : 1;

    if (blend->blendEnabled)
    {
        if (previous == nullptr || !previous->blendEnabled)
            api.Enable(gl::kBlend);
        for (int i = 0; i < count; ++i)
        {
            const DeviceBlendStateGLES::RenderTarget& rt = blend->renderTargets[i];
            const std::uint8_t mask = blend->sourceState.renderTargets[i].writeMask;
            const GLuint target = static_cast<GLuint>(i);
            if (!(sameMode && previous->sourceState.renderTargets[i].writeMask == mask))
            {
                if (separate)
                    api.glColorMaski(target, (mask & 8) != 0, (mask & 4) != 0, (mask & 2) != 0, (mask & 1) != 0);
                else
                    ColorMask(api, mask);
            }
            if (!(comparable && SameFactors(previous->renderTargets[i], rt)))
            {
                if (separate)
                    api.glBlendFuncSeparatei(target, rt.srcColor, rt.dstColor, rt.srcAlpha, rt.dstAlpha);
                else
                    api.glBlendFuncSeparate(rt.srcColor, rt.dstColor, rt.srcAlpha, rt.dstAlpha);
            }
            if (!(comparable && SameEquations(previous->renderTargets[i], rt)))
            {
                // An advanced equation is sent only when the device supports it and has no
                // separate alpha equation.
                if ((rt.flags & DeviceBlendStateGLES::kFlagAdvanced) != 0)
                {
                    if (caps.hasBlendAdvanced)
                    {
                        if (separate)
                            api.glBlendEquationi(target, rt.colorEquation);
                        else
                            api.glBlendEquation(rt.colorEquation);
                    }
                }
                else if ((rt.flags & DeviceBlendStateGLES::kFlagMinMax) != 0 && !caps.hasBlendMinMax)
                {
                }
                else if (separate)
                    api.glBlendEquationSeparatei(target, rt.colorEquation, rt.alphaEquation);
                else
                    api.glBlendEquationSeparate(rt.colorEquation, rt.alphaEquation);
            }
        }
    }
    else
    {
        if (previous == nullptr || previous->blendEnabled)
            api.Disable(gl::kBlend);
        // With blending off only target 0's write mask is applied, through glColorMask for all
        // targets.
        const std::uint8_t mask = blend->sourceState.renderTargets[0].writeMask;
        if (!(sameMode && previous->sourceState.renderTargets[0].writeMask == mask))
            ColorMask(api, mask);
    }
    // Alpha-to-coverage is set on every change of object, without comparing.
    if (blend->sourceState.alphaToMask)
        api.Enable(gl::kSampleAlphaToCoverage);
    else
        api.Disable(gl::kSampleAlphaToCoverage);
}

void ApplyDepthState(DeviceStateGLES& state, const DeviceDepthStateGLES* depth)
{
    if (depth == nullptr || depth == state.depthState)
        return;
    ApiGLES& api = *state.api;
    const DeviceDepthStateGLES* previous = state.depthState;
    state.depthState = depth;
    // The GL function comes from the object's own depthFunc field, not from the description.
    if (previous == nullptr || previous->depthFunc != depth->depthFunc)
        api.glDepthFunc(depth->depthFunc);
    if (previous == nullptr || previous->sourceState.depthWrite != depth->sourceState.depthWrite)
        api.glDepthMask(depth->sourceState.depthWrite ? GL_TRUE : GL_FALSE);
}

void ApplyStencilState(DeviceStateGLES& state, const DeviceStencilStateGLES* stencil, int stencilRef)
{
    // A new reference value alone is enough to apply the stencil object again.
    if (stencil == nullptr || (stencil == state.stencilState && stencilRef == state.stencilRef))
        return;
    state.stencilState = stencil;
    state.stencilRef = stencilRef;
    // The whole stencil state is passed on with the reference; no per-field comparison is made
    // here.
    state.api->BindStencilState(&stencil->sourceState, stencilRef);
}

void ApplyRasterState(DeviceStateGLES& state, const DeviceRasterState* raster)
{
    if (raster == nullptr || raster == state.rasterState)
        return;
    ApiGLES& api = *state.api;
    const DeviceRasterState* previous = state.rasterState;
    state.rasterState = raster;
    const GfxRasterState& now = raster->sourceState;
    if (previous == nullptr || previous->sourceState.cullMode != now.cullMode)
        api.SetCullMode(static_cast<CullMode>(now.cullMode));
    // Depth clamp is touched only where the device reports support for it.
    if (api.GetCaps().gles.hasDepthClamp && (previous == nullptr || previous->sourceState.depthClip != now.depthClip))
    {
        // Clipping and clamping are opposites: depthClip true disables the clamp.
        if (now.depthClip)
            api.Disable(gl::kDepthClamp);
        else
            api.Enable(gl::kDepthClamp);
    }
    if (previous == nullptr || previous->sourceState.slopeScaledDepthBias != now.slopeScaledDepthBias ||
        previous->sourceState.depthBias != now.depthBias)
    {
        // Slope bias is the factor and depthBias the units; fill offset is on only while either is
        // nonzero.
        api.glPolygonOffset(now.slopeScaledDepthBias, static_cast<float>(now.depthBias));
        if (now.slopeScaledDepthBias != 0.0f || now.depthBias != 0)
            api.Enable(gl::kPolygonOffsetFill);
        else
            api.Disable(gl::kPolygonOffsetFill);
    }
}

void ApplySRGBWrite(DeviceStateGLES& state)
{
    const GraphicsCaps& caps = state.api->GetCaps();
    if (!caps.hasSRGBReadWrite)
        return;
    // Only a positive count of linear targets forces the write off; -1 (unknown) counts as none
    // bound.
    const bool effective = state.srgbWriteRequested && !(state.linearTargetBound > 0);
    // srgbWriteApplied is -1 after invalidation, which never equals 0 or 1, so the first call
    // always goes on.
    if (static_cast<std::int32_t>(effective) == state.srgbWriteApplied)
        return;
    // Without write control no GL call is made, but the record still takes the effective value.
    if (caps.gles.hasSRGBWriteControl)
    {
        if (effective)
            state.api->Enable(gl::kFramebufferSRGB);
        else
            state.api->Disable(gl::kFramebufferSRGB);
    }
    state.srgbWriteApplied = effective ? 1 : 0;
}

void ApplyFrontFace(DeviceStateGLES& state, bool userBackface)
{
    // Equal flags give clockwise: false and false give GL_CW, and flipping either flag gives
    // GL_CCW.
    state.api->glFrontFace(userBackface == state.invertFrontFace ? GL_CW : GL_CCW);
}

void InitCommonState(DeviceStateGLES& state)
{
    GfxDepthState depthOff;
    depthOff.depthWrite = false;
    depthOff.depthFunc = 0;
    // Kept for InvalidatePipelineStates, which records it as the depth state.
    state.depthOffState = CreateDepthState(state, depthOff);

    GfxBlendState noColor;
    for (GfxBlendState::RenderTarget& rt : noColor.renderTargets)
        rt.writeMask = 0;
    noColor.separateMRTBlend = false;
    noColor.alphaToMask = false;
    state.noColorWriteBlendState = CreateBlendState(state, noColor);

    for (GLuint& sampler : state.samplers)
        sampler = 0;
    // -1 means no random-write slot is in use.
    state.randomWriteMaxIndex = -1;
    for (TextureID& texture : state.randomWriteTextures)
        texture = TextureID();
    for (ComputeBufferID& buffer : state.randomWriteBuffers)
        buffer = ComputeBufferID();
    for (std::uint64_t& time : state.lastBarrierTime)
        time = 0;
    // Times start at 1 so that a lastBarrierTime of 0 means no barrier yet; a writeTime of 0 never
    // triggers one.
    state.barrierTime = 1;
    state.pendingBarriers = 0;
    state.barrierMask = 0x3C2F;
}

void UseGLSLProgram(DeviceStateGLES& state, GLuint program, bool usesTessellation, int patchVertices,
                    std::uint32_t clipPlanes)
{
    ApiGLES& api = *state.api;
    // Uniforms belong to the GL program: only a program that was not bound lacks the world
    // matrices. Marking every bind would upload them again before every draw.
    if (api.GetCurrentProgram() != program || !api.IsCacheValid())
    {
        api.BindProgram(program, usesTessellation);
        state.worldMatrixDirty = true;
    }
    // The patch vertex count is set only for tessellating programs and only when that capability
    // bit is present.
    if (usesTessellation && (api.GetCaps().shaderCaps & 0x20000u) != 0)
        api.SetPatchVertices(patchVertices);
    api.EnableClipPlanes(clipPlanes);
}

void ActivateTextureUnit(DeviceStateGLES& state, unsigned unit)
{
    state.api->ActiveTextureUnit(unit);
    state.activeTextureUnit = static_cast<std::int32_t>(unit);
}

void SetTexture(DeviceStateGLES& state, GLuint texture, GLenum target, unsigned unit, InlineSamplerType sampler)
{
    // Units beyond the record's 64 are ignored, with no GL call.
    if (unit >= static_cast<unsigned>(kDeviceTextureUnits))
        return;
    ApiGLES& api = *state.api;
    if (static_cast<std::int32_t>(unit) != state.activeTextureUnit)
        ActivateTextureUnit(state, unit);
    TextureUnitStateGLES& slot = state.textures[unit];
    // Sampler objects are bound only when the caps carry the compute requirement bit; otherwise
    // the sampler key is left unrecorded.
    if (sampler != slot.samplerKey && (api.GetCaps().shaderCaps & gles::kShaderReqCompute) != 0)
    {
        GLuint object = 0;
        // Keys of 512 and above bind sampler 0, which leaves the texture's own parameters in use.
        if (sampler < static_cast<InlineSamplerType>(kInlineSamplerCount))
        {
            GLuint& cached = state.samplers[sampler];
            // Decoding example: key 0x25 gives filter 1 and wrap modes U 1, V 2, W 0. The object
            // is created once per key and cached for the device.
            if (cached == 0)
                cached = api.CreateSampler(static_cast<gl::TextureFilter>(sampler & 3),
                                           static_cast<gl::TextureWrap>((sampler >> 2) & 3),
                                           static_cast<gl::TextureWrap>((sampler >> 4) & 3),
                                           static_cast<gl::TextureWrap>((sampler >> 6) & 3), 0);
            object = cached;
        }
        api.BindSampler(static_cast<int>(unit), object);
        slot.samplerKey = sampler;
    }
    // A unit at or above the recorded count is bound even when the slot matches, and the count
    // grows to include it.
    const bool beyond = static_cast<std::int32_t>(unit) >= state.textureUnitCount;
    if (beyond)
        state.textureUnitCount = static_cast<std::int32_t>(unit) + 1;
    if (beyond || slot.texture != texture || slot.target != target)
    {
        api.BindTexture(unit, texture, target);
        slot.texture = texture;
        slot.target = target;
    }
}

void Invalidate(TextureUnitStateGLES& unit)
{
    // An unknown texture name forces the next SetTexture on this unit to bind.
    unit.texture = ApiGLES::kInvalidValue;
    unit.target = 0;
}

void Invalidate(const GfxContextGLES& context, DeviceStateGLES& state)
{
    for (TextureUnitStateGLES& unit : state.textures)
    {
        unit.texture = ApiGLES::kInvalidValue;
        unit.samplerKey = 0xFFFFFFFFu;
        unit.target = 0;
    }
    // -1 makes the next SetTexture activate its unit.
    state.activeTextureUnit = -1;
    state.textureUnitCount = 0;
    state.program = nullptr;
    state.programParams = nullptr;
    // -1 marks the stencil reference as unknown; ClearCurrentFramebuffer treats it as 0.
    state.stencilRef = -1;
    state.invertFrontFace = false;
    state.srgbWriteRequested = false;
    state.srgbWriteApplied = -1;
    // -1 means the linear-target count is unknown; ApplySRGBWrite treats it as none bound.
    state.linearTargetBound = -1;
    InvalidatePipelineStates(context, state);
}

void InvalidatePipelineStates(const GfxContextGLES& context, DeviceStateGLES& state)
{
    // Only the record is set to defaults here. Later Apply calls compare against these objects, so
    // GL is expected to hold matching state.
    state.api->Invalidate(context);
    state.depthState = state.depthOffState;

    GfxBlendState blend;
    for (GfxBlendState::RenderTarget& rt : blend.renderTargets)
    {
        rt = GfxBlendState::RenderTarget();
        // All four channels writable; the factor values are kept as the description gives them.
        rt.writeMask = 15;
        rt.srcBlend = 1;
        rt.dstBlend = 0;
        rt.srcBlendAlpha = 1;
    }
    state.blendState = CreateBlendState(state, blend);

    GfxStencilState stencil;
    stencil.stencilEnable = false;
    stencil.readMask = 255;
    stencil.writeMask = 255;
    stencil.front = GfxStencilState::Face();
    stencil.back = GfxStencilState::Face();
    state.stencilState = CreateStencilState(state, stencil);

    GfxRasterState raster;
    raster.cullMode = kCullBack;
    raster.depthBias = 0;
    raster.slopeScaledDepthBias = 0.0f;
    raster.depthClip = true;
    state.rasterState = CreateRasterState(state, raster);
    state.scissorEnabled = false;
}

void InvalidateTextureUnits(DeviceStateGLES& state, GLuint texture, int count)
{
    // Only units below both count and 64 are checked.
    const int units = std::min(count, kDeviceTextureUnits);
    for (int i = 0; i < units; ++i)
        if (state.textures[i].texture == texture)
            Invalidate(state.textures[i]);
}

void ClearCurrentFramebuffer(ApiGLES* api, bool color, bool depth, bool stencil, const ColorRGBAf& value,
                             float depthValue, int stencilValue)
{
    DeviceStateGLES* state = g_DeviceStateGLES;
    GLbitfield bits = 0;
    if (color)
    {
        // The colour write mask on every target is forced to all channels before the clear;
        // without a recorded state, GL's mask is used as it is.
        if (state != nullptr)
            ApplyBlendState(*state, UpdateColorMask(*state, nullptr, 15), 1);
        bits |= GL_COLOR_BUFFER_BIT;
        // Where coverage sampling is available, its buffer is cleared with the colour.
        if (api->GetCaps().gles.hasNVCoverageSample)
            bits |= GL_COVERAGE_BUFFER_BIT_NV;
    }
    if (depth)
    {
        // Depth writes are switched on through a new object, so the record stays in step with GL.
        if (state != nullptr && state->depthState != nullptr && !state->depthState->sourceState.depthWrite)
        {
            GfxDepthState writes = state->depthState->sourceState;
            writes.depthWrite = true;
            ApplyDepthState(*state, CreateDepthState(*state, writes));
        }
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (stencil)
    {
        if (state != nullptr && state->stencilState != nullptr && state->stencilState->sourceState.writeMask != 0xFF)
        {
            GfxStencilState writes = state->stencilState->sourceState;
            writes.writeMask = 0xFF;
            // An unknown reference (-1) is applied as 0.
            ApplyStencilState(*state, CreateStencilState(*state, writes), state->stencilRef < 0 ? 0 : state->stencilRef);
        }
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    api->Clear(bits, value, false, depthValue, stencilValue);
}

void MemoryBarrierImmediate(DeviceStateGLES& state, BarrierKindGLES kind, std::uint64_t writeTime)
{
    // A barrier of this kind issued at or after the write makes a new one unneeded. Example: last
    // 3 and write 5 issue one; last 5 and write 5 do not.
    if (kind < 0 || kind >= kBarrierKindCount || state.lastBarrierTime[kind] >= writeTime)
        return;
    // Without the entry point nothing is issued, but the times and pending bits are still updated.
    if (state.api->glMemoryBarrier != nullptr)
        state.api->glMemoryBarrier(kBarrierBits[kind]);
    // Example: barrierTime 7 records 7 for the kind, and later writes get 8 or more.
    state.lastBarrierTime[kind] = state.barrierTime;
    ++state.barrierTime;
    // pendingBarriers holds GL barrier bits, so the kind's GL bit is cleared.
    state.pendingBarriers &= ~kBarrierBits[kind];
}
} // namespace gles
