/*
 * Feeds one fuzz input to one of three shader record readers, and builds the seed inputs that
 * drive them. ReadOneInput strips the selector byte and passes the rest to one reader: the GPU
 * program blob loader, a streamed SerializedPass, or a whole Shader streamed and built outside the
 * object registry. MakeSeeds produces inputs in the same layout: each seed is an engine writer's
 * output prefixed with the selector that routes it back to the matching reader (0 for blobs, 1 for
 * passes through WritePass, 2 for the shader through WriteShader). WriteShader installs a
 * platform-table write source on Shader for one write only and removes it afterwards.
 */
#include "runtime/shaders/fuzz/ShaderRecordFuzzEntry.h"

#include "runtime/gfxdevice/ShaderKeywords.h"
#include "runtime/gfxdevice/ShaderPassContext.h"
#include "runtime/serialize/MemoryCacheReader.h"
#include "runtime/serialize/MemoryCacheWriter.h"
#include "runtime/serialize/StreamedBinaryRead.h"
#include "runtime/serialize/StreamedBinaryWrite.h"
#include "runtime/shaders/GpuProgramBlob.h"
#include "runtime/shaders/SerializedPass.h"
#include "runtime/shaders/SerializedShader.h"
#include "runtime/shaders/Shader.h"
#include "runtime/shaders/shaderimpl/IntShader.h"
#include "runtime/shaders/tests/GpuProgramBlobWriter.h"
#include "runtime/utilities/Lz4Compressor.h"

#include <algorithm>

namespace shaderrecordfuzz
{
void ReadOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    // Every byte value picks a reader, because the selector is data[0] modulo 3; for example 0x05
    // gives 2, the shader branch. The pointer and size then skip that byte.
    const std::uint8_t selector = data[0] % 3;
    ++data;
    --size;
    if (selector == 2)
    {
        // The reader streams from a copy of the remaining bytes. An empty remainder still gives a
        // reader of size 0.
        dynamic_array<std::uint8_t> buffer(data, data + size);
        MemoryCacheReader cacher(buffer);
        StreamedBinaryRead<false> reader;
        reader.Init(kNoTransferInstructionFlags).InitRead(cacher, 0, buffer.size());
        // Outside the object registry: the shader is read, unpacked and built as loading does,
        // with names resolved to nothing.
        const bool hadPassContext = g_SharedPassContext != nullptr;
        {
            // The shader sits in its own scope, so it is destroyed before the pass context cleanup
            // below.
            Shader shader(kMemShader, kProduceOnLoadingThread);
            shader.VirtualRedirectTransfer(reader);
            reader.GetCachedReader().End();
            // The dependency list read from the input is emptied before the build steps run.
            shader.GetDependencies().clear();
            shader.SetShaderIsBaked(true);
            shader.AwakeFromLoadThreaded();
            shader.CreateAndPostLoad();
        }
        // The shared pass context is cleaned up only when none existed before this input, so a
        // context that was already there is left in place.
        if (!hadPassContext)
            ShaderPassContextCleanup();
        return;
    }
    if (selector == 0)
    {
        // An exact-size copy, so any overread lands outside the block.
        std::vector<std::uint8_t> blob(data, data + size);
        unsigned offset = 0;
        // The loader's result, null or not, is deleted at once, because only the parse is
        // exercised.
        delete LoadGpuProgramFromData(blob.data(), blob.data() + blob.size(), offset);
        return;
    }
    dynamic_array<std::uint8_t> buffer(data, data + size);
    MemoryCacheReader cacher(buffer);
    StreamedBinaryRead<false> reader;
    reader.Init(kNoTransferInstructionFlags).InitRead(cacher, 0, buffer.size());
    Quellform::SerializedPass pass;
    // Selector 1, the only value left, reads a pass under the name "Base", the same name WritePass
    // writes it with.
    reader.Transfer(pass, "Base");
    reader.GetCachedReader().End();
}

namespace
{
// The writer and its cacher live in an inner scope, so CompleteWriting has finished before the
// buffer is copied out.
std::vector<std::uint8_t> WritePass(Quellform::SerializedPass& pass)
{
    dynamic_array<std::uint8_t> buffer;
    {
        MemoryCacheWriter cacher(buffer);
        StreamedBinaryWrite<false> writer;
        writer.Init(kNoTransferInstructionFlags).InitWrite(cacher);
        writer.Transfer(pass, "Base");
        (void)writer.GetCachedWriter().CompleteWriting();
    }
    // The vector is filled with 1 and the payload is copied from index 1, so only out[0] keeps the
    // selector. For example, a 40-byte pass yields 41 bytes.
    std::vector<std::uint8_t> out(buffer.size() + 1, 1);
    std::copy(buffer.begin(), buffer.end(), out.begin() + 1);
    return out;
}
} // namespace

// A whole shader asset as the data writer stores one: a pass whose two stages name the two
// entries of one platform blob.
static std::vector<std::uint8_t> WriteShader()
{
    const std::vector<std::uint8_t> entry = blobtest::FullBlob(201708220u);
    blobtest::BlobWriter platform;
    // The header words hold the entry count 2, then an offset and length for each entry. The
    // offsets (20, then 20 plus the entry size) place the two copies appended below back to back.
    platform.Word(2).Word(20).Word(static_cast<std::uint32_t>(entry.size()));
    platform.Word(static_cast<std::uint32_t>(20 + entry.size())).Word(static_cast<std::uint32_t>(entry.size()));
    platform.bytes.insert(platform.bytes.end(), entry.begin(), entry.end());
    platform.bytes.insert(platform.bytes.end(), entry.begin(), entry.end());
    const Lz4Compressor compressor;
    std::vector<std::uint8_t> packed(compressor.CalculateCompressedBufferSize(platform.bytes.size()));
    std::size_t packedSize = packed.size();
    // On compression failure the function returns an empty vector, which MakeSeeds still appends
    // as a seed.
    if (!compressor.CompressMemory(platform.bytes.data(), platform.bytes.size(), packed.data(), packedSize,
                                   kCompressionLevelNormal))
        return {};
    // The tables are static so that the captureless lambda passed as a function pointer below can
    // reach them. They are reassigned on every call, so repeated calls do not accumulate entries.
    static Quellform::ShaderPlatformTables s_Tables(kMemDynamicArray);
    s_Tables = Quellform::ShaderPlatformTables(kMemDynamicArray);
    s_Tables.platforms.push_back(15);
    s_Tables.offsets.push_back(0);
    s_Tables.compressedLengths.push_back(static_cast<std::uint32_t>(packedSize));
    s_Tables.decompressedLengths.push_back(static_cast<std::uint32_t>(platform.bytes.size()));
    // Only packedSize bytes are kept, the size CompressMemory reports back, not the buffer bound.
    s_Tables.compressedBlob.assign(packed.begin(), packed.begin() + packedSize);

    Shader shader(kMemShader, kProduceOnLoadingThread);
    Quellform::SerializedShader& parsed = *shader.GetParsedForm();
    parsed.m_Name = "Fuzz/Seed";
    parsed.m_FallbackName = "Fuzz/Other";
    parsed.m_PropInfo.m_Props.emplace_back();
    parsed.m_PropInfo.m_Props.back().m_Name = "_Color";
    parsed.m_SubShaders.emplace_back();
    Quellform::SerializedPass pass;
    pass.m_ProgramMask = 1u << kShaderVertex | 1u << kShaderFragment;
    for (int stage : {kShaderVertex, kShaderFragment})
    {
        Quellform::SerializedSubProgram sub;
        sub.m_GpuProgramType = static_cast<ShaderGpuProgramType>(5);
        sub.m_BlobIndex = static_cast<std::uint32_t>(stage - 1);
        pass.m_Programs[stage].m_SubPrograms.push_back(sub);
    }
    parsed.m_SubShaders.back().m_Passes.push_back(pass);
    Quellform::SerializedPass use;
    use.m_Type = Quellform::SerializedPass::kPassTypeUse;
    use.m_UseName = "Fuzz/Other/Pass";
    // A second pass of the use type names a pass elsewhere, so the written asset also carries a
    // use reference.
    parsed.m_SubShaders.back().m_Passes.push_back(use);

    Shader::SetPlatformTablesWriteSource([](const Shader&) -> const Quellform::ShaderPlatformTables* { return &s_Tables; });
    dynamic_array<std::uint8_t> buffer;
    {
        MemoryCacheWriter cacher(buffer);
        StreamedBinaryWrite<false> writer;
        writer.Init(kNoTransferInstructionFlags).InitWrite(cacher);
        shader.VirtualRedirectTransfer(writer);
        (void)writer.GetCachedWriter().CompleteWriting();
    }
    // The write source is cleared right after the write, so later shader writes do not pick up
    // these tables.
    Shader::SetPlatformTablesWriteSource(nullptr);
    std::vector<std::uint8_t> out(buffer.size() + 1, 2);
    std::copy(buffer.begin(), buffer.end(), out.begin() + 1);
    return out;
}

std::vector<std::vector<std::uint8_t>> MakeSeeds()
{
    std::vector<std::vector<std::uint8_t>> seeds;
    // One blob seed is written per listed version, each prefixed with selector 0.
    for (std::uint32_t version : {201609011u, 201703280u, 201708219u, 201708220u})
    {
        const std::vector<std::uint8_t> blob = blobtest::FullBlob(version);
        std::vector<std::uint8_t> seed(blob.size() + 1, 0);
        std::copy(blob.begin(), blob.end(), seed.begin() + 1);
        seeds.push_back(seed);
    }
    Quellform::SerializedPass pass;
    pass.m_ProgramMask = 1u << kShaderVertex | 1u << kShaderFragment;
    for (int stage : {kShaderVertex, kShaderFragment})
    {
        unsigned offset = 0;
        const std::vector<std::uint8_t> blob = blobtest::FullBlob(201708220u);
        // Each stage is filled by parsing the same blob back through the loader. A stage whose
        // parse gives null is skipped and stays empty.
        Quellform::SerializedSubProgram* sub = LoadGpuProgramFromData(blob.data(), blob.data() + blob.size(), offset);
        if (sub == nullptr)
            continue;
        pass.m_Programs[stage].m_SubPrograms.push_back(*sub);
        delete sub;
    }
    // A named culling property and a LightMode tag give the pass state and tag map contents to
    // write.
    pass.m_State.culling.name.Init("_Cull");
    pass.m_State.m_Tags.tags[shadertag::GetShaderTagID("LightMode")] = shadertag::GetShaderTagID("ForwardBase");
    seeds.push_back(WritePass(pass));
    Quellform::SerializedPass empty;
    // A default-constructed pass is seeded as well.
    seeds.push_back(WritePass(empty));
    seeds.push_back(WriteShader());
    return seeds;
}
} // namespace shaderrecordfuzz
