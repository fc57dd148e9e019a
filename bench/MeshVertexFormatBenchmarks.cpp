// The per-draw vertex declaration look-up of a mesh vertex format (a hit in its lock-free
// cache) on 8 threads, beside the same look-up in a std::unordered_map behind a std::mutex.
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/MeshVertexFormat.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace
{
// kKeys is a power of two, so & (kKeys - 1) wraps the key index, for example 7 + 1 to 0.
constexpr int kKeys = 8;

// Hands out its 8 fixed declarations in turn. It is called only during setup, to fill the format's
// cache.
class DeclarationDevice : public GfxDeviceNull
{
public:
    DeclarationDevice() : GfxDeviceNull(kMemGfxDevice) {}
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo&) override { return &m_Declarations[m_Next++ % kKeys]; }

private:
    VertexDeclaration m_Declarations[kKeys];
    int m_Next = 0;
};

VertexChannelsInfo MeshLayout()
{
    VertexChannelsInfo info;
    info.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kVertexFormatFloat, 3};
    info.channels[kShaderChannelNormal] = ChannelInfo{0, 12, kVertexFormatFloat, 3};
    info.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 24, kVertexFormatFloat, 2};
    return info;
}

// Distinct effective masks: position plus any of normal, texcoord0 and texcoord1.
ShaderChannelMask MaskOf(int i)
{
    // Bit 0 is always set; bits 0, 1 and 2 of i go to mask bits 1, 3 and 4. For example, i = 5
    // gives 1 | 2 | 16 = 19, and i = 7 gives 27.
    return 1u | ((i & 1) << 1) | ((i & 2) << 2) | ((i & 4) << 2);
}

MeshVertexFormat* s_Format = nullptr;
std::unordered_map<std::uint64_t, VertexDeclaration*>* s_Map = nullptr;
std::mutex s_MapMutex;

void SetUpOnce()
{
    // A non-null format means setup has already run; only thread 0 calls this.
    if (s_Format != nullptr)
        return;
    RuntimeInitialize();
    // The device is static, so it lives for the whole process.
    static DeclarationDevice device;
    SetGfxDevice(&device);
    s_Format = new MeshVertexFormat(1, MeshLayout(), false);
    s_Map = new std::unordered_map<std::uint64_t, VertexDeclaration*>();
    for (int i = 0; i < kKeys; ++i)
        (*s_Map)[MaskOf(i)] = s_Format->GetVertexDeclaration(MaskOf(i), nullptr, false);
    // The device is unset once all eight declarations are cached.
    SetGfxDevice(nullptr);
}

void BM_DeclarationCacheHit(benchmark::State& state)
{
    if (state.thread_index() == 0)
        SetUpOnce();
    // Thread n starts at key n, so the 8 threads begin on 8 different keys and then walk all of
    // them.
    int i = state.thread_index();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s_Format->GetVertexDeclaration(MaskOf(i), nullptr, false));
        i = (i + 1) & (kKeys - 1);
    }
}
BENCHMARK(BM_DeclarationCacheHit)->Threads(8)->UseRealTime();

void BM_MutexUnorderedMapReference(benchmark::State& state)
{
    if (state.thread_index() == 0)
        SetUpOnce();
    int i = state.thread_index();
    for (auto _ : state)
    {
        VertexDeclaration* found;
        {
            std::lock_guard<std::mutex> lock(s_MapMutex);
            // The find is never checked against end, because all eight MaskOf values were inserted
            // during setup.
            found = s_Map->find(MaskOf(i))->second;
        }
        benchmark::DoNotOptimize(found);
        i = (i + 1) & (kKeys - 1);
    }
}
BENCHMARK(BM_MutexUnorderedMapReference)->Threads(8)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
