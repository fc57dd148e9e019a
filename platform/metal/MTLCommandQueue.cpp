/*
 * Hands out new command buffers; the queue keeps none of them and holds no state of its own.
 */
#include "platform/metal/MTLCommandQueue.h"

#include "platform/metal/MTLCommandBuffer.h"

MTLRef<MTLCommandBuffer> MTLCommandQueue::CommandBuffer()
{
    return MTLRef<MTLCommandBuffer>::Adopt(new MTLCommandBuffer());
}
