/*
 * Decodes one LZ4 block through the library's bounds-checked decoder.
 */
#include "runtime/utilities/Lz4Decompressor.h"

#include <lz4.h>

namespace
{
// The same bound ValidateBufferSize enforces, which accepts sizes below 0x7FFFFFFF.
constexpr std::size_t kMaxLz4Size = 0x7FFFFFFE;
}

bool Lz4Decompressor::DecompressMemory(const std::uint8_t* source, std::size_t& sourceSize, std::uint8_t* destination,
                                       std::size_t& destinationSize) const
{
    if (sourceSize > kMaxLz4Size || destinationSize > kMaxLz4Size)
        return false;
    int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(source), reinterpret_cast<char*>(destination),
                                       static_cast<int>(sourceSize), static_cast<int>(destinationSize));
    // A negative result means malformed input or a destination that is too small; destinationSize
    // then becomes 0.
    destinationSize = static_cast<std::size_t>(produced > 0 ? produced : 0);
    return produced > 0;
}
