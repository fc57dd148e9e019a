// Texture uploads through the render thread (the threaded mode over the null device), each
// beside the bare work it is built on:
// - a copied 4 MiB upload, end to end through the 8 MiB command ring, beside memcpy of the
//   same bytes;
// - an upload by pointer (the pixels outlive the upload): the main thread's cost per call.
#include "runtime/allocator/Allocation.h"
#include "runtime/gfxdevice/GfxDevice.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"
#include "runtime/graphics/GraphicsFormat.h"
#include "runtime/logging/LogHooks.h"
#include "runtime/utilities/RuntimeLayer.h"

#include "BenchRenderThread.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr int kSide = 1024; // 1024 x 1024 RGBA8: 4 MiB
constexpr std::size_t kBytes = static_cast<std::size_t>(kSide) * kSide * 4;

using bench::DestroyDevice;
using bench::MakeThreadedDevice;

void Upload(GfxDevice& device, const std::vector<std::uint8_t>& pixels, std::int32_t flags)
{
    device.UploadTexture2D(TextureID(1), kTexDim2D, pixels.data(), static_cast<int>(pixels.size()), kSide, kSide,
                           kFormatRGBA8_UNorm, 1, static_cast<TextureUploadFlags>(flags),
                           static_cast<TextureUsageMode>(0));
}

void UploadCopied(benchmark::State& state)
{
    GfxDevice* device = MakeThreadedDevice();
    std::vector<std::uint8_t> pixels(kBytes, 0x42);
    for (auto _ : state)
        Upload(*device, pixels, 0);
    // The last uploads are done when the render thread has answered.
    device->FinishRendering();
    DestroyDevice(device);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}

void Memcpy(benchmark::State& state)
{
    std::vector<std::uint8_t> source(kBytes, 0x42);
    std::vector<std::uint8_t> destination(kBytes);
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}

void UploadByPointer(benchmark::State& state)
{
    GfxDevice* device = MakeThreadedDevice();
    const std::vector<std::uint8_t> pixels(kBytes, 0x42); // outlives every upload
    for (auto _ : state)
        Upload(*device, pixels, 1);
    DestroyDevice(device);
    state.SetItemsProcessed(state.iterations());
}

bool SilenceConsole(LogType, const char*, va_list)
{
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    RuntimeInitialize();
    SetLogEntryHandler(SilenceConsole);
    benchmark::RegisterBenchmark("TextureUpload/4MiB/Copied", UploadCopied)->UseRealTime();
    benchmark::RegisterBenchmark("TextureUpload/4MiB/Memcpy", Memcpy);
    benchmark::RegisterBenchmark("TextureUpload/4MiB/ByPointer", UploadByPointer)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetLogEntryHandler(nullptr);
    RuntimeCleanup();
    return 0;
}
