#pragma once
// LZ4 block decompression; also reads blocks written in high-compression mode, which
// are ordinary LZ4 data. LZ4 has no stream mode here: the stream operations fail.

#include "runtime/utilities/Decompressor.h"

class Lz4Decompressor : public Decompressor
{
public:
    CompressionType GetType() const override { return kCompressionLz4; }
    // sourceSize is the exact size of the compressed block and is left unchanged.
    [[nodiscard]] bool DecompressMemory(const std::uint8_t* source, std::size_t& sourceSize,
                                        std::uint8_t* destination, std::size_t& destinationSize) const override;
    [[nodiscard]] bool DecompressStreamInit(void** state) const override { return false; }
    void DecompressStreamDeinit(void* state) const override {}
    [[nodiscard]] bool DecompressStream(void* state, const std::uint8_t* source, std::size_t& sourceSize,
                                        std::uint8_t* destination, std::size_t& destinationSize,
                                        bool finalChunk) const override
    {
        return false;
    }

    static bool ValidateBufferSize(std::size_t size) { return size < 0x7FFFFFFF; }
};
