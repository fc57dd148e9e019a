#pragma once
// LZ4 block compression (plain mode). LZ4 has no stream mode here: the stream operations
// fail. Levels are ignored.

#include "runtime/utilities/Compressor.h"

class Lz4Compressor : public Compressor
{
public:
    CompressionType GetType() const override { return kCompressionLz4; }
    std::size_t CalculateCompressedBufferSize(std::size_t size) const override;
    // Fails without touching destinationSize when either size exceeds 0x7FFFFFFE, and
    // when the destination is too small.
    [[nodiscard]] bool CompressMemory(const std::uint8_t* source, std::size_t sourceSize, std::uint8_t* destination,
                                      std::size_t& destinationSize, CompressionLevel level) const override;
    [[nodiscard]] bool CompressStreamInit(void** state, CompressionLevel level) const override { return false; }
    void CompressStreamDeinit(void* state) const override {}
    [[nodiscard]] bool CompressStream(void* state, const std::uint8_t* source, std::size_t& sourceSize,
                                      std::uint8_t* destination, std::size_t& destinationSize,
                                      bool finalChunk) const override
    {
        return false;
    }
};
