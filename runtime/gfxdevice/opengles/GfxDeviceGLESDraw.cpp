// The OpenGL device's draw path: shader passes and their values, constant buffers, the
// per-draw preparation (framebuffer, program, built-in matrices, random-write targets and
// memory barriers), vertex attributes, buffer draws with their statistics and the
// single-pass stereo hooks.
#include "runtime/gfxdevice/opengles/GfxDeviceGLES.h"

#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/gfxdevice/opengles/BufferGLES.h"
#include "runtime/gfxdevice/opengles/CapsProbeGLES.h"
#include "runtime/gfxdevice/opengles/GfxFramebufferGLES.h"
#include "runtime/gfxdevice/opengles/GlslGpuProgramGLES.h"
#include "runtime/gfxdevice/opengles/VertexDeclarationGLES.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/math/Matrix4x4f.h"

#include <algorithm>
#include <bit>

namespace
{
// Every barrier kind but command, pixel buffer, texture update and buffer update.
constexpr std::uint32_t kDrawBarrierMask = 0x3C2F;
// The draw mask with command barriers, for draws whose arguments come from a buffer.
constexpr std::uint32_t kIndirectDrawBarrierMask = 0x3C6F;
// The GL bit of each barrier kind, in the order of DeviceStateGLES::lastBarrierTime.
constexpr std::uint32_t kBarrierBits[kBarrierKindCount] = {0x1,   0x2,   0x4,   0x8,   0x20,  0x40,  0x80,
                                                           0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000};
constexpr std::uint8_t kMatrixAsVectors = GpuProgramParameters::kValueParamKeptWithInstanceMatrices;

GlslGpuProgramGLES* AsGlsl(GpuProgram* program)
{
    return program != nullptr && program->m_ImplType == kGpuProgramKindGLSL ? static_cast<GlslGpuProgramGLES*>(program)
                                                                              : nullptr;
}

GLuint NameOf(GfxBuffer* buffer)
{
    return buffer != nullptr ? static_cast<BufferGLES*>(buffer)->GetGLName() : 0;
}

std::uint64_t PrimitiveCount(GfxPrimitiveType topology, std::uint64_t count)
{
    switch (topology)
    {
    case kPrimitiveTriangles:
        return count / 3;
    case kPrimitiveTriangleStrip:
        return count >= 2 ? count - 2 : 0;
    case kPrimitiveQuads:
        return (count / 2) & ~std::uint64_t(1);
    case kPrimitiveLines:
        return count / 2;
    case kPrimitiveLineStrip:
        return count >= 1 ? count - 1 : 0;
    case kPrimitivePoints:
        return count;
    default:
        return 0;
    }
}

void CheckGeometryTopology(const GpuProgram* program, GfxPrimitiveType topology)
{
    const GlslGpuProgramGLES* glsl = AsGlsl(const_cast<GpuProgram*>(program));
    if (glsl != nullptr && glsl->HasGeometry() && glsl->GetGeometryInputPrimitive() != topology)
        LogRepeatingStringWithFlags("The given primitive topology does not match with the topology expected by the "
                                    "geometry shader",
                                    kLogFlagError);
}
} // namespace

// ---- Vertex state ----------------------------------------------------------------------------

void SetVertexStateGLES(ShaderChannelMask channels, const VertexDeclarationGLES* declaration,
                        const VertexStreamSource* streams, std::uint32_t firstVertex, std::size_t streamCount,
                        std::size_t defaultBufferVertices)
{
    // All ones is "not said": like an empty mask, nothing to set.
    if (static_cast<std::int32_t>(channels) <= 0 || declaration == nullptr || gGL == nullptr)
        return;
    // Binds the vertex attributes for a draw. Attribute indices are handed out in channel order,
    // one per set bit of the mask, so the nth set channel owns attribute n even when it ends up
    // binding nothing. Attributes that were enabled before and are not bound now are disabled at
    // the end.
    ApiGLES& api = *gGL;
    const int maxAttributes = api.GetCaps().gles.maxAttributes;
    std::uint32_t used = 0;
    GLuint attribute = 0;
    // The loop stops once the next channel bit is above the mask, since no higher bit can be set.
    // With channels 0b101, channel 0 gets attribute 0 and channel 2 gets attribute 1.
    for (int channel = 0; channel < kShaderChannelCount && (1u << channel) <= channels; ++channel)
    {
        if ((channels & (1u << channel)) == 0)
            continue;
        const GLuint index = attribute++;
        const ChannelInfo& info = declaration->GetChannels().channels[channel];
        // A channel without dimension keeps its attribute index, so the channels after it do not
        // shift, but it binds nothing.
        if (info.dimension == 0)
            continue;
        GfxBuffer* buffer = nullptr;
        std::uint32_t stride = 0;
        // A stream index inside the given array uses that stream. The index exactly one past the
        // end uses the device's default black-and-white buffer, sized to defaultBufferVertices,
        // but only when that count is non-zero. Any other index leaves the attribute unbound.
        if (info.stream < streamCount)
        {
            buffer = streams[info.stream].buffer;
            stride = streams[info.stream].stride;
        }
        else if (defaultBufferVertices != 0 && info.stream == streamCount)
        {
            if (GfxDeviceGLES* device = GetGfxDeviceGLES())
            {
                const VertexStreamSource fallback =
                    device->GetDefaultVertexBuffer(kGfxDefaultVertexBufferBlackWhite, defaultBufferVertices);
                buffer = fallback.buffer;
                stride = fallback.stride;
            }
        }
        if (buffer == nullptr)
            continue;
        // An index at or past the device limit is reported and skipped. It still used up an index,
        // so later channels do not move down.
        if (static_cast<int>(index) >= maxAttributes)
        {
            printf_console("OpenGL warning: Trying to bind too many vertex attributes (got %i max is %i).\n",
                           static_cast<int>(index), maxAttributes);
            continue;
        }
        // The pointer is moved to the first vertex. With firstVertex 10 and stride 32, a channel
        // at offset 12 reads from byte 12 + 320 = 332. This is how draws without base-vertex
        // support start at their base vertex.
        const std::uintptr_t offset =
            info.offset + static_cast<std::uintptr_t>(firstVertex) * static_cast<std::uintptr_t>(stride);
        // Only attributes the API reports as set are marked used, so a failed set is disabled
        // below along with the stale ones.
        if (api.SetVertexArrayAttrib(index, NameOf(buffer), info.format, info.dimension, stride,
                                     reinterpret_cast<const void*>(offset)))
            used |= 1u << index;
    }
    // Only what may be enabled is turned off (attribute 0 never is).
    const std::uint32_t limit = maxAttributes >= 32 ? 0xFFFFFFFFu : (1u << maxAttributes) - 1u;
    // Each step disables the attribute of the lowest set bit and clears that bit. The limit is all
    // ones at 32 or more attributes because shifting a 32-bit one by 32 is undefined. Otherwise,
    // for example, 16 attributes give 0xFFFF.
    for (std::uint32_t left = api.GetEnabledVertexAttribs() & ~used & limit & ~1u; left != 0; left &= left - 1)
        api.DisableVertexArrayAttrib(static_cast<GLuint>(std::countr_zero(left)));
}

void GfxDeviceGLES::SetVertexState(ShaderChannelMask channels, const VertexDeclarationGLES* declaration,
                                   const VertexStreamSource* streams, std::uint32_t firstVertex,
                                   std::size_t streamCount, std::size_t defaultBufferVertices)
{
    // Remembers what the last call bound, so a repeated call with the same declaration, streams
    // and offsets makes no GL calls.
    VertexStateMemo wanted;
    wanted.channels = channels;
    wanted.declaration = declaration;
    wanted.firstVertex = firstVertex;
    wanted.defaultBufferVertices = defaultBufferVertices;
    wanted.streamCount = streamCount;
    // The memo holds at most four streams. Calls with more always rebind, and they leave the memo
    // invalid so that the next call rebinds too.
    const bool memorable = streamCount <= 4;
    if (memorable)
        for (std::size_t s = 0; s < streamCount; ++s)
        {
            // The GL name, not the buffer: a buffer renamed by an update is another array.
            wanted.names[s] = NameOf(streams[s].buffer);
            wanted.strides[s] = streams[s].stride;
        }
    const VertexStateMemo& last = m_VertexState;
    // A generation different from the API's current one means the vertex state changed elsewhere
    // since the memo was taken, so the memo no longer describes what is bound.
    bool same = memorable && last.valid && last.generation == m_Api.GetVertexStateGeneration() &&
                last.channels == channels && last.declaration == declaration && last.firstVertex == firstVertex &&
                last.defaultBufferVertices == defaultBufferVertices && last.streamCount == streamCount;
    for (std::size_t s = 0; same && s < streamCount; ++s)
        same = last.names[s] == wanted.names[s] && last.strides[s] == wanted.strides[s];
    if (same)
        return;
    SetVertexStateGLES(channels, declaration, streams, firstVertex, streamCount, defaultBufferVertices);
    // The generation is read after binding, so the memo matches the state this call left behind.
    wanted.generation = m_Api.GetVertexStateGeneration();
    wanted.valid = memorable;
    m_VertexState = wanted;
}

// ---- Shader passes ---------------------------------------------------------------------------

void GfxDeviceGLES::SetShadersThreadable(GpuProgram** programs, const GpuProgramParameters** parameters,
                                         const std::uint8_t* const* parameterBuffers)
{
    // Only the vertex entry of the arrays is looked at. If it is not a GLSL program or has no
    // parameters, the device ends up with no program at all.
    GlslGpuProgramGLES* program = AsGlsl(programs != nullptr ? programs[kShaderVertex] : nullptr);
    const GpuProgramParameters* params = program != nullptr && parameters != nullptr ? parameters[kShaderVertex] : nullptr;
    if (program != nullptr && params != nullptr)
    {
        m_State.program = program;
        m_State.programParams = params;
        // Constant buffer binds are reset before the new values are applied, so binds from the
        // previous pass cannot leak into this one.
        m_State.constantBuffers.ResetBinds();
        if (parameterBuffers != nullptr && parameterBuffers[kShaderVertex] != nullptr)
            program->ApplyGpuProgramGLES(m_ApplyStamp, *params, parameterBuffers[kShaderVertex], true);
        // The stamp advances even when no values were applied, so cache entries stored under the
        // old stamp read as older than what follows.
        ++m_ApplyStamp;
    }
    else
    {
        m_State.program = nullptr;
        m_State.programParams = nullptr;
    }
    // All six built-in matrix slots are reset. With parameters, each slot points at its parameter
    // and is active only when that parameter has a non-negative index, that is, only when the
    // program has it.
    for (int slot = 0; slot < 6; ++slot)
    {
        m_BuiltinMatrixSlots[slot] = BuiltinMatrixSlot();
        if (params == nullptr)
            continue;
        m_BuiltinMatrixSlots[slot].param = &params->GetBuiltinMatrixParam(slot);
        m_BuiltinMatrixSlots[slot].active = m_BuiltinMatrixSlots[slot].param->m_Index >= 0;
    }
}

void GfxDeviceGLES::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    GlslGpuProgramGLES* program = AsGlsl(m_State.program);
    // An empty sheet, or a device without a usable program, leaves the applied values as they are.
    if (properties.GetPropertyCount() == 0 || program == nullptr || m_State.programParams == nullptr)
        return;
    // The override buffer is a member that is reused across calls. It is cleared first so values
    // from the previous sheet are not applied again.
    m_OverridingValues.clear();
    m_State.programParams->PrepareOverridingValues(properties, m_OverridingValues);
    program->ApplyGpuProgramGLES(m_ApplyStamp, *m_State.programParams, m_OverridingValues.data(), false);
    ++m_ApplyStamp;
}

bool GfxDeviceGLES::IsShaderActive(ShaderType type) const
{
    const GlslGpuProgramGLES* program = AsGlsl(m_State.program);
    return program != nullptr && program->HasStage(type);
}

void GfxDeviceGLES::DestroySubProgram(Quellform::SubProgram* subProgram)
{
    if (subProgram != nullptr && Quellform::g_DeleteSubProgram != nullptr)
        Quellform::g_DeleteSubProgram(subProgram);
}

void GfxDeviceGLES::DestroyGpuProgram(const GpuProgram* program)
{
    // The binding is checked before the base class destroys the program. When the destroyed
    // program is the current one, the program, its parameters and the matrix slots are cleared so
    // none of them points at it afterwards.
    const bool bound = program != nullptr && program == m_State.program;
    GfxDevice::DestroyGpuProgram(program);
    if (bound)
    {
        m_State.program = nullptr;
        m_State.programParams = nullptr;
        for (BuiltinMatrixSlot& slot : m_BuiltinMatrixSlots)
            slot = BuiltinMatrixSlot();
    }
}

void GfxDeviceGLES::SetGpuProgramName(GpuProgram* program, const char* name)
{
    if (GlslGpuProgramGLES* glsl = AsGlsl(program))
        glsl->SetGpuProgramName(name);
}

// ---- Constant buffers ------------------------------------------------------------------------

void GfxDeviceGLES::UpdateConstantBuffer(CbKey key, const void* data, std::size_t size)
{
    (void)m_State.constantBuffers.UpdateCB(key, data, size);
}

// Each key whose replacement differs gets its bind swapped with the replacement buffer. UpdateCB
// with no data finds or creates that buffer. Equal pairs and null arrays change nothing. The array
// size is kept for the next Bind in BeforeDrawCall.
void GfxDeviceGLES::AdjustInstancingConstantBufferBindings(const CbKey* keys, const CbKey* replacementKeys,
                                                           std::size_t count, std::uint32_t arraySize)
{
    ConstantBuffersGLES& buffers = m_State.constantBuffers;
    for (std::size_t i = 0; i < count && keys != nullptr && replacementKeys != nullptr; ++i)
        if (!(keys[i] == replacementKeys[i]))
            buffers.SwapBind(buffers.FindCB(keys[i]), buffers.UpdateCB(replacementKeys[i], nullptr, 0));
    m_InstancingArraySize = arraySize;
}

void GfxDeviceGLES::SetStereoConstantBuffers(int leftName, int rightName, int publicName, std::size_t size)
{
    m_State.constantBuffers.SetStereoCBs(leftName, rightName, publicName, size);
}

// ---- Before and after each draw ----------------------------------------------------------------

void GfxDeviceGLES::UploadBuiltinMatrix(int slot, const Matrix4x4f& matrix)
{
    // The upload needs an active slot, a GLSL program with at least one entry in GetPrograms, and
    // a non-negative location in its current entry. Otherwise nothing is sent.
    const BuiltinMatrixSlot& entry = m_BuiltinMatrixSlots[slot];
    const GlslGpuProgramGLES* program = AsGlsl(m_State.program);
    if (!entry.active || program == nullptr || program->GetPrograms().empty())
        return;
    const GLint location = program->GetCurrent().locations.builtinMatrixLocations[slot];
    if (location < 0)
        return;
    // Parameters flagged kMatrixAsVectors take the same 16 floats as four vec4 values instead of
    // one mat4.
    if ((entry.param->m_Flags & kMatrixAsVectors) != 0)
        m_Api.glUniform4fv(location, 4, matrix.GetPtr());
    else
        m_Api.glUniformMatrix4fv(location, 1, GL_FALSE, matrix.GetPtr());
}

void GfxDeviceGLES::BeforeDrawCall()
{
    GetFramebuffer().Prepare();
    (void)GetWorldViewMatrix();
    GlslGpuProgramGLES* program = AsGlsl(m_State.program);
    // A program without parameters is treated as no program, because Bind and the uniform cache
    // both need the parameters.
    if (program != nullptr && m_State.programParams == nullptr)
        program = nullptr;
    // The view and projection matrices that are also values of the program go through its
    // uniform cache, so that setting an unchanged camera again uploads nothing; the rest go
    // straight to their locations once the program is bound.
    std::uint32_t direct = 0;
    // Bit 1 of the transform state marks a changed view and bit 2 a changed projection. The
    // view-projection matrix is taken on any change, because it depends on both.
    if (const std::uint32_t changed = GetTransformState(); changed != 0)
    {
        const BuiltinShaderParamValues& values = GetBuiltinParamValues();
        const Matrix4x4f* matrices[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        if ((changed & 1) != 0)
        {
            matrices[kShaderInstanceMatView] = &values.GetMatrixParam(kShaderMatView);
            matrices[kShaderInstanceMatInvView] = &values.GetMatrixParam(kShaderMatInvView);
        }
        if ((changed & 2) != 0)
            matrices[kShaderInstanceMatProj] = &GetDeviceProjectionMatrix();
        matrices[kShaderInstanceMatViewProj] = &values.GetMatrixParam(kShaderMatViewProj);
        bool stored = false;
        for (int slot = kShaderInstanceMatView; slot <= kShaderInstanceMatViewProj; ++slot)
        {
            if (matrices[slot] == nullptr || !m_BuiltinMatrixSlots[slot].active)
                continue;
            const std::int32_t cached = program != nullptr ? program->GetBuiltinValueIndex(slot) : -1;
            // A matrix the program also keeps as a cached value is compared with the cache and
            // stored only if it differs. Any store advances the stamp so Bind sees new values. The
            // others are marked for a direct upload.
            if (cached >= 0)
                stored |= program->GetUniformCache().CompareAndStore(static_cast<std::size_t>(cached),
                                                                     matrices[slot]->GetPtr(), 16, true, m_ApplyStamp);
            else
                direct |= 1u << slot;
        }
        if (stored)
            ++m_ApplyStamp;
        // Direct matrices are copied out so they can be uploaded after Bind. A glUniform call only
        // reaches the program that is in use at that time.
        for (int slot = kShaderInstanceMatView; slot <= kShaderInstanceMatViewProj; ++slot)
            if ((direct & (1u << slot)) != 0)
                m_DirectMatrices[slot] = *matrices[slot];
        ClearTransformState();
    }
    // Bind comes before every direct upload below, for the same reason.
    if (program != nullptr)
        program->Bind(m_ApplyStamp, *m_State.programParams, m_InstancingArraySize);

    // The world matrix is sent only when it is marked dirty. The inverse is computed only when the
    // program uses the world-to-object slot.
    if (m_State.worldMatrixDirty)
    {
        const Matrix4x4f& world = GetWorldMatrix();
        UploadBuiltinMatrix(kShaderInstanceMatObjectToWorld, world);
        if (m_BuiltinMatrixSlots[kShaderInstanceMatWorldToObject].active)
        {
            Matrix4x4f inverse;
            InvertMatrix4x4_General3D(world.GetPtr(), inverse.GetPtr());
            UploadBuiltinMatrix(kShaderInstanceMatWorldToObject, inverse);
        }
    }
    for (int slot = kShaderInstanceMatView; slot <= kShaderInstanceMatViewProj; ++slot)
        if ((direct & (1u << slot)) != 0)
            UploadBuiltinMatrix(slot, m_DirectMatrices[slot]);
    // Cleared only after both uploads, so a draw without a program still leaves the flag set for
    // the next draw.
    m_State.worldMatrixDirty = false;
    // Mono with both eyes: the stereo step would only bring the constant buffers up to date.
    if (GetSinglePassStereoMode() == kSinglePassStereoNone && GetSinglePassStereoEyeMask() == kTargetEyeMaskBoth &&
        GetStereoSupport().GetActiveMonoOrStereoscopicEye() == kMonoOrStereoscopicEyeMono)
        m_State.constantBuffers.UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
    else
        GetStereoSupport().BeforeDrawCallStereo();

    // Random-write targets are bound again before each draw, only when the caps allow them. Slots
    // run from 0 to the highest index used, capped at 8. A texture in a slot wins over a buffer in
    // the same slot.
    if ((m_Api.GetCaps().shaderCaps & gles::kShaderReqRandomWrite) != 0)
    {
        const dynamic_array<GpuProgramParameters::BufferParameter>* buffers =
            m_State.programParams != nullptr ? &m_State.programParams->GetBufferParams() : nullptr;
        for (int slot = 0; slot <= m_State.randomWriteMaxIndex && slot < 8; ++slot)
        {
            if (m_State.randomWriteTextures[slot].IsValid())
                SetImageTexture(m_State.randomWriteTextures[slot], slot);
            else if (m_State.randomWriteBuffers[slot].IsValid() && buffers != nullptr &&
                     static_cast<std::size_t>(slot) < buffers->size())
            {
                const GpuProgramParameters::BufferParameter& param = (*buffers)[static_cast<std::size_t>(slot)];
                SetComputeBuffer(m_State.randomWriteBuffers[slot], slot,
                                 ComputeBufferCounter{param.m_BackEndValue0,
                                                      static_cast<std::uint32_t>(param.m_BackEndValue1)},
                                 false, true);
            }
        }
        // Runs after the targets are bound, so this draw starts a new barrier period.
        MemoryBarrierPass();
    }
}

void GfxDeviceGLES::AfterDrawCall()
{
    if (GetSinglePassStereoEyeMask() != kTargetEyeMaskBoth)
        GetStereoSupport().AfterDrawCallStereo();
}

void GfxDeviceGLES::MemoryBarrierPass()
{
    DeviceStateGLES& state = m_State;
    // Only pending kinds that the current mask allows are issued. Pending kinds outside the mask
    // stay pending for a later pass.
    const std::uint32_t issued = state.pendingBarriers & state.barrierMask;
    if (issued != 0)
    {
        // When glMemoryBarrier is not available, nothing reaches GL, but the issued kinds are
        // still stamped and cleared.
        if (m_Api.glMemoryBarrier != nullptr)
            m_Api.glMemoryBarrier(issued);
        for (int kind = 0; kind < kBarrierKindCount; ++kind)
            if ((issued & kBarrierBits[kind]) != 0)
                state.lastBarrierTime[kind] = state.barrierTime;
        state.pendingBarriers &= ~issued;
    }
    // Every pass is a point in time: what the coming draw writes (stamped one ahead) is
    // covered by the next barrier issued after it, and by no earlier one.
    ++state.barrierTime;
    // The mask goes back to the draw mask, so the wider mask set by an indirect draw covers only
    // one pass.
    state.barrierMask = kDrawBarrierMask;
}

// ---- Draws -----------------------------------------------------------------------------------

void GfxDeviceGLES::DrawBuffers(GfxBuffer* indexBuffer, int indexStride, const VertexStreamSource* streams,
                                int streamCount, const DrawBuffersRange* ranges, int rangeCount,
                                VertexDeclaration* declaration, ShaderChannelMask channels)
{
    if (declaration == nullptr)
        return;
    const VertexDeclarationGLES* glDeclaration = static_cast<const VertexDeclarationGLES*>(declaration);
    // The largest vertex count over all ranges sizes the default vertex buffer. For ranges of 4
    // and 24 vertices, that is 24.
    std::size_t vertices = 0;
    for (int i = 0; i < rangeCount; ++i)
        vertices = std::max<std::size_t>(vertices, ranges[i].vertexCount);
    const std::size_t count = streamCount > 0 ? static_cast<std::size_t>(streamCount) : 0;
    // With base-vertex draws, the attributes are bound once here at vertex 0. Without them,
    // DrawBufferRanges binds them per range, with the pointers moved to each base vertex.
    if (m_Api.GetCaps().gles.hasDrawBaseVertex)
        SetVertexState(channels, glDeclaration, streams, 0, count, vertices);
    BeforeDrawCall();
    // Without stereo the stereo support would draw once, as is.
    if (GetSinglePassStereoMode() == kSinglePassStereoNone)
        DrawBufferRanges(indexBuffer, indexStride, streams, streamCount, ranges, rangeCount, declaration, channels,
                         vertices, false);
    else
        GetStereoSupport().DrawBuffersStereo(indexBuffer, indexStride, streams, streamCount, ranges, rangeCount,
                                             declaration, channels, vertices);
    // Usage is recorded after the draw for the index buffer, the constant buffers and every
    // non-null stream buffer.
    if (indexBuffer != nullptr)
        static_cast<BufferGLES*>(indexBuffer)->RecordRender();
    m_State.constantBuffers.RecordRender();
    for (std::size_t s = 0; s < count; ++s)
        if (streams[s].buffer != nullptr)
            static_cast<BufferGLES*>(streams[s].buffer)->RecordRender();
    AfterDrawCall();
}

void GfxDeviceGLES::DrawBufferRangesPlatform(GfxBuffer* indexBuffer, int indexStride,
                                             const VertexStreamSource* streams, int streamCount,
                                             const DrawBuffersRange* ranges, int rangeCount,
                                             VertexDeclaration* declaration, ShaderChannelMask channels,
                                             std::size_t defaultBufferVertices, bool doubleInstances)
{
    DrawBufferRanges(indexBuffer, indexStride, streams, streamCount, ranges, rangeCount, declaration, channels,
                     defaultBufferVertices, doubleInstances);
}

void GfxDeviceGLES::DrawBufferRanges(GfxBuffer* indexBuffer, int indexStride, const VertexStreamSource* streams,
                                     int streamCount, const DrawBuffersRange* ranges, int rangeCount,
                                     VertexDeclaration* declaration, ShaderChannelMask channels,
                                     std::size_t defaultBufferVertices, bool doubleInstances)
{
    if (rangeCount < 1 || ranges == nullptr)
        return;
    const bool baseVertexDraws = m_Api.GetCaps().gles.hasDrawBaseVertex;
    const std::size_t count = streamCount > 0 ? static_cast<std::size_t>(streamCount) : 0;
    const GLuint indexName = NameOf(indexBuffer);
    GfxDeviceStats& stats = GetFrameStats();
    std::int64_t previousBaseVertex = -1;
    for (int r = 0; r < rangeCount; ++r)
    {
        const DrawBuffersRange& range = ranges[r];
        // A doubled draw gives 2 instances for a non-instanced range (count 0) and twice the count
        // otherwise, so 3 becomes 6.
        const GLsizei instances = doubleInstances ? static_cast<GLsizei>(range.instanceCount == 0 ? 2 : range.instanceCount * 2)
                                                  : static_cast<GLsizei>(range.instanceCount);
        GLint baseVertex = static_cast<GLint>(range.baseVertex);
        // Without base-vertex draws, the attributes are rebound only when the base vertex differs
        // from that of the previous range. The start value of -1 forces a bind for the first
        // range. The draw then uses base vertex 0, because the pointers already include it.
        if (!baseVertexDraws && static_cast<std::int64_t>(range.baseVertex) != previousBaseVertex)
        {
            // Without base-vertex draws every attribute pointer moves by the base vertex.
            SetVertexState(channels, static_cast<const VertexDeclarationGLES*>(declaration), streams,
                           range.baseVertex, count, defaultBufferVertices);
            previousBaseVertex = range.baseVertex;
            baseVertex = 0;
        }
        CheckGeometryTopology(m_State.program, range.topology);
        if (indexBuffer != nullptr)
        {
            m_Api.BindElementArrayBuffer(indexName);
            // The range's first index byte is passed as an offset into the bound element buffer,
            // not as a client pointer.
            m_Api.DrawElements(range.topology, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(range.firstIndexByte)),
                               static_cast<GLsizei>(range.indexCount), baseVertex, instances, indexStride);
        }
        else
            m_Api.DrawArrays(range.topology, static_cast<GLint>(range.firstVertex), static_cast<GLsizei>(range.vertexCount),
                             instances);
        // Statistics count an instance count of 0 as one instance. Primitives come from the index
        // count for indexed draws. For example, 36 triangle indices with 4 instances add 12 × 4 =
        // 48 triangles and 48 primitives. A batch is counted once per call, at the first range.
        if (stats.IsCollecting())
        {
            // n is the instance count of the range itself, not the doubled count drawn above.
            const std::uint64_t n = range.instanceCount == 0 ? 1 : range.instanceCount;
            const std::uint64_t primitives =
                PrimitiveCount(range.topology, indexBuffer != nullptr ? range.indexCount : range.vertexCount);
            GfxDeviceStats::DrawStats& draws = stats.GetDrawStats();
            ++draws.calls;
            draws.vertices += static_cast<std::uint64_t>(range.vertexCount) * n;
            draws.triangles += primitives * n;
            draws.primitives += primitives * n;
            if (r == 0)
                ++draws.batches;
        }
    }
}

void GfxDeviceGLES::DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                                        VertexDeclaration* declaration, ShaderChannelMask channels,
                                        GfxPrimitiveType topology, ComputeBufferID argsBuffer, std::uint32_t argsOffset)
{
    // An arguments buffer without a GL name ends the call before any state changes.
    const GLuint arguments = FindComputeBufferName(argsBuffer);
    if (arguments == 0)
        return;
    // The command-barrier mask is set before the declaration check. A call that stops there still
    // leaves this mask in place until the next MemoryBarrierPass.
    m_State.barrierMask = kIndirectDrawBarrierMask;
    if (declaration == nullptr)
        return;
    const std::size_t count = streamCount > 0 ? static_cast<std::size_t>(streamCount) : 0;
    if (m_Api.GetCaps().gles.hasDrawBaseVertex)
        SetVertexState(channels, static_cast<const VertexDeclarationGLES*>(declaration), streams, 0, count, 0);
    BeforeDrawCall();
    CheckGeometryTopology(m_State.program, topology);
    if (indexBuffer != nullptr)
    {
        m_Api.BindElementArrayBuffer(NameOf(indexBuffer));
        // The index size passed to the indirect draw is taken from the index buffer's own stride.
        m_Api.DrawElementsIndirect(topology, arguments, argsOffset, static_cast<int>(indexBuffer->GetDesc().stride));
        static_cast<BufferGLES*>(indexBuffer)->RecordRender();
    }
    else
        m_Api.DrawArraysIndirect(topology, arguments, argsOffset);
    m_State.constantBuffers.RecordRender();
    for (std::size_t s = 0; s < count; ++s)
        if (streams[s].buffer != nullptr)
            static_cast<BufferGLES*>(streams[s].buffer)->RecordRender();
    AfterDrawCall();
}

// ---- Single-pass stereo --------------------------------------------------------------------

void GfxDeviceGLES::SetViewportPlatform(const RectInt& rect)
{
    GetFramebuffer().SetViewport(rect);
}

void GfxDeviceGLES::EnableScissorRectsPlatform()
{
    // Only the flag is set here. The scissor rectangle itself goes through the framebuffer.
    m_State.scissorEnabled = true;
}

void GfxDeviceGLES::SetScissorRectPlatform(const RectInt& rect)
{
    GetFramebuffer().SetScissor(rect);
}

void GfxDeviceGLES::UpdateActiveConstantBuffersPlatform(MonoOrStereoscopicEye eye, bool secondDraw)
{
    m_State.constantBuffers.UpdateBuffers(eye, secondDraw);
}

void GfxDeviceGLES::InitStereoGlobalsBuffersPlatform(int index, int name, std::size_t size, const void* data)
{
    // index & 1 keeps the index to the two stored buffers, so 2 maps to the same buffer as 0. The
    // buffer is created or updated under the given name and size.
    m_StereoGlobalsBuffers[index & 1] =
        m_State.constantBuffers.UpdateCB(CbKey(name, static_cast<std::uint32_t>(size)), data, size);
}

void GfxDeviceGLES::SetStereoGlobalsBufferPlatform(int index, const void* data)
{
    // The whole stereo globals block is written at offset 0 of the buffer stored for that index.
    m_State.constantBuffers.SetCBConstant(m_StereoGlobalsBuffers[index & 1], 0, data,
                                          static_cast<int>(sizeof(StereoGlobalsConstantBuffer)));
}

void GfxDeviceGLES::SetStereoConstantPlatform(int index, unsigned offset, const Matrix4x4f& value)
{
    m_State.constantBuffers.SetCBConstant(m_StereoGlobalsBuffers[index & 1], static_cast<int>(offset), value.GetPtr(),
                                          static_cast<int>(sizeof(Matrix4x4f)));
}

void GfxDeviceGLES::SetStereoConstantPlatform(int index, unsigned offset, const Vector4f& value)
{
    m_State.constantBuffers.SetCBConstant(m_StereoGlobalsBuffers[index & 1], static_cast<int>(offset), &value,
                                          static_cast<int>(sizeof(Vector4f)));
}

void GfxDeviceGLES::SetStereoTarget(StereoscopicEye eye)
{
    GfxFramebufferGLES& framebuffer = GetFramebuffer();
    // Only a default framebuffer with stereo buffers has a left and a right back buffer.
    if (!m_Api.GetCaps().gles.hasStereoscopicBuffers || framebuffer.GetDefaultFBO().name != 0)
        return;
    const GLenum buffer = eye == kStereoscopicEyeRight ? GL_BACK_RIGHT : GL_BACK_LEFT;
    m_Api.BindFramebufferDrawBuffers(framebuffer.GetDefaultFBO(), 1, &buffer);
}

void GfxDeviceGLES::EndStereoEye(StereoscopicEye)
{
    GetFramebuffer().TryInvalidateDepthStencilBuffer(false, false);
}
