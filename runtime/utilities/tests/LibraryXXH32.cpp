// The shared library's XXH32, kept in its own file so that the engine's inline copy
// (XXHash.h) does not rename it.
#include <xxhash.h>

#include <cstddef>
#include <cstdint>

std::uint32_t LibraryXXH32(const void* data, std::size_t length, std::uint32_t seed)
{
    return XXH32(data, length, seed);
}
