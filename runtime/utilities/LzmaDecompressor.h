#pragma once
// LZMA decompression of the engine's stored layout: the 5-byte properties header (one
// byte of lc/lp/pb, the little-endian 32-bit dictionary size) followed directly by the
// raw stream. There is no size field: the caller knows the output size. Decoder memory
// comes from the label File.

#include "runtime/utilities/Decompressor.h"

class LzmaDecompressor : public Decompressor
{
public:
    CompressionType GetType() const override { return kCompressionLzma; }
    // One shot. Stops when the destination is full (an end mark is not required) or at
    // the end mark. On success sourceSize becomes the bytes consumed (header included)
    // and destinationSize the bytes produced; on failure both keep their values.
    [[nodiscard]] bool DecompressMemory(const std::uint8_t* source, std::size_t& sourceSize,
                                        std::uint8_t* destination, std::size_t& destinationSize) const override;
    // Streamed: the first call of a stream must bring at least the 5 header bytes. Each
    // call decodes as far as its input and output allow; producing less than the
    // destination holds is not a failure, except for a final chunk from which nothing more
    // can be decoded (the stream is cut short), which is logged and fails.
    [[nodiscard]] bool DecompressStreamInit(void** state) const override;
    void DecompressStreamDeinit(void* state) const override;
    [[nodiscard]] bool DecompressStream(void* state, const std::uint8_t* source, std::size_t& sourceSize,
                                        std::uint8_t* destination, std::size_t& destinationSize,
                                        bool finalChunk) const override;
};
