// Preparing the parameter buffer of a 32-parameter program (16 floats, 12 vectors, 4
// matrices, all in the material sheet) beside a hand-written loop that writes the same
// records from a flat array of the values. The sheet is built in the program's order, as a
// material built from its shader's declarations is; the reversed variant shows the cost when
// the two orders disagree.
#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Fixture
{
    GpuProgramParameters params;
    ShaderPropertySheet sheet;
    std::vector<std::uint8_t> flat; // the values, in the sorted order
    std::vector<std::uint32_t> sizes;

    explicit Fixture(bool reversed = false)
    {
        for (int i = 0; i < 32; ++i)
        {
            const std::string name = "_P" + std::to_string(i);
            if (i < 16)
                params.AddVectorParam(name.c_str(), i, 0, kShaderParamFloat, 1, -1, -1, nullptr);
            else if (i < 28)
                params.AddVectorParam(name.c_str(), i, 0, kShaderParamFloat, 4, -1, -1, nullptr);
            else
                params.AddMatrixParam(name.c_str(), i, 0, kShaderParamFloat, 4, 4, -1, -1, nullptr);
        }
        for (int k = 0; k < 32; ++k)
        {
            const int i = reversed ? 31 - k : k;
            Quellform::FastPropertyName id(("_P" + std::to_string(i)).c_str());
            if (i < 16)
                sheet.SetFloat(id, static_cast<float>(i));
            else if (i < 28)
                sheet.SetVector(id, Vector4f(1, 2, 3, static_cast<float>(i)));
            else
                sheet.SetMatrix(id, Matrix4x4f());
        }
        params.UpdatePrepareValuesMaximumBufferSize();
        for (int i = 0; i < 32; ++i)
        {
            const std::uint32_t size = i < 16 ? 4 : i < 28 ? 16 : 64;
            sizes.push_back(size);
            flat.resize(flat.size() + size, static_cast<std::uint8_t>(i));
        }
    }
};

void PrepareValues32(benchmark::State& state)
{
    Fixture f(state.range(0) != 0);
    dynamic_array<std::uint8_t> buffer;
    for (auto _ : state)
    {
        buffer.clear();
        f.params.PrepareValues(&f.sheet, nullptr, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
}

void HandWrittenCopy32(benchmark::State& state)
{
    Fixture f;
    dynamic_array<std::uint8_t> buffer;
    for (auto _ : state)
    {
        buffer.clear();
        buffer.resize_uninitialized(f.params.GetMaxPreparedSize());
        std::uint8_t* out = buffer.data();
        const std::uint8_t* in = f.flat.data();
        for (std::uint32_t i = 0; i < 32; ++i)
        {
            const std::uint32_t header = 1u << 16 | i;
            std::memcpy(out, &header, 4);
            std::memcpy(out + 4, in, f.sizes[i]);
            out += 4 + f.sizes[i];
            in += f.sizes[i];
        }
        const std::uint32_t tail[4] = {0xFFFF, 0, 0xFFFFFFFFu, 0};
        std::memcpy(out, tail, sizeof(tail));
        out += sizeof(tail);
        buffer.resize_uninitialized(static_cast<std::size_t>(out - buffer.data()));
        benchmark::DoNotOptimize(buffer.data());
    }
}
} // namespace

BENCHMARK(PrepareValues32)->ArgName("reversed")->Arg(0)->Arg(1);
BENCHMARK(HandWrittenCopy32);

int main(int argc, char** argv)
{
    RuntimeInitialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RuntimeCleanup();
    return 0;
}
