#pragma once
// A decompressor of one codec. Decompressor objects hold no state and may be shared
// between threads; the state of a stream lives in an opaque handle the caller holds,
// which one thread at a time may use. Sizes are in bytes and in/out: the available input
// and the output capacity on entry, what was consumed and produced on success.

#include "runtime/utilities/CompressionTypes.h"

#include <cstddef>
#include <cstdint>

class Decompressor
{
public:
    virtual ~Decompressor() {}
    virtual CompressionType GetType() const = 0;
    [[nodiscard]] virtual bool DecompressMemory(const std::uint8_t* source, std::size_t& sourceSize,
                                                std::uint8_t* destination, std::size_t& destinationSize) const = 0;
    // Creates the state when *state is null, otherwise resets it for the next stream.
    [[nodiscard]] virtual bool DecompressStreamInit(void** state) const = 0;
    virtual void DecompressStreamDeinit(void* state) const = 0;
    [[nodiscard]] virtual bool DecompressStream(void* state, const std::uint8_t* source, std::size_t& sourceSize,
                                                std::uint8_t* destination, std::size_t& destinationSize,
                                                bool finalChunk) const = 0;
};
