/*
 * Wraps the LZ4 block API, whose sizes are int. Both entry points cast size_t to int, and
 * compression checks that range before the cast.
 */
#include "runtime/utilities/Lz4Compressor.h"

#include <lz4.h>

namespace
{
constexpr std::size_t kMaxLz4Size = 0x7FFFFFFE;
}

std::size_t Lz4Compressor::CalculateCompressedBufferSize(std::size_t size) const
{
    int bound = LZ4_compressBound(static_cast<int>(size));
    return bound > 0 ? static_cast<std::size_t>(bound) : 0;
}

bool Lz4Compressor::CompressMemory(const std::uint8_t* source, std::size_t sourceSize, std::uint8_t* destination,
                                   std::size_t& destinationSize, CompressionLevel level) const
{
    if (sourceSize > kMaxLz4Size || destinationSize > kMaxLz4Size)
        return false;
    int written = LZ4_compress_default(reinterpret_cast<const char*>(source), reinterpret_cast<char*>(destination),
                                       static_cast<int>(sourceSize), static_cast<int>(destinationSize));
    // LZ4 returns 0 when the output does not fit, so a failed compression leaves destinationSize
    // at 0 rather than at its old value.
    destinationSize = static_cast<std::size_t>(written > 0 ? written : 0);
    return written > 0;
}
