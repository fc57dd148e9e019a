/*
 * Builds the runtime shader (IntShader) of a Shader asset from its serialized description, level
 * by level: shader, sub-shaders, passes, programs and finally variants (SubProgram). Each level
 * drops what the device cannot use: variants of another hardware tier, with missing requirements,
 * of an unusable program type or over the texture or random-write limits, and deferred passes when
 * there is no deferred render loop. Use-passes and fallbacks look up other shaders through
 * FindQuellformShader with the shared dependency list and copy passes or sub-shaders from their
 * runtime shaders. Variant code may come from the owner's unpacked platform blob through
 * GetBlobData, which holds data only while the owner is being built. ShaderFromSerializedShader is
 * the entry point and returns null when no sub-shader survives.
 */
#include "runtime/shaders/ShaderConstruction.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GlobalConstantBufferKeys.h"
#include "runtime/gfxdevice/GpuProgram.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/shaders/GpuProgramBlob.h"
#include "runtime/shaders/ScriptMapper.h"
#include "runtime/shaders/SerializedShader.h"
#include "runtime/shaders/Shader.h"
#include "runtime/shaders/shaderimpl/IntShader.h"
#include "runtime/shaders/shaderimpl/Program.h"
#include "runtime/shaders/shaderimpl/ShaderAssetHooks.h"
#include "runtime/shaders/shaderimpl/SubProgram.h"
#include "runtime/utilities/Format.h"

#include <cstring>
#include <memory>

using namespace Quellform;

namespace
{
// Owner names for messages; "<unknown shader>" without an owner.
const char* OwnerName(const Shader* owner)
{
    // Messages still get a name when a variant is built without an owning asset.
    return owner != nullptr ? owner->GetName() : "<unknown shader>";
}

int OwnerID(const Shader* owner)
{
    // Zero attaches a log entry to no object.
    return owner != nullptr ? owner->GetInstanceID() : 0;
}

bool IsNullDevice()
{
    // No device at all counts the same as the null renderer.
    const GfxDevice* device = GetUncheckedRealGfxDevice();
    return device == nullptr || device->GetRenderer() == kGfxRendererNull;
}

// A value bound to a property keeps only the property name and leaves the constant at FloatVal's
// default; an unbound value keeps only the constant. Every raster, blend, depth and stencil field
// goes through this.
FloatVal ToFloatVal(const SerializedShaderFloatValue& value)
{
    FloatVal result;
    if (value.name.IsValid())
        result.name = value.name;
    else
        result.val = value.val;
    return result;
}

void ToOperations(const SerializedStencilOp& stored, ShaderStencilStateDesc::Operations& out)
{
    // Converts the four operations of one stencil face; called once each for both faces, front and
    // back.
    out.comparison = ToFloatVal(stored.comp);
    out.pass = ToFloatVal(stored.pass);
    out.fail = ToFloatVal(stored.fail);
    out.zFail = ToFloatVal(stored.zFail);
}

void AddGpuProgramParameters(GpuProgramParameters& parameters,
                             const dynamic_array<SerializedSubProgram::MatrixParameter>& matrices,
                             const dynamic_array<SerializedSubProgram::VectorParameter>& vectors, int constantBuffer,
                             int structIndex, PropertyNamesSet* names)
{
    // Vectors are added before matrices. A constantBuffer and structIndex of -1 mean the parameter
    // sits in no constant buffer and no struct, as for a variant's top-level parameters; every
    // matrix is added with 4 after its row count.
    for (const SerializedSubProgram::VectorParameter& vector : vectors)
        parameters.AddVectorParam(vector.m_Name.c_str(), vector.m_Index, vector.m_ArraySize, vector.m_Type,
                                  vector.m_Dim, constantBuffer, structIndex, names);
    for (const SerializedSubProgram::MatrixParameter& matrix : matrices)
        parameters.AddMatrixParam(matrix.m_Name.c_str(), matrix.m_Index, matrix.m_ArraySize, matrix.m_Type,
                                  matrix.m_RowCount, 4, constantBuffer, structIndex, names);
}

// The engine's own constant buffers as the Metal device expects them: kind 2 when the shader
// declares one at the size the engine writes.
GpuProgramParameters::ConstantBufferKind EngineConstantBufferKind(const GpuProgramParameters::ConstantBuffer& buffer,
                                                                   const Shader* owner)
{
    struct Known
    {
        const char* name;
        CbKey key;
    };
    // Only the first entry whose name ID matches decides the kind; a buffer matching none is
    // ordinary.
    const Known known[] = {
        {"PlenxStereoGlobals", StereoGlobalsConstantBuffer::kCbKey},
        {"PlenxStereoEyeIndex", StereoEyeIndexConstantBuffer::kCbKey},
        {"PlenxStereoEyeIndices", StereoEyeIndicesConstantBuffer::kCbKey},
        {"PlenxDrawCallInfo", DrawCallInfoConstantBuffer::kCbKey},
    };
    for (const Known& entry : known)
    {
        if (entry.key.GetNameID() != buffer.m_Name.index)
            continue;
        // A match at the expected size gives kCBStereoGlobals for each of the four names, the
        // draw-call info buffer included.
        if (entry.key.GetSize() == buffer.m_Size)
            return GpuProgramParameters::kCBStereoGlobals;
        // A name match at another size warns and still falls back to an ordinary buffer, so
        // drawing goes on without the engine filling it.
        WarningString(Format("Expected size of %s constant buffer is %i, but found %i in shader '%s'. Stereo rendering "
                             "may not work.",
                             entry.name, static_cast<int>(entry.key.GetSize()), static_cast<int>(buffer.m_Size),
                             OwnerName(owner)));
        return GpuProgramParameters::kCBOrdinary;
    }
    return GpuProgramParameters::kCBOrdinary;
}

void WarnOncePerText(const core::string& text, const Shader* owner)
{
    // Logged as a scripting warning attached to the owner's instance ID.
    LogRepeatingStringWithFlags(text.c_str(), kLogFlagScriptingWarning, OwnerID(owner));
}
} // namespace

bool IsGpuProgramUsable(ShaderGpuProgramType type, const Shader*)
{
    // With no real device every program type is accepted, so variants are still built; otherwise
    // CheckGpuProgramUsable must return zero. The owner is not consulted.
    return IsNullDevice() || CheckGpuProgramUsable(type) == 0;
}

// ---- Variants ------------------------------------------------------------------------------

SubProgram* SubProgram::CreateFromSerializedSubProgram(const SerializedSubProgram& serialized, PropertyNamesSet* names,
                                                      const Shader* owner)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Tiers 0 to 2 must equal the device's active tier; any tier value above 2 skips this check. A
    // tier 1 variant on a tier 2 device is dropped.
    if (serialized.m_ShaderHardwareTier <= 2 && serialized.m_ShaderHardwareTier != caps.activeTier)
        return nullptr;
    // Every requirement bit must be in the device's shader caps. Requirements 0b101 against caps
    // 0b001 leave 0b100, so the variant is dropped.
    if ((static_cast<std::uint32_t>(serialized.m_ShaderRequirements) & ~caps.shaderCaps) != 0)
        return nullptr;

    // An index of all ones means the code is stored inline; any other index names an entry of the
    // owner's platform blob.
    if (serialized.m_BlobIndex != 0xFFFFFFFFu)
    {
        // A type of zero is unknown until the blob data is read, so only a known type is checked
        // here.
        if (serialized.m_GpuProgramType != 0 && !IsGpuProgramUsable(serialized.m_GpuProgramType, owner))
            return nullptr;
        const unsigned char* data = nullptr;
        unsigned int size = 0;
        // Without an owner, or when the entry cannot be found, control falls through to the inline
        // path below with the serialized type and code.
        if (owner != nullptr && owner->GetBlobData(serialized.m_BlobIndex, data, size))
        {
            // The program type recorded in the data itself is checked as well, when it is
            // non-zero.
            const ShaderGpuProgramType stored = GetGpuProgramTypeFromData(data, data + size);
            if (stored != 0 && !IsGpuProgramUsable(stored, owner))
                return nullptr;
            unsigned int codeOffset = 0;
            // The loaded description lives only for this call; the recursive call builds the
            // variant from it and runs every check again.
            std::unique_ptr<SerializedSubProgram> loaded(LoadGpuProgramFromData(data, data + size, codeOffset));
            if (loaded != nullptr)
                return CreateFromSerializedSubProgram(*loaded, names, owner);
            // A failed load is reported and the inline path below is tried instead.
            DebugStringToFile(Format("Failed to load GpuProgram from binary shader data in '%s'.", OwnerName(owner)), 0,
                              __FILE__, __LINE__, kLogFlagScriptingWarning, OwnerID(owner));
        }
        else if (!IsNullDevice())
            DebugStringToFile(Format("Failed to find expected binary shader data in '%s'.", OwnerName(owner)), 0,
                              __FILE__, __LINE__, kLogFlagScriptingWarning, OwnerID(owner));
    }
    if (!IsGpuProgramUsable(serialized.m_GpuProgramType, owner))
        return nullptr;

    // The variant is built from the inline code; the parameter tables are filled in below.
    SubProgram* sub = new SubProgram(OwnerName(owner), serialized.m_GpuProgramType, serialized.m_ProgramCode, names,
                                     serialized.m_KeywordSet);
    // Only bindings with a valid source channel and a target from 12 to 27 are kept, shifted down
    // by 12: a target of 14 binds the source to slot 2. Other bindings are ignored.
    for (const SerializedBindChannel& binding : serialized.m_Channels.m_Channels)
        if (binding.source >= 0 && binding.source < kShaderChannelCount && binding.target >= 12 && binding.target <= 27)
            sub->GetChannelBindings()[binding.source] = binding.target - 12;
    // When no binding set a channel, the serialized source map is used, or 1 when that is zero
    // too.
    if (sub->GetChannelMask() == 0)
        sub->SetChannelMask(serialized.m_Channels.m_SourceMap != 0 ? serialized.m_Channels.m_SourceMap : 1u);

    GpuProgramParameters& parameters = sub->GetParameters();
    AddGpuProgramParameters(parameters, serialized.m_MatrixParams, serialized.m_VectorParams, -1, -1, names);

    // The device may be absent here; Metal-specific buffer kinds and the buffer update below both
    // depend on it.
    GfxDevice* device = GetUncheckedGfxDevice();
    const bool metal = device != nullptr && device->GetRenderer() == kGfxRendererMetal;
    for (std::size_t i = 0; i < serialized.m_ConstantBuffers.size(); ++i)
    {
        const SerializedSubProgram::ConstantBuffer& stored = serialized.m_ConstantBuffers[i];
        // Buffer sizes are rounded up to a multiple of 16 bytes: 20 becomes 32 and 16 stays 16.
        const std::uint32_t size = (static_cast<std::uint32_t>(stored.m_Size) + 15u) & ~15u;
        int bindIndex = -1;
        // The bind index comes from the first binding with the same name, and is -1 when there is
        // none.
        for (const SerializedSubProgram::BufferBinding& binding : serialized.m_ConstantBufferBindings)
            if (binding.m_Name == stored.m_Name)
            {
                bindIndex = binding.m_Index;
                break;
            }
        const int index = parameters.AddConstantBuffer(stored.m_Name.c_str(), size, bindIndex);
        // A buffer that could not be added is skipped together with all of its parameters and
        // structs.
        if (index < 0)
            continue;
        GpuProgramParameters::ConstantBuffer& buffer = parameters.GetConstantBuffers()[static_cast<std::size_t>(index)];
        // Instancing buffers are recognized by name on every renderer; the engine's own buffers
        // only on Metal; everything else is ordinary.
        if (IsInstancingConstantBufferName(stored.m_Name.c_str()))
            buffer.m_Kind = GpuProgramParameters::kCBInstancing;
        else
            buffer.m_Kind = metal ? EngineConstantBufferKind(buffer, owner) : GpuProgramParameters::kCBOrdinary;
        // The device is given the buffer's key at the rounded size, with no data.
        if (device != nullptr)
            device->UpdateConstantBuffer(CbKey(buffer.m_Name.index, size), nullptr, 0);
        // The buffer's own parameters carry its index; struct members carry both the buffer index
        // and the struct's index.
        AddGpuProgramParameters(parameters, stored.m_MatrixParams, stored.m_VectorParams, index, -1, names);
        for (const SerializedSubProgram::StructParameter& structure : stored.m_StructParams)
        {
            const int structIndex = parameters.AddStructParam(structure.m_Name.c_str(), structure.m_Index,
                                                              structure.m_ArraySize, structure.m_StructSize, index);
            // A struct that could not be added drops its members too.
            if (structIndex >= 0)
                AddGpuProgramParameters(parameters, structure.m_MatrixMembers, structure.m_VectorMembers, index,
                                        structIndex, names);
        }
    }

    for (const SerializedSubProgram::TextureParameter& texture : serialized.m_TextureParams)
        parameters.AddTextureParam(texture.m_Name.c_str(), texture.m_Index, texture.m_SamplerIndex,
                                   texture.m_MultiSampled, texture.m_Dim, names);
    // The count is read back from the parameters after adding, so 20 texture parameters on a
    // device with 16 units drop the whole variant.
    const std::size_t textures = parameters.GetTextureParams().size();
    if (textures > static_cast<std::size_t>(caps.maxTexUnits))
    {
        WarnOncePerText(Format("Shader '%s' uses %d texture parameters, more than the %d supported by the current "
                               "graphics device.",
                               OwnerName(owner), static_cast<int>(textures), caps.maxTexUnits),
                        owner);
        // The half-built variant is deleted here, so the caller only ever gets a complete variant
        // or null.
        delete sub;
        return nullptr;
    }
    for (const SerializedSubProgram::UAVParameter& uav : serialized.m_UAVParams)
        parameters.AddUAVParam(uav.m_Name.c_str(), uav.m_Index, uav.m_OriginalIndex, names);
    const std::size_t uavs = parameters.GetUAVParams().size();
    // Random-write textures are limited the same way, against maxRandomWrites.
    if (uavs > static_cast<std::size_t>(caps.maxRandomWrites))
    {
        WarnOncePerText(Format("Shader '%s' uses %d random write textures, more than the %d supported by the current "
                               "graphics device.",
                               OwnerName(owner), static_cast<int>(uavs), caps.maxRandomWrites),
                        owner);
        delete sub;
        return nullptr;
    }
    // Samplers are copied as they are, with no limit check.
    for (const SerializedSubProgram::SamplerParameter& sampler : serialized.m_Samplers)
    {
        GfxSamplerParam param;
        param.sampler = sampler.sampler;
        param.bindPoint = sampler.bindPoint;
        parameters.AddSamplerParam(param);
    }
    for (const SerializedSubProgram::BufferBinding& buffer : serialized.m_BufferParams)
        parameters.AddBufferParam(buffer.m_Name.c_str(), buffer.m_Index, names, -1, -1);
    // Called last, once every parameter table is complete.
    parameters.UpdatePrepareValuesMaximumBufferSize();
    return sub;
}

Program* Program::CreateFromSerializedProgram(const SerializedProgram& serialized, ShaderType type, int gpuProgramID,
                                              PropertyNamesSet* names, const Shader* owner)
{
    // Sized for every stored variant; variants that are dropped leave the program with fewer,
    // possibly none, and it is still returned.
    Program* program = PLX_NEW(Program, kMemShader)(kMemShader, static_cast<int>(serialized.m_SubPrograms.size()), type);
    program->SetGpuProgramID(gpuProgramID);
    bool first = true;
    for (const SerializedSubProgram& stored : serialized.m_SubPrograms)
    {
        SubProgram* sub = SubProgram::CreateFromSerializedSubProgram(stored, names, owner);
        if (sub == nullptr)
            continue;
        // Only the first variant that survives is compiled right away; the rest are left to
        // EnsureCompiled calls made elsewhere.
        if (first)
        {
            sub->EnsureCompiled();
            first = false;
        }
        program->AddSubProgram(sub);
    }
    return program;
}

// ---- Passes --------------------------------------------------------------------------------

void ShaderState::FromSerializedShaderState(const SerializedShaderState& serialized, PropertyNamesSet* names)
{
    m_Raster.cullMode = ToFloatVal(serialized.culling);
    m_Raster.depthBias = ToFloatVal(serialized.offsetUnits);
    m_Raster.slopeDepthBias = ToFloatVal(serialized.offsetFactor);
    m_Raster.depthClip = ToFloatVal(serialized.zClip);
    m_Blend.separateBlend = serialized.rtSeparateBlend;
    // Only the first render target is read unless separate blending is on, in which case all 8 are
    // read.
    const int targets = serialized.rtSeparateBlend ? 8 : 1;
    for (int i = 0; i < targets; ++i)
    {
        const SerializedShaderRTBlendState& stored = serialized.rtBlend[i];
        ShaderBlendStateDesc::RenderTarget& rt = m_Blend.renderTargets[i];
        rt.srcBlend = ToFloatVal(stored.srcBlend);
        rt.destBlend = ToFloatVal(stored.destBlend);
        rt.srcBlendAlpha = ToFloatVal(stored.srcBlendAlpha);
        rt.destBlendAlpha = ToFloatVal(stored.destBlendAlpha);
        rt.blendOp = ToFloatVal(stored.blendOp);
        rt.blendOpAlpha = ToFloatVal(stored.blendOpAlpha);
        rt.colMask = ToFloatVal(stored.colMask);
    }
    m_Blend.alphaToMask = ToFloatVal(serialized.alphaToMask);
    m_Depth.depthTest = ToFloatVal(serialized.zTest);
    m_Depth.depthWrite = ToFloatVal(serialized.zWrite);
    m_StencilRef = ToFloatVal(serialized.stencilRef);
    m_Stencil.readMask = ToFloatVal(serialized.stencilReadMask);
    m_Stencil.writeMask = ToFloatVal(serialized.stencilWriteMask);
    ToOperations(serialized.stencilOp, m_Stencil.both);
    ToOperations(serialized.stencilOpFront, m_Stencil.front);
    ToOperations(serialized.stencilOpBack, m_Stencil.back);
    m_GpuProgramID = serialized.gpuProgramID;

    // Shadow casters get their bias from the shadow settings, not the shader's fixed 1, 1.
    const std::map<ShaderTagID, ShaderTagID>& tags = serialized.m_Tags.tags;
    // Both biases must be constants of exactly 1 and the pass must carry LightMode ShadowCaster; a
    // bias bound to a property or of any other value is kept.
    if (m_Raster.depthBias.IsConstant() && m_Raster.slopeDepthBias.IsConstant() && m_Raster.depthBias.val == 1.0f &&
        m_Raster.slopeDepthBias.val == 1.0f && !tags.empty())
    {
        const std::map<ShaderTagID, ShaderTagID>::const_iterator lightMode = tags.find(shadertag::kLightMode);
        if (lightMode != tags.end() && lightMode->second == shadertag::kShadowCaster)
        {
            m_Raster.depthBias.val = 0.0f;
            m_Raster.slopeDepthBias.val = 0.0f;
        }
    }
    // A stencil reference bound to a non-built-in property is recorded among the pass's property
    // names.
    if (!m_StencilRef.IsConstant() && !m_StencilRef.name.IsBuiltin() && names != nullptr)
        names->Insert(m_StencilRef.name.index);

    // Device states are created once against the default pass context's properties, passed as both
    // arguments.
    const ShaderPropertySheet* globals = &GetDefaultPassContext().m_Properties;
    (void)AddDeviceStates(0, globals, globals);
}

Pass* Pass::CreateFromSerializedPass(const SerializedPass& serialized, const Shader* owner)
{
    const std::map<ShaderTagID, ShaderTagID>& stateTags = serialized.m_State.m_Tags.tags;
    // Without a deferred render loop a deferred pass yields null, and the sub-shader simply leaves
    // it out.
    if (!GetGraphicsCaps().hasDeferredRenderLoop)
    {
        const std::map<ShaderTagID, ShaderTagID>::const_iterator lightMode = stateTags.find(shadertag::kLightMode);
        if (lightMode != stateTags.end() &&
            lightMode->second == shadertag::kPassLightModeTagNameIDs[kLightModeDeferred])
            return nullptr;
    }
    Pass* pass = PLX_NEW(Pass, kMemShader)(kPassNormal);
    pass->m_State.FromSerializedShaderState(serialized.m_State, &pass->m_PropertyNames);
    pass->m_Tags = stateTags;
    // A pass with lighting on and no LightMode tag of its own is tagged Vertex.
    if (serialized.m_State.lighting && pass->m_Tags.find(shadertag::kLightMode) == pass->m_Tags.end())
        pass->m_Tags[shadertag::kLightMode] = shadertag::kVertex;
    pass->m_HasInstancingVariant = serialized.m_HasInstancingVariant;
    pass->m_Name = serialized.m_State.m_Name;

    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        // Each stage whose bit is set in the program mask gets a program, even when all of its
        // variants were dropped; kShaderNone is skipped.
        if ((serialized.m_ProgramMask & (1u << stage)) == 0 || stage == kShaderNone)
            continue;
        Program* program = Program::CreateFromSerializedProgram(serialized.m_Programs[stage],
                                                                static_cast<ShaderType>(stage),
                                                                serialized.m_State.gpuProgramID,
                                                                &pass->m_PropertyNames, owner);
        pass->m_State.SetProgram(static_cast<ShaderType>(stage), program, owner);
        // Release is called right after the program is handed to the pass state.
        program->Release();
    }
    (void)pass->m_State.RemoveUnsupportedPrograms(owner);
    return pass;
}

Pass* Pass::CreateFromSerializedGrabPass(const SerializedPass& serialized)
{
    Pass* pass = PLX_NEW(Pass, kMemShader)(kPassGrab);
    pass->m_Name = serialized.m_Name;
    pass->m_Tags = serialized.m_Tags.tags;
    // The grab texture name is set only when one is given.
    if (!serialized.m_TextureName.empty())
        pass->m_TextureName.Init(serialized.m_TextureName.c_str());
    return pass;
}

// ---- Sub-shaders ---------------------------------------------------------------------------

SubShader* SubShader::CreateFromSerializedSubShader(const SerializedSubShader& serialized,
                                                    std::vector<PPtr<Shader>>& dependencies, bool baked, Shader* owner)
{
    SubShader* subShader = PLX_NEW(SubShader, kMemShader)();
    subShader->m_Passes.reserve(serialized.m_Passes.size());
    for (const SerializedPass& stored : serialized.m_Passes)
    {
        if (stored.m_Type == SerializedPass::kPassTypeNormal)
        {
            if (Pass* pass = Pass::CreateFromSerializedPass(stored, owner))
                subShader->AddPass(pass);
        }
        else if (stored.m_Type == SerializedPass::kPassTypeGrab)
            subShader->AddPass(Pass::CreateFromSerializedGrabPass(stored));
        else if (stored.m_Type == SerializedPass::kPassTypeUse)
        {
            // A use-pass is "shader/pass", split at the last slash: "A/B/PASS" looks up shader
            // "A/B" and passes named "PASS". A missing slash, one at position 0 or a shader name
            // over the limit finds nothing.
            const std::size_t before = subShader->m_Passes.size();
            const std::size_t slash = stored.m_UseName.rfind('/');
            if (slash != core::string::npos && slash != 0 && slash <= kMaxReferencedShaderNameLength)
            {
                const core::string shaderName = stored.m_UseName.substr(0, slash);
                const core::string passName = stored.m_UseName.substr(slash + 1);
                Shader* found = FindQuellformShader(shaderName, dependencies, baked);
                const IntShader* runtime = found != nullptr ? found->GetShader() : nullptr;
                if (runtime != nullptr && runtime->GetSubShaderCount() > 0)
                {
                    // Only the first sub-shader of the referenced runtime shader is searched;
                    // matching passes are appended and the count is set from the list.
                    runtime->GetSubShader(0).FindNamedPasses(passName, subShader->m_Passes);
                    subShader->m_PassCount = static_cast<int>(subShader->m_Passes.size());
                }
            }
            else if (slash != core::string::npos && slash > kMaxReferencedShaderNameLength)
                ErrorString(Format("Shader '%s': the shader name of use-pass '%.40s...' has %zu characters, more than "
                                   "the %zu allowed; the use-pass is ignored.",
                                   OwnerName(owner), stored.m_UseName.c_str(), slash, kMaxReferencedShaderNameLength));
            // A use-pass that added nothing drops the whole sub-shader, passes already added
            // included, so the caller skips it.
            if (subShader->m_Passes.size() == before)
            {
                PLX_DELETE(subShader, kMemShader);
                return nullptr;
            }
        }
    }
    subShader->m_Tags = serialized.m_Tags.tags;
    subShader->m_LOD = serialized.m_LOD;
    return subShader;
}

// ---- The shader ----------------------------------------------------------------------------

IntShader* IntShader::CreateFromSerializedShader(const SerializedShader& description,
                                                 std::vector<PPtr<Shader>>& dependencies, bool baked, Shader* owner)
{
    // Unless the shader is baked, the dependency list is emptied and then refilled by the lookups
    // below; a baked list is kept and handed to every lookup.
    if (!baked)
        dependencies.clear();
    IntShader* shader = PLX_NEW(IntShader, kMemShader)();
    // A fallback naming the shader itself is dropped, so a shader never falls back to itself.
    if (description.m_FallbackName.empty() || description.m_FallbackName != description.m_Name)
        shader->m_FallbackName = description.m_FallbackName;
    shader->m_Name = description.m_Name;
    shader->m_CustomEditorName = description.m_CustomEditorName;
    shader->m_Dependencies.reserve(description.m_Dependencies.size());
    for (const SerializedShaderDependency& dependency : description.m_Dependencies)
        shader->m_Dependencies.emplace_back(dependency.from, dependency.to);

    ShaderPropertySheet* defaults = PLX_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    for (const SerializedProperty& property : description.m_PropInfo.m_Props)
    {
        FastPropertyName name;
        name.Init(property.m_Name.c_str());
        const Vector4f value(property.m_DefValue[0], property.m_DefValue[1], property.m_DefValue[2],
                             property.m_DefValue[3]);
        // Colors are always set with kSetColor; vectors, floats and ranges also get it when bit
        // 0x20 of the property's flags is set.
        const std::uint32_t gammaFlags = (property.m_Flags & 0x20u) != 0 ? ShaderPropertySheet::kSetColor : 0u;
        switch (property.m_Type)
        {
        case SerializedProperty::kColor: defaults->SetVector(name, value, ShaderPropertySheet::kSetColor); break;
        case SerializedProperty::kVector: defaults->SetVector(name, value, gammaFlags); break;
        case SerializedProperty::kFloat:
        case SerializedProperty::kRange: defaults->SetFloat(name, property.m_DefValue[0], gammaFlags); break;
        case SerializedProperty::kTexture:
            (void)defaults->AddTextureFromInfo(FastTexturePropertyName(name), &property.m_DefTexture);
            break;
        default: break;
        }
    }
    shader->SetDefaultProperties(defaults);

    shader->m_SubShaders.reserve(description.m_SubShaders.size());
    // Sub-shaders that came back null are left out, so the list may end up empty.
    for (const SerializedSubShader& stored : description.m_SubShaders)
        if (SubShader* subShader = SubShader::CreateFromSerializedSubShader(stored, dependencies, baked, owner))
            shader->m_SubShaders.push_back(subShader);

    // Fallback sub-shaders are appended after the shader's own, and linking runs last so it sees
    // them all.
    shader->ResolveFallback(description, owner, dependencies, baked);
    shader->LinkShader(description, dependencies, baked);
    return shader;
}

void IntShader::ResolveFallback(const SerializedShader& description, Shader*, std::vector<PPtr<Shader>>& dependencies,
                                bool baked)
{
    if (m_FallbackName.empty())
        return;
    // A fallback name over the limit is rejected before any lookup is made.
    if (m_FallbackName.size() > kMaxReferencedShaderNameLength)
    {
        ErrorString(Format("Shader '%s': the fallback shader name has %zu characters, more than the %zu allowed; the "
                           "fallback is ignored.",
                           description.m_Name.c_str(), m_FallbackName.size(), kMaxReferencedShaderNameLength));
        return;
    }
    Shader* fallback = FindQuellformShader(m_FallbackName, dependencies, baked);
    if (fallback == nullptr)
    {
        printf_console("Shader '%s': fallback shader '%s' not found\n", description.m_Name.c_str(),
                       m_FallbackName.c_str());
        return;
    }
    const IntShader* runtime = fallback->GetShader();
    // A fallback that was found but has no runtime shader adds nothing.
    if (runtime == nullptr)
    {
        printf_console("Shader '%s': failed to set fallback shader '%s'\n", description.m_Name.c_str(),
                       m_FallbackName.c_str());
        return;
    }
    m_SubShaders.reserve(m_SubShaders.size() + runtime->m_SubShaders.size());
    // Room for unsupported sub-shaders is reserved at the full capacity, own and fallback
    // sub-shaders together.
    m_UnsupportedSubShaders.reserve(m_SubShaders.capacity());
    for (const SubShader* subShader : runtime->m_SubShaders)
        m_SubShaders.push_back(SubShader::CreateFromSubShader(*subShader));
}

void IntShader::LinkShader(const SerializedShader& description, std::vector<PPtr<Shader>>& dependencies, bool baked)
{
    // A dependency that cannot be found is only reported; linking goes on.
    for (const std::pair<core::string, core::string>& dependency : m_Dependencies)
        if (FindQuellformShader(dependency.second, dependencies, baked) == nullptr)
            printf_console("Shader '%s': dependency '%s' shader '%s' not found\n", description.m_Name.c_str(),
                           dependency.first.c_str(), dependency.second.c_str());
    // Unsupported sub-shaders are moved aside and then deleted, before the state-block scan, so
    // only supported passes are scanned.
    MoveUnsupportedSubShaders();
    DeleteUnsupportedSubShaders();
    for (SubShader* subShader : m_SubShaders)
        for (int i = 0; i < subShader->GetPassCount(); ++i)
            subShader->GetPass(i)->GetState().FindPropsAffectingStateBlocks(m_DefaultProperties,
                                                                           m_StateBlockProperties);
}

IntShader* ShaderFromSerializedShader(const SerializedShader* description, std::vector<PPtr<Shader>>& dependencies,
                                      bool baked, Shader* owner)
{
    // Without a description there is nothing to build.
    if (description == nullptr)
        return nullptr;
    IntShader* shader = IntShader::CreateFromSerializedShader(*description, dependencies, baked, owner);
    // A shader left with no sub-shaders, its fallbacks included, is deleted and null is returned.
    if (shader->GetSubShaderCount() > 0)
        return shader;
    // The description can turn off the message printed for a shader with no usable sub-shader.
    if (!description->m_DisableNoSubshadersMessage)
    {
        printf_console("ERROR: Shader ");
        // The line ends here: what the console prints next starts its own.
        printf_console("%s\n", "Shader is not supported on this GPU (none of subshaders/fallbacks are suitable)");
    }
    PLX_DELETE(shader, kMemShader);
    return nullptr;
}
