#pragma once
// Records texture copies into its command buffer; they run when the buffer is committed.

#include "platform/metal/MTLObject.h"
#include "platform/metal/MTLTexture.h"

#include <cstdint>

class MTLCommandBuffer;

class MTLBlitCommandEncoder : public MTLObject
{
public:
    explicit MTLBlitCommandEncoder(MTLCommandBuffer* buffer) : m_Buffer(buffer) {}

    // Copies a width × height region of one slice and level from the source origin to the
    // destination origin.
    void CopyFromTexture(const MTLRef<MTLTexture>& source, std::uint32_t sourceSlice, std::uint32_t sourceLevel,
                         std::uint32_t sourceX, std::uint32_t sourceY, std::uint32_t width, std::uint32_t height,
                         const MTLRef<MTLTexture>& destination, std::uint32_t destinationSlice,
                         std::uint32_t destinationLevel, std::uint32_t destinationX, std::uint32_t destinationY);
    void EndEncoding();

private:
    MTLCommandBuffer* m_Buffer;
    bool m_Ended = false;
};
