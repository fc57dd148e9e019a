/*
 * Tests the compression factories, the LZ4 block codec, the LZMA decoder and the URL check. Round
 * trips and failure cases run in process, while a Python peer script writes reference inputs and
 * encoded blocks into a temporary folder and, for LZ4, also checks the blocks this code produces.
 * Encoded data is mostly handed to the decoders through ExactCopy, so an address sanitizer reports
 * any read past the end. The LZMA fixture builds its peer files once per suite and skips its tests
 * when the peer is unavailable. DecodeStreamed drives the streaming API in bounded pieces and is
 * shared by several of those tests.
 */
#include "runtime/utilities/Compression.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/BaseAllocator.h"
#include "runtime/allocator/MemoryManager.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/utilities/Lz4Compressor.h"
#include "runtime/utilities/Lz4Decompressor.h"
#include "runtime/utilities/LzmaDecompressor.h"
#include "runtime/utilities/URL.h"
#include "runtime/utilities/tests/LzmaSdkEncoder.h"
#include "runtime/utilities/tests/PeerProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
typedef std::vector<std::uint8_t> Bytes;

// Base names of the inputs the peer script writes: each has a .raw file plus the encoded files
// whose extensions the tests below read.
const char* const kPeerInputs[] = {"text", "noise", "mixed", "one"};

// Compressible bytes: runs of a few words with random noise between them.
Bytes SampleData(std::size_t size, unsigned seed)
{
    // A fixed seed makes the data repeatable per call. About one step in four adds a single random
    // byte, and the rest append a whole word, so the output compresses well but is not trivial.
    std::mt19937 rng(seed);
    const char* words[] = {"vertex ", "index ", "normal ", "tangent ", "uv0 "};
    Bytes data;
    while (data.size() < size)
    {
        if (rng() % 4 == 0)
            data.push_back(static_cast<std::uint8_t>(rng()));
        else
            for (const char* w = words[rng() % 5]; *w != 0; ++w)
                data.push_back(static_cast<std::uint8_t>(*w));
    }
    // The last word can overshoot, so the result is cut back to exactly size bytes. With size 1
    // only the first byte remains.
    data.resize(size);
    return data;
}

// A heap copy of exactly size bytes, so that reading past the end is caught by the
// address sanitizer.
std::unique_ptr<std::uint8_t[]> ExactCopy(const Bytes& data, std::size_t size)
{
    // A zero-byte request still allocates one byte so the pointer is valid, and nothing is copied.
    // size must not exceed data.size().
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size > 0 ? size : 1]);
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size), copy.get());
    return copy;
}

// Objects from the factories are released through plx_delete with kMemTest, the label they were
// created with. These deleters let unique_ptr do that on every exit path, including failed
// assertions.
struct DecompressorDeleter
{
    void operator()(Decompressor* d) const { plx_delete(d, kMemTest); }
};
struct CompressorDeleter
{
    void operator()(Compressor* c) const { plx_delete(c, kMemTest); }
};
typedef std::unique_ptr<Decompressor, DecompressorDeleter> DecompressorPtr;
typedef std::unique_ptr<Compressor, CompressorDeleter> CompressorPtr;

// ---- factories ----------------------------------------------------------------------

TEST(Compression, FactoriesByType)
{
    // kCompressionNone yields no codec in either direction.
    EXPECT_EQ(nullptr, CompressorPtr(CreateCompressor(kCompressionNone, kMemTest)));
    EXPECT_EQ(nullptr, DecompressorPtr(CreateDecompressor(kCompressionNone, kMemTest)));

    CompressorPtr lz4(CreateCompressor(kCompressionLz4, kMemTest));
    ASSERT_NE(nullptr, lz4);
    EXPECT_EQ(kCompressionLz4, lz4->GetType());

    const struct
    {
        CompressionType type;
        CompressionType reported;
    } decoders[] = {{kCompressionLzma, kCompressionLzma}, {kCompressionLz4, kCompressionLz4}, {kCompressionLz4HC, kCompressionLz4}};
    for (const auto& d : decoders)
    {
        DecompressorPtr decompressor(CreateDecompressor(d.type, kMemTest));
        ASSERT_NE(nullptr, decompressor);
        EXPECT_EQ(d.reported, decompressor->GetType());
    }
}

TEST(Compression, UnsupportedTypesAreLoggedAndGiveNull)
{
    // The expected logs are registered before the calls that produce them. Each message carries
    // the numeric value of the requested type: compressing Lz4HC or LZMA is refused here, and so
    // is decoding the value 4.
    EXPECT_LOG(kLogTypeError, "Compressing this format (3) is not supported on this platform.");
    EXPECT_LOG(kLogTypeError, "Compressing this format (1) is not supported on this platform.");
    EXPECT_LOG(kLogTypeError, "Decompressing this format (4) is not supported on this platform.");
    EXPECT_EQ(nullptr, CreateCompressor(kCompressionLz4HC, kMemTest));
    EXPECT_EQ(nullptr, CreateCompressor(kCompressionLzma, kMemTest));
    EXPECT_EQ(nullptr, CreateDecompressor(static_cast<CompressionType>(4), kMemTest));
}

// ---- LZ4 ----------------------------------------------------------------------------

TEST(Lz4Codec, RoundTripThroughBoundSizedBuffer)
{
    const Lz4Compressor compressor;
    const Lz4Decompressor decompressor;
    // Each size also seeds its own sample data. The buffer sized by CalculateCompressedBufferSize
    // must be enough even at the high level, and on return compressedSize holds the bytes written.
    for (std::size_t size : {1u, 100u, 65536u, 131072u})
    {
        const Bytes input = SampleData(size, static_cast<unsigned>(size));
        Bytes compressed(compressor.CalculateCompressedBufferSize(size));
        std::size_t compressedSize = compressed.size();
        ASSERT_TRUE(compressor.CompressMemory(input.data(), size, compressed.data(), compressedSize, kCompressionLevelHigh));
        ASSERT_GT(compressedSize, 0u);

        Bytes output(size);
        std::size_t sourceSize = compressedSize;
        std::size_t outputSize = output.size();
        // Both sizes are in-out: sourceSize comes back as the bytes read, which must be the whole
        // block, and outputSize as the bytes written.
        ASSERT_TRUE(decompressor.DecompressMemory(compressed.data(), sourceSize, output.data(), outputSize));
        EXPECT_EQ(size, outputSize);
        EXPECT_EQ(compressedSize, sourceSize);
        EXPECT_EQ(input, output);

        // One byte less than the compressed size is too little room.
        std::size_t shortSize = compressedSize - 1;
        // The vector gets at least one byte so data() is usable when compressedSize is 1 and
        // shortSize is 0.
        Bytes tooShort(shortSize > 0 ? shortSize : 1);
        EXPECT_FALSE(compressor.CompressMemory(input.data(), size, tooShort.data(), shortSize, kCompressionLevelNone));
    }
}

TEST(Lz4Codec, RefusesSizesBeyondTheLibraryRange)
{
    const Lz4Compressor compressor;
    const Lz4Decompressor decompressor;
    std::uint8_t buffer[16] = {};
    // A destination this large is outside what the codec accepts. The refused call must leave the
    // in-out size untouched, as the next check shows.
    std::size_t destinationSize = 0x7FFFFFFF;
    EXPECT_FALSE(compressor.CompressMemory(buffer, 4, buffer, destinationSize, kCompressionLevelNone));
    EXPECT_EQ(0x7FFFFFFFu, destinationSize);
    std::size_t sourceSize = 0x80000000u;
    destinationSize = 16;
    EXPECT_FALSE(decompressor.DecompressMemory(buffer, sourceSize, buffer, destinationSize));
    // The accepted limit ends exactly one below 0x7FFFFFFF.
    EXPECT_TRUE(Lz4Decompressor::ValidateBufferSize(0x7FFFFFFE));
    EXPECT_FALSE(Lz4Decompressor::ValidateBufferSize(0x7FFFFFFF));

    void* state = nullptr;
    // LZ4 offers no streaming: both inits fail and leave state null, so there is nothing to
    // deinit.
    EXPECT_FALSE(compressor.CompressStreamInit(&state, kCompressionLevelNone));
    EXPECT_FALSE(decompressor.DecompressStreamInit(&state));
    EXPECT_EQ(nullptr, state);
}

TEST(Lz4Codec, TruncatedCorruptAndUndersizedBlocksFailWithoutOverread)
{
    const Lz4Compressor compressor;
    const Lz4Decompressor decompressor;
    const Bytes input = SampleData(20000, 77);
    Bytes compressed(compressor.CalculateCompressedBufferSize(input.size()));
    std::size_t compressedSize = compressed.size();
    ASSERT_TRUE(compressor.CompressMemory(input.data(), input.size(), compressed.data(), compressedSize, kCompressionLevelNone));
    compressed.resize(compressedSize);

    Bytes output(input.size());
    // Copies exactly blockSize input bytes and allocates exactly capacity output bytes, so a read
    // past the input or a write past the output hits the sanitizer.
    auto decode = [&](const Bytes& block, std::size_t blockSize, std::size_t capacity) {
        std::unique_ptr<std::uint8_t[]> exact = ExactCopy(block, blockSize);
        std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[capacity > 0 ? capacity : 1]);
        std::size_t sourceSize = blockSize, outputSize = capacity;
        return decompressor.DecompressMemory(exact.get(), sourceSize, out.get(), outputSize);
    };
    // Cuts at 0, 1, half and one byte short of the block must each fail.
    for (std::size_t cut : {std::size_t(0), std::size_t(1), compressedSize / 2, compressedSize - 1})
        EXPECT_FALSE(decode(compressed, cut, input.size())) << "truncated to " << cut;
    EXPECT_FALSE(decode(compressed, compressedSize, input.size() - 1)) << "output one byte short";

    std::mt19937 rng(4);
    // Four random bytes are overwritten per round, with a fixed seed so any failure repeats. A
    // byte may by chance keep its old value.
    for (int round = 0; round < 200; ++round)
    {
        Bytes corrupt = compressed;
        for (int k = 0; k < 4; ++k)
            corrupt[rng() % corrupt.size()] = static_cast<std::uint8_t>(rng());
        // Any result is acceptable as long as nothing outside the buffers is touched.
        (void)decode(corrupt, corrupt.size(), input.size());
    }
}

TEST(Lz4Codec, ReadsBlocksOfThePeerAndThePeerReadsOurs)
{
    if (!peertest::PeerPythonHasModule("lz4.block"))
        GTEST_SKIP() << "Python's lz4 module (Debian's python3-lz4) is missing at " << peertest::kPeerPython;
    peertest::TempFolder folder;
    // lz4-make writes each raw input and its .lz4 and .lz4hc blocks into the folder. A nonzero
    // exit stops the test.
    ASSERT_EQ(0, peertest::RunPeerScript("codec_peer.py", {"lz4-make", folder.Path()}));

    const Lz4Decompressor decompressor;
    const Lz4Compressor compressor;
    std::vector<std::string> checks;
    for (const char* name : kPeerInputs)
    {
        const Bytes raw = peertest::ReadWholeFile(folder.File(std::string(name) + ".raw"));
        for (const char* extension : {".lz4", ".lz4hc"})
        {
            const Bytes block = peertest::ReadWholeFile(folder.File(name + std::string(extension)));
            ASSERT_FALSE(block.empty());
            std::unique_ptr<std::uint8_t[]> exact = ExactCopy(block, block.size());
            Bytes output(raw.size());
            std::size_t sourceSize = block.size(), outputSize = output.size();
            // The output holds exactly the raw size, so each block has to decode to that length
            // with no spare room.
            ASSERT_TRUE(decompressor.DecompressMemory(exact.get(), sourceSize, output.data(), outputSize)) << name << extension;
            EXPECT_EQ(raw, output) << name << extension;
        }

        // Our own block, made at the normal level, is written next to the raw input and checked by
        // the peer after the loop.
        Bytes ours(compressor.CalculateCompressedBufferSize(raw.size()));
        std::size_t oursSize = ours.size();
        ASSERT_TRUE(compressor.CompressMemory(raw.data(), raw.size(), ours.data(), oursSize, kCompressionLevelNormal));
        ours.resize(oursSize);
        const std::string oursPath = folder.File(std::string(name) + ".ours");
        ASSERT_TRUE(peertest::WriteWholeFile(oursPath, ours));
        // Each input adds a triple to the peer's arguments: our block, the raw size as text, and
        // the raw file to compare against.
        checks.insert(checks.end(), {oursPath, std::to_string(raw.size()), folder.File(std::string(name) + ".raw")});
    }
    // The command name goes first, ahead of all the triples.
    checks.insert(checks.begin(), "lz4-check");
    EXPECT_EQ(0, peertest::RunPeerScript("codec_peer.py", checks));
}

// ---- LZMA ---------------------------------------------------------------------------

class LzmaCodec : public ::testing::Test
{
protected:
    // Runs once for the whole suite, so the peer files are made a single time and shared by every
    // test. s_HavePeer records whether that worked.
    static void SetUpTestSuite()
    {
        s_Folder = new peertest::TempFolder();
        s_HavePeer = peertest::PeerPythonHasModule("lzma") &&
                     peertest::RunPeerScript("codec_peer.py", {"lzma-make", s_Folder->Path()}) == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_Folder;
        s_Folder = nullptr;
    }
    void SetUp() override
    {
        // Every test of the fixture is skipped when the peer could not produce its files.
        if (!s_HavePeer)
            GTEST_SKIP() << "Python's lzma module is missing at " << peertest::kPeerPython;
    }
    static Bytes Raw(const char* name) { return peertest::ReadWholeFile(s_Folder->File(std::string(name) + ".raw")); }
    static Bytes Packed(const char* name) { return peertest::ReadWholeFile(s_Folder->File(std::string(name) + ".lzma")); }

    // Decodes the stream in pieces of at most piece bytes into an output of outputSize.
    static bool DecodeStreamed(const LzmaDecompressor& d, void*& state, const Bytes& packed, std::size_t outputSize,
                               std::size_t piece, Bytes& output)
    {
        // Init may receive a state left by an earlier stream. The streamed test relies on this to
        // reuse one state.
        if (!d.DecompressStreamInit(&state))
            return false;
        output.assign(outputSize, 0);
        std::size_t in = 0, out = 0;
        std::size_t pending = 0; // bytes given to the decoder but not yet consumed
        while (out < outputSize)
        {
            // Bytes the decoder left unconsumed are offered again, plus at least one more, so a
            // decoder that needs more than piece bytes before it can move still gets them. For
            // example, with piece 5 and all 5 bytes left pending, the next call offers 6.
            const std::size_t available = std::min(packed.size() - in, std::max(piece, pending + 1));
            if (available == 0)
                return false;
            std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[available]);
            std::copy(packed.begin() + static_cast<std::ptrdiff_t>(in),
                      packed.begin() + static_cast<std::ptrdiff_t>(in + available), exact.get());
            std::size_t sourceSize = available;
            // At most 1000 output bytes per call, so the decoder also has to stop and resume on
            // the output side.
            std::size_t destinationSize = std::min<std::size_t>(outputSize - out, 1000);
            // The final flag promises that this call's output ends the stream.
            const bool last = in + available == packed.size() && out + destinationSize == outputSize;
            if (!d.DecompressStream(state, exact.get(), sourceSize, output.data() + out, destinationSize, last))
                return false;
            in += sourceSize;
            out += destinationSize;
            pending = available - sourceSize;
            // A final call that moves nothing can never finish, so the loop stops instead of
            // spinning.
            if (sourceSize == 0 && destinationSize == 0 && last)
                return false;
        }
        return true;
    }

    static peertest::TempFolder* s_Folder;
    static bool s_HavePeer;
};
peertest::TempFolder* LzmaCodec::s_Folder = nullptr;
bool LzmaCodec::s_HavePeer = false;

TEST_F(LzmaCodec, DecodesPeerDataInOneShot)
{
    const LzmaDecompressor d;
    for (const char* name : kPeerInputs)
    {
        const Bytes raw = Raw(name), packed = Packed(name);
        std::unique_ptr<std::uint8_t[]> exact = ExactCopy(packed, packed.size());
        Bytes output(raw.size());
        std::size_t sourceSize = packed.size(), outputSize = output.size();
        ASSERT_TRUE(d.DecompressMemory(exact.get(), sourceSize, output.data(), outputSize)) << name;
        EXPECT_EQ(raw.size(), outputSize);
        // The decoder may report fewer source bytes than it was given, leaving out anything after
        // the stream.
        EXPECT_LE(sourceSize, packed.size());
        EXPECT_EQ(raw, output) << name;

        // A smaller destination stops early without an end mark: the first bytes.
        Bytes half(raw.size() / 2);
        sourceSize = packed.size();
        outputSize = half.size();
        ASSERT_TRUE(d.DecompressMemory(exact.get(), sourceSize, half.data(), outputSize)) << name;
        EXPECT_EQ(half.size(), outputSize);
        EXPECT_TRUE(std::equal(half.begin(), half.end(), raw.begin())) << name;
    }
}

TEST_F(LzmaCodec, StreamedInSmallPiecesMatchesOneShotAndReusesItsState)
{
    const LzmaDecompressor d;
    // One state serves all inputs and piece sizes. DecodeStreamed reinitialises it each time, and
    // it is freed once at the end.
    void* state = nullptr;
    for (const char* name : kPeerInputs)
    {
        const Bytes raw = Raw(name), packed = Packed(name);
        for (std::size_t piece : {5u, 7u, 64u, 4096u})
        {
            Bytes output;
            ASSERT_TRUE(DecodeStreamed(d, state, packed, raw.size(), piece, output)) << name << " in pieces of " << piece;
            EXPECT_EQ(raw, output) << name << " in pieces of " << piece;
        }
    }
    d.DecompressStreamDeinit(state);
    // Deinit accepts a null state.
    d.DecompressStreamDeinit(nullptr);
}

TEST_F(LzmaCodec, StreamFailsWithoutHeaderOrState)
{
    const LzmaDecompressor d;
    const Bytes packed = Packed("text");
    std::uint8_t out[64];
    void* state = nullptr;
    ASSERT_TRUE(d.DecompressStreamInit(&state));
    // Four bytes do not hold the whole header, so the call fails.
    std::size_t sourceSize = 4, outputSize = sizeof(out);
    EXPECT_FALSE(d.DecompressStream(state, packed.data(), sourceSize, out, outputSize, false));
    sourceSize = packed.size();
    // A null state fails too, even with the whole stream available.
    EXPECT_FALSE(d.DecompressStream(nullptr, packed.data(), sourceSize, out, outputSize, false));
    // A header of unsupported properties (lc/lp/pb byte beyond 224) fails too.
    Bytes badHeader = packed;
    badHeader[0] = 225;
    sourceSize = badHeader.size();
    EXPECT_FALSE(d.DecompressStream(state, badHeader.data(), sourceSize, out, outputSize, false));
    d.DecompressStreamDeinit(state);
}

TEST_F(LzmaCodec, TruncatedAndCorruptDataFailWithoutOverread)
{
    const LzmaDecompressor d;
    const Bytes raw = Raw("text"), packed = Packed("text");
    Bytes output(raw.size());

    // Short of the header, and cut inside the stream: failures that keep both sizes.
    for (std::size_t cut : {std::size_t(0), std::size_t(4), std::size_t(5), std::size_t(6), packed.size() / 4, packed.size() / 2})
    {
        std::unique_ptr<std::uint8_t[]> exact = ExactCopy(packed, cut);
        std::size_t sourceSize = cut, outputSize = output.size();
        EXPECT_FALSE(d.DecompressMemory(exact.get(), sourceSize, output.data(), outputSize)) << "cut at " << cut;
        // A failed call must leave both in-out sizes as they were.
        EXPECT_EQ(cut, sourceSize);
        EXPECT_EQ(output.size(), outputSize);
    }

    std::mt19937 rng(8);
    int failures = 0;
    for (int round = 0; round < 40; ++round)
    {
        Bytes corrupt = packed;
        // Only bytes from index 5 on are changed, so the first five header bytes stay as they are.
        // Each XOR with 1 to 255 alters its byte, though two hits on one index can cancel out.
        for (int k = 0; k < 3; ++k)
            corrupt[5 + rng() % (corrupt.size() - 5)] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        std::unique_ptr<std::uint8_t[]> exact = ExactCopy(corrupt, corrupt.size());
        std::size_t sourceSize = corrupt.size(), outputSize = output.size();
        const bool ok = d.DecompressMemory(exact.get(), sourceSize, output.data(), outputSize);
        failures += ok ? 0 : 1;
        EXPECT_LE(sourceSize, corrupt.size());
        EXPECT_LE(outputSize, output.size());

        void* state = nullptr;
        Bytes streamed;
        (void)DecodeStreamed(d, state, corrupt, raw.size(), 333, streamed);
        d.DecompressStreamDeinit(state);
    }
    // Not every corruption is caught by decoding, but at least one of the 40 rounds must fail.
    EXPECT_GT(failures, 0);
}

TEST(LzmaSdkData, DecodesWithAndWithoutEndMark)
{
    const LzmaDecompressor d;
    const Bytes raw = SampleData(100000, 12);
    void* state = nullptr;
    for (bool endMark : {false, true})
    {
        // Encode writes the stream with or without an end mark, so both ways of ending a stream
        // are covered.
        const Bytes packed = lzmasdk::Encode(raw, endMark);
        ASSERT_FALSE(packed.empty());
        std::unique_ptr<std::uint8_t[]> exact = ExactCopy(packed, packed.size());

        Bytes output(raw.size());
        std::size_t sourceSize = packed.size(), outputSize = output.size();
        ASSERT_TRUE(d.DecompressMemory(exact.get(), sourceSize, output.data(), outputSize)) << endMark;
        EXPECT_EQ(raw, output) << endMark;

        // Streamed: 3000 input bytes per call, the final flag on the call that ends the output.
        ASSERT_TRUE(d.DecompressStreamInit(&state));
        Bytes streamed(raw.size());
        std::size_t in = 0, out = 0;
        // The call cap ends the loop if the decoder stops moving, instead of hanging. Each call is
        // offered all the remaining output room.
        for (int calls = 0; out < streamed.size() && calls < 10000; ++calls)
        {
            std::size_t source = std::min<std::size_t>(3000, packed.size() - in);
            std::size_t destination = streamed.size() - out;
            // The final flag is set when the offered chunk reaches the end of the input.
            ASSERT_TRUE(d.DecompressStream(state, exact.get() + in, source, streamed.data() + out, destination,
                                           in + source == packed.size()))
                << endMark;
            in += source;
            out += destination;
        }
        EXPECT_EQ(raw, streamed) << endMark;
    }
    d.DecompressStreamDeinit(state);
}

// One shot: the source size comes back as the bytes of the stream itself (header, data and
// end mark), whatever follows it in the buffer, so a caller can find what comes next.
TEST(LzmaSdkData, OneShotReportsTheBytesOfTheStreamAlone)
{
    const LzmaDecompressor d;
    const Bytes raw = SampleData(20000, 3);
    for (bool endMark : {false, true})
    {
        SCOPED_TRACE(endMark ? "end mark" : "no end mark");
        Bytes packed = lzmasdk::Encode(raw, endMark);
        ASSERT_FALSE(packed.empty());
        const std::size_t streamSize = packed.size();
        // 64 bytes of 0x55 after the stream must not be counted as stream bytes.
        packed.insert(packed.end(), 64, 0x55);
        // Without a mark the output size is the only end there is.
        Bytes output(raw.size() + (endMark ? 100 : 0));
        std::size_t sourceSize = packed.size(), outputSize = output.size();
        ASSERT_TRUE(d.DecompressMemory(packed.data(), sourceSize, output.data(), outputSize));
        EXPECT_EQ(streamSize, sourceSize);
        // With an end mark there are 100 spare output bytes, yet decoding stops at the mark, at
        // exactly raw.size().
        EXPECT_EQ(raw.size(), outputSize);
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), output.begin()));
    }
}

// The final flag promises that the call's output ends the stream: the decoder checks that
// it does, and a final chunk that is cut short fails once nothing more can be decoded
// instead of succeeding with nothing moved, which would keep a caller waiting for its
// output forever.
TEST(LzmaSdkData, TheFinalChunkMustEndTheStream)
{
    const LzmaDecompressor d;
    const Bytes raw = SampleData(20000, 4);
    const Bytes packed = lzmasdk::Encode(raw, false);
    ASSERT_FALSE(packed.empty());
    void* state = nullptr;
    Bytes output(raw.size());
    // Half the output fails only when the call claims to be final, since that output does not end
    // the stream. The state is reinitialised for each try.
    for (bool final : {false, true})
    {
        ASSERT_TRUE(d.DecompressStreamInit(&state));
        std::size_t sourceSize = packed.size(), outputSize = raw.size() / 2;
        EXPECT_EQ(!final, d.DecompressStream(state, packed.data(), sourceSize, output.data(), outputSize, final))
            << "half the output, final " << final;
    }

    ASSERT_TRUE(d.DecompressStreamInit(&state));
    // Only the first half of the stream is ever offered, with the final flag on every call.
    const std::size_t cut = packed.size() / 2;
    std::size_t in = 0, out = 0;
    bool failed = false;
    for (int calls = 0; calls < 10 && out < raw.size() && !failed; ++calls)
    {
        // The first call decodes what the half allows. The second has nothing left it can decode
        // and must log and fail, so the log expectation is armed just before it.
        if (calls == 1)
            EXPECT_LOG(kLogTypeError, "LZMA decompression cannot make progress");
        std::size_t sourceSize = cut - in, outputSize = raw.size() - out;
        failed = !d.DecompressStream(state, packed.data() + in, sourceSize, output.data() + out, outputSize, true);
        if (!failed)
        {
            in += sourceSize;
            out += outputSize;
        }
    }
    EXPECT_TRUE(failed);
    // All offered bytes were consumed, and some but not all of the output was produced before the
    // failure.
    EXPECT_EQ(cut, in);
    EXPECT_GT(out, 0u);
    EXPECT_LT(out, raw.size());
    d.DecompressStreamDeinit(state);
}

// A state reused for the next stream gives its decoder's buffers back: they are allocated
// again for that stream's properties.
TEST(LzmaSdkData, ReusingAStreamStateFreesTheDecoderBuffers)
{
    const LzmaDecompressor d;
    const Bytes raw = SampleData(20000, 5);
    const Bytes packed = lzmasdk::Encode(raw, false);
    ASSERT_FALSE(packed.empty());
    Bytes output(1000);
    // Measured with nothing else allocated in between: the allocator may serve other labels.
    const BaseAllocator& files = *GetMemoryManager().GetAllocator(kMemFile);
    // before excludes the state. withState includes the state but no decoder buffers.
    const std::size_t before = files.GetAllocatedMemorySize();
    void* state = nullptr;
    ASSERT_TRUE(d.DecompressStreamInit(&state));
    const std::size_t withState = files.GetAllocatedMemorySize();
    for (int stream = 0; stream < 2; ++stream)
    {
        std::size_t sourceSize = packed.size(), outputSize = output.size();
        ASSERT_TRUE(d.DecompressStream(state, packed.data(), sourceSize, output.data(), outputSize, false));
        EXPECT_TRUE(std::equal(output.begin(), output.end(), raw.begin()));
        // The dictionary of 64 KiB at least.
        EXPECT_GE(files.GetAllocatedMemorySize(), withState + (1u << 16));
        // Reinit drops the previous stream's buffers, bringing the total back to withState.
        ASSERT_TRUE(d.DecompressStreamInit(&state));
        EXPECT_EQ(withState, files.GetAllocatedMemorySize()) << "stream " << stream;
    }
    d.DecompressStreamDeinit(state);
    // Deinit gives back the state itself, restoring the starting total.
    EXPECT_EQ(before, files.GetAllocatedMemorySize());
}

// ---- URLs ---------------------------------------------------------------------------

TEST(IsURL, SchemeOfLettersFollowedByColonSlashSlash)
{
    const struct
    {
        const char* text;
        bool url;
    } cases[] = {
        {"https://example.com/a", true}, {"file:///Users/a/b", true}, {"x://", true},
        {"C:/Games/data", false},        {"/usr/share", false},       {"://host", false},
        {"h264://stream", false},        {"http:/one-slash", false},  {"", false},
        {"http", false},                 {"\xC3\xA9://x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.url, IsURL(core::string(c.text))) << c.text;
}
}
