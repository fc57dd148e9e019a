// Meshes: reading a 100 MB mesh record from a serialized file in the page cache (file open,
// metadata and the object's streamed read into its vertex block and index buffer) beside
// memcpy of the record's bytes, into memory already touched and into a new block; unpacking 16-bit packed floats and decompressing a whole
// compressed mesh beside a plain loop that unpacks the same bits. Items per second for the
// unpacking, bytes per second for the reads.
#include "bench/BenchEngine.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/graphics/mesh/CompressedMesh.h"
#include "runtime/graphics/mesh/Mesh.h"
#include "runtime/serialize/persistentmanager/SerializedFile.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
// Both MeshFile, which writes this file once, and BM_ReadMeshFromFile, which reads it back on
// every iteration, use this one path.
const core::string kMeshPath("/tmp/plenx-bench-mesh");
// Positions, normals and one set of texture coordinates: 32 bytes a vertex.
constexpr std::uint32_t kVertices = 3 * 1024 * 1024;
// Because kVertices is above 65536, FillMesh picks 32-bit indices here, so the index buffer is
// 3,145,728 × 4 = 12,582,912 bytes.
constexpr std::uint32_t kIndices = 3 * 1024 * 1024;

// Produces a Mesh with the given instance ID on the main-thread path; the caller destroys it with
// DestroySingleObject.
Mesh* NewMesh(int instanceID = 0)
{
    return static_cast<Mesh*>(
        Object::Produce(TypeOf<Mesh>(), TypeOf<Mesh>(), instanceID, kMemBaseObject, kProduceOnMainThread));
}

// Sizes the vertex block for position, normal and texcoord0, fills it with seeded noise, then
// builds an index buffer that cycles through the vertices and points the first submesh at all of
// it.
void FillMesh(Mesh& mesh, std::uint32_t vertices, std::uint32_t indices)
{
    mesh.ResizeVertices(vertices, kShaderChannelMaskVertex | kShaderChannelMaskNormal | (1u << kShaderChannelTexCoord0));
    VertexData& data = mesh.GetWritableMeshData().m_VertexData;
    // A fixed seed makes every run write the same bytes, so results stay comparable between runs.
    std::mt19937 random(3);
    float* floats = reinterpret_cast<float*>(data.GetDataPtr());
    // The whole vertex block is treated as floats, GetDataSize() / 4 of them. random() % 20000
    // gives 0..19999; divided by 10000 and less 1, that lands in [-1, 0.9999].
    for (std::uint64_t i = 0; i < data.GetDataSize() / 4; ++i)
        floats[i] = static_cast<float>(random() % 20000) / 10000.0f - 1.0f;
    SharedMeshData& shared = mesh.GetWritableMeshData();
    // 16-bit indices reach only 65535. At exactly 65536 vertices the largest index is 65535, so 16
    // bits still fit; above that, 32 bits are used.
    shared.m_IndexFormat = vertices > 65536 ? kIndexFormat32 : kIndexFormat16;
    const std::uint32_t size = shared.GetIndexSize();
    // The buffer is left uninitialised because the loop below writes every byte of it.
    shared.m_IndexBuffer.resize_uninitialized(std::size_t(indices) * size);
    for (std::uint32_t i = 0; i < indices; ++i)
    {
        // i % vertices keeps every index in range. When indices equals vertices, each vertex is
        // referenced once, in order.
        const std::uint32_t value = i % vertices;
        // This copies the first size bytes of the 32-bit value, which are its low half on a
        // little-endian machine when size is 2.
        std::memcpy(shared.m_IndexBuffer.data() + std::size_t(i) * size, &value, size);
    }
    // The single submesh spans the whole index buffer and every vertex.
    shared.m_SubMeshes[0].indexCount = indices;
    shared.m_SubMeshes[0].vertexCount = vertices;
    mesh.RecalculateBounds();
}

// The file, written once; its object's byte size.
std::uint64_t MeshFile()
{
    // A zero here also means the file has not been written yet. Once the size is set, later calls
    // return at once, so the 100 MB write happens once per process.
    static std::uint64_t s_RecordSize = 0;
    if (s_RecordSize != 0)
        return s_RecordSize;
    bench::StartEngine();
    SerializedFileWriter writer;
    // The object gets file ID 1 here. AddObject below uses that ID, and the reader asks for it
    // again with ReadObject(1, ...).
    Mesh* mesh = static_cast<Mesh*>(SerializedFileWriter::CreateObject(TypeOf<Mesh>(), kMeshPath, 1));
    FillMesh(*mesh, kVertices, kIndices);
    writer.AddObject(*mesh, 1);
    // Aborting on a failed write keeps any benchmark from timing a missing or partial file.
    if (!writer.WriteToFile(kMeshPath))
        std::abort();
    // The byte count covers only the vertex block and the index buffer, not the file's headers or
    // type data. This is the figure that both the read and the memcpy benchmarks report.
    s_RecordSize = mesh->GetVertexData().GetDataSize() + mesh->GetMeshData().m_IndexBuffer.size();
    // Only the file outlives this call; the in-memory mesh is destroyed.
    DestroySingleObject(mesh);
    return s_RecordSize;
}

void BM_ReadMeshFromFile(benchmark::State& state)
{
    const std::uint64_t bytes = MeshFile();
    for (auto _ : state)
    {
        // The SerializedFile is placement-new'd into a block from the serialization label and
        // handed back with Release below, not with delete.
        SerializedFile* file = new (PLX_MALLOC(kMemSerialization, sizeof(SerializedFile))) SerializedFile();
        ResourceImageGroup images;
        // Any nonzero result from InitializeRead is taken as failure.
        if (file->InitializeRead(kMeshPath, images, 1 << 20, false, kNoTransferInstructionFlags, 0, -1) != 0)
            std::abort();
        Mesh* mesh = NewMesh();
        const TypeTree* oldType = nullptr;
        bool changed = false;
        file->ReadObject(1, kProduceOnMainThread, false, &oldType, &changed, *mesh);
        // The vertex count check ensures the read produced the whole mesh before its bytes are
        // counted as processed.
        if (mesh->GetVertexCount() != kVertices)
            std::abort();
        // Using the data pointer keeps the compiler from dropping the read as unused.
        benchmark::DoNotOptimize(mesh->GetVertexData().GetDataPtr());
        // Destroying the mesh and releasing the file are excluded, so only opening, metadata and
        // the streamed read are timed.
        state.PauseTiming();
        DestroySingleObject(mesh);
        file->Release();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
// Real time is used, so any time the read spends waiting outside the CPU is counted too.
BENCHMARK(BM_ReadMeshFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyOfTheRecordReference(benchmark::State& state)
{
    const std::uint64_t bytes = MeshFile();
    // The source is filled with 1s and the destination is value-initialised, so both are fully
    // touched before timing and no page faults land in the loop.
    std::vector<std::uint8_t> source(bytes, 1), destination(bytes);
    for (auto _ : state)
    {
        std::memcpy(destination.data(), source.data(), bytes);
        // ClobberMemory makes the copied bytes count as observed, so the memcpy cannot be removed.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MemcpyOfTheRecordReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same copy into a block allocated for it, as a read must fill new memory.
void BM_MemcpyIntoANewBlockReference(benchmark::State& state)
{
    const std::uint64_t bytes = MeshFile();
    std::vector<std::uint8_t> source(bytes, 1);
    for (auto _ : state)
    {
        // A fresh 32-byte-aligned block is allocated each iteration, so first-touch costs fall
        // inside the timed copy, as they do for a read; the free is paused out.
        void* destination = PLX_MALLOC_ALIGNED(kMemVertexData, bytes, 32);
        std::memcpy(destination, source.data(), bytes);
        benchmark::ClobberMemory();
        state.PauseTiming();
        PLX_FREE(kMemVertexData, destination);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MemcpyIntoANewBlockReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Unpacking ------------------------------------------------------------------------------

constexpr int kPackedItems = 3 << 20;

// A zero m_NumItems marks the vector as not yet built, so the packing runs once. It packs
// 3,145,728 seeded floats as 1,048,576 groups.
const PackedFloatVector& PackedPositions()
{
    static PackedFloatVector s_Vector;
    if (s_Vector.m_NumItems == 0)
    {
        std::vector<float> values(kPackedItems);
        std::mt19937 random(5);
        for (float& v : values)
            v = static_cast<float>(random() % 100000) / 1000.0f;
        // UnpackFloats in BM_UnpackFloats is called with the same 3 and 12 as this call.
        s_Vector.PackFloats(values.data(), 3, 12, kPackedItems / 3, 16, false);
    }
    return s_Vector;
}

void BM_UnpackFloats(benchmark::State& state)
{
    const PackedFloatVector& packed = PackedPositions();
    // The output is allocated once, outside the timed loop, and holds every unpacked float.
    std::vector<float> out(kPackedItems);
    for (auto _ : state)
    {
        packed.UnpackFloats(out.data(), 3, 12);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPackedItems);
}
BENCHMARK(BM_UnpackFloats)->Unit(benchmark::kMillisecond);

// A plain loop over the same bits: each item's bytes loaded, shifted and masked, scaled in
// double precision (integers kept as they are when scale is 0).
void PlainUnpack(const dynamic_array<std::uint8_t>& bytes, int bits, std::uint32_t count, double start, double scale,
                 float* floats, std::uint32_t* ints)
{
    // Item i starts at bit i × bits. For example, with bits 11 and i 5, the position is 55: byte
    // 6, shift 7. The value then needs bits 7..17 of the loaded 64-bit word, which always fits,
    // since at most 32 bits plus a shift of 7 are needed.
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    // bits 16 gives 0xFFFF. bits 0 gives mask 0, so every item reads 0.
    const std::uint64_t mask = bits >= 32 ? 0xFFFFFFFFull : (1ull << bits) - 1;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const std::uint64_t position = static_cast<std::uint64_t>(i) * bits;
        const std::size_t byte = position >> 3;
        std::uint64_t word = 0;
        // Near the end, only the bytes that remain are copied and the rest of word stays zero, so
        // nothing past the buffer is read.
        if (byte < size)
            std::memcpy(&word, data + byte, byte + 8 <= size ? 8 : size - byte);
        // Bytes are taken least-significant first, as laid down in memory on a little-endian
        // machine.
        const std::uint32_t q = static_cast<std::uint32_t>((word >> (position & 7)) & mask);
        if (floats != nullptr)
            floats[i] = static_cast<float>(start + q * scale);
        else
            ints[i] = q;
    }
}

void PlainUnpack(const PackedFloatVector& vector, float* out)
{
    // The scale maps the largest code, 2^bits − 1, to start + range. For bits 16 and range 100,
    // each step is 100 / 65535 ≈ 0.001526. With a bit size of 0 the scale is 0, so every float
    // equals m_Start.
    const double scale = vector.m_BitSize != 0 ? static_cast<double>(vector.m_Range) / ((1ull << vector.m_BitSize) - 1) : 0;
    PlainUnpack(vector.m_Data, vector.m_BitSize, vector.m_NumItems, vector.m_Start, scale, out, nullptr);
}

void PlainUnpack(const PackedIntVector& vector, std::uint32_t* out)
{
    // Since the float pointer is null, the start and scale are unused and the raw codes are
    // stored.
    PlainUnpack(vector.m_Data, vector.m_BitSize, vector.m_NumItems, 0, 0, nullptr, out);
}

void BM_PlainBitLoopReference(benchmark::State& state)
{
    const PackedFloatVector& packed = PackedPositions();
    std::vector<float> out(kPackedItems);
    for (auto _ : state)
    {
        // This runs on the same packed vector and the same output size as BM_UnpackFloats, so
        // items per second compare directly.
        PlainUnpack(packed, out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPackedItems);
}
BENCHMARK(BM_PlainBitLoopReference)->Unit(benchmark::kMillisecond);

// A whole mesh of 1 M vertices (positions, normals, texture coordinates, triangles) from its
// compressed form; items are the packed values it unpacks.
const CompressedMesh& PackedMesh()
{
    static CompressedMesh s_Packed;
    // A nonzero vertex count marks the compressed mesh as already built.
    if (s_Packed.m_Vertices.m_NumItems != 0)
        return s_Packed;
    bench::StartEngine();
    Mesh* source = NewMesh();
    // 1,048,576 vertices with 3,145,728 indices. FillMesh picks 32-bit indices for this count;
    // they are replaced below.
    FillMesh(*source, 1 << 20, 3 << 20);
    SharedMeshData& data = source->GetWritableMeshData();
    // The new 16-bit buffer holds i truncated to 16 bits, so the indices run 0..65535 48 times
    // (3,145,728 / 65536). All of them lie within the 1 M vertices.
    data.m_IndexFormat = kIndexFormat16;
    data.m_IndexBuffer.resize_uninitialized(std::size_t(3 << 20) * 2);
    for (std::uint32_t i = 0; i < (3u << 20); ++i)
    {
        const std::uint16_t value = static_cast<std::uint16_t>(i);
        std::memcpy(data.m_IndexBuffer.data() + 2 * std::size_t(i), &value, 2);
    }
    s_Packed.Compress(*source, CompressedMesh::GetQuality(2));
    // Only the compressed form is kept; the source mesh is destroyed.
    DestroySingleObject(source);
    return s_Packed;
}

std::int64_t PackedItems(const CompressedMesh& packed)
{
    // Widening the first term makes the whole sum 64-bit.
    return std::int64_t(packed.m_Vertices.m_NumItems) + packed.m_Normals.m_NumItems + packed.m_UV.m_NumItems +
           packed.m_NormalSigns.m_NumItems + packed.m_Triangles.m_NumItems;
}

void BM_DecompressMesh(benchmark::State& state)
{
    const CompressedMesh& packed = PackedMesh();
    // One target mesh is reused, and each Decompress refills it. A false result aborts the run.
    Mesh* target = NewMesh();
    for (auto _ : state)
    {
        if (!packed.Decompress(*target))
            std::abort();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PackedItems(packed));
    DestroySingleObject(target);
}
BENCHMARK(BM_DecompressMesh)->Unit(benchmark::kMillisecond);

// The same vectors through the plain loop, into arrays of their own.
void BM_PlainBitLoopOverTheMeshReference(benchmark::State& state)
{
    const CompressedMesh& packed = PackedMesh();
    // Float outputs for the three float vectors and integer outputs for signs and triangles, each
    // sized to its vector's item count.
    std::vector<float> positions(packed.m_Vertices.m_NumItems), normals(packed.m_Normals.m_NumItems),
        uvs(packed.m_UV.m_NumItems);
    std::vector<std::uint32_t> signs(packed.m_NormalSigns.m_NumItems), triangles(packed.m_Triangles.m_NumItems);
    for (auto _ : state)
    {
        PlainUnpack(packed.m_Vertices, positions.data());
        PlainUnpack(packed.m_Normals, normals.data());
        PlainUnpack(packed.m_UV, uvs.data());
        PlainUnpack(packed.m_NormalSigns, signs.data());
        PlainUnpack(packed.m_Triangles, triangles.data());
        benchmark::ClobberMemory();
    }
    // The item count is the same sum as in BM_DecompressMesh, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * PackedItems(packed));
}
BENCHMARK(BM_PlainBitLoopOverTheMeshReference)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
