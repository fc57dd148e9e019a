#pragma once
// Dense integer handles with side arrays. The manager issues handles 0, 1, 2 ... and reuses
// freed ones most recent first; every bit set and per-handle array that an owner registers
// is kept sized for all handles ever issued and gets its element written whenever a handle
// is issued or freed, so owners index their side data by handle without any lookup.
//
// Registered storage belongs to its owners: the manager reallocates it as handles grow
// (label Default, 16-byte aligned) and never shrinks it; owners unregister before the
// manager dies. No lock: one thread at a time uses a manager, as its owner guarantees.

#include "runtime/containers/DynamicArray.h"

#include <cstdint>

class HandleManager
{
public:
    HandleManager();
    // Frees the manager's own lists; registered storage belongs to its owners.
    ~HandleManager();
    HandleManager(const HandleManager&) = delete;
    HandleManager& operator=(const HandleManager&) = delete;

    // A handle: the most recently freed one, else the next new one.
    std::int32_t Allocate();
    // Returns a live handle, once.
    void Free(std::int32_t handle);

    // Registers the owner's bit-set pointer (set to null here; storage comes with the first
    // growth) and its count of set bits (set to 0), or null for no count. A new handle's
    // bit takes initialValue.
    void RegisterBitSet(std::uint32_t** bits, std::int32_t* count, bool initialValue);
    // Frees the bits (label Default) and nulls the pointer; an unknown pointer does nothing.
    void UnregisterBitSet(std::uint32_t** bits);
    // Registers the owner's array pointer (set to null here). On issue the element of the
    // handle receives the elementSize bytes at valueOnIssue, on free those at valueOnFree;
    // both must stay valid while registered.
    void RegisterPodArray(std::uint32_t elementSize, void** array, const void* valueOnIssue, const void* valueOnFree);
    // Frees the array (label Default) and nulls the pointer; an unknown pointer does nothing.
    void UnregisterPodArray(void** array);

    // Fills count values with -1.
    static void SetHandleArrayInvalid(std::int32_t* handles, std::int32_t count);

    bool IsInValidHandleRange(std::int32_t handle) const { return handle >= 0 && handle < m_HandleCount; }
    bool IsValidHandle(std::int32_t handle) const;

    std::int32_t GetCapacity() const { return m_Capacity; }
    std::int32_t GetHandleCount() const { return m_HandleCount; }

    // The growth steps of Allocate: storage for newCapacity handles.
    void GrowBitSet(std::int32_t oldCapacity, std::int32_t newCapacity);
    void GrowPodArray(std::int32_t newCapacity);

private:
    struct BitSetEntry
    {
        std::uint32_t** bits;
        std::int32_t* count;
        std::uint8_t initialValue;
    };
    struct ArrayEntry
    {
        std::uint32_t elementSize;
        void** array;
        const void* valueOnIssue;
        const void* valueOnFree;
    };

    std::int32_t m_Capacity;
    std::int32_t m_HandleCount;
    std::int32_t m_ScratchCounter;
    dynamic_array<std::int32_t> m_FreeHandles;
    dynamic_array<BitSetEntry> m_BitSets;
    dynamic_array<ArrayEntry> m_Arrays;
};
