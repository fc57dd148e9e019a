/*
 * Checks how a mesh vertex format turns a requested channel mask into the channel layout of a
 * vertex declaration, how those declarations are cached per key and shared between threads, and
 * when default vertex streams are appended to mesh buffers. DeclarationDevice hands out a fresh
 * declaration for every successful request and counts them, so the tests can tell a cache hit from
 * a new request by comparing pointers and request counts. The Channel and Layout helpers build the
 * inputs, and Layout always puts three floats of position at offset 0 of stream 0. The fixture
 * sets the required shader channels in the graphics caps before each test.
 */
#include "runtime/gfxdevice/MeshVertexFormat.h"

#include "runtime/gfxdevice/GfxBuffer.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using gfxtest::GfxDeviceTest;
using gfxtest::RecordingDevice;
using gfxtest::ScopedMainDevice;

// A declaration per request, from any thread; what was asked for is kept.
class DeclarationDevice : public RecordingDevice
{
public:
    // Keeps a copy of the layout it was requested for, so every handed-out declaration is a
    // separate object whose request can be inspected.
    struct Declaration : VertexDeclaration
    {
        VertexChannelsInfo channels;
    };

    // Either returns null when refuse is set, recording nothing, or appends a new Declaration
    // holding a copy of channels and returns its address, so every successful call yields a new
    // pointer and raises RequestCount by one.
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& channels) override
    {
        // Locked because the threaded test calls in from eight threads at once through one shared
        // format.
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (refuse)
            return nullptr;
        // Each declaration lives in its own heap block, so addresses handed out earlier stay valid
        // when the vector reallocates.
        m_Declarations.push_back(std::make_unique<Declaration>());
        m_Declarations.back()->channels = channels;
        return m_Declarations.back().get();
    }
    // Counts successful requests only, because a refused request pushes nothing.
    std::size_t RequestCount() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Declarations.size();
    }

    // Read without the mutex; the tests change it only while no other thread is calling in.
    bool refuse = false;

private:
    // Mutable so that the const RequestCount can lock it.
    mutable std::mutex m_Mutex;
    std::vector<std::unique_ptr<Declaration>> m_Declarations;
};

// Each argument is narrowed to std::uint8_t, so a value above 255 would wrap; the tests pass only
// small stream indices, offsets, formats and dimensions.
ChannelInfo Channel(int stream, int offset, int format, int dimension)
{
    ChannelInfo channel;
    channel.stream = static_cast<std::uint8_t>(stream);
    channel.offset = static_cast<std::uint8_t>(offset);
    channel.format = static_cast<std::uint8_t>(format);
    channel.dimension = static_cast<std::uint8_t>(dimension);
    return channel;
}

// Positions in stream 0 plus the given channels.
VertexChannelsInfo Layout(std::initializer_list<std::pair<int, ChannelInfo>> extra)
{
    // Slots not set here keep a default-constructed ChannelInfo, which the tests treat as empty;
    // an extra entry for kShaderChannelVertex would replace the position set below.
    VertexChannelsInfo info;
    info.channels[kShaderChannelVertex] = Channel(0, 0, kVertexFormatFloat, 3);
    for (const auto& [index, channel] : extra)
        info.channels[index] = channel;
    return info;
}

class MeshVertexFormatTest : public GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        // Assigned after GfxDeviceTest::SetUp has run, so this is the value in force while every
        // test in this file builds declarations and default streams.
        GetGraphicsCaps().requiredShaderChannels = 0x86;
    }
};

// A mask with only the given channel index set, so Bit(3) is 8 and Bit(0) | Bit(4) is 17.
constexpr ShaderChannelMask Bit(int channel)
{
    return 1u << channel;
}
} // namespace

// Each case builds the layout from one format, an optional second format, a requested mask and the
// float-defaults flag, and then compares every channel slot against the listed ones.
TEST_F(MeshVertexFormatTest, DeclarationsAliasTexCoordsUpwardAndServeMissingDefaultsFromNewStreams)
{
    const ChannelInfo uv0 = Channel(0, 12, kVertexFormatFloat, 2);
    const ChannelInfo uv1 = Channel(0, 12, kVertexFormatFloat16, 2);
    const ChannelInfo empty;
    const ChannelInfo position = Channel(0, 0, kVertexFormatFloat, 3);
    const MeshVertexFormat withUV0(10, Layout({{kShaderChannelTexCoord0, uv0}}), false);
    const MeshVertexFormat withUV1(11, Layout({{kShaderChannelTexCoord1, uv1}}), false);
    // Colour sits on stream 1, so this mesh uses streams 0 and 1 and any default it needs must
    // come from stream 2 onward.
    const MeshVertexFormat twoStreams(12, Layout({{kShaderChannelColor, Channel(1, 0, kVertexFormatColor, 4)}}), false);
    const MeshVertexFormat second(13, Layout({{kShaderChannelNormal, Channel(0, 12, kVertexFormatFloat, 3)}}), false);

    struct Case
    {
        const char* what;
        const MeshVertexFormat* format;
        const MeshVertexFormat* second;
        ShaderChannelMask mask;
        bool floatDefaults;
        std::vector<std::pair<int, ChannelInfo>> expected; // every other channel empty
    };
    // Judging by the case names, index 1 is the normal, 2 the colour, 3 to 6 the texture
    // coordinates and 7 the tangent. Worked trace: withUV0 uses stream 0 only, so a missing colour
    // and tangent are served from stream 1 at offsets 8 and 4; with float defaults the normal
    // takes stream 1 at offset 0 as three floats, the tangent moves to offset 12 as four floats,
    // and the colour moves to stream 2 at offset 8.
    const Case cases[] = {
        {"texcoord1 reads texcoord0", &withUV0, nullptr, Bit(0) | Bit(4), false, {{0, position}, {4, uv0}}},
        {"texcoord3 reads the last lower one", &withUV0, nullptr, Bit(6), false, {{6, uv0}}},
        {"no aliasing downward", &withUV1, nullptr, Bit(0) | Bit(3), false, {{0, position}, {3, empty}}},
        {"a missing normal on the stream after the mesh", &twoStreams, nullptr, Bit(0) | Bit(1) | Bit(2), false,
         {{0, position}, {1, Channel(2, 0, kVertexFormatColor, 4)}, {2, Channel(1, 0, kVertexFormatColor, 4)}}},
        {"missing colour and tangent share the colour-like slot", &withUV0, nullptr, Bit(2) | Bit(7), false,
         {{2, Channel(1, 8, kVertexFormatColor, 4)}, {7, Channel(1, 4, kVertexFormatColor, 4)}}},
        {"float defaults: normal takes slot B first, colour slot A next", &withUV0, nullptr, Bit(1) | Bit(2) | Bit(7),
         true,
         {{1, Channel(1, 0, kVertexFormatFloat, 3)},
          {2, Channel(2, 8, kVertexFormatColor, 4)},
          {7, Channel(1, 12, kVertexFormatFloat, 4)}}},
        {"the second format's channels win, on streams after the first's", &twoStreams, &second,
         Bit(0) | Bit(1) | Bit(2), false,
         {{0, Channel(2, 0, kVertexFormatFloat, 3)}, {1, Channel(2, 12, kVertexFormatFloat, 3)},
          {2, Channel(1, 0, kVertexFormatColor, 4)}}},
    };
    for (const Case& c : cases)
    {
        // Every case starts from scratch, so a result depends only on its own inputs and not on
        // earlier calls.
        const VertexChannelsInfo built = c.format->BuildDeclarationChannels(c.mask, c.second, c.floatDefaults);
        VertexChannelsInfo expected;
        for (const auto& [index, channel] : c.expected)
            expected.channels[index] = channel;
        // Comparing slot by slot lets a failure name both the case and the channel, and also
        // catches a channel filled where none was expected.
        for (int i = 0; i < kShaderChannelCount; ++i)
            EXPECT_EQ(built.channels[i], expected.channels[i]) << c.what << ", channel " << i;
    }
}

// The second format's streams are numbered after the first's, so its streams 0 and 1 would become
// streams 3 and 4, and stream 4 is the fifth.
TEST_F(MeshVertexFormatTest, StreamsPastTheFourthAreDroppedWithAnError)
{
    // Three streams plus a two-stream second format: its second stream would be the fifth.
    const MeshVertexFormat three(1, Layout({{kShaderChannelNormal, Channel(1, 0, kVertexFormatFloat, 3)},
                                            {kShaderChannelColor, Channel(2, 0, kVertexFormatColor, 4)}}),
                                 false);
    const MeshVertexFormat two(2, Layout({{kShaderChannelTexCoord0, Channel(1, 0, kVertexFormatFloat, 2)}}), false);
    // The expected error is registered before the call that should log it.
    EXPECT_LOG(kLogTypeError, "Too many vertex streams (got 5 max is 4); extra streams ignored");
    const VertexChannelsInfo built = three.BuildDeclarationChannels(Bit(0) | Bit(1) | Bit(2) | Bit(3), &two, false);
    // The second format's position replaces the first's and moves to stream 3, its own stream 0
    // shifted past the first format's three streams.
    EXPECT_EQ(built.channels[kShaderChannelVertex], Channel(3, 0, kVertexFormatFloat, 3));
    EXPECT_FALSE(built.channels[kShaderChannelTexCoord0].IsValid()) << "stream 4 does not exist";
    // The first format's channels that the second does not provide stay where they were.
    EXPECT_EQ(built.channels[kShaderChannelColor], Channel(2, 0, kVertexFormatColor, 4));

    // A default stream after four bound ones is not appended either.
    RecordingDevice device;
    MeshBuffers buffers;
    // All four stream slots are taken before the call.
    buffers.vertexStreamCount = 4;
    EXPECT_LOG(kLogTypeError, "Too many vertex streams (got 5 max is 4); extra streams ignored");
    // Position and normal are requested but only position is available, so the normal would need a
    // new stream, which would be the fifth.
    AddDefaultStreamsToMeshBuffers(device, buffers, 10u, Bit(0) | Bit(1), Bit(0));
    EXPECT_EQ(buffers.vertexStreamCount, 4);
}

// Pointer equality with an earlier result means a cache hit, and the device's request count shows
// how many misses went through to the device.
TEST_F(MeshVertexFormatTest, DeclarationsAreCachedPerEffectiveKeyUntilReleased)
{
    DeclarationDevice device;
    ScopedMainDevice scope(device);
    MeshVertexFormat format(1, Layout({{kShaderChannelTexCoord0, Channel(0, 12, kVertexFormatFloat, 2)}}), false);
    MeshVertexFormat other(2, Layout({}), false);

    // The first request for this key goes to the device.
    VertexDeclaration* first = format.GetVertexDeclaration(Bit(0) | Bit(3), nullptr, false);
    ASSERT_NE(first, nullptr);
    // Bits neither available, default nor texture coordinates are dropped before the key.
    EXPECT_EQ(format.GetVertexDeclaration(Bit(0) | Bit(3) | 0x100, nullptr, false), first);
    EXPECT_EQ(device.RequestCount(), 1u);
    // Each of these two calls differs from the first key in one part only and both miss the cache,
    // which brings the count to 3.
    EXPECT_NE(format.GetVertexDeclaration(Bit(0) | Bit(3), nullptr, true), first) << "the flag is part of the key";
    EXPECT_NE(format.GetVertexDeclaration(Bit(0) | Bit(3), &other, false), first) << "so is the second format";
    EXPECT_EQ(device.RequestCount(), 3u);

    // After the release the same key misses again and the device builds a new declaration, giving
    // a fourth request.
    format.ReleaseDeclarations();
    VertexDeclaration* again = format.GetVertexDeclaration(Bit(0) | Bit(3), nullptr, false);
    EXPECT_NE(again, first);
    EXPECT_EQ(device.RequestCount(), 4u) << "released declarations are asked for again";

    // A refusal is not remembered.
    device.refuse = true;
    // The null result is not cached, so once refuse is cleared the same key goes back to the
    // device and gets a declaration.
    EXPECT_EQ(format.GetVertexDeclaration(Bit(1), nullptr, false), nullptr);
    device.refuse = false;
    EXPECT_NE(format.GetVertexDeclaration(Bit(1), nullptr, false), nullptr);

    // Growing the table past its first size keeps every entry reachable.
    std::vector<VertexDeclaration*> byMask(256);
    // The 256 masks with the second format and the flag fill the cache well beyond the few keys
    // used so far.
    for (ShaderChannelMask mask = 0; mask < 256; ++mask)
        byMask[mask] = format.GetVertexDeclaration(mask, &other, true);
    // The second pass must find every key cached, so the request count taken here must not change.
    const std::size_t requests = device.RequestCount();
    for (ShaderChannelMask mask = 0; mask < 256; ++mask)
        EXPECT_EQ(format.GetVertexDeclaration(mask, &other, true), byMask[mask]);
    EXPECT_EQ(device.RequestCount(), requests);
}

// Eight threads race on the same 128 keys; the test passes only if each key leads to one device
// request in total and every thread sees the same pointer for it.
TEST_F(MeshVertexFormatTest, ThreadsSharingAFormatGetOneDeclarationPerKey)
{
    DeclarationDevice device;
    MeshVertexFormat format(1, Layout({{kShaderChannelColor, Channel(0, 12, kVertexFormatColor, 4)}}), false);
    constexpr int kThreads = 8;
    std::vector<std::vector<VertexDeclaration*>> seen(kThreads, std::vector<VertexDeclaration*>(128));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread installs the device before calling the format and clears it again before
            // it ends.
            SetGfxDevice(&device);
            // A spin barrier: no thread starts asking until all eight are ready, so the first
            // requests for each key overlap as much as possible.
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int round = 0; round < 4; ++round)
                for (ShaderChannelMask mask = 0; mask < 128; ++mask)
                {
                    // The lowest mask bit also chooses the flag, so the flag changes along with
                    // the mask and takes part in the keys.
                    VertexDeclaration* declaration = format.GetVertexDeclaration(mask, nullptr, (mask & 1) != 0);
                    // Round 0 records what each key gave; rounds 1 to 3 must get the same pointer
                    // back from the cache.
                    if (round == 0)
                        seen[t][mask] = declaration;
                    else
                        EXPECT_EQ(declaration, seen[t][mask]);
                }
            SetGfxDevice(nullptr);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Every thread must have seen the same pointer for every mask, so no thread was left with a
    // declaration of its own.
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[t], seen[0]);
    // 128 masks reduce to the available, default and texture coordinate bits.
    std::vector<VertexDeclaration*> distinct(seen[0]);
    // Sorting and unique leave one entry per distinct pointer, so their number is the number of
    // keys actually created.
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(device.RequestCount(), distinct.size()) << "each key was created once";
}

// The fourth argument is the requested channel mask and the fifth the channels the mesh already
// has.
TEST_F(MeshVertexFormatTest, ADefaultStreamIsAppendedOnlyForMissingDefaultChannels)
{
    RecordingDevice device;
    MeshBuffers buffers;
    buffers.vertexStreamCount = 2;
    // Only texture coordinates are missing here, and no stream is appended for them.
    AddDefaultStreamsToMeshBuffers(device, buffers, 10u, Bit(0) | Bit(3), Bit(0));
    EXPECT_EQ(buffers.vertexStreamCount, 2) << "a texture coordinate is no default channel";
    AddDefaultStreamsToMeshBuffers(device, buffers, 10u, Bit(0) | Bit(1), Bit(0) | Bit(1));
    EXPECT_EQ(buffers.vertexStreamCount, 2) << "the normal is there";

    DrawBuffersRange range;
    range.baseVertex = 3;
    range.firstVertex = 4;
    range.vertexCount = 5;
    // Normal and colour are both missing, and the asserts below check for a single appended stream
    // that reads the black-white default buffer with a 16-byte stride.
    AddDefaultStreamsToMeshBuffers(device, buffers, range, Bit(0) | Bit(1) | Bit(2), Bit(0));
    ASSERT_EQ(buffers.vertexStreamCount, 3) << "one stream for every missing default channel";
    EXPECT_EQ(buffers.vertexStreams[2].buffer, device.GetDefaultVertexBufferObject(kGfxDefaultVertexBufferBlackWhite));
    EXPECT_EQ(buffers.vertexStreams[2].stride, 16u);
    // 12 is baseVertex 3 plus firstVertex 4 plus vertexCount 5, the highest vertex count that this
    // range can reach, so the default buffer must cover at least 12 vertices of 16 bytes.
    EXPECT_GE(device.GetDefaultVertexBufferObject(kGfxDefaultVertexBufferBlackWhite)->GetDesc().size, 12u * 16u);
}
