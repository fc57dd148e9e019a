#pragma once
// Incremental CRC-32 (the standard reflected polynomial 0xEDB88320, the same checksum as
// zlib's crc32). The state is a plain 32-bit value the caller holds:
//   crc = CRCDone(CRCFeed(CRCFeed(CRCBegin(), a, na), b, nb));
// Feeding a buffer in pieces gives the same checksum as feeding it whole. The table is
// constant data, so any thread may checksum its own buffers.

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t CRCBegin()
{
    return 0xFFFFFFFFu;
}

// The state after length bytes; a length of 0 returns the state unchanged.
std::uint32_t CRCFeed(std::uint32_t state, const std::uint8_t* data, std::size_t length);

inline constexpr std::uint32_t CRCDone(std::uint32_t state)
{
    return ~state;
}
