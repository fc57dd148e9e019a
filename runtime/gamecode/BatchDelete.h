#pragma once
// Batched object deletion: destroying many objects at once (a game object hierarchy, the
// unused assets found by a collection) splits each destruction in two. The main thread
// runs destruction step 1 (unregister, clean up, release the managed wrapper) under the
// object-creation lock; the thread "BatchDeleteObjects" runs step 2 (the destructor and the
// release of the memory) in the background. Batches of at most 256 objects travel to that
// thread through one bounded stream of 1 MiB, so a large teardown costs the main thread
// only step 1 per object; when the thread falls behind, reserving a new batch waits.
//
// Stream record: a 32-bit count (1 to 256; 0 ends the thread), padding to 8 bytes, then
// count pointers to objects whose step 1 has run; null entries are skipped.
//
// The batch functions are main-thread only (the stream has one writer). Destructors of
// every class must tolerate running on the batch-delete thread.

#include <cstddef>
#include <cstdint>

class Object;

struct BatchDelete
{
    static constexpr std::size_t kMaxObjectsPerBatch = 256;

    std::uint64_t capacity;
    std::uint64_t count;
    // The first slot, inside the batch-delete stream.
    Object** objects;

    // Adds an object, committing the batch and starting a new one of 256 slots when full.
    void Add(Object* object);
};

// Starts the thread; once, during engine initialisation without graphics.
void InitializeBatchDelete();
// Stops the thread after every committed batch has been destructed and frees the manager;
// once, during engine clean-up, after every object has been destroyed.
void CleanupBatchDelete();

// Reserves a batch for up to min(n, 256) objects. Nothing reaches the thread before the
// commit.
void CreateBatchDelete(BatchDelete& batch, std::size_t n);
// Runs step 1 on the batch's objects under the object-creation lock, nulls the unfilled
// slots and hands the batch to the thread. A batch created and committed by a step 1 that
// runs inside another commit is handed over together with the outer one.
void CommitBatchDelete(BatchDelete& batch);
// Whether the stream holds data the thread has not consumed yet.
bool HasBatchDeleteObjects();
// Destroys the listed objects through batches; IDs that no longer name a live object
// leave null slots.
void BatchDeleteObjectInternal(const int* instanceIDs, int n);
