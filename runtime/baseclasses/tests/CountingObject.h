#pragma once
// A test class that counts what happens to its objects. The test executable that uses it
// implements it once: PLX_IMPLEMENT_CLASS(CountingObject, 9001, kClassNoFlags).

#include "runtime/baseclasses/NamedObject.h"

#include <atomic>

// An object that counts what happens to it.
class CountingObject : public NamedObject
{
    PLX_DECLARE_OBJECT(CountingObject, NamedObject)
    CountingObject(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) { ++s_Constructed; }
    ~CountingObject() override { ++s_Destructed; }
    void MainThreadCleanup() override { ++s_MainThreadCleanups; }
    void Reset() override { ++s_Resets; }

    static void ClearCounts() { s_Constructed = s_Destructed = s_MainThreadCleanups = s_Resets = 0; }
    // Atomic: objects are made on several threads at once.
    static inline std::atomic<int> s_Constructed{0};
    static inline std::atomic<int> s_Destructed{0};
    static inline std::atomic<int> s_MainThreadCleanups{0};
    static inline std::atomic<int> s_Resets{0};
};
