/*
 * Builds shader objects described in a data folder manifest, together with the compressed
 * per-platform program tables their transfer writes. BuildShaderObject reads and parses the
 * description file named by the 'source' member, and FillShaderFromDescription copies the parsed
 * form into the shader. It also stores tables from BuildShaderPlatformTables in a static map keyed
 * by instance ID. WriteGpuProgramBlob serializes each compiled variant as little-endian words,
 * WritePlatformBlob indexes those variants by offset, and the result is LZ4-compressed once per
 * platform. RegisterShaderAssetWriter hooks TablesToWrite into the shader's transfer, so it must
 * run before shaders are written for their tables to be found.
 */
#include "tools/serializedfilewriter/ShaderAssetWriter.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/gfxdevice/ShaderKeywords.h"
#include "runtime/shaders/Shader.h"
#include "runtime/utilities/Compression.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/PathNameUtility.h"
#include "tools/serializedfilewriter/DataFolderManifest.h"
#include "tools/serializedfilewriter/DataFolderWriter.h"
#include "tools/serializedfilewriter/ShaderRecordDescription.h"

#include <map>
#include <string>

using Quellform::SerializedSubProgram;

namespace
{
// Writes little-endian words on any host; byte blocks get a length word before them and are padded
// to four bytes.
class WordWriter
{
public:
    WordWriter& Word(std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    // Example: 5 bytes give the word 5, the 5 bytes and 3 zeros, 12 bytes in all. The padding
    // counts from the buffer start, which every write keeps at a multiple of four.
    WordWriter& Bytes(const std::uint8_t* data, std::size_t size)
    {
        Word(static_cast<std::uint32_t>(size));
        bytes.insert(bytes.end(), data, data + size);
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        return *this;
    }
    // The text is written without its terminating zero, because the length word precedes it.
    WordWriter& Text(const core::string& text)
    {
        return Bytes(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size());
    }
    // name, type, rows, columns, matrix flag, array size, index
    WordWriter& Parameter(const core::string& name, std::int32_t type, std::int32_t rows, std::int32_t columns,
                          bool matrix, std::int32_t arraySize, std::int32_t index)
    {
        Text(name).Word(static_cast<std::uint32_t>(type)).Word(static_cast<std::uint32_t>(rows));
        Word(static_cast<std::uint32_t>(columns)).Word(matrix ? 1u : 0u).Word(static_cast<std::uint32_t>(arraySize));
        return Word(static_cast<std::uint32_t>(index));
    }
    // Vectors are written as one row with their dimension as the columns; matrices get 4 columns
    // and the matrix flag. All vectors come before all matrices.
    void Values(const dynamic_array<SerializedSubProgram::VectorParameter>& vectors,
                const dynamic_array<SerializedSubProgram::MatrixParameter>& matrices)
    {
        for (const SerializedSubProgram::VectorParameter& v : vectors)
            Parameter(v.m_Name, v.m_Type, 1, v.m_Dim, false, v.m_ArraySize, v.m_Index);
        for (const SerializedSubProgram::MatrixParameter& m : matrices)
            Parameter(m.m_Name, m.m_Type, m.m_RowCount, 4, true, m.m_ArraySize, m.m_Index);
    }

    std::vector<std::uint8_t> bytes;
};

// The data writer's tables by shader instance ID, handed to the shader's transfer.
std::map<int, Quellform::ShaderPlatformTables>& WrittenTables()
{
    // The map outlives each write; an entry is replaced for each instance ID and is never removed
    // here.
    static std::map<int, Quellform::ShaderPlatformTables> s_Tables;
    return s_Tables;
}

// Null when no tables were built for this shader.
const Quellform::ShaderPlatformTables* TablesToWrite(const Shader& shader)
{
    const std::map<int, Quellform::ShaderPlatformTables>::const_iterator it = WrittenTables().find(shader.GetInstanceID());
    return it != WrittenTables().end() ? &it->second : nullptr;
}

// Only the 'source' member is accepted for a shader.
bool TakesShaderMember(const char* name)
{
    return std::string(name) == "source";
}

bool BuildShaderObject(Object& object, const ManifestValue& members, const SerializedFileWriter::Options&,
                       std::unique_ptr<SerializedFileWriter::Record>&, core::string& error)
{
    // With no members the shader keeps its current content and the build succeeds.
    if (members.children.empty())
        return true;
    // The last member is the one taken as the source.
    const ManifestValue* source = &members.children.back();
    if (source->kind != ManifestValue::kText || source->text.empty())
    {
        error = Format("line %d: 'source' names a shader description with a quoted text", source->line);
        return false;
    }
    const core::string& folder = GetDescribedFilesFolder();
    // A relative path resolves against the described files' folder; an absolute path, or an empty
    // folder, uses the text as it is.
    const core::string path =
        folder.empty() || source->text[0] == '/' ? source->text : AppendPathName(folder, source->text);
    core::string text;
    if (!ReadStringFromFile(text, path))
    {
        error = Format("line %d: %s cannot be read", source->line, path.c_str());
        return false;
    }
    ShaderRecordDescription shaders;
    core::string fault;
    // The description is parsed with its own folder as the base for the paths it names.
    if (!shaders.Parse(text, fault, DeleteLastPathNameComponent(path)))
    {
        error = Format("%s: %s", path.c_str(), fault.c_str());
        return false;
    }
    // Exactly one shader and no loose passes are allowed.
    if (shaders.m_Shaders.size() != 1 || !shaders.m_Passes.empty())
    {
        error = Format("line %d: %s describes %zu shaders and %zu loose passes; a shader object takes one shader",
                       source->line, path.c_str(), shaders.m_Shaders.size(), shaders.m_Passes.size());
        return false;
    }
    if (!FillShaderFromDescription(static_cast<Shader&>(object), shaders.m_Shaders[0], fault))
    {
        error = Format("%s: %s", path.c_str(), fault.c_str());
        return false;
    }
    return true;
}
} // namespace

std::vector<std::uint8_t> WriteGpuProgramBlob(const SerializedSubProgram& variant, const dynamic_array<std::uint8_t>& code)
{
    WordWriter w;
    std::vector<core::string> keywordNames;
    keywords::KeywordSetToKeywordNames(variant.m_KeywordSet, keywordNames);
    // Header words: blob version, program type, four zero words, then the keyword count.
    w.Word(kWrittenGpuProgramBlobVersion).Word(static_cast<std::uint32_t>(variant.m_GpuProgramType));
    w.Word(0).Word(0).Word(0).Word(0).Word(static_cast<std::uint32_t>(keywordNames.size()));
    for (const core::string& name : keywordNames)
        w.Text(name);
    w.Bytes(code.data(), code.size());

    w.Word(variant.m_Channels.m_SourceMap).Word(static_cast<std::uint32_t>(variant.m_Channels.m_Channels.size()));
    for (const Quellform::SerializedBindChannel& channel : variant.m_Channels.m_Channels)
        w.Word(static_cast<std::uint32_t>(channel.source)).Word(static_cast<std::uint32_t>(channel.target));

    // Record 0 holds the values outside any constant buffer.
    w.Word(static_cast<std::uint32_t>(variant.m_ConstantBuffers.size() + 1));
    // Record 0 has an empty name and size 0, followed by its parameter count.
    w.Text(core::string()).Word(0).Word(static_cast<std::uint32_t>(variant.m_VectorParams.size() +
                                                                   variant.m_MatrixParams.size()));
    w.Values(variant.m_VectorParams, variant.m_MatrixParams);
    // Record 0 carries no struct parameters.
    w.Word(0);
    for (const SerializedSubProgram::ConstantBuffer& buffer : variant.m_ConstantBuffers)
    {
        w.Text(buffer.m_Name).Word(static_cast<std::uint32_t>(buffer.m_Size));
        w.Word(static_cast<std::uint32_t>(buffer.m_VectorParams.size() + buffer.m_MatrixParams.size()));
        w.Values(buffer.m_VectorParams, buffer.m_MatrixParams);
        w.Word(static_cast<std::uint32_t>(buffer.m_StructParams.size()));
        for (const SerializedSubProgram::StructParameter& structure : buffer.m_StructParams)
        {
            w.Text(structure.m_Name).Word(static_cast<std::uint32_t>(structure.m_Index));
            w.Word(static_cast<std::uint32_t>(structure.m_ArraySize)).Word(static_cast<std::uint32_t>(structure.m_StructSize));
            w.Word(static_cast<std::uint32_t>(structure.m_VectorMembers.size() + structure.m_MatrixMembers.size()));
            w.Values(structure.m_VectorMembers, structure.m_MatrixMembers);
        }
    }

    // One count covers five resource kinds; each loop writes its own kind word, from 0 for
    // textures through 4 for samplers.
    const std::size_t resources = variant.m_TextureParams.size() + variant.m_ConstantBufferBindings.size() +
                                  variant.m_BufferParams.size() + variant.m_UAVParams.size() + variant.m_Samplers.size();
    w.Word(static_cast<std::uint32_t>(resources));
    for (const SerializedSubProgram::TextureParameter& texture : variant.m_TextureParams)
    {
        // The sampler index fills the upper 24 bits and the dimension the low 8: sampler 2 with
        // dimension 3 gives 0x203, and a negative index is written as 0xFFFFFF.
        const std::uint32_t sampler = texture.m_SamplerIndex < 0 ? 0xFFFFFFu : static_cast<std::uint32_t>(texture.m_SamplerIndex);
        w.Text(texture.m_Name).Word(0).Word(static_cast<std::uint32_t>(texture.m_Index));
        w.Word(sampler << 8 | (static_cast<std::uint32_t>(texture.m_Dim) & 0xFFu)).Word(texture.m_MultiSampled ? 1u : 0u);
    }
    for (const SerializedSubProgram::BufferBinding& binding : variant.m_ConstantBufferBindings)
        w.Text(binding.m_Name).Word(1).Word(static_cast<std::uint32_t>(binding.m_Index)).Word(0);
    for (const SerializedSubProgram::BufferBinding& buffer : variant.m_BufferParams)
        w.Text(buffer.m_Name).Word(2).Word(static_cast<std::uint32_t>(buffer.m_Index)).Word(0);
    for (const SerializedSubProgram::UAVParameter& uav : variant.m_UAVParams)
        w.Text(uav.m_Name).Word(3).Word(static_cast<std::uint32_t>(uav.m_Index)).Word(static_cast<std::uint32_t>(uav.m_OriginalIndex));
    for (const SerializedSubProgram::SamplerParameter& sampler : variant.m_Samplers)
        w.Text(core::string()).Word(4).Word(static_cast<std::uint32_t>(sampler.bindPoint)).Word(sampler.sampler);
    return w.bytes;
}

// Layout: the count, then an (offset, size) pair per entry, then the entries, with offsets from
// the blob's start. Entries of 10 and 6 bytes give offsets 20 and 30.
std::vector<std::uint8_t> WritePlatformBlob(const std::vector<std::vector<std::uint8_t>>& entries)
{
    WordWriter w;
    w.Word(static_cast<std::uint32_t>(entries.size()));
    std::size_t offset = 4 + 8 * entries.size();
    for (const std::vector<std::uint8_t>& entry : entries)
    {
        w.Word(static_cast<std::uint32_t>(offset)).Word(static_cast<std::uint32_t>(entry.size()));
        offset += entry.size();
    }
    for (const std::vector<std::uint8_t>& entry : entries)
        w.bytes.insert(w.bytes.end(), entry.begin(), entry.end());
    return w.bytes;
}

bool BuildShaderPlatformTables(const ShaderAssetRecord& record, Quellform::ShaderPlatformTables& tables, core::string& error)
{
    std::vector<std::vector<std::uint8_t>> entries;
    for (const ShaderAssetRecord::CompiledProgram& program : record.programs)
        entries.push_back(WriteGpuProgramBlob(program.variant, program.code));
    const std::vector<std::uint8_t> platformBlob = WritePlatformBlob(entries);

    // One compressor serves every platform and is freed after the loop on both outcomes.
    Compressor* compressor = CreateCompressor(kCompressionLz4, kMemTempAlloc);
    if (compressor == nullptr)
    {
        error = "no LZ4 compressor";
        return false;
    }
    bool ok = true;
    for (std::uint32_t platform : record.platforms)
    {
        // The buffer is sized for the worst case; packedSize comes back as the actual length.
        std::vector<std::uint8_t> packed(compressor->CalculateCompressedBufferSize(platformBlob.size()));
        std::size_t packedSize = packed.size();
        if (!compressor->CompressMemory(platformBlob.data(), platformBlob.size(), packed.data(), packedSize,
                                        kCompressionLevelMaximum))
        {
            error = Format("the programs of platform %u could not be packed", platform);
            ok = false;
            // On failure the platforms already packed stay in the tables, but false is returned.
            break;
        }
        tables.platforms.push_back(platform);
        // Each offset points into the concatenation of all platforms' compressed bytes.
        tables.offsets.push_back(static_cast<std::uint32_t>(tables.compressedBlob.size()));
        tables.compressedLengths.push_back(static_cast<std::uint32_t>(packedSize));
        tables.decompressedLengths.push_back(static_cast<std::uint32_t>(platformBlob.size()));
        tables.compressedBlob.insert(tables.compressedBlob.end(), packed.begin(), packed.begin() + packedSize);
    }
    PLX_DELETE(compressor, kMemTempAlloc);
    return ok;
}

bool FillShaderFromDescription(Shader& shader, const ShaderAssetRecord& record, core::string& error)
{
    if (shader.GetParsedForm() == nullptr)
    {
        error = "the shader has no stored form to fill";
        return false;
    }
    Quellform::ShaderPlatformTables tables(kMemDynamicArray);
    // With no programs the tables stay empty, yet they are still stored, replacing any earlier
    // ones.
    if (!record.programs.empty() && !BuildShaderPlatformTables(record, tables, error))
        return false;
    *shader.GetParsedForm() = record.parsed;
    shader.SetName(record.parsed.m_Name.c_str());
    // Keyed by instance ID, so the shader's transfer finds these tables through TablesToWrite.
    WrittenTables()[shader.GetInstanceID()] = std::move(tables);
    return true;
}

void RegisterShaderAssetWriter()
{
    Shader::SetPlatformTablesWriteSource(&TablesToWrite);
    RegisterDescribedClassBuilder("Shader", DescribedClassBuilder{TakesShaderMember, BuildShaderObject});
}
