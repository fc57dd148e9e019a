/*
 * Serializes the records of a compiled shader pass: blend, stencil and fixed-function state, tags,
 * and per-stage program variants. Tag and keyword values are interned per run, so files carry
 * their texts; SerializedPass also gathers every parameter, buffer and keyword name of its
 * variants into one name-to-index table. Before a streamed write, CreateNamesTable fills that
 * table and stamps each record with its index; after a read, ReconstructNamesFromTable uses the
 * table to restore the record names and keyword sets. Both walk variants and records through the
 * same visitors, ForEachVisitedVariant and ForEachNamedRecord.
 */
#include "runtime/shaders/SerializedPass.h"

#include "runtime/allocator/STLAllocator.h"
#include "runtime/gfxdevice/ShaderKeywords.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/shaders/ShaderRecordInstantiation.h"
#include "runtime/utilities/Format.h"

#include <sparsehash/dense_hash_map>

#include <functional>
#include <type_traits>
#include <utility>

namespace Quellform
{
template <class TransferFunction>
void SerializedShaderFloatValue::Transfer(TransferFunction& transfer)
{
    // The value precedes the name in the stored layout, and the name goes through
    // TransferPropertyName rather than a plain string transfer.
    transfer.Transfer(val, "val");
    TransferPropertyName(transfer, name, "name");
}

template <class TransferFunction>
void SerializedShaderVectorValue::Transfer(TransferFunction& transfer)
{
    // Four components and then the name, in the same layout as the float record.
    transfer.Transfer(x, "x");
    transfer.Transfer(y, "y");
    transfer.Transfer(z, "z");
    transfer.Transfer(w, "w");
    TransferPropertyName(transfer, name, "name");
}

// Only these three fields get non-zero defaults; the others keep their members' defaults, and
// blend targets the data does not cover keep these values.
SerializedShaderRTBlendState::SerializedShaderRTBlendState()
{
    srcBlend.val = 1.0f;
    srcBlendAlpha.val = 1.0f;
    colMask.val = 15.0f;
}

template <class TransferFunction>
void SerializedShaderRTBlendState::Transfer(TransferFunction& transfer)
{
    // This field order is the stored layout; the old-version path in SerializedShaderState reads
    // the same seven fields in the same order.
    transfer.Transfer(srcBlend, "srcBlend");
    transfer.Transfer(destBlend, "destBlend");
    transfer.Transfer(srcBlendAlpha, "srcBlendAlpha");
    transfer.Transfer(destBlendAlpha, "destBlendAlpha");
    transfer.Transfer(blendOp, "blendOp");
    transfer.Transfer(blendOpAlpha, "blendOpAlpha");
    transfer.Transfer(colMask, "colMask");
}

template <class TransferFunction>
void SerializedStencilOp::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(pass, "pass");
    transfer.Transfer(fail, "fail");
    transfer.Transfer(zFail, "zFail");
    transfer.Transfer(comp, "comp");
}

// Files hold tag texts: ids are interned per run. Reading adds to the map (it is not
// cleared); of two texts that differ only in case the later in byte order sets the value.
template <class TransferFunction>
void SerializedTagMap::Transfer(TransferFunction& transfer)
{
    // Ordered by text, so tags are written in byte order of their names, whatever their ids.
    std::map<core::string, core::string> names;
    // Only writing fills the map; a read starts from an empty one.
    if (!transfer.IsReading())
        for (const std::pair<const ShaderTagID, ShaderTagID>& entry : tags)
            names.emplace(shadertag::GetShaderTagName(entry.first), shadertag::GetShaderTagName(entry.second));
    transfer.Transfer(names, "tags");
    // A missing field leaves tags untouched.
    if (!FieldWasRead(transfer))
        return;
    // Each text is interned, so a tag not seen before in this run gets a new id here.
    for (const std::pair<const core::string, core::string>& entry : names)
        tags[shadertag::GetShaderTagID(entry.first)] = shadertag::GetShaderTagID(entry.second);
}

template <class TransferFunction>
void SerializedShaderState::Transfer(TransferFunction& transfer)
{
    // Version 2 stores a blend state per render target; version 1 data holds a single one.
    transfer.SetVersion(2);
    transfer.Transfer(m_Name, "m_Name");
    if (transfer.IsOldVersion(1))
    {
        // One blend state for every target, stored as seven values of the state itself.
        SerializedShaderRTBlendState& blend = rtBlend[0];
        transfer.Transfer(blend.srcBlend, "srcBlend");
        transfer.Transfer(blend.destBlend, "destBlend");
        transfer.Transfer(blend.srcBlendAlpha, "srcBlendAlpha");
        transfer.Transfer(blend.destBlendAlpha, "destBlendAlpha");
        transfer.Transfer(blend.blendOp, "blendOp");
        transfer.Transfer(blend.blendOpAlpha, "blendOpAlpha");
        transfer.Transfer(blend.colMask, "colMask");
        rtSeparateBlend = false;
    }
    else
    {
        // Eight targets, stored as fields "rtBlend0" to "rtBlend7"; 16 bytes hold the longest name
        // with its terminator.
        for (int i = 0; i < 8; ++i)
        {
            char name[16];
            std::snprintf(name, sizeof(name), "rtBlend%d", i);
            transfer.Transfer(rtBlend[i], name);
        }
        transfer.Transfer(rtSeparateBlend, "rtSeparateBlend");
        // Pads after the bool so the fields that follow start aligned.
        transfer.Align();
    }
    transfer.Transfer(zClip, "zClip");
    transfer.Transfer(zTest, "zTest");
    transfer.Transfer(zWrite, "zWrite");
    transfer.Transfer(culling, "culling");
    transfer.Transfer(offsetFactor, "offsetFactor");
    transfer.Transfer(offsetUnits, "offsetUnits");
    transfer.Transfer(alphaToMask, "alphaToMask");
    transfer.Transfer(stencilOp, "stencilOp");
    transfer.Transfer(stencilOpFront, "stencilOpFront");
    transfer.Transfer(stencilOpBack, "stencilOpBack");
    transfer.Transfer(stencilReadMask, "stencilReadMask");
    transfer.Transfer(stencilWriteMask, "stencilWriteMask");
    transfer.Transfer(stencilRef, "stencilRef");
    transfer.Transfer(fogStart, "fogStart");
    transfer.Transfer(fogEnd, "fogEnd");
    transfer.Transfer(fogDensity, "fogDensity");
    transfer.Transfer(fogColor, "fogColor");
    transfer.Transfer(fogMode, "fogMode");
    transfer.Transfer(gpuProgramID, "gpuProgramID");
    transfer.Transfer(m_Tags, "m_Tags");
    transfer.Transfer(m_LOD, "m_LOD");
    transfer.Transfer(lighting, "lighting");
    transfer.Align();
}

template <class TransferFunction>
void SerializedProgram::Transfer(TransferFunction& transfer)
{
    TransferRecordList(transfer, m_SubPrograms, "m_SubPrograms");
}

template <class TransferFunction>
void SerializedPass::Transfer(TransferFunction& transfer)
{
    // Only the streamed writer rebuilds the table, so the indices it writes match the names it
    // writes, and other transfers use the table as it stands. The result is ignored, so a keyword
    // that does not fit is reported but the pass is still written.
    if constexpr (std::is_same_v<TransferFunction, StreamedBinaryWrite<false>>)
        (void)CreateNamesTable();
    // The table is transferred before the programs whose indices refer to it.
    transfer.Transfer(m_NameIndices, "m_NameIndices");
    TransferEnumWithNameForceIntSize(transfer, m_Type, "m_Type");
    transfer.Transfer(m_State, "m_State");
    transfer.Transfer(m_ProgramMask, "m_ProgramMask");
    // Every stage's program is transferred whatever m_ProgramMask says; the mask limits only the
    // name visitors.
    transfer.Transfer(m_Programs[kShaderVertex], "progVertex");
    transfer.Transfer(m_Programs[kShaderFragment], "progFragment");
    transfer.Transfer(m_Programs[kShaderGeometry], "progGeometry");
    transfer.Transfer(m_Programs[kShaderHull], "progHull");
    transfer.Transfer(m_Programs[kShaderDomain], "progDomain");
    transfer.Transfer(m_HasInstancingVariant, "m_HasInstancingVariant");
    transfer.Align();
    transfer.Transfer(m_UseName, "m_UseName");
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_TextureName, "m_TextureName");
    transfer.Transfer(m_Tags, "m_Tags");
    // Names are restored only after all programs and the table have been read.
    if constexpr (std::is_same_v<TransferFunction, StreamedBinaryRead<false>> ||
                  std::is_same_v<TransferFunction, SafeBinaryRead>)
        ReconstructNamesFromTable();
}

// ---- Name tables --------------------------------------------------------------------

std::int32_t GetIndexForName(std::map<core::string, std::int32_t>& table, const core::string& name)
{
    // A new name gets the current table size as its index, so indices stay dense from 0, and a
    // known name keeps its index. Example: with "a"→0 and "b"→1, "c" gets 2 and "a" still returns
    // 0.
    const std::int32_t next = static_cast<std::int32_t>(table.size());
    return table.emplace(name, next).first->second;
}

namespace
{
// Visits the name and name index of every named record of a variant, in the one order that
// building and restoring share.
template <class Visit>
void ForEachNamedRecord(SerializedSubProgram& sub, Visit&& visit)
{
    // The visiting order decides which index each name gets when writing; restoring relies only on
    // each record's own index.
    for (SerializedSubProgram::VectorParameter& p : sub.m_VectorParams)
        visit(p.m_Name, p.m_NameIndex);
    for (SerializedSubProgram::MatrixParameter& p : sub.m_MatrixParams)
        visit(p.m_Name, p.m_NameIndex);
    for (SerializedSubProgram::TextureParameter& p : sub.m_TextureParams)
        visit(p.m_Name, p.m_NameIndex);
    for (SerializedSubProgram::UAVParameter& p : sub.m_UAVParams)
        visit(p.m_Name, p.m_NameIndex);
    // Top-level parameters are visited first, then the buffer names, then the buffers' contents.
    for (SerializedSubProgram::ConstantBuffer& cb : sub.m_ConstantBuffers)
        visit(cb.m_Name, cb.m_NameIndex);
    // A second pass over the buffers visits their members after all buffer names.
    for (SerializedSubProgram::ConstantBuffer& cb : sub.m_ConstantBuffers)
    {
        for (SerializedSubProgram::VectorParameter& p : cb.m_VectorParams)
            visit(p.m_Name, p.m_NameIndex);
        for (SerializedSubProgram::MatrixParameter& p : cb.m_MatrixParams)
            visit(p.m_Name, p.m_NameIndex);
        for (SerializedSubProgram::StructParameter& s : cb.m_StructParams)
            visit(s.m_Name, s.m_NameIndex);
        // Struct names are visited before any struct members.
        for (SerializedSubProgram::StructParameter& s : cb.m_StructParams)
        {
            for (SerializedSubProgram::VectorParameter& p : s.m_VectorMembers)
                visit(p.m_Name, p.m_NameIndex);
            for (SerializedSubProgram::MatrixParameter& p : s.m_MatrixMembers)
                visit(p.m_Name, p.m_NameIndex);
        }
    }
    for (SerializedSubProgram::BufferBinding& b : sub.m_ConstantBufferBindings)
        visit(b.m_Name, b.m_NameIndex);
    for (SerializedSubProgram::BufferBinding& b : sub.m_BufferParams)
        visit(b.m_Name, b.m_NameIndex);
}

template <class Visit>
void ForEachVisitedVariant(SerializedPass& pass, Visit&& visit)
{
    // Only stages whose bit is set in m_ProgramMask are walked; with mask 0b101, stages 0 and 2
    // are visited.
    for (int stage = 0; stage < kShaderTypeCount; ++stage)
        if ((pass.m_ProgramMask >> stage & 1u) != 0)
            for (SerializedSubProgram& sub : pass.m_Programs[stage].m_SubPrograms)
                visit(sub);
}

struct IndexHash
{
    std::size_t operator()(std::int32_t index) const { return std::hash<std::int32_t>()(index); }
};
// The per-thread temporary allocator, with the member types the hash map's tables expect.
template <class T>
struct TempAllocator : stl_allocator<T, kMemTempAllocId>
{
    typedef T* pointer;
    typedef const T* const_pointer;
    typedef T& reference;
    typedef const T& const_reference;
    template <class U>
    struct rebind
    {
        typedef TempAllocator<U> other;
    };
    // Stateless: any two instances compare equal, so memory from one may be freed through another,
    // of any element type.
    TempAllocator() noexcept = default;
    template <class U>
    TempAllocator(const TempAllocator<U>&) noexcept
    {
    }
    std::size_t max_size() const noexcept { return static_cast<std::size_t>(-1) / sizeof(T); }
};
template <class T, class U>
bool operator==(const TempAllocator<T>&, const TempAllocator<U>&)
{
    return true;
}
template <class T, class U>
bool operator!=(const TempAllocator<T>&, const TempAllocator<U>&)
{
    return false;
}
// Keyed by table index, so the name for an index takes one lookup.
typedef google::dense_hash_map<std::int32_t, core::string, IndexHash, std::equal_to<std::int32_t>,
                               TempAllocator<std::pair<const std::int32_t, core::string>>>
    RestoringMap;
} // namespace

bool SerializedPass::CreateNamesTable()
{
    bool allWritten = true;
    // Cleared so the table holds only the names of the current records.
    m_NameIndices.clear();
    ForEachVisitedVariant(*this, [&](SerializedSubProgram& sub) {
        ForEachNamedRecord(sub, [&](core::string& name, std::int32_t& index) {
            // A name that appears in several records, stages or variants gets a single index.
            index = GetIndexForName(m_NameIndices, name);
        });
        // Rebuilt from the keyword set on every write.
        sub.m_KeywordIndices.clear();
        for (int bit = 0; bit < kMaxShaderKeywords; ++bit)
        {
            if (!sub.m_KeywordSet.IsEnabled(bit))
                continue;
            const char* keyword = keywords::GetKeywordName(bit);
            // Keyword names share the table with record names, so a keyword reuses a parameter's
            // index when their texts match.
            const std::int32_t index = GetIndexForName(m_NameIndices, core::string(keyword));
            // Stored indices have 16 bits; an index above 0xFFFF drops the keyword from this
            // variant and makes the result false.
            if (index > 0xFFFF)
            {
                ErrorString(Format("Keyword (%s) not written: its name index %u does not fit in 16 bits.", keyword,
                                   static_cast<unsigned>(index))
                                .c_str());
                allWritten = false;
                continue;
            }
            sub.m_KeywordIndices.push_back(static_cast<std::uint16_t>(index));
        }
    });
    return allWritten;
}

void SerializedPass::ReconstructNamesFromTable()
{
    // Sized for the table; dense_hash_map needs its empty key set before any insert, and -1 serves
    // as that key because table indices start at 0.
    RestoringMap names(m_NameIndices.size());
    names.set_empty_key(-1);
    for (const std::pair<const core::string, std::int32_t>& entry : m_NameIndices)
        if (entry.second != -1) // the map's empty key; no record can point at it
            names.insert(std::make_pair(entry.second, entry.first));
    ForEachVisitedVariant(*this, [&](SerializedSubProgram& sub) {
        ForEachNamedRecord(sub, [&](core::string& name, std::int32_t& index) {
            // A record with index -1 keeps whatever name it had.
            if (index == -1)
                return;
            RestoringMap::const_iterator found = names.find(index);
            // An index that is not in the table leaves the name unchanged instead of clearing it.
            if (found != names.end())
                name = found->second;
        });
        // Cleared, then filled by name through keywords::Create, so the bit positions come from
        // this run and not from the file.
        sub.m_KeywordSet.Reset();
        for (std::uint16_t index : sub.m_KeywordIndices)
        {
            RestoringMap::const_iterator found = names.find(index);
            // An index with no table entry is dropped without a message.
            if (found != names.end())
                sub.m_KeywordSet.Enable(keywords::Create(found->second.c_str()));
        }
    });
}

// Explicit instantiations of each record's Transfer for the transfer types the macro covers.
PLX_INSTANTIATE_SHADER_RECORD(SerializedShaderFloatValue)
PLX_INSTANTIATE_SHADER_RECORD(SerializedShaderVectorValue)
PLX_INSTANTIATE_SHADER_RECORD(SerializedShaderRTBlendState)
PLX_INSTANTIATE_SHADER_RECORD(SerializedStencilOp)
PLX_INSTANTIATE_SHADER_RECORD(SerializedTagMap)
PLX_INSTANTIATE_SHADER_RECORD(SerializedShaderState)
PLX_INSTANTIATE_SHADER_RECORD(SerializedProgram)
PLX_INSTANTIATE_SHADER_RECORD(SerializedPass)
} // namespace Quellform
