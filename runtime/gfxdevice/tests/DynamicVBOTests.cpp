/*
 * Exercises the generic dynamic vertex buffer through a recording device. A chunk is reserved with
 * GetChunk, filled through the handle's pointers, committed with ReleaseChunk and drawn with
 * DrawChunk; SwapBuffers with a new frame number ends the frame. DrawRecordingDevice copies the
 * bound buffers' bytes at each draw, so the checks compare what the device would read against
 * bytes FillVertices regenerates from the same seed. The tests cover both buffer modes, stride
 * realignment, quads turned into indexed triangles, clamped and repeated releases, the 16-bit
 * index limit for quads, and when a handle stops being valid.
 */
#include "runtime/gfxdevice/GenericDynamicVBO.h"

#include "runtime/gfxdevice/GfxBuffer.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using gfxtest::GfxDeviceTest;
using gfxtest::RecordingDevice;

// Keeps what each draw binds, with the bound buffers' bytes as they are at the draw.
class DrawRecordingDevice : public RecordingDevice
{
public:
    // One entry per DrawBuffers call. vertexBytes copies only stream 0's buffer, and indexBytes
    // stays empty for a non-indexed draw.
    struct Draw
    {
        bool indexed;
        int indexStride;
        std::vector<VertexStreamSource> streams;
        std::vector<DrawBuffersRange> ranges;
        std::vector<std::uint8_t> vertexBytes;
        std::vector<std::uint8_t> indexBytes;
    };
    std::vector<Draw> draws;

    void DrawBuffers(GfxBuffer* indexBuffer, int indexStride, const VertexStreamSource* vertexStreams,
                     int vertexStreamCount, const DrawBuffersRange* drawRanges, int drawRangeCount,
                     VertexDeclaration* vertexDecl, ShaderChannelMask channels) override
    {
        // Copying at the draw keeps what the device would have read at that moment, whatever later
        // writes do to the same buffer.
        Draw draw{indexBuffer != nullptr,
                  indexStride,
                  std::vector<VertexStreamSource>(vertexStreams, vertexStreams + vertexStreamCount),
                  std::vector<DrawBuffersRange>(drawRanges, drawRanges + drawRangeCount),
                  GetBufferBytes(vertexStreams[0].buffer),
                  indexBuffer != nullptr ? GetBufferBytes(indexBuffer) : std::vector<std::uint8_t>()};
        draws.push_back(std::move(draw));
        // Forwarding keeps RecordingDevice's own bookkeeping running for every draw.
        RecordingDevice::DrawBuffers(indexBuffer, indexStride, vertexStreams, vertexStreamCount, drawRanges,
                                     drawRangeCount, vertexDecl, channels);
    }
};

// Vertex bytes that tell chunks, frames and vertices apart.
void FillVertices(void* data, std::uint32_t stride, std::uint32_t count, std::uint8_t seed)
{
    auto* bytes = static_cast<std::uint8_t*>(data);
    // Byte i is seed + 7 * i, wrapping at 256; with seed 50 the first bytes are 50, 57, 64. A
    // different seed per chunk and per frame makes data read from the wrong place or from an old
    // frame compare unequal.
    for (std::uint32_t i = 0; i < stride * count; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
}

std::vector<std::uint8_t> Bytes(const std::vector<std::uint8_t>& from, std::size_t offset, std::size_t count)
{
    // An out-of-range slice comes back empty instead of reading past the end, so the comparison
    // fails rather than crashing.
    if (offset + count > from.size())
        return {};
    return std::vector<std::uint8_t>(from.begin() + static_cast<std::ptrdiff_t>(offset),
                                     from.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

std::vector<std::uint16_t> Indices(const std::vector<std::uint8_t>& from, std::size_t byteOffset, std::size_t count)
{
    std::vector<std::uint16_t> out(count);
    // Out of range, the result is count zeros and nothing is read from the source.
    if (byteOffset + count * 2 <= from.size())
        std::memcpy(out.data(), from.data() + byteOffset, count * 2);
    return out;
}

void EndFrame(GenericDynamicVBO& vbo)
{
    // NextFrame moves the global frame number on, and the buffer's swap is given that number.
    vbo.SwapBuffers(DynamicVBO::NextFrame());
}

// A buffer mode and the minimum vertex and index buffer sizes given to the constructor.
struct ModeCase
{
    GfxBufferMode mode;
    std::uint32_t minVertexBytes;
    std::uint32_t minIndexBytes;
};
} // namespace

TEST_F(GfxDeviceTest, DynamicChunksLandWhereTheDeviceDrawsThemOverThreeFramesInBothModes)
{
    // Streaming ranges get 1024 vertex and 256 index bytes, room for all four chunks of a frame in
    // one buffer; the single-buffer check below depends on that.
    for (const ModeCase& mode : {ModeCase{kGfxBufferModeDynamic, 0, 0},
                                 ModeCase{kGfxBufferModeStreamingRanges, 1024, 256}})
    {
        SCOPED_TRACE(mode.mode);
        DrawRecordingDevice device;
        GenericDynamicVBO vbo(device, mode.mode, mode.minVertexBytes, mode.minIndexBytes);
        // Holds the previous frame's triangle handle, so the next frame can check that it is
        // refused.
        DynamicVBOChunkHandle stale;
        for (int frame = 0; frame < 3; ++frame)
        {
            SCOPED_TRACE(frame);
            device.draws.clear();
            // Seeds 0, 50 and 100 keep each frame's bytes distinct.
            const auto seed = static_cast<std::uint8_t>(frame * 50);

            // Indexed triangles: 5 vertices and 6 indices reserved, 3 and 3 written.
            DynamicVBOChunkHandle triangles;
            // More is reserved than is written, so the release shrinks the chunk: the next chunk
            // follows 36 committed bytes, not 60 reserved ones.
            ASSERT_TRUE(vbo.GetChunk(12, 5, 6, kPrimitiveTriangles, &triangles));
            FillVertices(triangles.vertexData, 12, 3, seed);
            const std::uint16_t triangleIndices[] = {2, 1, 0};
            std::memcpy(triangles.indexData, triangleIndices, sizeof(triangleIndices));
            vbo.ReleaseChunk(triangles, 3, 3);

            // A non-indexed strip of a wider stride, so the next vertex data must be realigned.
            DynamicVBOChunkHandle strip;
            // Its 20-byte vertices must start at a multiple of 20. After the triangles' 36 bytes
            // that is byte 40, vertex 2.
            ASSERT_TRUE(vbo.GetChunk(20, 4, 0, kPrimitiveTriangleStrip, &strip));
            FillVertices(strip.vertexData, 20, 4, static_cast<std::uint8_t>(seed + 1));
            vbo.ReleaseChunk(strip, 4, 0);

            // Quads without indices, with one trailing partial quad of 2 vertices.
            DynamicVBOChunkHandle quads;
            // Ten vertices make two whole quads plus two left over. The buffer generates 6 indices
            // for each whole quad only.
            ASSERT_TRUE(vbo.GetChunk(12, 10, 0, kPrimitiveQuads, &quads));
            FillVertices(quads.vertexData, 12, 10, static_cast<std::uint8_t>(seed + 2));
            vbo.ReleaseChunk(quads, 10, 0);

            // Quads through the caller's indices.
            DynamicVBOChunkHandle indexedQuads;
            // Each group of four caller indices a, b, c, d becomes the triangles a, b, c and a, c,
            // d, so {3, 2, 1, 0} turns into {3, 2, 1, 3, 1, 0}.
            ASSERT_TRUE(vbo.GetChunk(12, 4, 4, kPrimitiveQuads, &indexedQuads));
            FillVertices(indexedQuads.vertexData, 12, 4, static_cast<std::uint8_t>(seed + 3));
            const std::uint16_t quadIndices[] = {3, 2, 1, 0};
            std::memcpy(indexedQuads.indexData, quadIndices, sizeof(quadIndices));
            vbo.ReleaseChunk(indexedQuads, 4, 4);

            // Drawing in reservation order makes device.draws[0] to [3] line up with the four
            // chunks.
            for (DynamicVBOChunkHandle* handle : {&triangles, &strip, &quads, &indexedQuads})
                vbo.DrawChunk(*handle, 1, 1, nullptr, nullptr, 0);
            // Frame 0 has no handle from an earlier frame.
            if (frame > 0)
            {
                EXPECT_FALSE(vbo.IsHandleValid(stale));
                // Releasing and drawing a handle from the last frame must both do nothing, which
                // the draw count below confirms.
                vbo.ReleaseChunk(stale, 3, 3);
                vbo.DrawChunk(stale, 1, 1, nullptr, nullptr, 0);
            }
            ASSERT_EQ(device.draws.size(), 4u) << "a stale handle draws nothing";

            // 200 bytes covers the widest slice checked: the quads need 120 and the strip 80.
            std::vector<std::uint8_t> expected(20 * 10);
            auto checkVertices = [&](const DrawRecordingDevice::Draw& draw, std::uint32_t stride, std::uint32_t count,
                                     int seedOffset) {
                const DrawBuffersRange& range = draw.ranges[0];
                EXPECT_EQ(draw.streams[0].stride, stride);
                FillVertices(expected.data(), stride, count, static_cast<std::uint8_t>(seed + seedOffset));
                // The chunk's first byte in the copied buffer. For the strip in streaming mode
                // that is (0 + 2) * 20 = 40. Adding both fields works whichever one carries the
                // chunk's offset.
                const std::size_t first = static_cast<std::size_t>(range.baseVertex + range.firstVertex) * stride;
                EXPECT_EQ(Bytes(draw.vertexBytes, first, stride * count), Bytes(expected, 0, stride * count));
            };
            const auto& drawTriangles = device.draws[0];
            checkVertices(drawTriangles, 12, 3, 0);
            EXPECT_TRUE(drawTriangles.indexed);
            EXPECT_EQ(drawTriangles.ranges[0].indexCount, 3u);
            // Indices are read as 16-bit values starting at the range's firstIndexByte.
            EXPECT_EQ(Indices(drawTriangles.indexBytes, drawTriangles.ranges[0].firstIndexByte, 3),
                      (std::vector<std::uint16_t>{2, 1, 0}));

            const auto& drawStrip = device.draws[1];
            checkVertices(drawStrip, 20, 4, 1);
            EXPECT_FALSE(drawStrip.indexed);
            // The strip keeps its own topology and is drawn without an index buffer.
            EXPECT_EQ(drawStrip.ranges[0].topology, kPrimitiveTriangleStrip);
            EXPECT_EQ(drawStrip.ranges[0].vertexCount, 4u);

            const auto& drawQuads = device.draws[2];
            checkVertices(drawQuads, 12, 10, 2);
            EXPECT_TRUE(drawQuads.indexed);
            // Without native quad support, quads are drawn as indexed triangles.
            EXPECT_EQ(drawQuads.ranges[0].topology, kPrimitiveTriangles);
            EXPECT_EQ(drawQuads.ranges[0].indexCount, 12u) << "two whole quads; the last two vertices are ignored";
            // Quad 0..3 gives 0, 1, 2, 0, 2, 3 and quad 4..7 gives 4, 5, 6, 4, 6, 7. Vertices 8
            // and 9 are never referenced.
            EXPECT_EQ(Indices(drawQuads.indexBytes, drawQuads.ranges[0].firstIndexByte, 12),
                      (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));

            const auto& drawIndexedQuads = device.draws[3];
            checkVertices(drawIndexedQuads, 12, 4, 3);
            EXPECT_EQ(drawIndexedQuads.ranges[0].topology, kPrimitiveTriangles);
            EXPECT_EQ(Indices(drawIndexedQuads.indexBytes, drawIndexedQuads.ranges[0].firstIndexByte, 6),
                      (std::vector<std::uint16_t>{3, 2, 1, 3, 1, 0}));

            // Only streaming mode places chunks side by side in one buffer, so the packing offset
            // is checked there alone.
            if (mode.mode == kGfxBufferModeStreamingRanges)
            {
                EXPECT_EQ(vbo.GetVertexBufferCount(), 1u) << "every chunk of the frame shares one buffer";
                EXPECT_EQ(drawStrip.ranges[0].firstVertex * 20u, 40u) << "36 bytes written, realigned to 40";
            }
            else
                EXPECT_EQ(vbo.GetVertexBufferCount(), 4u + (frame > 0 ? 1u : 0u))
                    << "one buffer per chunk; later frames begin at the second";
            // Taken after the checks and before the swap, so next frame this handle belongs to an
            // ended frame.
            stale = triangles;
            EndFrame(vbo);
        }
    }
}

TEST_F(GfxDeviceTest, DynamicChunksClampTheirReleaseAndPackTightly)
{
    DrawRecordingDevice device;
    // 64-byte minimums keep the buffer small enough that the fourth chunk below does not fit.
    GenericDynamicVBO vbo(device, kGfxBufferModeStreamingRanges, 64, 64);

    // Released with more than was reserved: only the reservation is committed.
    DynamicVBOChunkHandle first;
    ASSERT_TRUE(vbo.GetChunk(16, 2, 4, kPrimitiveTriangles, &first));
    // Clearing first leaves only the writes this release ends.
    device.endedWrites.clear();
    // The counts are clamped to the reservation: 2 vertices * 16 = 32 bytes and 4 indices * 2 = 8
    // bytes.
    vbo.ReleaseChunk(first, 1000, 1000);
    ASSERT_EQ(device.endedWrites.size(), 2u);
    // The vertex write (32 bytes reserved) and the index write (8), in either order.
    std::vector<std::size_t> committed{device.endedWrites[0].bytes, device.endedWrites[1].bytes};
    std::sort(committed.begin(), committed.end());
    EXPECT_EQ(committed, (std::vector<std::size_t>{8u, 32u}));
    // The handle has already been released once.
    vbo.ReleaseChunk(first, 2, 4);
    EXPECT_EQ(device.endedWrites.size(), 2u) << "a second release is ignored";

    // Releasing fewer vertices lets the next chunk start right after them ...
    DynamicVBOChunkHandle second;
    // It starts at byte 32, right after the first chunk's 32 bytes.
    ASSERT_TRUE(vbo.GetChunk(16, 1, 0, kPrimitiveTriangles, &second));
    // Committing 0 vertices hands its 16 bytes back.
    vbo.ReleaseChunk(second, 0, 0);
    DynamicVBOChunkHandle third;
    ASSERT_TRUE(vbo.GetChunk(16, 1, 0, kPrimitiveTriangles, &third));
    // The third chunk reuses the space the second chunk gave back.
    EXPECT_EQ(static_cast<std::uint8_t*>(third.vertexData), static_cast<std::uint8_t*>(second.vertexData));
    vbo.ReleaseChunk(third, 1, 0);
    EXPECT_EQ(vbo.GetVertexBufferCount(), 1u);
    // ... and one that would fill the rest of the buffer exactly moves to the next.
    DynamicVBOChunkHandle fourth;
    // Bytes 0 to 47 are in use, so another 16-byte vertex would end exactly at byte 64. The count
    // of 2 below shows it was placed in a new buffer.
    ASSERT_TRUE(vbo.GetChunk(16, 1, 0, kPrimitiveTriangles, &fourth));
    vbo.ReleaseChunk(fourth, 1, 0);
    EXPECT_EQ(vbo.GetVertexBufferCount(), 2u);

    // A chunk released with 0 vertices draws nothing.
    vbo.DrawChunk(second, 1, 1, nullptr, nullptr, 0);
    EXPECT_TRUE(device.draws.empty());
    EndFrame(vbo);
}

TEST_F(GfxDeviceTest, QuadChunksNeedSixteenBitIndicesAndAtMost65536Vertices)
{
    DrawRecordingDevice device;
    GenericDynamicVBO vbo(device, kGfxBufferModeDynamic, 0, 0);
    DynamicVBOChunkHandle handle;
    // A quad chunk that asks for 32-bit indices is refused and leaves vertexData null.
    EXPECT_FALSE(vbo.GetChunk(12, 4, 4, 4, kPrimitiveQuads, &handle)) << "32-bit quad indices";
    EXPECT_EQ(handle.vertexData, nullptr);

    // The expected error is registered before the call that logs it.
    EXPECT_LOG(kLogTypeError, "Quad chunk of 65537 vertices exceeds 65536 (16-bit indices); chunk refused");
    EXPECT_FALSE(vbo.GetChunk(12, 65537, 0, kPrimitiveQuads, &handle));
    EXPECT_EQ(handle.vertexData, nullptr);
    // Releasing or drawing a refused handle must touch neither the buffers nor the device.
    vbo.ReleaseChunk(handle, 65537, 0);
    vbo.DrawChunk(handle, 1, 1, nullptr, nullptr, 0);
    EXPECT_TRUE(device.draws.empty()) << "a refused chunk neither commits nor draws";

    // 65536 vertices is the most that is accepted: the highest index, 65535, still fits in 16
    // bits.
    ASSERT_TRUE(vbo.GetChunk(12, 65536, 0, kPrimitiveQuads, &handle));
    vbo.ReleaseChunk(handle, 65536, 0);
    vbo.DrawChunk(handle, 1, 1, nullptr, nullptr, 0);
    ASSERT_EQ(device.draws.size(), 1u);
    // 65536 / 4 = 16384 quads at 6 indices each gives 98304 indices.
    EXPECT_EQ(device.draws[0].ranges[0].indexCount, 65536u / 4 * 6);
    // The last quad's indices start at 98304 - 6 = 98298, which is byte 196596, and use vertices
    // 65532 to 65535.
    EXPECT_EQ(Indices(device.draws[0].indexBytes, 98298 * 2, 6),
              (std::vector<std::uint16_t>{65532, 65533, 65534, 65532, 65534, 65535}))
        << "the last quad's indices do not wrap";

    // Native quads pass through untouched.
    GetGraphicsCaps().hasNativeQuad = true;
    ASSERT_TRUE(vbo.GetChunk(12, 4, 0, kPrimitiveQuads, &handle));
    vbo.ReleaseChunk(handle, 4, 0);
    vbo.DrawChunk(handle, 1, 1, nullptr, nullptr, 0);
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[1].ranges[0].topology, kPrimitiveQuads);
    EXPECT_FALSE(device.draws[1].indexed);
    EndFrame(vbo);
}

TEST_F(GfxDeviceTest, HandlesLiveOneFrameOfTheirOwnCounters)
{
    DrawRecordingDevice device;
    GenericDynamicVBO mainVBO(device, kGfxBufferModeDynamic, 0, 0);
    DynamicVBOChunkHandle handle;
    ASSERT_TRUE(mainVBO.GetChunk(12, 3, 0, kPrimitiveTriangles, &handle));
    const std::uint32_t id = handle.chunkId;
    // A buffer made on the main thread stamps its handles without the render-thread bit.
    EXPECT_EQ(handle.frameIndex & DynamicVBO::kRenderThreadFrameBit, 0u);
    mainVBO.ReleaseChunk(handle, 3, 0);
    // Within one frame, a new chunk takes the same chunkId.
    ASSERT_TRUE(mainVBO.GetChunk(12, 3, 0, kPrimitiveTriangles, &handle));
    EXPECT_EQ(handle.chunkId, id) << "refilled in the same frame";
    mainVBO.ReleaseChunk(handle, 3, 0);

    // A buffer made off the main thread counts frames at its swaps only.
    std::unique_ptr<GenericDynamicVBO> renderVBO;
    // Built on another thread, so its handles carry the render-thread bit and its frame moves on
    // only when SwapBuffers is called on it.
    std::thread([&] { renderVBO = std::make_unique<GenericDynamicVBO>(device, kGfxBufferModeDynamic, 0, 0); }).join();
    DynamicVBOChunkHandle renderHandle;
    ASSERT_TRUE(renderVBO->GetChunk(12, 3, 0, kPrimitiveTriangles, &renderHandle));
    EXPECT_NE(renderHandle.frameIndex & DynamicVBO::kRenderThreadFrameBit, 0u);
    renderVBO->ReleaseChunk(renderHandle, 3, 0);

    // NextFrame alone ends the main thread's handles, before any swap.
    const std::uint32_t frame = DynamicVBO::NextFrame();
    EXPECT_FALSE(mainVBO.IsHandleValid(handle));
    EXPECT_TRUE(renderVBO->IsHandleValid(renderHandle)) << "its frame ends at its swap";
    renderVBO->SwapBuffers(frame);
    EXPECT_FALSE(renderVBO->IsHandleValid(renderHandle));
    renderVBO->DrawChunk(renderHandle, 1, 1, nullptr, nullptr, 0);
    EXPECT_TRUE(device.draws.empty());

    ASSERT_TRUE(mainVBO.GetChunk(12, 3, 0, kPrimitiveTriangles, &handle));
    // Chunk ids start again at 0 in the new frame.
    EXPECT_EQ(handle.chunkId, 0u) << "a handle of an old frame gets a fresh id";
    mainVBO.ReleaseChunk(handle, 3, 0);
    renderVBO.reset();
    mainVBO.SwapBuffers(frame);
}
