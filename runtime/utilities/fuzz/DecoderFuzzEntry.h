#pragma once
// The entry that the decoder fuzzer, its seed writer and the corpus test share: untrusted
// bytes through the codecs' decoders and the text parsers that read what games, their
// archives, command lines and build descriptions bring.
//
// Input: one byte choosing the decoder (taken modulo kDecoderCount), then its bytes. The
// codecs take a little-endian u32 output size (bounded) first, and the streamed LZMA
// decoder two more bytes, the input and output piece sizes; the text parsers take the
// rest as text.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace decoderfuzz
{
enum Decoder : std::uint8_t
{
    kLz4 = 0,
    kLzmaOneShot,
    kLzmaStreamed,
    kVersionText,
    kGUIDText,
    kHashText,
    kHexText,
    kNumberText,
    kUTF8Text,
    kPathText,
    kCommandLine,
    kManifestText,
    kDecoderCount,
};

// Output sizes above this are taken modulo it, so that every input stays cheap; outputs
// smaller than the data meet the full-destination paths all the same.
inline constexpr std::uint32_t kMaximumOutputSize = 1u << 17;

// Decodes the input; must never crash, hang or read outside it.
void DecodeOneInput(const std::uint8_t* data, std::size_t size);

// One input: the decoder byte, then the bytes given.
std::vector<std::uint8_t> MakeInput(Decoder decoder, const std::vector<std::uint8_t>& bytes);
} // namespace decoderfuzz
