/*
 * Factories that map a CompressionType to a newly allocated codec object under the caller's label.
 * Compression is offered only for Lz4. Decompression covers Lzma, and a single Lz4 decompressor
 * serves both Lz4 and Lz4HC. Any other type, including Lz4HC for compression, logs an error and
 * gives null.
 */
#include "runtime/utilities/Compression.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Lz4Compressor.h"
#include "runtime/utilities/Lz4Decompressor.h"
#include "runtime/utilities/LzmaDecompressor.h"

#include <cstdio>

Compressor* CreateCompressor(CompressionType type, MemLabelId label)
{
    switch (type)
    {
    case kCompressionNone:
        return nullptr;
    case kCompressionLz4:
        return PLX_NEW(Lz4Compressor, label)();
    default:
    {
        char message[96];
        // snprintf truncates within the 96 bytes, so even an unexpected value still yields a
        // terminated message.
        std::snprintf(message, sizeof(message), "Compressing this format (%d) is not supported on this platform.",
                      static_cast<int>(type));
        ErrorString(message);
        return nullptr;
    }
    }
}

Decompressor* CreateDecompressor(CompressionType type, MemLabelId label)
{
    switch (type)
    {
    case kCompressionNone:
        return nullptr;
    case kCompressionLzma:
        return PLX_NEW(LzmaDecompressor, label)();
    case kCompressionLz4:
    // Both Lz4 variants are read by the same decompressor; only the compression side treats them
    // differently.
    case kCompressionLz4HC:
        return PLX_NEW(Lz4Decompressor, label)();
    default:
    {
        char message[96];
        std::snprintf(message, sizeof(message), "Decompressing this format (%d) is not supported on this platform.",
                      static_cast<int>(type));
        ErrorString(message);
        return nullptr;
    }
    }
}
