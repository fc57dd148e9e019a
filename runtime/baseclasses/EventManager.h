#pragma once
// Per-object event lists: code that follows objects it does not own (animation bindings,
// skinned meshes) subscribes a callback to an object and is told when the object is
// destroyed or its renderer changes visibility.
//
// Entries come from one process-wide pool, not the general heap. An entry in a list holds
// one reference; a running invocation holds one more, so an entry unlinked by a callback
// stays valid until the walk has passed it. Lists change on the main thread only; the
// reference counts are atomic.

#include "runtime/allocator/MemoryPool.h"

#include <atomic>
#include <cstdint>

class Object;

typedef void (*EventCallback)(void* userData, Object* sender, int eventKind);

// One subscriber; one 32-byte pool block.
struct EventEntry
{
    void* userData;
    EventEntry* next;
    EventCallback callback;
    std::atomic<std::int32_t> refCount;
};
static_assert(sizeof(EventEntry) <= 32, "an event entry fills one pool block");

class EventManager
{
public:
    explicit EventManager(MemLabelId label);

    // A new entry at the head of the list; duplicates are allowed.
    void AddEvent(EventEntry*& head, EventCallback callback, void* userData);
    // Unlinks the first entry with both values (from the head) and releases the list's
    // reference. No match: nothing.
    void RemoveEvent(EventEntry*& head, EventCallback callback, void* userData);
    static bool HasEvent(const EventEntry* head, EventCallback callback, const void* userData);
    // Calls every entry of the list as it stands when the call starts, skipping those
    // unlinked meanwhile; entries added during the pass are not called in it.
    void InvokeEvent(EventEntry* head, Object* sender, int eventKind);
    // The same pass with the destroyed kind; then releases the whole list (entries added
    // during the pass included) and empties it.
    void InvokeDestroyedAndClear(EventEntry*& head, Object* sender);

    // Entries not yet returned to the pool.
    std::size_t GetEntryCount() const { return m_LiveEntries; }

    static EventManager& Get();

private:
    void Release(EventEntry* entry);
    void Walk(EventEntry* head, Object* sender, int eventKind);

    MemoryPool m_Pool;
    std::size_t m_LiveEntries = 0;
};
