/*
 * Moves destruction step 2 onto a background thread through one threaded stream owned by a single
 * global manager. CreateBatchDelete writes a count and reserves pointer slots in the stream, and
 * the caller fills them. CommitBatchDelete runs step 1 and publishes the record, and the thread
 * runs step 2 on its non-null pointers. InitializeBatchDelete must run before any batch is made,
 * because the batch functions dereference the manager unchecked.
 */
#include "runtime/gamecode/BatchDelete.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/threads/Thread.h"
#include "runtime/threads/ThreadedStreamBuffer.h"

#include <algorithm>

namespace
{
constexpr std::uint32_t kStreamSize = 1048576;
constexpr ThreadPriority kBelowNormalPriority = 1;
// The writer in CreateBatchDelete and the reader both pass this alignment for the slot array that
// follows the 4-byte count; if the two differed, the reader's pointers would land on the padding.
constexpr std::uint32_t kPointerAlignment = 8;

struct BatchDeleteManager
{
    BatchDeleteManager() : stream(ThreadedStreamBuffer::kModeThreaded, kStreamSize, kMemGarbageCollector) {}

    Thread thread;
    ThreadedStreamBuffer stream;
};

BatchDeleteManager* gBatchDeleteManager = nullptr;
// Commits running their step 1 right now: a batch committed inside one is published with
// the outermost, so that the thread never sees objects whose step 1 is still running.
int s_CommitDepth = 0;

void* BatchDeleteStep2Threaded(void* userData)
{
    ThreadedStreamBuffer& stream = static_cast<BatchDeleteManager*>(userData)->stream;
    for (;;)
    {
        const std::uint32_t count = stream.ReadValueType<std::uint32_t>();
        // A zero count is the end marker that CleanupBatchDelete writes after every earlier
        // record, so all batches are destructed before the thread returns.
        if (count == 0)
        {
            stream.ReleaseRead();
            return nullptr;
        }
        Object* const* objects = static_cast<Object* const*>(
            stream.GetReadDataPointer(count * static_cast<std::uint32_t>(sizeof(Object*)), kPointerAlignment));
        for (std::uint32_t i = 0; i < count; ++i)
            if (objects[i] != nullptr)
                delete_object_internal_step2(objects[i]);
        stream.ReleaseRead();
    }
}
// An ID listed twice would name one object in two slots and destroy it twice: every slot
// after the first keeps null. Duplicates are rare, so they are looked for in a sorted copy
// first.
void NullRepeatedObjects(Object** objects, int count)
{
    Object* sorted[BatchDelete::kMaxObjectsPerBatch];
    std::copy(objects, objects + count, sorted);
    std::sort(sorted, sorted + count);
    bool repeated = false;
    // Null slots left by dead IDs may repeat without counting. Example: {A, null, A} sorts to
    // {null, A, A}, which sets repeated, while {A, null, B, null} leaves it false.
    for (int i = 1; i < count && !repeated; ++i)
        repeated = sorted[i] != nullptr && sorted[i] == sorted[i - 1];
    if (!repeated)
        return;
    // This pass keeps the first slot of each object where it stands and nulls the later ones, so
    // {A, B, A} becomes {A, B, null}.
    for (int i = 1; i < count; ++i)
        for (int j = 0; j < i && objects[i] != nullptr; ++j)
            if (objects[j] == objects[i])
                objects[i] = nullptr;
}
} // namespace

void BatchDelete::Add(Object* object)
{
    if (count == capacity)
    {
        CommitBatchDelete(*this);
        CreateBatchDelete(*this, kMaxObjectsPerBatch);
    }
    objects[count++] = object;
}

void InitializeBatchDelete()
{
    Assert(gBatchDeleteManager == nullptr);
    gBatchDeleteManager = PLX_NEW_ALIGNED(BatchDeleteManager, kMemGarbageCollector, alignof(BatchDeleteManager))();
    Thread& thread = gBatchDeleteManager->thread;
    thread.SetName("BatchDeleteObjects");
    thread.SetPriority(kBelowNormalPriority);
    if (!thread.Run(BatchDeleteStep2Threaded, gBatchDeleteManager))
        ErrorString("The batch-delete thread could not be started.");
}

void CleanupBatchDelete()
{
    if (gBatchDeleteManager == nullptr)
        return;
    ThreadedStreamBuffer& stream = gBatchDeleteManager->stream;
    stream.WriteValueType<std::uint32_t>(0);
    stream.CommitWrite();
    gBatchDeleteManager->thread.WaitForExit(false);
    plx_delete(gBatchDeleteManager, kMemGarbageCollector);
    gBatchDeleteManager = nullptr;
}

void CreateBatchDelete(BatchDelete& batch, std::size_t n)
{
    const std::uint32_t slots = static_cast<std::uint32_t>(std::min(n, BatchDelete::kMaxObjectsPerBatch));
    ThreadedStreamBuffer& stream = gBatchDeleteManager->stream;
    stream.WriteValueType<std::uint32_t>(slots);
    batch.objects = static_cast<Object**>(
        stream.GetWriteDataPointer(slots * static_cast<std::uint32_t>(sizeof(Object*)), kPointerAlignment));
    batch.capacity = slots;
    batch.count = 0;
}

void CommitBatchDelete(BatchDelete& batch)
{
    ++s_CommitDepth;
    {
        Mutex::AutoLock lock(gCreateObjectMutex);
        for (std::uint64_t i = 0; i < batch.count; ++i)
            if (batch.objects[i] != nullptr)
                delete_object_internal_step1(batch.objects[i]);
        for (std::uint64_t i = batch.count; i < batch.capacity; ++i)
            batch.objects[i] = nullptr;
    }
    // A nested commit writes its records after the outer batch's reservation, so the single
    // CommitWrite at depth zero publishes them all in stream order.
    if (--s_CommitDepth == 0)
        gBatchDeleteManager->stream.CommitWrite();
}

bool HasBatchDeleteObjects()
{
    return gBatchDeleteManager != nullptr && gBatchDeleteManager->stream.HasDataToRead();
}

void BatchDeleteObjectInternal(const int* instanceIDs, int n)
{
    // Example: n = 600 runs three batches of 256, 256 and 88 slots, each committed before the next
    // is reserved.
    while (n > 0)
    {
        const int m = std::min(n, static_cast<int>(BatchDelete::kMaxObjectsPerBatch));
        BatchDelete batch;
        CreateBatchDelete(batch, static_cast<std::size_t>(m));
        for (int i = 0; i < m; ++i)
            batch.objects[i] = Object::IDToPointer(instanceIDs[i]);
        NullRepeatedObjects(batch.objects, m);
        batch.count = static_cast<std::uint64_t>(m);
        CommitBatchDelete(batch);
        instanceIDs += m;
        n -= m;
    }
}
