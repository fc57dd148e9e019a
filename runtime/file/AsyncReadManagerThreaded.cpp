#include "runtime/file/AsyncReadManagerThreaded.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/file/AsyncReadManager.h"
#include "runtime/logging/LogAssert.h"

namespace
{
AsyncReadManagerThreaded* s_Manager = nullptr;

bool ManagerExists()
{
    if (s_Manager != nullptr)
        return true;
    AssertString("The asynchronous read manager is used before it was made or after it was destroyed");
    return false;
}
} // namespace

AsyncReadManagerThreaded::AsyncReadManagerThreaded(MemLabelId label)
    : m_Pending(label), m_Cache(label), m_ThreadStarted(false)
{
    m_Pending.reserve(16);
    m_WakeUp.Create();
    m_Thread.SetName("AsyncReadManager");
    m_ThreadStarted = m_Thread.Run(&AsyncReadManagerThreaded::ThreadEntry, this);
}

AsyncReadManagerThreaded::~AsyncReadManagerThreaded()
{
    if (m_ThreadStarted)
    {
        m_Thread.SignalQuit();
        m_WakeUp.Signal();
        m_Thread.WaitForExit(false);
    }
    // The reading thread drains the queue before it stops; a command requested after its
    // last look fails here rather than stay in progress for ever.
    dynamic_array<AsyncReadCommand*> leftover(kMemTempAlloc);
    {
        Mutex::AutoLock lock(m_QueueMutex);
        leftover.swap(m_Pending);
    }
    for (AsyncReadCommand* command : leftover)
        SetStatusInternal(command, AsyncReadCommand::kFailed);
    m_WakeUp.Destroy();
}

void* AsyncReadManagerThreaded::ThreadEntry(void* manager)
{
    static_cast<AsyncReadManagerThreaded*>(manager)->Run();
    return nullptr;
}

void AsyncReadManagerThreaded::Run()
{
    dynamic_array<AsyncReadCommand*> batch(kMemFile);
    batch.reserve(16);
    // The quit is tested only after a drain: a thread that first runs when the quit is
    // already signalled still serves what was requested before (the quit's own wake-up
    // lets it through the wait).
    do
    {
        m_WakeUp.WaitForSignal();
        for (;;)
        {
            {
                Mutex::AutoLock lock(m_QueueMutex);
                batch.assign(m_Pending.begin(), m_Pending.end());
                m_Pending.resize_uninitialized(0);
            }
            if (batch.empty())
                break;
            for (AsyncReadCommand* command : batch)
                SetStatusInternal(command, Read(command));
            batch.resize_uninitialized(0);
        }
    } while (!m_Thread.IsQuitSignaled());
}

AsyncReadCommand::Status AsyncReadManagerThreaded::Read(AsyncReadCommand* command)
{
    Mutex::AutoLock lock(m_CacheMutex);
    File* file = m_Cache.OpenCached(command->fileName);
    if (file == nullptr)
        return AsyncReadCommand::kFailed;
    if (command->size == 0)
        return AsyncReadCommand::kCompleted;
    const std::uint64_t count = file->Read(command->offset, command->buffer, command->size);
    return count == command->size ? AsyncReadCommand::kCompleted : AsyncReadCommand::kFailed;
}

void AsyncReadManagerThreaded::Request(AsyncReadCommand* command)
{
    if (!m_ThreadStarted)
    {
        // Without a reading thread the request is served at once.
        SyncRequest(command);
        return;
    }
    {
        Mutex::AutoLock lock(m_QueueMutex);
        command->status = AsyncReadCommand::kInProgress;
        m_Pending.push_back(command);
    }
    m_WakeUp.Signal();
}

void AsyncReadManagerThreaded::WaitDone(AsyncReadCommand* command)
{
    if (command->status != AsyncReadCommand::kInProgress)
        return;
    m_QueueMutex.Lock();
    if (command->status != AsyncReadCommand::kInProgress)
    {
        m_QueueMutex.Unlock();
        return;
    }
    command->hasWaiter = true;
    m_QueueMutex.Unlock();
    command->doneSignal.WaitForSignal();
    Mutex::AutoLock lock(m_QueueMutex);
    command->hasWaiter = false;
}

void AsyncReadManagerThreaded::SyncRequest(AsyncReadCommand* command)
{
    command->status = Read(command);
}

void AsyncReadManagerThreaded::SetStatusInternal(AsyncReadCommand* command, AsyncReadCommand::Status status)
{
    Mutex::AutoLock lock(m_QueueMutex);
    // Nothing of the command is read after its status: a client that sees it finished
    // without taking the lock may reuse or destroy it at once. A waiter cannot: it takes
    // this mutex before it returns.
    const bool waiter = command->hasWaiter;
    command->status = status;
    if (waiter)
        command->doneSignal.Signal();
}

void AsyncReadManagerThreaded::ForceCloseFile(const core::string& path)
{
    Mutex::AutoLock lock(m_CacheMutex);
    m_Cache.ForceClose(path);
}

void AsyncReadManagerThreaded::ForceCloseAllFiles()
{
    Mutex::AutoLock lock(m_CacheMutex);
    m_Cache.ForceCloseAll();
}

bool AsyncReadManagerThreaded::IsFileCached(const core::string& path)
{
    Mutex::AutoLock lock(m_CacheMutex);
    return m_Cache.FindSlot(path) >= 0;
}

// ---- The process-wide manager -------------------------------------------------------------

void InitializeAsyncReadManager()
{
    if (s_Manager == nullptr)
        s_Manager = PLX_NEW_ALIGNED(AsyncReadManagerThreaded, kMemFile, 16)(kMemFile);
}

void CleanupAsyncReadManager()
{
    PLX_DELETE(s_Manager, kMemFile);
}

AsyncReadManagerThreaded* GetAsyncReadManager()
{
    return s_Manager;
}

void AsyncReadRequest(AsyncReadCommand* command)
{
    if (ManagerExists())
        s_Manager->Request(command);
    else
        command->status = AsyncReadCommand::kFailed;
}

void AsyncReadWaitDone(AsyncReadCommand* command)
{
    if (ManagerExists())
        s_Manager->WaitDone(command);
}

void SyncReadRequest(AsyncReadCommand* command)
{
    if (ManagerExists())
        s_Manager->SyncRequest(command);
    else
        command->status = AsyncReadCommand::kFailed;
}

void AsyncReadForceCloseFile(const core::string& path)
{
    if (ManagerExists())
        s_Manager->ForceCloseFile(path);
}

void AsyncReadForceCloseAllFiles()
{
    if (ManagerExists())
        s_Manager->ForceCloseAllFiles();
}
