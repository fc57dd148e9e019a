/*
 * Turns blit calls into copy records on its command buffer. Only the two textures are kept, so a
 * copy moves the whole contents tag whatever the region, slice or level.
 */
#include "platform/metal/MTLBlitCommandEncoder.h"

#include "platform/metal/MTLCallLog.h"
#include "platform/metal/MTLCommandBuffer.h"

void MTLBlitCommandEncoder::CopyFromTexture(const MTLRef<MTLTexture>& source, std::uint32_t sourceSlice,
                                            std::uint32_t sourceLevel, std::uint32_t sourceX, std::uint32_t sourceY,
                                            std::uint32_t width, std::uint32_t height,
                                            const MTLRef<MTLTexture>& destination, std::uint32_t destinationSlice,
                                            std::uint32_t destinationLevel, std::uint32_t destinationX,
                                            std::uint32_t destinationY)
{
    MTLCallLog::Record("copyFromTexture %ux%u slice %u level %u origin %u,%u to slice %u level %u origin %u,%u", width,
                       height, sourceSlice, sourceLevel, sourceX, sourceY, destinationSlice, destinationLevel,
                       destinationX, destinationY);
    // After EndEncoding, or with a null texture, the call is logged but nothing is recorded.
    if (m_Ended || !source || !destination)
        return;
    // The buffer is held by a raw pointer and is not retained here. AddCopy itself drops the copy
    // once the buffer is committed.
    m_Buffer->AddCopy(source, destination);
}

void MTLBlitCommandEncoder::EndEncoding()
{
    MTLCallLog::Record("endEncoding");
    m_Ended = true;
}
