#pragma once
// The GPU behind this layer's command buffers: committed buffers run in commit order on a
// thread of their own (their copies, then their presents, then their completion handlers),
// as the system's do, so that nothing may rely on a buffer having completed when Commit
// returns. Tests can hold the GPU and run what was committed when they choose.

#include "platform/metal/MTLObject.h"

class MTLCommandBuffer;

class MTLGPU
{
public:
    static void Submit(const MTLRef<MTLCommandBuffer>& buffer);
    // Blocks until every buffer committed so far has run (none while held: they wait).
    static void WaitIdle();
    // Held: committed buffers wait for RunPendingForTests instead of running on the thread.
    static void SetHeldForTests(bool held);
    // Runs the waiting buffers on the calling thread; returns how many ran.
    static int RunPendingForTests();
};
