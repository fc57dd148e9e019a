#pragma once
// Creates and destroys the object model's process-wide state with the ordered start-up
// and shut-down callbacks (order 0): the type registry, the instance-ID map and the
// record of Object itself. Every object must be destroyed before the shut-down.

#include "runtime/allocator/MemLabelId.h"

class BaseObjectManager
{
public:
    static void StaticInitialize(void* userData);
    static void StaticDestroy(void* userData);

    // The label of the registry's allocations; recorded at start-up.
    static MemLabelId GetLabel() { return s_Label; }

private:
    static MemLabelId s_Label;
};
