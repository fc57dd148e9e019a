/*
 * Turns a pass's parsed render state and programs into device state at draw time. FloatVal values
 * are constants or property names, resolved through the shaderprops getters and clamped into each
 * device field's range. The resulting device state objects are cached per key in an append-only
 * chunked list that readers scan without a lock. FindSubProgramsToUse picks each stage's variant
 * for the context's keywords, prunes refused variants and retries, and falls back to the error
 * shader's programs. ApplyShaderState chooses programs, sends them with their parameters to the
 * device, then sets blend, depth, raster and stencil state.
 */
#include "runtime/shaders/shaderimpl/ShaderState.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxThreadableDevice.h"
#include "runtime/gfxdevice/GpuProgram.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/GraphicsHelperStandIn.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/shaders/shaderimpl/DeviceRenderStateBlock.h"
#include "runtime/shaders/shaderimpl/IntShader.h"
#include "runtime/shaders/shaderimpl/Pass.h"
#include "runtime/shaders/shaderimpl/Program.h"
#include "runtime/shaders/shaderimpl/ShaderAssetHooks.h"
#include "runtime/shaders/shaderimpl/ShaderPropertyLookup.h"
#include "runtime/shaders/shaderimpl/SubProgram.h"
#include "runtime/shaders/shaderimpl/SubShader.h"
#include "runtime/utilities/XXHash.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Quellform
{
namespace
{
// The seed for XXH32 in ComputeStateBlockValuesHash.
constexpr std::uint32_t kStateHashSeed = 0x8F37154Bu;
// Variants that fail in a row before a draw takes the error shader's programs.
constexpr int kMaxSelectionAttempts = 10;

// Covers blend ops 21 to 35 inclusive; IsShaderStateSupported requires colour and alpha to use the
// same one.
bool IsAdvancedBlendOp(int op)
{
    return op >= 21 && op <= 35;
}

// A linear equality search, used to keep m_UnsupportedVariants free of duplicates.
bool ProgramsEqualList(const dynamic_array<ShaderKeywordSet>& list, const ShaderKeywordSet& keywords)
{
    for (const ShaderKeywordSet& entry : list)
        if (entry == keywords)
            return true;
    return false;
}
} // namespace

// A constant returns its stored value. Otherwise the name is looked up in the sheet, then in
// globals, and a miss reads 0 through GetFloat's fallback.
float FloatVal::Resolve(const ShaderPropertySheet* sheet, const ShaderPropertySheet* globals) const
{
    if (IsConstant())
        return val;
    return *shaderprops::GetFloat(sheet, globals, name).value;
}

// True only when all four are constants equal to 8, 0, 0 and 0. An entry driven by a property is
// never default, even if it would resolve to those values.
bool ShaderStencilStateDesc::Operations::IsDefault() const
{
    return comparison.IsConstant() && pass.IsConstant() && fail.IsConstant() && zFail.IsConstant() &&
           comparison.val == 8.0f && pass.val == 0.0f && fail.val == 0.0f && zFail.val == 0.0f;
}

// For example, with the range 0 to 10, 12.7 gives 10, 3.9 gives 3 by truncation, and -1 gives 0;
// NaN also gives 0 because the first comparison fails for it.
int ClampStateValue(float value, int minimum, int maximum)
{
    // Clamped as floats: a NaN or a value outside the int range never reaches the conversion.
    if (!(value >= static_cast<float>(minimum)))
        return minimum;
    if (value >= static_cast<float>(maximum))
        return maximum;
    return static_cast<int>(value);
}

// Truncates toward zero and saturates. For example, NaN gives 0, 3e9 gives INT32_MAX, -3e9 gives
// INT32_MIN and -2.7 gives -2.
std::int32_t StateValueToInt32(float value)
{
    if (std::isnan(value))
        return 0;
    // 2^31 is the first float past the range.
    if (value >= 2147483648.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// ---- The device-state cache ----------------------------------------------------------------

ShaderState::DeviceStatesList::~DeviceStatesList()
{
    // The first chunk is embedded, so only the linked chunks that Append allocated are deleted.
    Chunk* chunk = m_First.next.load(std::memory_order_relaxed);
    while (chunk != nullptr)
    {
        Chunk* next = chunk->next.load(std::memory_order_relaxed);
        PLX_DELETE(chunk, kMemShader);
        chunk = next;
    }
}

// Entry i lives in chunk i / kChunkSize at slot i % kChunkSize, and the walk steps to the next
// chunk each time the slot wraps to 0.
const ShaderState::DeviceStates* ShaderState::DeviceStatesList::Find(std::uint32_t key) const
{
    // The count is read once, so entries appended during the scan are not visited.
    const std::size_t count = Count();
    const Chunk* chunk = &m_First;
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::size_t slot = i % kChunkSize;
        // This acquire load pairs with Append's release store of the link.
        if (slot == 0 && i != 0)
            chunk = chunk->next.load(std::memory_order_acquire);
        if (chunk->entries[slot].key == key)
            return &chunk->entries[slot];
    }
    return nullptr;
}

// Appends must not run alongside each other, because the count is read relaxed and raised without
// a check; readers may run alongside.
void ShaderState::DeviceStatesList::Append(const DeviceStates& entry)
{
    const std::size_t count = m_Count.load(std::memory_order_relaxed);
    const std::size_t slot = count % kChunkSize;
    // A new chunk is linked whenever the slot wraps to 0, except for the very first entry, which
    // goes into the embedded chunk.
    if (slot == 0 && count != 0)
    {
        Chunk* chunk = PLX_NEW(Chunk, kMemShader);
        m_Last->next.store(chunk, std::memory_order_release);
        m_Last = chunk;
    }
    m_Last->entries[slot] = entry;
    // Publishes the entry (and a new chunk's link) to readers.
    m_Count.store(count + 1, std::memory_order_release);
}

// ---- State ---------------------------------------------------------------------------------

ShaderState::ShaderState() = default;

// Drops the reference that SetProgram took on each stage's program.
ShaderState::~ShaderState()
{
    for (Program*& program : m_Programs)
        if (program != nullptr)
        {
            program->Release();
            program = nullptr;
        }
}

void ShaderState::ToGfxBlendState(const ShaderPropertySheet* sheet, const ShaderPropertySheet* globals,
                                  GfxBlendState& out) const
{
    // Only render target 0 is filled unless separate blending is on, in which case all 8 are.
    // Factors are clamped to 0..10, ops to 0..35 and the write mask to 0..15.
    const int targets = m_Blend.separateBlend ? 8 : 1;
    for (int i = 0; i < targets; ++i)
    {
        const ShaderBlendStateDesc::RenderTarget& in = m_Blend.renderTargets[i];
        GfxBlendState::RenderTarget& rt = out.renderTargets[i];
        rt.srcBlend = static_cast<std::uint8_t>(ClampStateValue(in.srcBlend.Resolve(sheet, globals), 0, 10));
        rt.dstBlend = static_cast<std::uint8_t>(ClampStateValue(in.destBlend.Resolve(sheet, globals), 0, 10));
        rt.srcBlendAlpha = static_cast<std::uint8_t>(ClampStateValue(in.srcBlendAlpha.Resolve(sheet, globals), 0, 10));
        rt.dstBlendAlpha = static_cast<std::uint8_t>(ClampStateValue(in.destBlendAlpha.Resolve(sheet, globals), 0, 10));
        rt.blendOp = static_cast<std::uint8_t>(ClampStateValue(in.blendOp.Resolve(sheet, globals), 0, 35));
        rt.blendOpAlpha = static_cast<std::uint8_t>(ClampStateValue(in.blendOpAlpha.Resolve(sheet, globals), 0, 35));
        rt.writeMask = static_cast<std::uint8_t>(ClampStateValue(in.colMask.Resolve(sheet, globals), 0, 15));
    }
    out.separateMRTBlend = m_Blend.separateBlend;
    // Alpha-to-mask is on for any nonzero resolved value.
    out.alphaToMask = m_Blend.alphaToMask.Resolve(sheet, globals) != 0.0f;
}

void ShaderState::ToGfxDepthState(const ShaderPropertySheet* sheet, const ShaderPropertySheet* globals,
                                  GfxDepthState& out) const
{
    out.depthWrite = m_Depth.depthWrite.Resolve(sheet, globals) != 0.0f;
    out.depthFunc = static_cast<std::int8_t>(ClampStateValue(m_Depth.depthTest.Resolve(sheet, globals), 0, 8));
}

void ShaderState::ToGfxRasterState(const ShaderPropertySheet* sheet, const ShaderPropertySheet* globals,
                                   GfxRasterState& out) const
{
    // Cull mode is clamped to 0..2, and ToGfxStencilState reads this clamped value to pick faces.
    out.cullMode = ClampStateValue(m_Raster.cullMode.Resolve(sheet, globals), 0, 2);
    // Depth bias saturates through StateValueToInt32; the slope term stays an unclamped float.
    out.depthBias = StateValueToInt32(m_Raster.depthBias.Resolve(sheet, globals));
    out.slopeScaledDepthBias = m_Raster.slopeDepthBias.Resolve(sheet, globals);
    // Depth clip is on only when the value is 1 or more after clamping; for example, 0.5 truncates
    // to 0 and turns it off.
    out.depthClip = ClampStateValue(m_Raster.depthClip.Resolve(sheet, globals), 0, 1) != 0;
}

// Takes the raster state that was already built, because the face the shared 'both' group applies
// to depends on the cull mode.
void ShaderState::ToGfxStencilState(const ShaderPropertySheet* sheet, const ShaderPropertySheet* globals,
                                    const GfxRasterState& raster, GfxStencilState& out) const
{
    // Each mask keeps the low 8 bits of the saturated int; for example, 256 gives 0 and -1 gives
    // 255.
    out.readMask = static_cast<std::uint8_t>(StateValueToInt32(m_Stencil.readMask.Resolve(sheet, globals)) & 0xFF);
    out.writeMask = static_cast<std::uint8_t>(StateValueToInt32(m_Stencil.writeMask.Resolve(sheet, globals)) & 0xFF);

    const ShaderStencilStateDesc::Operations* front = &m_Stencil.front;
    const ShaderStencilStateDesc::Operations* back = &m_Stencil.back;
    if (!m_Stencil.both.IsDefault())
    {
        // Culling front faces leaves the back faces to the shared group, culling none both.
        if (raster.cullMode == 1)
            back = &m_Stencil.both;
        else if (raster.cullMode == 0)
            front = back = &m_Stencil.both;
        else
            front = &m_Stencil.both;
    }
    auto write = [&](const ShaderStencilStateDesc::Operations& in, GfxStencilState::Face& face) {
        // A default group leaves its face as constructed. stencilEnable turns on only when some
        // face is written.
        if (in.IsDefault())
            return;
        face.func = static_cast<std::uint8_t>(ClampStateValue(in.comparison.Resolve(sheet, globals), 0, 8));
        face.passOp = static_cast<std::uint8_t>(ClampStateValue(in.pass.Resolve(sheet, globals), 0, 7));
        face.failOp = static_cast<std::uint8_t>(ClampStateValue(in.fail.Resolve(sheet, globals), 0, 7));
        face.zFailOp = static_cast<std::uint8_t>(ClampStateValue(in.zFail.Resolve(sheet, globals), 0, 7));
        out.stencilEnable = true;
    };
    write(*front, out.front);
    write(*back, out.back);
}

// Converts the descriptions first, then asks the device for state objects. With no device, out is
// left as it was, including its key.
void ShaderState::BuildDeviceStates(GfxDevice* device, const ShaderPropertySheet* sheet,
                                    const ShaderPropertySheet* globals, DeviceStates& out) const
{
    GfxBlendState blend;
    GfxDepthState depth;
    GfxRasterState raster;
    GfxStencilState stencil;
    ToGfxBlendState(sheet, globals, blend);
    ToGfxDepthState(sheet, globals, depth);
    ToGfxRasterState(sheet, globals, raster);
    ToGfxStencilState(sheet, globals, raster, stencil);
    if (device == nullptr)
        return;
    out.blend = device->CreateBlendState(blend);
    out.depth = device->CreateDepthState(depth);
    out.raster = device->CreateRasterState(raster);
    out.stencil = device->CreateStencilState(stencil);
}

// Returns false when the key is already cached. Otherwise it builds the states with the current
// device and appends them, so the first entry added becomes the fallback for FindDeviceStates.
bool ShaderState::AddDeviceStates(std::uint32_t key, const ShaderPropertySheet* sheet,
                                  const ShaderPropertySheet* globals)
{
    if (m_DeviceStates.Find(key) != nullptr)
        return false;
    DeviceStates entry;
    entry.key = key;
    BuildDeviceStates(GetUncheckedGfxDevice(), sheet, globals, entry);
    m_DeviceStates.Append(entry);
    return true;
}

const ShaderState::DeviceStates* ShaderState::FindDeviceStates(std::uint32_t key) const
{
    const DeviceStates* found = m_DeviceStates.Find(key);
    // An unknown key falls back to the first cached entry, which is null when nothing has been
    // added.
    return found != nullptr ? found : m_DeviceStates.First();
}

// Rebuilds the list of property names that feed any state field and appends the new ones to
// shaderList without duplicates. m_PerApplyStates ends true when the defaults sheet cannot supply
// one of them, which makes ApplyShaderState build device states on every call instead of reading
// the cache.
void ShaderState::FindPropsAffectingStateBlocks(const ShaderPropertySheet* defaults,
                                                dynamic_array<std::int32_t>& shaderList)
{
    m_StateBlockProperties.clear();
    m_PerApplyStates = false;
    auto add = [&](const FloatVal& value) {
        // The call sits left of ||, so every name is still collected after the flag has turned
        // true.
        m_PerApplyStates = AddPropertyToArray(defaults, m_StateBlockProperties, value) || m_PerApplyStates;
    };
    const int targets = m_Blend.separateBlend ? 8 : 1;
    for (int i = 0; i < targets; ++i)
    {
        const ShaderBlendStateDesc::RenderTarget& rt = m_Blend.renderTargets[i];
        for (const FloatVal* value : {&rt.srcBlend, &rt.destBlend, &rt.srcBlendAlpha, &rt.destBlendAlpha, &rt.colMask,
                                      &rt.blendOp, &rt.blendOpAlpha})
            add(*value);
    }
    add(m_Blend.alphaToMask);
    for (const FloatVal* value : {&m_Depth.depthWrite, &m_Depth.depthTest, &m_Raster.cullMode, &m_Raster.depthBias,
                                  &m_Raster.slopeDepthBias, &m_Raster.depthClip, &m_Stencil.readMask,
                                  &m_Stencil.writeMask})
        add(*value);
    for (const ShaderStencilStateDesc::Operations* group : {&m_Stencil.both, &m_Stencil.front, &m_Stencil.back})
        for (const FloatVal* value : {&group->comparison, &group->pass, &group->fail, &group->zFail})
            add(*value);
    // Names already in shaderList are skipped, so running this for each pass builds one
    // shader-wide set.
    for (std::int32_t name : m_StateBlockProperties)
    {
        bool present = false;
        for (std::int32_t existing : shaderList)
            present = present || existing == name;
        if (!present)
            shaderList.push_back(name);
    }
}

// Checks only the first cached blend state against the device caps, and reports supported when
// there is no cached state or no blend object.
bool ShaderState::IsShaderStateSupported() const
{
    if (m_NotSupported)
        return false;
    const DeviceStates* first = m_DeviceStates.First();
    if (first == nullptr || first->blend == nullptr)
        return true;
    const GfxBlendState& blend = first->blend->sourceState;
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (blend.separateMRTBlend && !caps.hasSeparateMRTBlend)
        return false;
    const int targets = blend.separateMRTBlend ? 8 : 1;
    for (int i = 0; i < targets; ++i)
    {
        const int op = blend.renderTargets[i].blendOp;
        const int alphaOp = blend.renderTargets[i].blendOpAlpha;
        // Ops 3 and 4 on either channel need hasBlendMinMax, and ops 5 to 20 on the colour channel
        // need hasBlendLogicOps.
        if ((op == 3 || op == 4 || alphaOp == 3 || alphaOp == 4) && !caps.hasBlendMinMax)
            return false;
        if (op >= 5 && op <= 20 && !caps.hasBlendLogicOps)
            return false;
        // An advanced op passes only when colour and alpha use the same op and the device has
        // advanced blending. For example, colour 25 with alpha 0 fails.
        if (IsAdvancedBlendOp(op) && (alphaOp != op || !caps.hasBlendAdvanced))
            return false;
        if (IsAdvancedBlendOp(alphaOp) && alphaOp != op)
            return false;
    }
    return true;
}

// Copies under the read lock, so the caller can use the list after the lock is released while
// other threads insert.
dynamic_array<ShaderKeywordSet> ShaderState::CopyUnsupportedVariants() const
{
    SpinReadWriteLock::AutoReadLock lock(m_UnsupportedLock);
    return dynamic_array<ShaderKeywordSet>(m_UnsupportedVariants, kMemTempAlloc);
}

// ---- Programs ------------------------------------------------------------------------------

void ShaderState::SetProgram(ShaderType type, Program* program, const Shader* shader)
{
    // A null program is ignored, leaving the stage as it was.
    if (program == nullptr)
        return;
    // An unsupported program marks the whole state unsupported and is not stored, so the stage
    // keeps any earlier program.
    if (!program->IsSupported(shader))
    {
        m_NotSupported = true;
        return;
    }
    // The program's known unsupported variants are merged in before the program is stored.
    InsertUnsupportedVariants(program);
    // The state holds one reference per stage: the previous program is released before the new one
    // is retained.
    if (m_Programs[type] != nullptr)
        m_Programs[type]->Release();
    m_Programs[type] = program;
    program->Retain();
    program->ComputeSupportsShadows();
}

void ShaderState::InsertUnsupportedVariants(const Program* program)
{
    // The state's lock comes before the program's.
    SpinReadWriteLock::AutoWriteLock lock(m_UnsupportedLock);
    // BeginReadUnsupportedVariants and EndReadUnsupportedVariants are called through a non-const
    // reference, hence the cast; together they bracket the read of the program's list.
    Program& source = const_cast<Program&>(*program);
    const dynamic_array<ShaderKeywordSet>& list = source.BeginReadUnsupportedVariants();
    for (const ShaderKeywordSet& keywords : list)
        if (!ProgramsEqualList(m_UnsupportedVariants, keywords))
            m_UnsupportedVariants.push_back(keywords);
    source.EndReadUnsupportedVariants();
}

// Under the read lock, returns true when some stage's program still has a variant from the
// unsupported list.
bool ShaderState::ShouldRemoveAnyUnsupportedPrograms()
{
    SpinReadWriteLock::AutoReadLock lock(m_UnsupportedLock);
    if (m_UnsupportedVariants.empty())
        return false;
    for (Program* program : m_Programs)
        if (program != nullptr && program->HasMatchingVariants(m_UnsupportedVariants))
            return true;
    return false;
}

// Works on a copy of the list, so no lock is held while programs remove variants. A program left
// unsupported afterwards marks the whole state unsupported. Returns whether removal ran.
bool ShaderState::RemoveUnsupportedPrograms(const Shader* shader)
{
    if (!ShouldRemoveAnyUnsupportedPrograms())
        return false;
    const dynamic_array<ShaderKeywordSet> list = CopyUnsupportedVariants();
    for (Program* program : m_Programs)
    {
        if (program == nullptr)
            continue;
        program->RemoveVariants(list);
        if (!program->IsSupported(shader))
            m_NotSupported = true;
    }
    return true;
}

// Marks both the requested keywords and the set the program actually matched, in every stage, not
// only the stage that refused.
void ShaderState::MarkUnsupportedInAllPrograms(const ShaderKeywordSet& requested, const ShaderKeywordSet& matched)
{
    for (Program* program : m_Programs)
        if (program != nullptr)
        {
            program->MarkVariantAsUnsupported(requested);
            program->MarkVariantAsUnsupported(matched);
        }
}

void ShaderState::MergeProgramsUnsupportedVariants()
{
    for (Program* program : m_Programs)
        if (program != nullptr)
            InsertUnsupportedVariants(program);
}

// Clears every stage first, so each early return leaves no programs at all. Otherwise it takes
// pass 0 of the error shader's active subshader, or subshader 0 when the active index is out of
// range. For each stage it uses the first subprogram, compiling it if needed.
void ShaderState::UseErrorShaderPrograms(SubPrograms& out) const
{
    for (SubProgram*& slot : out.programs)
        slot = nullptr;
    const IntShader* errorShader = GetDefaultIntShaderFromAsset();
    if (errorShader == nullptr || errorShader->GetSubShaderCount() == 0)
        return;
    int active = errorShader->GetActiveSubShaderIndex();
    if (active < 0 || active >= errorShader->GetSubShaderCount())
        active = 0;
    const SubShader& subShader = errorShader->GetSubShader(active);
    if (subShader.GetPassCount() == 0)
        return;
    const ShaderState& state = subShader.GetPass(0)->GetState();
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
    {
        const Program* program = state.m_Programs[stage];
        if (program == nullptr || program->GetSubPrograms().empty())
            continue;
        SubProgram* first = program->GetSubPrograms()[0];
        first->EnsureCompiled();
        out.programs[stage] = first;
    }
}

// A refused match marks the keywords unsupported in every program, clears all stages and restarts
// the stage loop, for up to kMaxSelectionAttempts refusals in total. After a loop with refusals,
// the variants are merged into the state's list. Outside legacy jobified rendering they are also
// pruned from the programs, and selection restarts while attempts remain and the state is still
// supported. On failure, the error shader's programs replace the choice, and the shader is
// reported as not supported if any variant was refused, otherwise as having errors.
void ShaderState::FindSubProgramsToUse(const Shader* shader, const Pass* pass, SubPrograms& out,
                                       const ShaderPassContext& context)
{
    // The keywords are copied and hashed once, and every stage and every retry uses that same set.
    const ShaderKeywordSet keywords = context.m_Keywords;
    const std::uint32_t keywordsHash = ComputeShaderKeywordSetHash(keywords);
    std::uint32_t stageMask = 0;
    // Bit n is set when stage n has a program; for example, programs in stages 0 and 2 give mask
    // 5.
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
        if (m_Programs[stage] != nullptr)
            stageMask |= 1u << stage;

    int attempts = 0;
    bool failure = false;
    bool refusedVariant = false;
    bool restart = true;
    while (restart)
    {
        restart = false;
        bool loopRefusedVariant = false;
        for (int stage = 0; stage < kShaderTypeCount; ++stage)
        {
            Program* program = m_Programs[stage];
            if (program == nullptr)
            {
                out.programs[stage] = nullptr;
                continue;
            }
            ShaderKeywordSet matched;
            ShaderSnippetResult result = kShaderSnippetResultFound;
            out.programs[stage] =
                program->GetMatchingSubProgram(shader, pass, keywords, keywordsHash, stageMask, &matched, result);
            // An error result does not stop selection; it only forces the error-shader fallback at
            // the end.
            if (result == kShaderSnippetResultError)
                failure = true;
            if (result != kShaderSnippetResultFailed)
                continue;
            MarkUnsupportedInAllPrograms(keywords, matched);
            for (SubProgram*& slot : out.programs)
                slot = nullptr;
            ++attempts;
            loopRefusedVariant = refusedVariant = true;
            // Setting stage to -1 makes the loop's ++stage restart at stage 0. The tenth refusal
            // stops retrying and sets failure.
            if (attempts < kMaxSelectionAttempts)
                stage = -1;
            else
                failure = true;
        }
        // A loop without refusals ends selection, and restart stays false.
        if (!loopRefusedVariant)
            break;

        MergeProgramsUnsupportedVariants();
        if (ShouldRemoveAnyUnsupportedPrograms())
        {
            // Under legacy jobs nothing is pruned and failure is not forced here, so the choice
            // from the last stage loop stands after the warning.
            if (GetGfxThreadingMode() == kGfxThreadingModeLegacyJobs)
                DebugStringToFile("ShaderProgram is unsupported, but because jobified rendering is enabled the "
                                  "ShaderProgram can not be removed.",
                                  0, __FILE__, __LINE__, kLogFlagScriptingWarning,
                                  GetShaderInstanceIDForMessages(shader));
            else
            {
                (void)RemoveUnsupportedPrograms(shader);
                if (attempts < kMaxSelectionAttempts && !m_NotSupported)
                    restart = true;
                else
                    failure = true;
            }
        }
        if (m_NotSupported)
            failure = true;
    }

    // A fragment-only choice whose fragment program is a combined implementation counts as
    // failure.
    if (!failure && out.programs[kShaderVertex] == nullptr && out.programs[kShaderFragment] != nullptr)
    {
        const GpuProgram* fragment = out.programs[kShaderFragment]->GetGpuProgram();
        if (fragment != nullptr && fragment->m_ImplType == kGpuProgramImplCombined)
            failure = true;
    }
    if (!failure)
        return;

    UseErrorShaderPrograms(out);
    if (refusedVariant)
        MarkShaderStateNotSupportedFromRuntime(shader);
    else
        MarkShaderHasErrorsFromRuntime(shader);
}

// Returns the chosen vertex subprogram's channel mask, or all bits set when there is no vertex
// program; this holds even without a device, when nothing is sent. out, when given, receives the
// chosen subprograms.
std::uint32_t ShaderState::ApplyShaderState(std::uint32_t key, const ShaderPropertySheet* sheet,
                                            const ShaderPassContext& context, Shader* shader, Pass* pass,
                                            SubPrograms* out, const DeviceRenderStateBlock* stateOverride)
{
    SubPrograms chosen;
    FindSubProgramsToUse(shader, pass, chosen, context);
    if (out != nullptr)
        *out = chosen;

    GfxDevice* device = GetUncheckedGfxDevice();
    if (device == nullptr)
        return chosen.programs[kShaderVertex] != nullptr ? chosen.programs[kShaderVertex]->GetChannelMask()
                                                         : 0xFFFFFFFFu;
    const ShaderPropertySheet* globals = &context.m_Properties;
    // A threadable device gets the parameter values packed into one temporary buffer, with a
    // pointer into it for each stage. Other devices get the subprograms and both sheets.
    if (device->TakesThreadableShaders())
    {
        // Only back ends take prepared values, and every back end is threadable.
        dynamic_array<std::uint8_t> values(kMemTempAlloc);
        GpuProgram* programs[kShaderTypeCount];
        const GpuProgramParameters* parameters[kShaderTypeCount];
        const std::uint8_t* valuePointers[kShaderTypeCount];
        GraphicsHelper::PrepareShaderParameterBuffer(values, programs, parameters, valuePointers, chosen, sheet,
                                                     globals);
        static_cast<GfxThreadableDevice*>(device)->SetShadersThreadable(programs, parameters, valuePointers);
    }
    else
        device->SetShadersMainThread(chosen, sheet, globals);
    device->ClearTransformState();

    DeviceStates states;
    // States driven by properties are built fresh for this call. Otherwise the cache entry for
    // key, or the first entry, is copied; with neither, states stays default-constructed.
    if (m_PerApplyStates)
        BuildDeviceStates(device, sheet, globals, states);
    else if (const DeviceStates* cached = FindDeviceStates(key))
        states = *cached;
    // The stencil reference is resolved on every call and kept outside the cached states; it is
    // passed to the override along with the states.
    int stencilRef = StateValueToInt32(m_StencilRef.Resolve(sheet, globals));
    if (stateOverride != nullptr)
        stateOverride->Override(states, stencilRef);

    device->SetBlendState(states.blend);
    device->SetDepthState(states.depth);
    device->SetRasterState(states.raster);
    // When the pass's stencil state is skipped, the reference is still sent.
    if (context.m_UsePassStencilState)
        device->SetStencilState(states.stencil, stencilRef);
    else
        device->SetStencilRefWhenStencilWasSkipped(stencilRef);

    const SubProgram* vertex = chosen.programs[kShaderVertex];
    return vertex != nullptr ? vertex->GetChannelMask() : 0xFFFFFFFFu;
}

// True when any stage's program reports shadow support, which SetProgram computed.
bool ShaderState::GetSupportsFullForwardShadows() const
{
    for (const Program* program : m_Programs)
        if (program != nullptr && program->GetSupportsShadows())
            return true;
    return false;
}

// ---- Free functions ------------------------------------------------------------------------

bool AddPropertyToArray(const ShaderPropertySheet* defaults, dynamic_array<std::int32_t>& list, const FloatVal& value)
{
    // Constants and built-in names are neither collected nor counted as needing states built on
    // every apply.
    if (value.IsConstant() || value.name.IsBuiltin())
        return false;
    bool present = false;
    for (std::int32_t name : list)
        present = present || name == value.name.index;
    if (!present)
        list.push_back(value.name.index);
    // Returns true when the defaults sheet cannot supply the value: there is no sheet, the sheet
    // is empty, or it has no float of that name. A name that was already collected still gets this
    // answer.
    return defaults == nullptr || defaults->GetPropertyCount() == 0 ||
           defaults->FindPropertyIndex(value.name, ShaderPropertySheet::kFloat) < 0;
}

// Hashes the resolved float of each name with XXH32, in list order. Equal values give equal keys,
// while the same values in a different name order give different ones. An empty list gives 0
// without hashing.
std::uint32_t ComputeStateBlockValuesHash(const dynamic_array<std::int32_t>& names, const ShaderPropertySheet* sheet,
                                          const ShaderPropertySheet* globals)
{
    if (names.empty())
        return 0;
    const std::size_t bytes = names.size() * sizeof(float);
    constexpr std::size_t kStackBytes = 2000;
    std::uint8_t stack[kStackBytes];
    dynamic_array<std::uint8_t> heap(kMemTempAlloc);
    std::uint8_t* buffer = stack;
    // Up to 499 names (1996 bytes) fit the stack buffer; 500 or more need 2000 bytes or more and
    // use a temporary heap array.
    if (bytes >= kStackBytes)
    {
        heap.resize_uninitialized(bytes);
        buffer = heap.data();
    }
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        // A FastPropertyName is rebuilt from each stored index, so GetFloat applies its usual
        // rules and reads 0 for a name neither sheet has.
        FastPropertyName name;
        name.index = names[i];
        const float value = *shaderprops::GetFloat(sheet, globals, name).value;
        // Each float is copied byte by byte with memcpy rather than written through a float
        // pointer into the byte buffer.
        std::memcpy(buffer + i * sizeof(float), &value, sizeof(float));
    }
    return XXH32(buffer, bytes, kStateHashSeed);
}
} // namespace Quellform
