#pragma once
// Versioned small identifiers. A UniqueSmallID is a 24-bit slot index and an 8-bit version:
// destroying an identifier frees its slot but keeps the version, and the next identifier
// issued from the slot carries the version + 1, so a stale copy no longer matches the slot
// (until the version wraps after 256 reuses). A slot in use holds its own live identifier;
// a free slot holds the index of the next free slot. Slot 0 is never issued, so the value
// 0 never names a live identifier. No lock: one thread at a time uses a generator.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/containers/DynamicArray.h"

#include <cstdint>

typedef std::uint32_t UniqueSmallID;

class UniqueIDGenerator
{
public:
    static constexpr std::uint32_t kIndexMask = 0x00FFFFFFu;
    static constexpr std::uint32_t kVersionShift = 24;
    // The most slots a generator holds: slot 0 plus 0xFFFFFF issuable ones.
    static constexpr std::uint32_t kMaxSlots = kIndexMask + 1;

    explicit UniqueIDGenerator(MemLabelId label);

    // A new identifier. When every one of the 16,777,215 issuable slots is live, logs an
    // error and returns 0, which names nothing.
    UniqueSmallID CreateID();
    // CreateID without the version bits (0 when full).
    std::uint32_t CreatePureIndex() { return CreateID() & kIndexMask; }
    // Frees the slot of a live identifier, once.
    void DestroyID(UniqueSmallID id) { DestroyPureIndex(id & kIndexMask); }
    // Frees the slot of a live bare index, once.
    void DestroyPureIndex(std::uint32_t index);
    // Whether the identifier is the live one of its slot.
    bool Exists(UniqueSmallID id) const
    {
        const std::uint32_t index = id & kIndexMask;
        return index < m_Slots.size() && m_Slots[index] == id;
    }
    // Frees every slot in use; the highest indices are issued first afterwards.
    void DestroyAllIndices();
    // Frees the slots; the generator serves no further call.
    void Cleanup();

    std::size_t GetSlotCount() const { return m_Slots.size(); }

private:
    dynamic_array<std::uint32_t> m_Slots;
    std::uint32_t m_FreeHead;
};
