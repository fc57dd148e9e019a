// Writes the decoder fuzzer's seed corpus: LZ4 blocks of the engine's own compressor at
// both levels, LZMA data of the LZMA SDK's encoder (as archive tools write it, with and
// without an end mark), and texts of each parser, well-formed and at its edges.
//   decoder_fuzz_seeds <folder>
#include "runtime/utilities/Lz4Compressor.h"
#include "runtime/utilities/fuzz/DecoderFuzzEntry.h"
#include "runtime/utilities/tests/LzmaSdkEncoder.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{
using Bytes = std::vector<std::uint8_t>;
using decoderfuzz::MakeInput;

// Gives the bytes of a C string, or exactly `length` bytes when a length is passed, so a text with
// embedded NULs keeps them instead of stopping at the first.
Bytes Text(const char* text, std::size_t length = std::string::npos)
{
    const std::string s = length == std::string::npos ? std::string(text) : std::string(text, length);
    return Bytes(s.begin(), s.end());
}

// Repetitive enough to compress, varied enough to use every kind of match.
Bytes Sample(std::size_t size)
{
    // Deterministic because the state is always seeded with 12345, so the corpus is the same on
    // every run.
    Bytes raw(size);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < size; ++i)
    {
        state = state * 1103515245u + 12345u;
        // Positions with i % 97 below 60 (60 of every 97) repeat the 21-character phrase and give
        // the compressors long matches; the rest take the top byte of a linear congruential step
        // and break the matches up.
        raw[i] = i % 97 < 60 ? static_cast<std::uint8_t>("serialized file data "[i % 21])
                             : static_cast<std::uint8_t>(state >> 24);
    }
    return raw;
}

// Puts the little-endian u32 output size that the codec decoders read first in front of the bytes;
// for example, 9000 (0x2328) becomes 0x28 0x23 0x00 0x00.
Bytes WithOutputSize(std::size_t outputSize, const Bytes& bytes)
{
    Bytes out(4 + bytes.size());
    const std::uint32_t size = static_cast<std::uint32_t>(outputSize);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(size >> (8 * i));
    std::copy(bytes.begin(), bytes.end(), out.begin() + 4);
    return out;
}

Bytes Lz4(const Bytes& raw, CompressionLevel level)
{
    const Lz4Compressor compressor;
    // The buffer is sized by the compressor's own bound, and packedSize goes in as the capacity
    // and comes back as the bytes written, which the resize then keeps.
    Bytes packed(compressor.CalculateCompressedBufferSize(raw.size()));
    std::size_t packedSize = packed.size();
    // On failure the seed gets an empty payload, so it holds only its size prefix.
    if (!compressor.CompressMemory(raw.data(), raw.size(), packed.data(), packedSize, level))
        return Bytes();
    packed.resize(packedSize);
    return packed;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    using namespace decoderfuzz;
    std::vector<Bytes> seeds;
    // Each size gets two LZ4 seeds, two one-shot LZMA seeds and one streamed seed, and the output
    // size given is always the exact raw size.
    for (std::size_t size : {std::size_t(200), std::size_t(9000)})
    {
        const Bytes raw = Sample(size);
        seeds.push_back(MakeInput(kLz4, WithOutputSize(size, Lz4(raw, kCompressionLevelFast))));
        seeds.push_back(MakeInput(kLz4, WithOutputSize(size, Lz4(raw, kCompressionLevelMaximum))));
        seeds.push_back(MakeInput(kLzmaOneShot, WithOutputSize(size, lzmasdk::Encode(raw, false))));
        seeds.push_back(MakeInput(kLzmaOneShot, WithOutputSize(size, lzmasdk::Encode(raw, true))));
        // Input pieces of 197 bytes, output pieces of 1281.
        const Bytes packed = lzmasdk::Encode(raw, size > 1000);
        Bytes streamed(2 + packed.size());
        streamed[0] = 3;
        streamed[1] = 5;
        std::copy(packed.begin(), packed.end(), streamed.begin() + 2);
        // The output size comes first and the two piece-size bytes after it, in the order the
        // entry header gives for the streamed decoder.
        seeds.push_back(MakeInput(kLzmaStreamed, WithOutputSize(size, streamed)));
    }
    for (const char* version : {"5.7.0f1", "2019.4.31f1", "5.0.0a1", "6.1.2p13", "5.6.1x3", "5.6", "5.6.1q2"})
        seeds.push_back(MakeInput(kVersionText, Text(version)));
    for (const char* guid : {"0123456789abcdef0123456789abcdef", "0000000000000000f000000000000000", "0123"})
        seeds.push_back(MakeInput(kGUIDText, Text(guid)));
    for (const char* hash : {"0123456789abcdef0123456789ABCDEF", "a", "0123456789abcdef0123456789abcdef0"})
        seeds.push_back(MakeInput(kHashText, Text(hash)));
    for (const char* hex : {"0aFf", "00112233445566778899aabbccddeeff", "0g"})
        seeds.push_back(MakeInput(kHexText, Text(hex)));
    // These include the signed 32-bit minimum, the unsigned 32-bit and 64-bit maxima, a fraction,
    // an exponent, a hex prefix and a leading space.
    for (const char* number :
         {"42", "-2147483648", "4294967295", "18446744073709551615", "3.25", "-1e10", "0x1F", " 7"})
        seeds.push_back(MakeInput(kNumberText, Text(number)));
    seeds.push_back(MakeInput(kUTF8Text, Text("plain ascii")));
    seeds.push_back(MakeInput(kUTF8Text, Text("\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80")));
    // Unlike the line before, this one is meant to be malformed UTF-8, and its last sequence is
    // cut off by the end of the text.
    seeds.push_back(MakeInput(kUTF8Text, Text("\xed\xa0\x80 \xc0\xaf \xf4\x90\x80\x80 \xe2\x82")));
    for (const char* path : {"Assets/Scenes/level0.scene", "/abs//path/./file.tar.gz", "C:\\Data\\file.resS",
                             "archive:/CAB-0123/CAB-0123.resS", "noextension", "trailing/"})
        seeds.push_back(MakeInput(kPathText, Text(path)));
    // A string literal, so the NULs separate the arguments; sizeof - 1 drops only the literal's
    // final terminator, leaving the last argument unterminated at the input's end.
    const char commandLine[] = "-batchmode\0-logFile\0-\0-screen-width\0-5\0--\0data\0-stackTraceLogType\0Full";
    seeds.push_back(MakeInput(kCommandLine, Text(commandLine, sizeof(commandLine) - 1)));
    seeds.push_back(MakeInput(kManifestText, Text(R"(# a folder
file level0 version=15 big-endian type-trees
object 1 GameObject
  m_Name = "Main \"Camera\"\n"
  m_Component = [{component: @2},
                 {component: @"sharedassets0.assets":3}]
  m_IsActive = true
object 2 Transform
  m_GameObject = @1
  m_LocalPosition = {x: 0x10, y: -2.5, z: 1e3}
manager TimeManager
  Fixed Timestep = 0.02
file sharedassets0.assets no-type-trees little-endian
object 3 Material
  m_Name = null
)")));
    for (std::size_t i = 0; i < seeds.size(); ++i)
    {
        char name[512];
        // The name carries the seed's index and its decoder byte, so a file tells which parser it
        // feeds; snprintf cuts names past 511 characters.
        std::snprintf(name, sizeof(name), "%s/seed-%02zu-%u.bin", argv[1], i, unsigned(seeds[i][0]));
        std::FILE* file = std::fopen(name, "wb");
        if (file == nullptr || std::fwrite(seeds[i].data(), 1, seeds[i].size(), file) != seeds[i].size())
        {
            std::fprintf(stderr, "cannot write %s\n", name);
            return 1;
        }
        std::fclose(file);
    }
    std::printf("%zu seeds written\n", seeds.size());
    return 0;
}
