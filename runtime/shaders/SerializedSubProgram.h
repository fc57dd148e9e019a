#pragma once
// One compiled variant of a pass stage as shader assets store it: its program type, tier
// and requirements, its vertex inputs, its keywords (as name-table indices in files, as a
// keyword set in memory) and the parameter layout the program expects the engine to bind.
// Names of parameters are held in memory only; files carry their index into the pass's
// name table (SerializedPass::CreateNamesTable and ReconstructNamesFromTable). Plain
// values, copied deeply; one thread at a time.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"
#include "runtime/gfxdevice/GfxDeviceTypes.h"
#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/ShaderKeywordSet.h"
#include "runtime/shaders/ShaderRecordTraits.h"

#include <cstdint>

// A vertex input of a program: -1 none, 0 position, 1 colour, 2 normal, 3 to 11 the inputs
// of texture coordinates and tangents, 12 to 27 the generic input slots 0 to 15.
typedef std::int32_t VertexComponent;
// A packed sampler state: filter mode in bits 0-1, three wrap modes in bits 2-7.
typedef std::uint32_t InlineSamplerType;
// Features a variant needs from the device.
typedef std::int32_t ShaderRequirements;

namespace Quellform
{
// One binding of a mesh channel to a program input; both stored as one signed byte.
struct SerializedBindChannel
{
    std::int32_t source = -1;
    VertexComponent target = -1;
    static const char* GetTypeString() { return "ShaderBindChannel"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

// The vertex inputs of a variant and the mask of the mesh channels it reads.
struct SerializedBindChannels
{
    dynamic_array<SerializedBindChannel> m_Channels{kMemShader};
    ShaderChannelMask m_SourceMap = 0;

    // Binds the source channel to the target input (replacing the source of a target already
    // bound); target -1 stores nothing. The source's bit (modulo 32) is set either way.
    void Bind(std::int32_t source, VertexComponent target);

    static const char* GetTypeString() { return "ParserBindChannels"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

class SerializedSubProgram
{
public:
    struct VectorParameter
    {
        core::string m_Name;
        std::int32_t m_NameIndex = -1;
        std::int32_t m_Index = 0;
        std::int32_t m_ArraySize = 0;
        ShaderParamType m_Type = kShaderParamFloat;
        std::int8_t m_Dim = 0;
        static const char* GetTypeString() { return "VectorParameter"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer);
    };
    struct MatrixParameter
    {
        core::string m_Name;
        std::int32_t m_NameIndex = -1;
        std::int32_t m_Index = 0;
        std::int32_t m_ArraySize = 0;
        ShaderParamType m_Type = kShaderParamFloat;
        std::int8_t m_RowCount = 0;
        static const char* GetTypeString() { return "MatrixParameter"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer);
    };
    struct TextureParameter
    {
        core::string m_Name;
        std::int32_t m_NameIndex = -1;
        std::int32_t m_Index = 0;
        std::int32_t m_SamplerIndex = -1;
        bool m_MultiSampled = false;
        TextureDimension m_Dim = static_cast<TextureDimension>(0);
        static const char* GetTypeString() { return "TextureParameter"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer);
    };
    // A buffer parameter or a constant-buffer binding.
    struct BufferBinding
    {
        core::string m_Name;
        std::int32_t m_NameIndex = -1;
        std::int32_t m_Index = 0;
        static const char* GetTypeString() { return "BufferBinding"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer);
    };
    struct StructParameter
    {
        core::string m_Name;
        std::int32_t m_NameIndex = 0;
        std::int32_t m_Index = 0;
        std::int32_t m_ArraySize = 0;
        std::int32_t m_StructSize = 0;
        dynamic_array<VectorParameter> m_VectorMembers;
        dynamic_array<MatrixParameter> m_MatrixMembers;
        static const char* GetTypeString() { return "StructParameter"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer);
    };
    // Matrices before vectors, the reverse of StructParameter.
    struct ConstantBuffer
    {
        core::string m_Name;
        std::int32_t m_NameIndex = -1;
        dynamic_array<MatrixParameter> m_MatrixParams;
        dynamic_array<VectorParameter> m_VectorParams;
        dynamic_array<StructParameter> m_StructParams;
        std::int32_t m_Size = 0;
        static const char* GetTypeString() { return "ConstantBuffer"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer);
    };
    struct UAVParameter
    {
        core::string m_Name;
        std::int32_t m_NameIndex = -1;
        std::int32_t m_Index = 0;
        std::int32_t m_OriginalIndex = 0;
        static const char* GetTypeString() { return "UAVParameter"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer);
    };
    // An inline sampler; it has no name.
    struct SamplerParameter
    {
        InlineSamplerType sampler = 0;
        std::int32_t bindPoint = 0;
        static const char* GetTypeString() { return "SamplerParameter"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer);
    };

    SerializedSubProgram();

    // ---- Builders (the GPU program data loader): names are copied; nothing is checked.
    // Starts a new constant buffer, which becomes the current one.
    void SetConstBuffer(const char* name, int size);
    void BindCB(const char* name, int slot);
    // Into the struct of the current constant buffer the dotted name belongs to (under the
    // rest of the name), else the current constant buffer, else the sub-program's own list.
    void AddVectorParam(const char* name, int location, int arraySize, ShaderParamType type, int dim);
    void AddMatrixParam(const char* name, int location, int arraySize, ShaderParamType type, int rowCount);
    // Into the current constant buffer; nothing without one.
    void AddStructParam(const char* name, int location, int arraySize, int structSize);
    void AddTextureParam(const char* name, int slot, int samplerSlot, bool multiSampled, TextureDimension dim);
    void AddBufferParam(const char* name, int slot);
    void AddUAVParam(const char* name, int slot, int originalIndex);
    void AddSamplerParam(InlineSamplerType sampler, int bindPoint);

    static const char* GetTypeString() { return "SerializedSubProgram"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    std::int32_t m_ShaderHardwareTier = 3;
    ShaderGpuProgramType m_GpuProgramType = static_cast<ShaderGpuProgramType>(0);
    ShaderRequirements m_ShaderRequirements = 0;
    dynamic_array<std::uint8_t> m_ProgramCode{kMemDynamicArray};
    std::uint32_t m_BlobIndex = 0xFFFFFFFFu;
    SerializedBindChannels m_Channels;
    dynamic_array<std::uint16_t> m_KeywordIndices{kMemShader};
    ShaderKeywordSet m_KeywordSet;

    dynamic_array<VectorParameter> m_VectorParams;
    dynamic_array<MatrixParameter> m_MatrixParams;
    dynamic_array<TextureParameter> m_TextureParams;
    dynamic_array<UAVParameter> m_UAVParams;
    dynamic_array<BufferBinding> m_BufferParams;
    dynamic_array<ConstantBuffer> m_ConstantBuffers;
    dynamic_array<BufferBinding> m_ConstantBufferBindings;
    dynamic_array<SamplerParameter> m_Samplers;
};

// Stored parameter indices and sizes are bounded by what a device binds before anything is
// sized by them: a constant buffer holds at most kMaxCbSize bytes, so no offset, array
// length, struct size or buffer size (nor an array of structs) may pass it, and no
// resource slot may reach it; -1 stands for no slot. Returns the first offending field as
// text ("m_VectorParams[2].m_ArraySize 70000"), or an empty text when every value is in bounds.
core::string FindParameterOutOfBounds(const SerializedSubProgram& sub);
// Empties the variant's code and every parameter list.
void ClearParameters(SerializedSubProgram& sub);

// The struct of the current (last) constant buffer that a dotted name belongs to, or null;
// on a match the name is moved past the first '.'.
SerializedSubProgram::StructParameter* FindBelongingStructParam(
    const char*& name, dynamic_array<SerializedSubProgram::ConstantBuffer>& constantBuffers);
} // namespace Quellform

PLX_SHADER_RECORD_TRAITS(Quellform::SerializedBindChannel, 2)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedBindChannels, 8)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedSubProgram::VectorParameter, 16)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedSubProgram::MatrixParameter, 16)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedSubProgram::TextureParameter, 16)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedSubProgram::BufferBinding, 8)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedSubProgram::StructParameter, 24)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedSubProgram::ConstantBuffer, 20)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedSubProgram::UAVParameter, 12)
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedSubProgram::SamplerParameter, 8)
// Blob index, empty channels and mask, empty keywords, tier and type, eight empty lists,
// requirements.
PLX_SHADER_RECORD_TRAITS(Quellform::SerializedSubProgram, 56)
