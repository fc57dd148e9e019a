#include "runtime/shaders/fuzz/ShaderRecordFuzzEntry.h"

#include "runtime/gfxdevice/ShaderKeywords.h"
#include "runtime/serialize/MemoryCacheReader.h"
#include "runtime/serialize/MemoryCacheWriter.h"
#include "runtime/serialize/StreamedBinaryRead.h"
#include "runtime/serialize/StreamedBinaryWrite.h"
#include "runtime/shaders/GpuProgramBlob.h"
#include "runtime/shaders/SerializedPass.h"
#include "runtime/shaders/tests/GpuProgramBlobWriter.h"

#include <algorithm>

namespace shaderrecordfuzz
{
void ReadOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    const std::uint8_t selector = data[0];
    ++data;
    --size;
    if ((selector & 1u) == 0)
    {
        // An exact-size copy, so any overread lands outside the block.
        std::vector<std::uint8_t> blob(data, data + size);
        unsigned offset = 0;
        delete LoadGpuProgramFromData(blob.data(), blob.data() + blob.size(), offset);
        return;
    }
    dynamic_array<std::uint8_t> buffer(data, data + size);
    MemoryCacheReader cacher(buffer);
    StreamedBinaryRead<false> reader;
    reader.Init(kNoTransferInstructionFlags).InitRead(cacher, 0, buffer.size());
    Quellform::SerializedPass pass;
    reader.Transfer(pass, "Base");
    reader.GetCachedReader().End();
}

namespace
{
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
    std::vector<std::uint8_t> out(buffer.size() + 1, 1);
    std::copy(buffer.begin(), buffer.end(), out.begin() + 1);
    return out;
}
} // namespace

std::vector<std::vector<std::uint8_t>> MakeSeeds()
{
    std::vector<std::vector<std::uint8_t>> seeds;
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
        Quellform::SerializedSubProgram* sub = LoadGpuProgramFromData(blob.data(), blob.data() + blob.size(), offset);
        if (sub == nullptr)
            continue;
        pass.m_Programs[stage].m_SubPrograms.push_back(*sub);
        delete sub;
    }
    pass.m_State.culling.name.Init("_Cull");
    pass.m_State.m_Tags.tags[shadertag::GetShaderTagID("LightMode")] = shadertag::GetShaderTagID("ForwardBase");
    seeds.push_back(WritePass(pass));
    Quellform::SerializedPass empty;
    seeds.push_back(WritePass(empty));
    return seeds;
}
} // namespace shaderrecordfuzz
