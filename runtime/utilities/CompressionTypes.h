#pragma once
// The codecs of stored data. The values of CompressionType are stored in archive headers
// and must not change.

#include <cstdint>

enum CompressionType : std::uint32_t
{
    kCompressionNone = 0,
    kCompressionLzma = 1,
    kCompressionLz4 = 2,
    kCompressionLz4HC = 3,
    kCompressionTypeCount = 4,
};

// How hard a compressor should try; codecs without levels ignore it.
enum CompressionLevel : std::int32_t
{
    kCompressionLevelNone = 0,
    kCompressionLevelFastest = 1,
    kCompressionLevelFast = 2,
    kCompressionLevelNormal = 3,
    kCompressionLevelHigh = 4,
    kCompressionLevelMaximum = 5,
};
