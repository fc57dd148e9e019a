#pragma once
// Incremental CRC-32 (the standard reflected polynomial 0xEDB88320, the same checksum as
// zlib's crc32). The state is a plain 32-bit value the caller holds:
//   crc = CRCDone(CRCFeed(CRCFeed(CRCBegin(), a, na), b, nb));
// Feeding a buffer in pieces gives the same checksum as feeding it whole. Archives and
// bundles check whole files, so long buffers matter: where the processor multiplies
// without carries (checked once at run time) they are folded 64 bytes per step, elsewhere
// looked up sixteen bytes per step in constant tables. Any thread may checksum its own
// buffers.

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t CRCBegin()
{
    return 0xFFFFFFFFu;
}

// The state after length bytes; a length of 0 returns the state unchanged.
std::uint32_t CRCFeed(std::uint32_t state, const std::uint8_t* data, std::size_t length);
// The table path alone, which CRCFeed takes for short buffers and on processors without
// carry-less multiplication (for tests and benchmarks).
std::uint32_t CRCFeedPortable(std::uint32_t state, const std::uint8_t* data, std::size_t length);
// True when CRCFeed folds long buffers with carry-less multiplication.
bool CRCUsesCarrylessMultiply();

inline constexpr std::uint32_t CRCDone(std::uint32_t state)
{
    return ~state;
}
