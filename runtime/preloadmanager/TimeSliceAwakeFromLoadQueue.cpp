/*
 * Drains both rings on the main thread. The fenced texture entries go first, each waiting for its
 * upload; the plain entries follow. A call stops early when the millisecond budget runs out, a
 * fence has not passed, or the integration mutex is busy, and later calls resume from the same
 * head.
 */
#include "runtime/preloadmanager/TimeSliceAwakeFromLoadQueue.h"

#include "runtime/preloadmanager/IAsyncUploadManager.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/threads/TimeToNanoseconds.h"

namespace
{
// Truncates to whole milliseconds, so 3.9 ms counts as 3. A budget of 4 keeps taking entries until
// 4 full milliseconds have passed.
int ElapsedMilliseconds(std::uint64_t startTicks)
{
    return static_cast<int>(TimeToNanoseconds(GetMonotonicClockTicks() - startTicks) / 1000000u);
}
} // namespace

TimeSliceAwakeFromLoadQueue::TimeSliceAwakeFromLoadQueue()
    : m_SyncCommands(kMemSerialization, kSyncCommandsFirstBlock),
      m_AsyncInstances(kMemSerialization, kAsyncInstancesFirstBlock)
{
}

bool TimeSliceAwakeFromLoadQueue::IntegrateTimeSliced(int budgetMs)
{
    if (IsEmpty())
        return true;
    PersistentManager& manager = GetPersistentManager();
    const std::uint64_t start = GetMonotonicClockTicks();
    AsyncInstance instance;
    // The budget is checked before each entry, so a budget of 0 or less integrates nothing and
    // returns false for a non-empty queue.
    while (ElapsedMilliseconds(start) < budgetMs && m_AsyncInstances.Peek(instance))
    {
        const IAsyncUploadManager* uploads = GetIAsyncUploadManager();
        // A null upload manager lets every fence pass. Returning leaves the entry at the head, so
        // it and every entry behind it wait for a later call.
        if (uploads != nullptr && !uploads->HasCompleted(instance.GetFence()))
            return false;
        // A failed try-lock leaves the entry in place for the next call; on success the integrate
        // call releases the mutex itself.
        if (!manager.GetIntegrationMutex().TryLock())
            return false;
        manager.IntegrateObjectAndUnlockIntegrationMutexInternal(instance.instanceID);
        m_AsyncInstances.Consume<AsyncInstance>();
    }
    // Plain entries wait until every fenced entry is integrated, which keeps textures ahead of
    // them.
    if (!m_AsyncInstances.IsEmpty())
        return false;
    SyncCommand command;
    while (ElapsedMilliseconds(start) < budgetMs && m_SyncCommands.Peek(command))
    {
        if (!manager.GetIntegrationMutex().TryLock())
            return false;
        manager.IntegrateObjectAndUnlockIntegrationMutexInternal(command.instanceID);
        m_SyncCommands.Consume<SyncCommand>();
    }
    return IsEmpty();
}

void TimeSliceAwakeFromLoadQueue::FreeBlocks()
{
    m_SyncCommands.Clear();
    m_AsyncInstances.Clear();
}
