#pragma once
// A compressor of one codec. Compressor objects hold no state and may be shared between
// threads; the state of a stream lives in an opaque handle the caller holds, which one
// thread at a time may use. Sizes are in bytes; destination sizes are in/out: the
// capacity on entry, the bytes written on success.

#include "runtime/utilities/CompressionTypes.h"

#include <cstddef>
#include <cstdint>

class Compressor
{
public:
    virtual ~Compressor() {}
    virtual CompressionType GetType() const = 0;
    // The worst-case compressed size of size input bytes.
    virtual std::size_t CalculateCompressedBufferSize(std::size_t size) const = 0;
    [[nodiscard]] virtual bool CompressMemory(const std::uint8_t* source, std::size_t sourceSize,
                                              std::uint8_t* destination, std::size_t& destinationSize,
                                              CompressionLevel level) const = 0;
    [[nodiscard]] virtual bool CompressStreamInit(void** state, CompressionLevel level) const = 0;
    virtual void CompressStreamDeinit(void* state) const = 0;
    [[nodiscard]] virtual bool CompressStream(void* state, const std::uint8_t* source, std::size_t& sourceSize,
                                              std::uint8_t* destination, std::size_t& destinationSize,
                                              bool finalChunk) const = 0;
};
