#pragma once
// A Metal command queue: it hands out command buffers, which run in the order committed.

#include "platform/metal/MTLObject.h"

class MTLCommandBuffer;

class MTLCommandQueue : public MTLObject
{
public:
    MTLRef<MTLCommandBuffer> CommandBuffer();
};
