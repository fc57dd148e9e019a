#pragma once
// The read manager (AsyncReadManager.h). The queue mutex guards the pending list and the
// status and waiter flag of queued commands; the cache mutex guards the open-file cache
// and is held for each whole open-and-read, so reads through the cache run one at a time
// and a file is never closed under a running read. The two are never held together.

#include "runtime/containers/DynamicArray.h"
#include "runtime/file/AsyncReadCommand.h"
#include "runtime/file/OpenFileCache.h"
#include "runtime/threads/Mutex.h"
#include "runtime/threads/PlatformSemaphore.h"
#include "runtime/threads/Thread.h"

class AsyncReadManagerThreaded
{
public:
    explicit AsyncReadManagerThreaded(MemLabelId label);
    ~AsyncReadManagerThreaded();
    AsyncReadManagerThreaded(const AsyncReadManagerThreaded&) = delete;
    AsyncReadManagerThreaded& operator=(const AsyncReadManagerThreaded&) = delete;

    // Queues the command (kInProgress) and returns at once.
    void Request(AsyncReadCommand* command);
    // Returns once the command is not in progress.
    void WaitDone(AsyncReadCommand* command);
    // Reads on the calling thread; the command never enters the queue.
    void SyncRequest(AsyncReadCommand* command);
    // Stores the status and wakes a waiter, under the queue mutex.
    void SetStatusInternal(AsyncReadCommand* command, AsyncReadCommand::Status status);
    void ForceCloseFile(const core::string& path);
    void ForceCloseAllFiles();

    // Whether the cache holds the path open (for diagnostics and tests).
    bool IsFileCached(const core::string& path);

private:
    static void* ThreadEntry(void* manager);
    void Run();
    // Under the cache mutex: the result of reading the command through the cache.
    AsyncReadCommand::Status Read(AsyncReadCommand* command);

    dynamic_array<AsyncReadCommand*> m_Pending;
    Mutex m_QueueMutex;
    Thread m_Thread;
    PlatformSemaphore m_WakeUp;
    OpenFileCache m_Cache;
    Mutex m_CacheMutex;
    bool m_ThreadStarted;
};
