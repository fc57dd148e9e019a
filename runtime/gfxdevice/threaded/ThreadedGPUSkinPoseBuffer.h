#pragma once
// The pose buffer a render-thread client hands out. The client answers its bone count at
// once from the last update; the back end's pose buffer is made on the real device's thread
// and stays null for good on a back end without GPU skinning.

#include "runtime/gfxdevice/GPUSkinPoseBuffer.h"

struct ThreadedGPUSkinPoseBuffer : GPUSkinPoseBuffer
{
    ~ThreadedGPUSkinPoseBuffer() override {}

    static GPUSkinPoseBuffer* GetInner(GPUSkinPoseBuffer* record)
    {
        return record != nullptr ? static_cast<ThreadedGPUSkinPoseBuffer*>(record)->inner : nullptr;
    }

    GPUSkinPoseBuffer* inner = nullptr;
};
