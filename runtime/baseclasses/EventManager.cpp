#include "runtime/baseclasses/EventManager.h"

#include "runtime/baseclasses/ObjectDefines.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

namespace
{
RuntimeStatic<EventManager, true> s_EventManager(kMemManager);

// Lists are short; longer ones take their snapshot from temporary memory.
constexpr std::size_t kInlineSnapshot = 32;
} // namespace

EventManager::EventManager(MemLabelId label) : m_Pool(label, false, "EventManager", 32, 4096, 16) {}

EventManager& EventManager::Get()
{
    return *s_EventManager;
}

void EventManager::AddEvent(EventEntry*& head, EventCallback callback, void* userData)
{
    EventEntry* entry = static_cast<EventEntry*>(m_Pool.Allocate());
    if (entry == nullptr)
        return; // the pool has reported that it is out of memory
    ++m_LiveEntries;
    entry->userData = userData;
    entry->callback = callback;
    new (&entry->refCount) std::atomic<std::int32_t>(1);
    entry->next = head;
    head = entry;
}

void EventManager::RemoveEvent(EventEntry*& head, EventCallback callback, void* userData)
{
    for (EventEntry** link = &head; *link != nullptr; link = &(*link)->next)
    {
        EventEntry* entry = *link;
        if (entry->callback == callback && entry->userData == userData)
        {
            *link = entry->next;
            Release(entry);
            return;
        }
    }
}

bool EventManager::HasEvent(const EventEntry* head, EventCallback callback, const void* userData)
{
    for (const EventEntry* entry = head; entry != nullptr; entry = entry->next)
        if (entry->callback == callback && entry->userData == userData)
            return true;
    return false;
}

void EventManager::Release(EventEntry* entry)
{
    if (entry->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        m_Pool.Deallocate(entry);
        --m_LiveEntries;
    }
}

void EventManager::Walk(EventEntry* head, Object* sender, int eventKind)
{
    // The pass visits a snapshot of the list: an entry unlinked by a callback no longer
    // leads to its successors, so following the links could miss entries and leak the
    // reference the pass holds on them.
    EventEntry* inlineEntries[kInlineSnapshot];
    dynamic_array<EventEntry*> moreEntries(kMemTempAlloc);
    std::size_t count = 0;
    for (EventEntry* entry = head; entry != nullptr; entry = entry->next)
    {
        entry->refCount.fetch_add(1, std::memory_order_relaxed);
        if (count < kInlineSnapshot)
            inlineEntries[count] = entry;
        else
            moreEntries.push_back(entry);
        ++count;
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        EventEntry* entry = i < kInlineSnapshot ? inlineEntries[i] : moreEntries[i - kInlineSnapshot];
        // Only the pass's own reference left: the entry was unlinked meanwhile.
        if (entry->refCount.load(std::memory_order_acquire) > 1)
            entry->callback(entry->userData, sender, eventKind);
        Release(entry);
    }
}

void EventManager::InvokeEvent(EventEntry* head, Object* sender, int eventKind)
{
    if (head != nullptr)
        Walk(head, sender, eventKind);
}

void EventManager::InvokeDestroyedAndClear(EventEntry*& head, Object* sender)
{
    if (head == nullptr)
        return;
    Walk(head, sender, kObjectDestroyedEvent);
    EventEntry* entry = head;
    head = nullptr;
    while (entry != nullptr)
    {
        EventEntry* next = entry->next;
        Release(entry);
        entry = next;
    }
}
