#pragma once
// The one entry that the serialization fuzzer, its seed writer and the corpus test share:
// reads a stored type tree and object data from untrusted bytes with every reader that
// faces game files.
//
// Input: one mode byte (bits 0-1: the tree's form, 0 blob, 1 older form of version 9, 2 of
// version 3, 3 of version 2; bit 2: the other byte order), a little-endian u32 tree length,
// the tree's bytes, then the object's bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace serializefuzz
{
// Reads the input; always returns 0. Must never crash, hang or read outside the input.
int RunOneInput(const std::uint8_t* data, std::size_t size);

// Seeds made by the engine's own writers: several stored layouts of the fuzzed class, with
// object data written under them, in both byte orders and all tree forms.
std::vector<std::vector<std::uint8_t>> MakeSeeds();
} // namespace serializefuzz
