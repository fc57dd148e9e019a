#include "runtime/shaders/SerializedSubProgram.h"

#include "runtime/shaders/ShaderRecordInstantiation.h"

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
    std::int32_t sourceMap = static_cast<std::int32_t>(m_SourceMap);
    transfer.Transfer(sourceMap, "m_SourceMap");
    m_SourceMap = static_cast<ShaderChannelMask>(sourceMap);
}

void SerializedBindChannels::Bind(std::int32_t source, VertexComponent target)
{
    if (target != -1)
    {
        SerializedBindChannel* bound = nullptr;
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

SerializedSubProgram::SerializedSubProgram()
{
    m_VectorParams.reserve(8);
    m_MatrixParams.reserve(4);
    m_TextureParams.reserve(4);
}

template <class TransferFunction>
void SerializedSubProgram::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(m_BlobIndex, "m_BlobIndex");
    transfer.Transfer(m_Channels, "m_Channels");
    TransferRecordList(transfer, m_KeywordIndices, "m_KeywordIndices");
    TransferAsSInt8(transfer, m_ShaderHardwareTier, "m_ShaderHardwareTier");
    TransferAsSInt8(transfer, m_GpuProgramType, "m_GpuProgramType");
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
}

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

void SerializedSubProgram::SetConstBuffer(const char* name, int size)
{
    ConstantBuffer buffer;
    buffer.m_Name = name;
    buffer.m_Size = size;
    m_ConstantBuffers.push_back(std::move(buffer));
}

void SerializedSubProgram::BindCB(const char* name, int slot)
{
    BufferBinding binding;
    binding.m_Name = name;
    binding.m_Index = slot;
    m_ConstantBufferBindings.push_back(std::move(binding));
}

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
    if (m_ConstantBuffers.empty())
        return;
    StructParameter parameter;
    parameter.m_Name = name;
    parameter.m_Index = location;
    parameter.m_ArraySize = arraySize;
    parameter.m_StructSize = structSize;
    m_ConstantBuffers.back().m_StructParams.push_back(std::move(parameter));
}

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
