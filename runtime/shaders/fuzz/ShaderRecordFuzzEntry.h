#pragma once
// One fuzz input for the shader records: its first byte chooses the reader (modulo 3: 0 the
// GPU program blob loader, 1 the streamed reader of a whole pass, 2 a whole shader asset:
// its stored form, its program tables unpacked and its runtime form built from them), the
// rest is the data. The runtime (property names, keywords, tags) must be started.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace shaderrecordfuzz
{
void ReadOneInput(const std::uint8_t* data, std::size_t size);
// Seeds written by the engine's own writers: blobs of every version threshold and passes.
std::vector<std::vector<std::uint8_t>> MakeSeeds();
} // namespace shaderrecordfuzz
