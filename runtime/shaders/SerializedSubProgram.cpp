/*
 * Gives each record of a compiled shader variant its stored layout, and builds variants one
 * parameter at a time. Each Transfer visits its fields in a fixed order. After a read,
 * SerializedSubProgram::Transfer runs FindParameterOutOfBounds; if any index or size is out of
 * range, it logs the first one and empties the variant with ClearParameters. The Add and Bind
 * methods append in call order: SetConstBuffer opens a constant buffer, and vector, matrix and
 * struct parameters added afterwards land in the last buffer opened, with dotted names routed
 * through FindBelongingStructParam into a struct's member lists. So a buffer must be set before
 * its members, and a struct before its dotted fields.
 */
#include "runtime/shaders/SerializedSubProgram.h"

#include "runtime/logging/LogAssert.h"
#include "runtime/shaders/ShaderRecordInstantiation.h"
#include "runtime/utilities/Format.h"

#include <cstring>

namespace Quellform
{
template <class TransferFunction>
void SerializedBindChannel::Transfer(TransferFunction& transfer)
{
    TransferAsSInt8(transfer, source, "source");
    TransferAsSInt8(transfer, target, "target");
}

template <class TransferFunction>
void SerializedBindChannels::Transfer(TransferFunction& transfer)
{
    TransferRecordList(transfer, m_Channels, "m_Channels");
    // The mask goes through a 32-bit local: writing stores the member's value and reading takes
    // the stored one. The copy back at the end runs in every mode and simply reassigns the same
    // value on a write.
    std::int32_t sourceMap = static_cast<std::int32_t>(m_SourceMap);
    transfer.Transfer(sourceMap, "m_SourceMap");
    m_SourceMap = static_cast<ShaderChannelMask>(sourceMap);
}

// Updates an existing entry with the same target instead of appending another, and always records
// the source in the mask, even when target is -1 and no entry is touched. Example: source 35 sets
// bit 35 & 31 = 3, so the mask gains 8; source -1 converts to 0xFFFFFFFF and sets bit 31.
void SerializedBindChannels::Bind(std::int32_t source, VertexComponent target)
{
    if (target != -1)
    {
        SerializedBindChannel* bound = nullptr;
        // The loop does not stop at the first match, so if the list already holds several entries
        // for this target, the last one is the one updated.
        for (SerializedBindChannel& channel : m_Channels)
            if (channel.target == target)
                bound = &channel;
        if (bound != nullptr)
            bound->source = source;
        else
            m_Channels.push_back(SerializedBindChannel{source, target});
    }
    // Any 32-bit source (the blob form allows every value) names a bit modulo 32.
    m_SourceMap |= 1u << (static_cast<std::uint32_t>(source) & 31u);
}

template <class TransferFunction>
void SerializedSubProgram::VectorParameter::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NameIndex, "m_NameIndex");
    transfer.Transfer(m_Index, "m_Index");
    transfer.Transfer(m_ArraySize, "m_ArraySize");
    TransferAsSInt8(transfer, m_Type, "m_Type");
    transfer.Transfer(m_Dim, "m_Dim");
    // Pads after the byte-sized type and dimension so the next parameter starts aligned; the
    // matrix and texture records do the same.
    transfer.Align();
}

template <class TransferFunction>
void SerializedSubProgram::MatrixParameter::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NameIndex, "m_NameIndex");
    transfer.Transfer(m_Index, "m_Index");
    transfer.Transfer(m_ArraySize, "m_ArraySize");
    TransferAsSInt8(transfer, m_Type, "m_Type");
    transfer.Transfer(m_RowCount, "m_RowCount");
    transfer.Align();
}

template <class TransferFunction>
void SerializedSubProgram::TextureParameter::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NameIndex, "m_NameIndex");
    transfer.Transfer(m_Index, "m_Index");
    transfer.Transfer(m_SamplerIndex, "m_SamplerIndex");
    transfer.Transfer(m_MultiSampled, "m_MultiSampled");
    TransferAsSInt8(transfer, m_Dim, "m_Dim");
    transfer.Align();
}

template <class TransferFunction>
void SerializedSubProgram::BufferBinding::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NameIndex, "m_NameIndex");
    transfer.Transfer(m_Index, "m_Index");
}

template <class TransferFunction>
void SerializedSubProgram::StructParameter::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NameIndex, "m_NameIndex");
    transfer.Transfer(m_Index, "m_Index");
    transfer.Transfer(m_ArraySize, "m_ArraySize");
    transfer.Transfer(m_StructSize, "m_StructSize");
    TransferRecordList(transfer, m_VectorMembers, "m_VectorMembers");
    TransferRecordList(transfer, m_MatrixMembers, "m_MatrixMembers");
}

template <class TransferFunction>
void SerializedSubProgram::ConstantBuffer::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NameIndex, "m_NameIndex");
    // Matrices come before vectors here, the reverse of the variant's own top-level lists. Each
    // record keeps its own stored order, so the two must not be made to match each other.
    TransferRecordList(transfer, m_MatrixParams, "m_MatrixParams");
    TransferRecordList(transfer, m_VectorParams, "m_VectorParams");
    TransferRecordList(transfer, m_StructParams, "m_StructParams");
    transfer.Transfer(m_Size, "m_Size");
}

template <class TransferFunction>
void SerializedSubProgram::UAVParameter::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_NameIndex, "m_NameIndex");
    transfer.Transfer(m_Index, "m_Index");
    transfer.Transfer(m_OriginalIndex, "m_OriginalIndex");
}

template <class TransferFunction>
void SerializedSubProgram::SamplerParameter::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(sampler, "sampler");
    transfer.Transfer(bindPoint, "bindPoint");
}

// Reserves nothing: readers size every list from its stored count, and a pass holds
// hundreds of variants whose empty lists would each cost an allocation. The blob loader,
// which adds parameters one by one, reserves for itself.
SerializedSubProgram::SerializedSubProgram() = default;

template <class TransferFunction>
void SerializedSubProgram::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(m_BlobIndex, "m_BlobIndex");
    transfer.Transfer(m_Channels, "m_Channels");
    TransferRecordList(transfer, m_KeywordIndices, "m_KeywordIndices");
    TransferAsSInt8(transfer, m_ShaderHardwareTier, "m_ShaderHardwareTier");
    TransferAsSInt8(transfer, m_GpuProgramType, "m_GpuProgramType");
    // Pads after the two byte-wide fields so the parameter lists start aligned.
    transfer.Align();
    TransferRecordList(transfer, m_VectorParams, "m_VectorParams");
    TransferRecordList(transfer, m_MatrixParams, "m_MatrixParams");
    TransferRecordList(transfer, m_TextureParams, "m_TextureParams");
    TransferRecordList(transfer, m_BufferParams, "m_BufferParams");
    TransferRecordList(transfer, m_ConstantBuffers, "m_ConstantBuffers");
    TransferRecordList(transfer, m_ConstantBufferBindings, "m_ConstantBufferBindings");
    TransferRecordList(transfer, m_UAVParams, "m_UAVParams");
    TransferRecordList(transfer, m_Samplers, "m_Samplers");
    transfer.Transfer(m_ShaderRequirements, "m_ShaderRequirements");
    // Only reads run the bounds check; a write emits whatever is in memory.
    if (transfer.IsReading())
    {
        const core::string problem = FindParameterOutOfBounds(*this);
        if (!problem.empty())
        {
            // Nothing may be sized by the stored values: the variant keeps no parameters and
            // no code, so it compiles to nothing and is never chosen.
            ErrorString(Format("Shader variant dropped: %s is out of bounds.", problem.c_str()));
            ClearParameters(*this);
        }
    }
}

namespace
{
// Slots must be below this bound, and sizes may be at most equal to it.
constexpr std::int64_t kMaxBytes = CbKey::kMaxCbSize;

struct BoundsCheck
{
    core::string problem;
    // Records only the first failure: once problem is set, every later call returns false without
    // testing. Example: list m_UAVParams, i 0, field m_OriginalIndex and value -2 give
    // m_UAVParams[0].m_OriginalIndex -2, which is logged as Shader variant dropped:
    // m_UAVParams[0].m_OriginalIndex -2 is out of bounds.
    bool Check(const char* list, std::size_t i, const char* field, std::int64_t value, std::int64_t low,
               std::int64_t high)
    {
        if (!problem.empty() || (value >= low && value <= high))
            return problem.empty();
        problem = Format("%s[%zu].%s %lld", list, i, field, static_cast<long long>(value));
        return false;
    }
    // A slot passes from -1 up to one below kMaxBytes.
    void Slot(const char* list, std::size_t i, const char* field, std::int64_t value)
    {
        Check(list, i, field, value, -1, kMaxBytes - 1);
    }
    // Checks the two ranged fields shared by vector and matrix records; their type and dimension
    // bytes are not checked.
    template <class Value>
    void Values(const char* list, const dynamic_array<Value>& values)
    {
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            Slot(list, i, "m_Index", values[i].m_Index);
            Check(list, i, "m_ArraySize", values[i].m_ArraySize, 0, kMaxBytes);
        }
    }
};
} // namespace

// Returns the first out-of-range value as text, or an empty string when every checked value is in
// range. Checks run in the order below, so a later list is reported only if all earlier ones pass.
core::string FindParameterOutOfBounds(const SerializedSubProgram& sub)
{
    BoundsCheck check;
    check.Values("m_VectorParams", sub.m_VectorParams);
    check.Values("m_MatrixParams", sub.m_MatrixParams);
    for (std::size_t i = 0; i < sub.m_TextureParams.size(); ++i)
    {
        check.Slot("m_TextureParams", i, "m_Index", sub.m_TextureParams[i].m_Index);
        check.Slot("m_TextureParams", i, "m_SamplerIndex", sub.m_TextureParams[i].m_SamplerIndex);
    }
    for (std::size_t i = 0; i < sub.m_BufferParams.size(); ++i)
        check.Slot("m_BufferParams", i, "m_Index", sub.m_BufferParams[i].m_Index);
    for (std::size_t i = 0; i < sub.m_ConstantBufferBindings.size(); ++i)
        check.Slot("m_ConstantBufferBindings", i, "m_Index", sub.m_ConstantBufferBindings[i].m_Index);
    for (std::size_t i = 0; i < sub.m_UAVParams.size(); ++i)
    {
        check.Slot("m_UAVParams", i, "m_Index", sub.m_UAVParams[i].m_Index);
        check.Slot("m_UAVParams", i, "m_OriginalIndex", sub.m_UAVParams[i].m_OriginalIndex);
    }
    for (std::size_t i = 0; i < sub.m_Samplers.size(); ++i)
        check.Slot("m_Samplers", i, "bindPoint", sub.m_Samplers[i].bindPoint);
    // Indices in the nested messages count within one buffer, and the buffer's own index is not in
    // the text, so m_StructParams[0] may belong to any buffer.
    for (std::size_t c = 0; c < sub.m_ConstantBuffers.size(); ++c)
    {
        const SerializedSubProgram::ConstantBuffer& cb = sub.m_ConstantBuffers[c];
        check.Check("m_ConstantBuffers", c, "m_Size", cb.m_Size, 0, kMaxBytes);
        check.Values("m_ConstantBuffers.m_VectorParams", cb.m_VectorParams);
        check.Values("m_ConstantBuffers.m_MatrixParams", cb.m_MatrixParams);
        for (std::size_t i = 0; i < cb.m_StructParams.size(); ++i)
        {
            const SerializedSubProgram::StructParameter& st = cb.m_StructParams[i];
            check.Slot("m_StructParams", i, "m_Index", st.m_Index);
            // Each factor is bounded alone and then their product is bounded too: an array size of
            // 2 with a struct size of kMaxBytes passes both single checks but fails the product.
            check.Check("m_StructParams", i, "m_ArraySize", st.m_ArraySize, 0, kMaxBytes);
            check.Check("m_StructParams", i, "m_StructSize", st.m_StructSize, 0, kMaxBytes);
            // 64-bit product: two in-bound 32-bit values cannot wrap it.
            check.Check("m_StructParams", i, "m_ArraySize*m_StructSize",
                        std::int64_t(st.m_ArraySize) * std::int64_t(st.m_StructSize), 0, kMaxBytes);
            check.Values("m_StructParams.m_VectorMembers", st.m_VectorMembers);
            check.Values("m_StructParams.m_MatrixMembers", st.m_MatrixMembers);
        }
    }
    return check.problem;
}

// Empties the code and every parameter list; the blob index, channels, keyword indices, tier,
// program type and requirements are left as they were.
void ClearParameters(SerializedSubProgram& sub)
{
    sub.m_ProgramCode.clear();
    sub.m_VectorParams.clear();
    sub.m_MatrixParams.clear();
    sub.m_TextureParams.clear();
    sub.m_BufferParams.clear();
    sub.m_ConstantBuffers.clear();
    sub.m_ConstantBufferBindings.clear();
    sub.m_UAVParams.clear();
    sub.m_Samplers.clear();
}

// Looks only in the last constant buffer, matching the part of name before its first dot exactly
// against struct names. On a match, name is advanced past that dot: with a struct light in the
// last buffer, light.color returns it and leaves name as color, and a.b.c with a struct a leaves
// b.c. Without a dot, a buffer or a match, name is unchanged and null is returned.
SerializedSubProgram::StructParameter* FindBelongingStructParam(
    const char*& name, dynamic_array<SerializedSubProgram::ConstantBuffer>& constantBuffers)
{
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr || constantBuffers.empty())
        return nullptr;
    const std::size_t length = static_cast<std::size_t>(dot - name);
    for (SerializedSubProgram::StructParameter& candidate : constantBuffers.back().m_StructParams)
    {
        if (candidate.m_Name.size() == length && std::memcmp(candidate.m_Name.data(), name, length) == 0)
        {
            name = dot + 1;
            return &candidate;
        }
    }
    return nullptr;
}

// The new buffer becomes the last one, so vector, matrix and struct parameters added from now on
// go into it until another buffer is set.
void SerializedSubProgram::SetConstBuffer(const char* name, int size)
{
    ConstantBuffer buffer;
    buffer.m_Name = name;
    buffer.m_Size = size;
    m_ConstantBuffers.push_back(std::move(buffer));
}

// Bindings are kept in their own list, apart from the buffers; nothing here ties a binding to a
// buffer of the same name.
void SerializedSubProgram::BindCB(const char* name, int slot)
{
    BufferBinding binding;
    binding.m_Name = name;
    binding.m_Index = slot;
    m_ConstantBufferBindings.push_back(std::move(binding));
}

// Chooses the first destination that applies: the owning struct found from a dotted name (the
// stored name is then the part after the dot), else the last open constant buffer, else the
// variant's top-level list.
void SerializedSubProgram::AddVectorParam(const char* name, int location, int arraySize, ShaderParamType type, int dim)
{
    StructParameter* owner = FindBelongingStructParam(name, m_ConstantBuffers);
    VectorParameter parameter;
    parameter.m_Name = name;
    parameter.m_Index = location;
    parameter.m_ArraySize = arraySize;
    parameter.m_Type = type;
    parameter.m_Dim = static_cast<std::int8_t>(dim);
    if (owner != nullptr)
        owner->m_VectorMembers.push_back(std::move(parameter));
    else if (!m_ConstantBuffers.empty())
        m_ConstantBuffers.back().m_VectorParams.push_back(std::move(parameter));
    else
        m_VectorParams.push_back(std::move(parameter));
}

// Routes like AddVectorParam: first a struct member, then the last buffer, then the top-level
// list.
void SerializedSubProgram::AddMatrixParam(const char* name, int location, int arraySize, ShaderParamType type,
                                          int rowCount)
{
    StructParameter* owner = FindBelongingStructParam(name, m_ConstantBuffers);
    MatrixParameter parameter;
    parameter.m_Name = name;
    parameter.m_Index = location;
    parameter.m_ArraySize = arraySize;
    parameter.m_Type = type;
    parameter.m_RowCount = static_cast<std::int8_t>(rowCount);
    if (owner != nullptr)
        owner->m_MatrixMembers.push_back(std::move(parameter));
    else if (!m_ConstantBuffers.empty())
        m_ConstantBuffers.back().m_MatrixParams.push_back(std::move(parameter));
    else
        m_MatrixParams.push_back(std::move(parameter));
}

void SerializedSubProgram::AddStructParam(const char* name, int location, int arraySize, int structSize)
{
    // A struct has nowhere to go before any constant buffer is set, so it is dropped without
    // notice.
    if (m_ConstantBuffers.empty())
        return;
    StructParameter parameter;
    parameter.m_Name = name;
    parameter.m_Index = location;
    parameter.m_ArraySize = arraySize;
    parameter.m_StructSize = structSize;
    m_ConstantBuffers.back().m_StructParams.push_back(std::move(parameter));
}

// Textures, buffers, UAVs and samplers always go to the variant's top-level lists, whatever
// constant buffer is open.
void SerializedSubProgram::AddTextureParam(const char* name, int slot, int samplerSlot, bool multiSampled,
                                           TextureDimension dim)
{
    TextureParameter parameter;
    parameter.m_Name = name;
    parameter.m_Index = slot;
    parameter.m_SamplerIndex = samplerSlot;
    parameter.m_MultiSampled = multiSampled;
    parameter.m_Dim = dim;
    m_TextureParams.push_back(std::move(parameter));
}

void SerializedSubProgram::AddBufferParam(const char* name, int slot)
{
    BufferBinding binding;
    binding.m_Name = name;
    binding.m_Index = slot;
    m_BufferParams.push_back(std::move(binding));
}

void SerializedSubProgram::AddUAVParam(const char* name, int slot, int originalIndex)
{
    UAVParameter parameter;
    parameter.m_Name = name;
    parameter.m_Index = slot;
    parameter.m_OriginalIndex = originalIndex;
    m_UAVParams.push_back(std::move(parameter));
}

void SerializedSubProgram::AddSamplerParam(InlineSamplerType sampler, int bindPoint)
{
    m_Samplers.push_back(SamplerParameter{sampler, bindPoint});
}

PLX_INSTANTIATE_SHADER_RECORD(SerializedBindChannel)
PLX_INSTANTIATE_SHADER_RECORD(SerializedBindChannels)
PLX_INSTANTIATE_SHADER_RECORD(SerializedSubProgram::VectorParameter)
PLX_INSTANTIATE_SHADER_RECORD(SerializedSubProgram::MatrixParameter)
PLX_INSTANTIATE_SHADER_RECORD(SerializedSubProgram::TextureParameter)
PLX_INSTANTIATE_SHADER_RECORD(SerializedSubProgram::BufferBinding)
PLX_INSTANTIATE_SHADER_RECORD(SerializedSubProgram::StructParameter)
PLX_INSTANTIATE_SHADER_RECORD(SerializedSubProgram::ConstantBuffer)
PLX_INSTANTIATE_SHADER_RECORD(SerializedSubProgram::UAVParameter)
PLX_INSTANTIATE_SHADER_RECORD(SerializedSubProgram::SamplerParameter)
PLX_INSTANTIATE_SHADER_RECORD(SerializedSubProgram)
} // namespace Quellform
