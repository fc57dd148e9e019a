#include "runtime/gamecode/BatchDelete.h"

#include "runtime/gamecode/tests/GameCodeTestFixture.h"

#include <atomic>
#include <thread>
#include <vector>

// Records on which thread each half of its destruction ran, and whether the destructor
// ever ran before the main-thread half.
class DeletionRecorder : public NamedObject
{
    PLX_DECLARE_OBJECT(DeletionRecorder, NamedObject)
    DeletionRecorder(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    ~DeletionRecorder() override
    {
        s_Destructed.fetch_add(1);
        if (std::this_thread::get_id() == s_MainThread)
            s_DestructedOnMainThread.fetch_add(1);
        if (!m_CleanedUp)
            s_DestructedBeforeCleanup.fetch_add(1);
    }
    void MainThreadCleanup() override
    {
        if (m_CleanedUp)
            s_CleanedUpTwice.fetch_add(1);
        m_CleanedUp = true;
        if (!m_Children.empty())
            BatchDeleteObjectInternal(m_Children.data(), static_cast<int>(m_Children.size()));
    }

    static void Clear()
    {
        s_Destructed = 0;
        s_DestructedOnMainThread = 0;
        s_DestructedBeforeCleanup = 0;
        s_CleanedUpTwice = 0;
        s_MainThread = std::this_thread::get_id();
    }
    static inline std::atomic<int> s_Destructed{0};
    static inline std::atomic<int> s_DestructedOnMainThread{0};
    static inline std::atomic<int> s_DestructedBeforeCleanup{0};
    static inline std::atomic<int> s_CleanedUpTwice{0};
    static inline std::thread::id s_MainThread;

    // Objects this one destroys through batches from its own step 1.
    std::vector<int> m_Children;

private:
    bool m_CleanedUp = false;
};
PLX_IMPLEMENT_CLASS(DeletionRecorder, 9200, kClassNoFlags)

namespace
{
class BatchDeletion : public plenxtest::GameCodeObjectModelTest
{
protected:
    void RegisterExtraClasses() override
    {
        RegisterClass<DeletionRecorder>();
        DeletionRecorder::Clear();
    }
    void SetUp() override
    {
        plenxtest::ObjectModelTest::SetUp();
        InitializeBatchDelete();
    }
    void TearDown() override
    {
        CleanupBatchDelete();
        plenxtest::ObjectModelTest::TearDown();
    }

    std::vector<int> MakeRecorders(int count)
    {
        std::vector<int> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(Object::Produce<DeletionRecorder>()->GetInstanceID());
        return ids;
    }
    // Every committed batch has been destructed once the thread has stopped.
    void DrainThread()
    {
        CleanupBatchDelete();
        InitializeBatchDelete();
    }
};

TEST_F(BatchDeletion, DestroysListedObjectsOnTheDeletionThread)
{
    std::vector<int> ids = MakeRecorders(600);
    // Destroyed before the call, listed twice, never an object: null slots, nothing fails.
    DestroySingleObject(Object::IDToPointer(ids[10]));
    ids.push_back(ids[20]);
    ids.push_back(ids[300]);
    ids.push_back(0);
    ids.push_back(-2);
    DeletionRecorder::Clear();

    BatchDeleteObjectInternal(ids.data(), static_cast<int>(ids.size()));
    for (int id : ids)
        EXPECT_EQ(Object::IDToPointer(id), nullptr);
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u);

    DrainThread();
    EXPECT_EQ(DeletionRecorder::s_Destructed.load(), 599);
    EXPECT_EQ(DeletionRecorder::s_DestructedOnMainThread.load(), 0);
    EXPECT_EQ(DeletionRecorder::s_DestructedBeforeCleanup.load(), 0);
    EXPECT_EQ(DeletionRecorder::s_CleanedUpTwice.load(), 0);
    EXPECT_FALSE(HasBatchDeleteObjects());
}

TEST_F(BatchDeletion, AddingBeyondABatchCommitsItAndStartsAnother)
{
    const std::vector<int> ids = MakeRecorders(400);
    BatchDelete batch;
    CreateBatchDelete(batch, ids.size());
    EXPECT_EQ(batch.capacity, 256u);
    EXPECT_EQ(batch.count, 0u);
    for (int id : ids)
        batch.Add(Object::IDToPointer(id));
    EXPECT_EQ(batch.capacity, 256u);
    EXPECT_EQ(batch.count, 144u);
    // The first 256 have already gone through step 1.
    EXPECT_EQ(Object::GetLoadedObjectCount(), 144u);
    CommitBatchDelete(batch);
    for (std::uint64_t i = batch.count; i < batch.capacity; ++i)
        EXPECT_EQ(batch.objects[i], nullptr) << i;
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u);

    // A batch smaller than its reservation.
    const std::vector<int> few = MakeRecorders(3);
    CreateBatchDelete(batch, 10);
    EXPECT_EQ(batch.capacity, 10u);
    for (int id : few)
        batch.Add(Object::IDToPointer(id));
    CommitBatchDelete(batch);

    DrainThread();
    EXPECT_EQ(DeletionRecorder::s_Destructed.load(), 403);
    EXPECT_EQ(DeletionRecorder::s_DestructedOnMainThread.load(), 0);
}

// A step 1 that destroys further objects through batches of its own: their destructors
// still wait for their own step 1, and nothing is destroyed twice.
TEST_F(BatchDeletion, BatchesCommittedFromAStepOne)
{
    std::vector<int> parents = MakeRecorders(300);
    for (int id : parents)
        static_cast<DeletionRecorder*>(Object::IDToPointer(id))->m_Children = MakeRecorders(2);
    EXPECT_EQ(Object::GetLoadedObjectCount(), 900u);

    BatchDeleteObjectInternal(parents.data(), static_cast<int>(parents.size()));
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u);
    DrainThread();
    EXPECT_EQ(DeletionRecorder::s_Destructed.load(), 900);
    EXPECT_EQ(DeletionRecorder::s_DestructedBeforeCleanup.load(), 0);
    EXPECT_EQ(DeletionRecorder::s_CleanedUpTwice.load(), 0);
}

// More than the stream holds at once: the writer waits for the thread to make room.
TEST_F(BatchDeletion, TheBoundedStreamMakesTheWriterWait)
{
    constexpr int kObjects = 160000; // about 1.3 MB of pointers
    const std::vector<int> ids = MakeRecorders(kObjects);
    BatchDeleteObjectInternal(ids.data(), kObjects);
    CleanupBatchDelete();
    EXPECT_EQ(DeletionRecorder::s_Destructed.load(), kObjects);
    InitializeBatchDelete();
}
} // namespace
