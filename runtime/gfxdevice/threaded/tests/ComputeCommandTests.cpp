// Compute and null-geometry draws through the client: programs, constant buffers, resource
// lists, compute buffers and dispatches reach the real device with the same calls and bytes
// in every threading mode, the back end's handles in place of the client's; calls with more
// entries than the render thread's fixed lists are refused, and so are the waiting calls on
// a graphics job's client.
#include "runtime/gfxdevice/threaded/GfxDeviceClient.h"

#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/threaded/ClientDeviceCompute.h"
#include "runtime/gfxdevice/threaded/tests/ClientTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/threads/Semaphore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace
{
using clienttest::CallNames;
using clienttest::ClientTest;
using clienttest::EffectCalls;
using gfxtest::DeviceCall;

constexpr GfxThreadingMode kModes[3] = {kGfxThreadingModeDirect, kGfxThreadingModeNonThreadedClient,
                                        kGfxThreadingModeThreaded};

// Fills a buffer with a repeatable byte pattern of seed + 29·i, wrapped to 8 bits. For example,
// seed 3 gives 3, 32, 61, … and at i = 9 gives 264 mod 256 = 8, so neighbouring bytes differ and a
// shifted or truncated copy shows up in a log comparison.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 29);
    return bytes;
}

GfxBuffer* MakeBuffer(GfxDevice& device, GfxBufferTarget target, std::uint64_t size)
{
    GfxBufferDesc desc;
    desc.size = size;
    desc.target = target;
    // Index buffers get a 2-byte stride and all others 4. The 12-byte index buffer below therefore
    // holds the 6 indices that DrawIndexedNullGeometry draws.
    desc.stride = target == kGfxBufferTargetIndex ? 2 : 4;
    return device.CreateBuffer(desc, nullptr, 0);
}

// The kernel and reflection lists belong to the shader runtime: here only their storage.
struct ResolveTargets
{
    // Each block is zeroed and 16-byte aligned; the accessors reinterpret the bytes as the
    // runtime's types, so no constructor of those types runs.
    alignas(16) std::uint8_t kernel[256] = {};
    alignas(16) std::uint8_t constantBuffers[256] = {};
    alignas(16) std::uint8_t uniforms[256] = {};
    ComputeShaderKernel& Kernel() { return reinterpret_cast<ComputeShaderKernel&>(kernel); }
    ComputeShaderCBArray& ConstantBuffers() { return reinterpret_cast<ComputeShaderCBArray&>(constantBuffers); }
    ComputeShaderParamArray& Uniforms() { return reinterpret_cast<ComputeShaderParamArray&>(uniforms); }
};

// Runs one fixed sequence of compute, random-write and null-geometry calls against any device, so
// its log in one threading mode can be compared call for call with another.
void ComputeScript(GfxDevice& device)
{
    // Longer than a streamed chunk.
    const std::vector<std::uint8_t> code = Pattern(5000, 3);
    ComputeProgramHandle program = device.CreateComputeProgram(code.data(), code.size());
    // ASSERT_TRUE in a void function returns from the script at once, so no later call runs with
    // an invalid program.
    ASSERT_TRUE(program.IsValid());
    const std::uint32_t sizes[3] = {16, 64, 256};
    ConstantBufferHandle buffers[3];
    device.CreateComputeConstantBuffers(3, sizes, buffers);
    // The offsets pack the three buffers end to end: 0 + 16 = 16, 16 + 64 = 80, 80 + 256 = 336,
    // which is exactly the size of this data block.
    const std::vector<std::uint8_t> data = Pattern(336, 1);
    const std::uint32_t offsets[3] = {0, 16, 80};
    const int bindPoints[3] = {0, -1, 2};
    device.UpdateComputeConstantBuffers(3, buffers, 0x5, data.size(), data.data(), sizes, offsets, bindPoints);

    GfxBuffer* structured = MakeBuffer(device, kGfxBufferTargetStructured, 64);
    const std::vector<std::uint8_t> contents = Pattern(32, 7);
    device.SetComputeBufferData(structured, contents.data(), contents.size(), 16);
    std::uint8_t read[24] = {};
    device.GetComputeBufferData(structured, read, sizeof(read), 8);
    // Only the two ends of the 24-byte read are checked, and both must hold the same byte, so the
    // reply has to fill the whole span the caller asked for.
    EXPECT_EQ(read[0], 0x5A);
    EXPECT_EQ(read[23], 0x5A);
    device.SetComputeBufferCounterValue(structured, 7);
    device.CopyComputeBufferCount(structured, structured, 12);

    const TextureID textures[2] = {TextureID(11), TextureID(12)};
    const TextureDimension dims[2] = {kTexDim2D, kTexDim3D};
    const int textureBinds[2] = {0, 3};
    const std::uint32_t samplers[1] = {0x123};
    const ComputeBufferID inBuffers[2] = {ComputeBufferID(21), ComputeBufferID(22)};
    const int inBinds[2] = {1, 4};
    const ComputeBufferCounter inCounters[2] = {{5, 0}, {-1, 8}};
    const ComputeBufferID outBuffers[2] = {ComputeBufferID(31), ComputeBufferID()};
    const TextureID outTextures[2] = {TextureID(), TextureID(32)};
    const TextureDimension outDims[2] = {kTexDimNone, kTexDim2D};
    const std::uint32_t outBinds[2] = {2, 0x80000001u};
    const ComputeBufferCounter outCounters[2] = {{6, 4}, {-1, 0}};
    // Two textures with one sampler, two input buffers and two output slots; each output slot
    // names either a buffer or a texture, with the other left empty.
    device.UpdateComputeResources(2, textures, dims, textureBinds, 1, samplers, 2, inBuffers, inBinds, inCounters, 2,
                                  outBuffers, outTextures, outDims, outBinds, outCounters);
    device.SetComputeProgram(program);
    device.DispatchComputeProgram(program, 4, 2, 1);
    // The indirect form takes its arguments from compute buffer 9 at byte offset 12 rather than
    // from group counts.
    device.DispatchComputeProgram(program, ComputeBufferID(9), 12);
    ResolveTargets targets;
    device.ResolveComputeProgramResources(program, targets.Kernel(), targets.ConstantBuffers(), targets.Uniforms(),
                                          true);

    device.SetRandomWriteTargetTexture(1, TextureID(5));
    device.SetRandomWriteTargetBuffer(2, ComputeBufferID(6));
    device.ClearRandomWriteTargets();
    device.SetTargetQueueType(static_cast<ComputeQueueType>(1));
    device.DrawNullGeometry(kPrimitivePoints, 100, 2);
    device.DrawNullGeometryIndirect(kPrimitiveTriangles, ComputeBufferID(9), 4);
    GfxBuffer* indices = MakeBuffer(device, kGfxBufferTargetIndex, 12);
    device.DrawIndexedNullGeometry(kPrimitiveTriangles, indices, 6, 1, 3);
    device.DrawIndexedNullGeometryIndirect(kPrimitiveLines, indices, ComputeBufferID(9), 20);

    // Everything the script created is destroyed, so the same device can run the script again in
    // the next mode.
    device.DestroyComputeConstantBuffers(3, buffers);
    device.DestroyComputeProgram(program);
    device.DeleteBuffer(indices);
    device.DeleteBuffer(structured);
}

TEST_F(ClientTest, EveryModeGivesTheRealDeviceTheSameComputeCallsWithTheSameBytes)
{
    // Direct mode is the reference; the two client modes must reproduce its log exactly,
    // arguments' bytes included.
    std::vector<DeviceCall> logs[3];
    for (int i = 0; i < 3; ++i)
        logs[i] = RunScript(kModes[i], ComputeScript);
    // Guards against a trivial pass: two empty logs would compare equal.
    ASSERT_FALSE(logs[0].empty());
    EXPECT_EQ(logs[1], logs[0]) << "mode 1";
    EXPECT_EQ(logs[2], logs[0]) << "mode 2";
}

TEST_F(ClientTest, HandlesAreGivenAtOnceTheirObjectsFollowInStreamOrderAndGoWithTheCaller)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    Semaphore gate;
    // With the gate set, the render thread blocks inside the next present, so every later call
    // stays queued and has not yet reached the real device.
    m_Recording->presentGate = &gate;
    client.PresentFrame(); // the render thread waits in this present
    const std::uint8_t code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ComputeProgramHandle program = client.CreateComputeProgram(code, sizeof(code));
    const std::uint32_t sizes[2] = {16, 32};
    ConstantBufferHandle buffers[2];
    client.CreateComputeConstantBuffers(2, sizes, buffers);
    client.DispatchComputeProgram(program, 1, 1, 1);
    // A default handle is dropped on the client side: the expected log below holds only one
    // DispatchComputeProgram.
    client.DispatchComputeProgram(ComputeProgramHandle(), 1, 1, 1); // none: nothing
    // The caller already holds valid handles, but the back end's objects behind them do not exist
    // until the queue is drained.
    EXPECT_FALSE(ClientDeviceComputeProgram::GetInner(program).IsValid());
    EXPECT_FALSE(ClientDeviceConstantBuffer::GetInner(buffers[1]).IsValid());
    // The gate has to open before FinishRendering, because the render thread is still held in the
    // present that FinishRendering would wait on.
    gate.Signal();
    client.FinishRendering();
    // Cleared so that later presents do not block.
    m_Recording->presentGate = nullptr;
    EXPECT_TRUE(ClientDeviceComputeProgram::GetInner(program).IsValid());
    EXPECT_TRUE(ClientDeviceConstantBuffer::GetInner(buffers[1]).IsValid());
    client.DestroyComputeConstantBuffers(2, buffers);
    // Destroying resets the caller's handles at once, before the render thread performs the
    // destroy.
    EXPECT_FALSE(buffers[0].IsValid());
    EXPECT_FALSE(buffers[1].IsValid());
    client.DestroyComputeProgram(program);
    EXPECT_FALSE(program.IsValid());
    client.FinishRendering();
    EXPECT_EQ(CallNames(EffectCalls(m_Recording->GetCallLog())),
              (std::vector<std::string>{"PresentFrame", "CreateComputeProgram", "CreateComputeConstantBuffers",
                                        "DispatchComputeProgram", "FinishRendering", "DestroyComputeConstantBuffers",
                                        "DestroyComputeProgram", "FinishRendering"}));
}

TEST_F(ClientTest, CallsWithMoreThanSixteenEntriesAreRefusedOnBothPaths)
{
    struct Case
    {
        const char* operation;
        std::function<void(GfxDevice&)> call;
    };
    // The arrays are static so the capture-free lambdas can reach them; 17 entries is one more
    // than the limit of 16 named in the log message.
    static std::uint32_t sizes[17] = {};
    static ConstantBufferHandle handles[17];
    static std::uint32_t words[17] = {};
    static int ints[17] = {};
    static TextureID textures[17];
    static TextureDimension dims[17] = {};
    static ComputeBufferID ids[17];
    static ComputeBufferCounter counters[17];
    const Case cases[] = {
        {"CreateComputeConstantBuffers", [](GfxDevice& d) { d.CreateComputeConstantBuffers(17, sizes, handles); }},
        {"DestroyComputeConstantBuffers", [](GfxDevice& d) { d.DestroyComputeConstantBuffers(17, handles); }},
        {"UpdateComputeConstantBuffers",
         [](GfxDevice& d) { d.UpdateComputeConstantBuffers(17, handles, 1, 4, reinterpret_cast<std::uint8_t*>(words), sizes, words, ints); }},
        {"UpdateComputeResources",
         [](GfxDevice& d) {
             d.UpdateComputeResources(17, textures, dims, ints, 0, words, 0, ids, ints, counters, 0, ids, textures,
                                      dims, words, counters);
         }},
        {"UpdateComputeResources",
         [](GfxDevice& d) {
             // This case keeps the other counts at zero and puts the 17 entries in the output
             // list, so the output count is checked on its own.
             d.UpdateComputeResources(0, textures, dims, ints, 0, words, 0, ids, ints, counters, 17, ids, textures,
                                      dims, words, counters);
         }},
    };
    // Only the client modes are covered, because the refusal happens in the client before anything
    // is queued.
    for (GfxThreadingMode mode : {kGfxThreadingModeNonThreadedClient, kGfxThreadingModeThreaded})
    {
        // Output printed while the client is made is captured and thrown away.
        testing::internal::CaptureStdout();
        GfxDeviceClient& client = MakeClient(mode);
        testing::internal::GetCapturedStdout();
        for (const Case& c : cases)
        {
            // The expected error is registered before the call that must produce it.
            EXPECT_LOG(kLogTypeError, (std::string("GfxDevice: ") + c.operation + " got 17 entries, max is 16; call refused").c_str());
            c.call(client);
        }
        client.FinishRendering();
        // Nothing refused reaches the device, so the log holds only the final FinishRendering.
        EXPECT_EQ(CallNames(EffectCalls(m_Recording->GetCallLog())), std::vector<std::string>{"FinishRendering"})
            << "mode " << mode;
    }
}

TEST_F(ClientTest, AJobClientRefusesTheComputeCallsThatWait)
{
    // The buffer and program are created on the main client; the secondary client made next only
    // uses them.
    GfxDeviceClient& main = MakeClient(kGfxThreadingModeLegacyJobs);
    GfxBuffer* buffer = MakeBuffer(main, kGfxBufferTargetStructured, 16);
    const std::uint8_t code[4] = {};
    ComputeProgramHandle program = main.CreateComputeProgram(code, sizeof(code));
    testing::internal::CaptureStdout();
    GfxDevice* job = CreateClientGfxDevice(kGfxRendererOpenGLCore, kGfxCreateDeviceAttachToWorker);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(job, nullptr);
    GfxDeviceClient& client = static_cast<GfxDeviceClient&>(*job);
    std::uint8_t read[8] = {};
    ResolveTargets targets;
    // Reading buffer data and resolving resources both need an answer from the render thread,
    // which a client attached to a worker cannot wait for.
    EXPECT_LOG(kLogTypeError, "GfxDevice: GetComputeBufferData needs a reply; refused on a secondary client");
    client.GetComputeBufferData(buffer, read, sizeof(read), 0);
    EXPECT_LOG(kLogTypeError, "GfxDevice: ResolveComputeProgramResources needs a reply; refused on a secondary client");
    client.ResolveComputeProgramResources(program, targets.Kernel(), targets.ConstantBuffers(), targets.Uniforms(),
                                          false);
    EXPECT_FALSE(client.GetCommandQueue()->HasDataToRead()) << "nothing refused reaches the stream";
    // The job client is deleted before the main client frees the resources it referred to.
    plx_delete(job, kMemGfxDevice);
    main.DestroyComputeProgram(program);
    main.DeleteBuffer(buffer);
    main.FinishRendering();
}

TEST_F(ClientTest, ARandomWriteTargetIsActiveOnlyWhereTheDeviceHasThem)
{
    GfxDeviceClient& client = MakeClient(kGfxThreadingModeThreaded);
    client.SetRandomWriteTargetTexture(0, TextureID(3));
    // The caps report no random writes yet, so a target that has been set does not count.
    EXPECT_FALSE(client.HasActiveRandomWriteTarget()) << "no random-write support";
    GetGraphicsCaps().maxRandomWrites = 8;
    // The same target now counts without being set again, so activity is decided at query time
    // from the caps.
    EXPECT_TRUE(client.HasActiveRandomWriteTarget());
    client.ClearRandomWriteTargets();
    EXPECT_FALSE(client.HasActiveRandomWriteTarget());
    // A buffer target counts just as a texture target does.
    client.SetRandomWriteTargetBuffer(1, ComputeBufferID(2));
    EXPECT_TRUE(client.HasActiveRandomWriteTarget());
    client.FinishRendering();
}
} // namespace
