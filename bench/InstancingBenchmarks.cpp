// Filling the instancing buffer of a script's instanced draw of 1,023 instances (an
// object-to-world matrix and a colour each, from the instance sheet's arrays) beside a plain
// loop copying the same bytes from flat arrays. The fill runs as the draw runs it: in a job of
// the job system, waited for at once; the inline fill of legacy graphics jobs is shown too, and
// the job's fixed cost (a fill of one instance).
#include "runtime/gfxdevice/GpuProgramParameters.h"
#include "runtime/gfxdevice/Instancing.h"
#include "runtime/gfxdevice/ShaderPropertySheet.h"
#include "runtime/jobs/JobFence.h"
#include "runtime/jobs/JobSystem.h"
#include "runtime/math/Matrix4x4f.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr unsigned kInstances = 1023;

struct Fixture
{
    GpuProgramParameters params;
    InstancingBatcher batcher;
    ShaderPropertySheet sheet;
    std::vector<Matrix4x4f> matrices;
    std::vector<Vector4f> colors;
    std::vector<std::uint8_t> buffer;

    Fixture() : matrices(kInstances), colors(kInstances), buffer(kInstances * 80)
    {
        // A global switch, set before the batcher builds its layout from the parameters.
        Instancing::gCaps = Instancing::kCapsSupported;
        // Two buffers: the matrices alone take 65,472 of a buffer's 65,536 bytes.
        const int matrixCB = params.AddConstantBuffer("PlenxInstancingMatrices", kInstances * 64, 0);
        // Colours go to a second buffer of 1,023 × 16 = 16,368 bytes.
        const int colorCB = params.AddConstantBuffer("PlenxInstancingProps", kInstances * 16, 1);
        params.AddMatrixParam("plenx_ObjectToWorldArray", 0, kInstances, kShaderParamFloat, 4, 4, matrixCB, -1,
                              nullptr);
        params.AddVectorParam("_Color", 0, kInstances, kShaderParamFloat, 4, colorCB, -1, nullptr);
        params.UpdatePrepareValuesMaximumBufferSize();
        const GpuProgramParameters* list[] = {&params};
        batcher.BuildFrom(list, 1, nullptr);
        // Both constants must be in the layout; otherwise the fills would time an empty layout, so
        // the program stops instead.
        if (batcher.GetProps().GetConstants().size() != 2)
        {
            std::fprintf(stderr, "the instancing layout was not built\n");
            std::abort();
        }
        for (unsigned i = 0; i < kInstances; ++i)
        {
            matrices[i].SetIdentity();
            // Writes each instance's index into its matrix so that every instance's data differs.
            matrices[i].Get(0, 3) = static_cast<float>(i);
            colors[i] = Vector4f(static_cast<float>(i), 0.5f, 0.25f, 1.0f);
        }
        // Stores the matrices in the sheet under the name Args looks up, so fills read from the
        // sheet rather than from the matrices vector.
        PrepareSourceInstanceData(sheet, matrices.data(), kInstances, nullptr);
        sheet.SetArrayProperty(Quellform::FastPropertyName("_Color"), ShaderPropertySheet::kVector, colors.data(),
                               kInstances);
    }
    Instancing::DrawAPIArgs Args() const
    {
        const int i = sheet.FindPropertyIndex(Quellform::FastPropertyName("plenx_ObjectToWorldArray"),
                                              ShaderPropertySheet::kMatrix);
        // Pairs the sheet's own matrix array with the sheet that supplies the colour array.
        return Instancing::DrawAPIArgs{static_cast<const Matrix4x4f*>(sheet.GetValuePtr(i)), &sheet};
    }
};

void FillInJob1023(benchmark::State& state)
{
    Fixture f;
    const Instancing::DrawAPIArgs args = f.Args();
    // The matrices fill the first 65,472 bytes and the colours follow, in the 81,840-byte buffer
    // (80 bytes per instance).
    void* pointers[2] = {f.buffer.data(), f.buffer.data() + kInstances * 64};
    for (auto _ : state)
    {
        JobFence fence;
        // A fresh fence for each iteration, waited on at once, so the time covers scheduling, the
        // fill itself and the wait.
        f.batcher.FillInstanceBufferWithJob(fence, pointers, 0, kInstances, args);
        CompleteFenceInternal(fence);
        benchmark::DoNotOptimize(f.buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kInstances * 80);
}

void FillInJobOverhead(benchmark::State& state)
{
    Fixture f;
    const Instancing::DrawAPIArgs args = f.Args();
    void* pointers[2] = {f.buffer.data(), f.buffer.data() + kInstances * 64};
    for (auto _ : state)
    {
        JobFence fence;
        // The same job path with a single instance, which isolates the fixed cost of a job.
        f.batcher.FillInstanceBufferWithJob(fence, pointers, 0, 1, args);
        CompleteFenceInternal(fence);
    }
}

void FillInline1023(benchmark::State& state)
{
    Fixture f;
    const Instancing::DrawAPIArgs args = f.Args();
    void* pointers[2] = {f.buffer.data(), f.buffer.data() + kInstances * 64};
    for (auto _ : state)
    {
        // The same fill run directly on the calling thread, with no job and no fence.
        f.batcher.GetProps().FillInstanceBufferDispatchConstants(pointers, 0, kInstances, nullptr, args);
        benchmark::DoNotOptimize(f.buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kInstances * 80);
}

void PlainCopy1023(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
    {
        std::uint8_t* out = f.buffer.data();
        for (unsigned k = 0; k < kInstances; ++k)
        {
            // Writes the same layout as the pointers above: matrix k at k × 64 and colour k after
            // the 65,472-byte matrix block.
            std::memcpy(out + k * 64, f.matrices[k].GetPtr(), 64);
            std::memcpy(out + kInstances * 64 + k * 16, &f.colors[k], 16);
        }
        benchmark::DoNotOptimize(f.buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kInstances * 80);
}
} // namespace

BENCHMARK(FillInJob1023);
BENCHMARK(FillInJobOverhead);
BENCHMARK(FillInline1023);
BENCHMARK(PlainCopy1023);

int main(int argc, char** argv)
{
    RuntimeInitialize();
    // The job system must exist before FillInstanceBufferWithJob runs, and is shut down only after
    // every benchmark has finished.
    JobSystem::CreateJobSystem();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    JobSystem::ShutdownJobThreads();
    JobSystem::DestroyJobSystem();
    RuntimeCleanup();
    return 0;
}
