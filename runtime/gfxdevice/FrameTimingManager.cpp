/*
 * Keeps the one process-wide FrameTimingManager: Init makes it only when none exists, Release
 * deletes it, and GetFrameTimingManager dereferences the pointer, so it needs Init first.
 */
#include "runtime/gfxdevice/FrameTimingManager.h"

#include "runtime/allocator/Allocation.h"

namespace
{
FrameTimingManager* s_FrameTimingManager = nullptr;
}

void InitFrameTimingManager()
{
    if (s_FrameTimingManager == nullptr)
        s_FrameTimingManager = PLX_NEW(FrameTimingManager, kMemGfxDevice)();
}

void ReleaseFrameTimingManager()
{
    PLX_DELETE(s_FrameTimingManager, kMemGfxDevice);
}

FrameTimingManager& GetFrameTimingManager()
{
    return *s_FrameTimingManager;
}

FrameTimingManager* GetFrameTimingManagerPtr()
{
    return s_FrameTimingManager;
}
