#include "runtime/file/AsyncReadManagerStandIn.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/file/File.h"
#include "runtime/threads/Mutex.h"

#include <new>

namespace
{
// Open handles; the least recently used one is closed when a new file is opened into a
// full cache.
constexpr int kCachedHandleCount = 8;

struct CachedHandle
{
    core::string path{kMemFile};
    File* file = nullptr;
    std::uint64_t lastUse = 0;
};

struct HandleCache
{
    Mutex mutex;
    CachedHandle handles[kCachedHandleCount];
    std::uint64_t useCounter = 0;
};

// Built on first use and never destroyed, so reads issued by other static destructors
// still find it.
HandleCache& GetHandleCache()
{
    alignas(HandleCache) static unsigned char s_Storage[sizeof(HandleCache)];
    static HandleCache* s_Cache = ::new (s_Storage) HandleCache();
    return *s_Cache;
}

void CloseHandle(CachedHandle& handle)
{
    if (handle.file == nullptr)
        return;
    handle.file->Close();
    PLX_DELETE(handle.file, kMemFile);
    handle.path.clear();
}

// The open file of the path, opened into the cache when needed; null when it cannot be
// opened. The caller holds the cache's lock.
File* AcquireHandle(HandleCache& cache, const core::string& path)
{
    CachedHandle* oldest = &cache.handles[0];
    for (CachedHandle& handle : cache.handles)
    {
        if (handle.file != nullptr && handle.path == path)
        {
            handle.lastUse = ++cache.useCounter;
            return handle.file;
        }
        if (handle.lastUse < oldest->lastUse)
            oldest = &handle;
    }
    File* file = PLX_NEW(File, kMemFile)();
    if (file == nullptr)
        return nullptr;
    if (!file->Open(path, kFilePermissionRead))
    {
        PLX_DELETE(file, kMemFile);
        return nullptr;
    }
    CloseHandle(*oldest);
    oldest->path = path;
    oldest->file = file;
    oldest->lastUse = ++cache.useCounter;
    return file;
}
} // namespace

void SyncReadRequest(AsyncReadCommand* command)
{
    HandleCache& cache = GetHandleCache();
    Mutex::AutoLock lock(cache.mutex);
    command->status = kReadCommandInProgress;
    File* file = AcquireHandle(cache, command->fileName);
    std::uint64_t count = 0;
    if (file != nullptr && command->size != 0)
        count = file->Read(command->offset, command->buffer, command->size);
    command->status = (file != nullptr && count == command->size) ? kReadCommandDone : kReadCommandFailed;
}

void AsyncReadWaitDone(AsyncReadCommand* command)
{
    // Every command has completed inside SyncReadRequest.
    (void)command;
}

void AsyncReadForceCloseFile(const core::string& path)
{
    HandleCache& cache = GetHandleCache();
    Mutex::AutoLock lock(cache.mutex);
    for (CachedHandle& handle : cache.handles)
    {
        if (handle.file != nullptr && handle.path == path)
        {
            CloseHandle(handle);
            handle.lastUse = 0;
        }
    }
}
