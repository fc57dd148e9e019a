/*
 * Tests the preload manager's ordering, activation blocking, exclusive operations, stop behaviour,
 * priority budget table and the label of the swapped-out queue, plus the upload fences of the
 * time-sliced awake queue. Probe operations record when their halves run in shared vectors and
 * count how often they are destroyed. The fixture initializes the runtime, clears those records,
 * and releases the manager after each test, so every test starts with a new manager.
 */
#include "runtime/preloadmanager/PreloadManager.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/allocator/MemoryManager.h"
#include "runtime/preloadmanager/IAsyncUploadManager.h"
#include "runtime/preloadmanager/TimeSliceAwakeFromLoadQueue.h"
#include "runtime/preloadmanager/UnloadUnusedAssetsOperation.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace
{
// An upload manager whose fences pass once the test has counted enough upload steps.
class StepCountingUploads : public IAsyncUploadManager
{
public:
    void AsyncResourceUpload(GfxDevice*, int, int, const TextureID&) override {}
    bool HasCompleted(const AsyncFence& fence) const override
    {
        // A null fence always passes. Any other fence passes once m_Steps reaches
        // m_StepsUntilComplete, and the tests set both directly.
        return fence.IsNull() || m_Steps >= m_StepsUntilComplete;
    }
    bool GetUploadFence(int, AsyncFence&) const override { return false; }
    void WaitForActiveAsyncRead() override {}
    void AsyncResourceUploadCloseFile(const core::string&) override {}
    void TimeSlicedUpdate() override {}

    int m_Steps = 0;
    int m_StepsUntilComplete = 0;
};

// The loading thread appends to g_PerformOrder, so it is guarded. g_IntegrateOrder is only touched
// on the main thread and needs no lock.
std::mutex g_OrderMutex;
std::vector<int> g_PerformOrder;
std::vector<int> g_IntegrateOrder;

// The loading thread appends to the perform order: the main thread reads it under the lock.
std::vector<int> PerformOrder()
{
    std::lock_guard<std::mutex> lock(g_OrderMutex);
    return g_PerformOrder;
}

// Records when its halves run; optionally blocks Perform until released.
class ProbeOperation : public PreloadManagerOperation
{
public:
    ProbeOperation(int name, int priority) : PreloadManagerOperation(kMemDefault), m_Name(name)
    {
        SetPriority(priority);
    }
    // The tests compare this count with the number of probes they released.
    ~ProbeOperation() override { ++s_Destroyed; }

    void Perform() override
    {
        // Spinning on the atomic flag keeps the probe inside Perform on the loading thread, where
        // it already sits in the integrate queue.
        while (m_Hold.load())
            Thread::Sleep(0.001);
        std::lock_guard<std::mutex> lock(g_OrderMutex);
        g_PerformOrder.push_back(m_Name);
    }
    void IntegrateMainThread() override { g_IntegrateOrder.push_back(m_Name); }
    bool GetAllowSceneActivation() const override { return m_Allow; }
    void SetAllowSceneActivation(bool allow) override { m_Allow = allow; }
    bool GetAllowParallelExecution() const override { return m_Parallel; }

    int m_Name;
    bool m_Allow = true;
    bool m_Parallel = true;
    std::atomic<bool> m_Hold{false};
    static int s_Destroyed;
};
int ProbeOperation::s_Destroyed = 0;

// Each test releases every probe it makes.
ProbeOperation* Make(int name, int priority = 0)
{
    return PLX_NEW(ProbeOperation, kMemDefault)(name, priority);
}

int g_CoroutineRuns = 0;
int g_CoroutineCleanups = 0;
// Counts resumes; the stop test expects none.
CallObjectState CountCoroutine(Object*, void*)
{
    ++g_CoroutineRuns;
    return kCallObjectCleanUp;
}
// Counts cleanups; the stop test expects one per registered coroutine.
CallObjectState CountCleanup(void*)
{
    ++g_CoroutineCleanups;
    return kCallObjectCleanUp;
}

class PreloadManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RuntimeInitialize();
        g_PerformOrder.clear();
        g_IntegrateOrder.clear();
        ProbeOperation::s_Destroyed = 0;
        g_CoroutineRuns = g_CoroutineCleanups = 0;
    }
    void TearDown() override
    {
        // Releasing before runtime clean-up stops the thread first, and the next test's
        // GetPreloadManager creates a new manager.
        ReleasePreloadManager();
        RuntimeCleanup();
    }
};
} // namespace

TEST_F(PreloadManagerTest, TheHighestPriorityRunsFirstAndTiesKeepQueueOrder)
{
    PreloadManager& manager = GetPreloadManager();
    // The thread starts on the first step that finds work; hold the first operation so
    // the rest are all queued when the choice is made.
    ProbeOperation* first = Make(0, 0);
    first->m_Hold = true;
    manager.AddToQueue(first);
    manager.UpdatePreloading();
    // A queued count of 0 means the thread has taken the held probe, so the four added below are
    // all chosen among together.
    while (manager.GetQueuedCount() != 0)
        Thread::Sleep(0.001);
    ProbeOperation* operations[] = {Make(1, 0), Make(2, 5), Make(3, 0), Make(4, 5)};
    for (ProbeOperation* operation : operations)
        manager.AddToQueue(operation);
    EXPECT_TRUE(manager.IsLoadingOrQueued());
    first->m_Hold = false;
    manager.WaitForAllAsyncOperationsToComplete();
    EXPECT_FALSE(manager.IsLoadingOrQueued());
    // Priorities 0, 5, 0 and 5 for names 1 to 4: the fives go first in queue order (2 then 4),
    // then the zeros (1 then 3), all after the held 0.
    EXPECT_EQ(PerformOrder(), (std::vector<int>{0, 2, 4, 1, 3}));
    EXPECT_EQ(g_IntegrateOrder, PerformOrder()) << "integration follows the order they were taken";
    first->Release();
    for (ProbeOperation* operation : operations)
    {
        EXPECT_TRUE(operation->IsDone());
        operation->Release();
    }
    // The held probe plus four others.
    EXPECT_EQ(ProbeOperation::s_Destroyed, 5);
}

TEST_F(PreloadManagerTest, AHeadWaitingForActivationBlocksTheRestUntilAllowedOrWaitedFor)
{
    PreloadManager& manager = GetPreloadManager();
    ProbeOperation* scene = Make(1);
    scene->m_Allow = false;
    ProbeOperation* next = Make(2);
    manager.AddToQueue(scene);
    manager.AddToQueue(next);
    // Up to 50 frames give both probes time to perform while the head still waits for activation.
    for (int frame = 0; frame < 50 && PerformOrder().size() < 2; ++frame)
    {
        manager.UpdatePreloading();
        Thread::Sleep(0.002);
    }
    // Extra frames show that nothing behind the blocked head integrates, however many frames pass.
    for (int frame = 0; frame < 5; ++frame)
        manager.UpdatePreloading();
    EXPECT_EQ(PerformOrder().size(), 2u) << "the thread goes on past an operation that allows parallel execution";
    EXPECT_TRUE(g_IntegrateOrder.empty()) << "nothing integrates behind the blocked head";
    EXPECT_FALSE(scene->IsDone());

    scene->SetAllowSceneActivation(true);
    manager.UpdatePreloading();
    EXPECT_EQ(g_IntegrateOrder, (std::vector<int>{1, 2})) << "several small operations complete in one frame";

    ProbeOperation* blocked = Make(3);
    blocked->m_Allow = false;
    manager.AddToQueue(blocked);
    manager.WaitForAllAsyncOperationsToComplete();
    EXPECT_TRUE(blocked->IsDone()) << "waiting for everything integrates regardless of activation";
    for (ProbeOperation* operation : {scene, next, blocked})
        operation->Release();
}

TEST_F(PreloadManagerTest, TheQueueSwappedOutAtStopKeepsItsOwnLabel)
{
    // The operations never started are swapped out of the queue at the stop; a queue that
    // took the local's label would keep its next block in the main thread's temporary stack.
    PreloadManager& manager = GetPreloadManager();
    ProbeOperation* never = Make(1);
    manager.AddToQueue(never);
    manager.Stop();
    ProbeOperation* later = Make(2);
    // Measured after the stop, so only AddToQueue's growth of the queue could change the temporary
    // allocator's total.
    const std::size_t temporary = GetMemoryManager().GetAllocator(kMemTempAlloc)->GetAllocatedMemorySize();
    manager.AddToQueue(later);
    EXPECT_EQ(GetMemoryManager().GetAllocator(kMemTempAlloc)->GetAllocatedMemorySize(), temporary);
    // After a stop, AddToQueue still queues but nothing takes the operation.
    EXPECT_EQ(manager.GetQueuedCount(), 1u);
    manager.Stop();
    never->Release();
    later->Release();
}

TEST_F(PreloadManagerTest, TheFrameBudgetFollowsTheLoadingPriority)
{
    // Pairs of priority and expected budget in milliseconds: 0 to 4 map to 2, 4, 10, 4 and 50, and
    // 7 and -1 expect 4, the same as priorities 1 and 3.
    const std::pair<int, int> table[] = {{0, 2}, {1, 4}, {2, 10}, {3, 4}, {4, 50}, {7, 4}, {-1, 4}};
    PreloadManager& manager = GetPreloadManager();
    // The member initializer sets priority 1.
    EXPECT_EQ(manager.GetThreadPriority(), 1);
    for (const auto& entry : table)
    {
        manager.SetThreadPriority(entry.first);
        EXPECT_EQ(manager.GetTimeSliceTimeout(), entry.second) << "priority " << entry.first;
    }
}

TEST_F(PreloadManagerTest, StopFinishesThePerformedOperationAndOnlyCleansUpTheOthers)
{
    PreloadManager& manager = GetPreloadManager();
    // Priority 9, held in Perform so that Stop finds it already taken by the thread.
    ProbeOperation* running = Make(1, 9);
    running->m_Hold = true;
    running->SetCoroutineCallback(&CountCoroutine, nullptr, nullptr, &CountCleanup);
    manager.AddToQueue(running);
    manager.UpdatePreloading();
    while (manager.GetQueuedCount() != 0)
        Thread::Sleep(0.001);
    ProbeOperation* never = Make(2);
    never->SetCoroutineCallback(&CountCoroutine, nullptr, nullptr, &CountCleanup);
    manager.AddToQueue(never);
    running->m_Hold = false;
    // Lifting the hold right before Stop lets Perform finish, so Stop integrates this probe, while
    // the probe never taken is only cleaned up.
    manager.Stop();
    EXPECT_TRUE(running->IsDone());
    EXPECT_FALSE(never->IsDone());
    EXPECT_EQ(g_IntegrateOrder, (std::vector<int>{1}));
    EXPECT_EQ(g_CoroutineCleanups, 2) << "both coroutines were released";
    EXPECT_EQ(g_CoroutineRuns, 0) << "a coroutine whose owner is gone does not resume";
    EXPECT_FALSE(manager.IsLoadingOrQueued());
    EXPECT_FALSE(manager.IsThreadRunning());
    running->Release();
    never->Release();
    EXPECT_EQ(ProbeOperation::s_Destroyed, 2);
}

TEST_F(PreloadManagerTest, AnOperationWithoutParallelExecutionHoldsTheThreadUntilItIntegrated)
{
    PreloadManager& manager = GetPreloadManager();
    ProbeOperation* exclusive = Make(1, 1);
    // The probe also waits for activation, so its main-thread half cannot run during the 20 frames
    // and the thread must not take next.
    exclusive->m_Parallel = false;
    ProbeOperation* next = Make(2);
    exclusive->m_Allow = false;
    manager.AddToQueue(exclusive);
    manager.AddToQueue(next);
    for (int frame = 0; frame < 20; ++frame)
    {
        manager.UpdatePreloading();
        Thread::Sleep(0.002);
    }
    EXPECT_EQ(PerformOrder(), (std::vector<int>{1})) << "the thread waits for the main-thread half";
    exclusive->SetAllowSceneActivation(true);
    // Waiting integrates regardless of activation, and only once exclusive has integrated does the
    // thread take next.
    manager.WaitForAllAsyncOperationsToComplete();
    EXPECT_EQ(PerformOrder(), (std::vector<int>{1, 2}));
    exclusive->Release();
    next->Release();
}

TEST_F(PreloadManagerTest, ANegativePriorityFromScriptsIsRefused)
{
    ProbeOperation* operation = Make(1, 3);
    EXPECT_LOG(kLogTypeError, "Priority can't be set to negative value");
    // The checked setter logs the error and leaves the priority at 0 instead of the earlier 3.
    operation->SetPriorityChecked(-2);
    EXPECT_EQ(operation->GetPriority(), 0);
    operation->Release();
}

TEST_F(PreloadManagerTest, AnUploadThatHasNotCompletedHoldsBackEveryEntryBehindIt)
{
    // Integration of entries goes through the persistent manager, so it must exist before entries
    // are written.
    InitPathNamePersistentManager();
    StepCountingUploads uploads;
    SetIAsyncUploadManager(&uploads);
    // At 0 of 1 steps the fenced entry's upload has not completed.
    uploads.m_Steps = 0;
    uploads.m_StepsUntilComplete = 1;
    TimeSliceAwakeFromLoadQueue queue;
    EXPECT_TRUE(queue.IntegrateTimeSliced(4)) << "an empty queue is finished";
    AsyncFence fence;
    fence.instruction = reinterpret_cast<FileAssetUploadInstruction*>(&uploads); // never read by this manager
    queue.WriteAsyncInstance(fence, 12345);
    queue.WriteCommand(TimeSliceAwakeFromLoadQueue::SyncCommand{12347});
    // A 50 ms budget leaves plenty of time, so the false result comes from the fence and not from
    // the budget.
    EXPECT_FALSE(queue.IntegrateTimeSliced(50));
    EXPECT_EQ(queue.GetPendingCount(), 2u) << "the plain entry waits behind the upload";
    // Reaching the step count lets the fence pass, so both entries integrate within one call.
    uploads.m_Steps = 1;
    // Both IDs are no longer waiting in the activation queue: integrating them does nothing.
    EXPECT_TRUE(queue.IntegrateTimeSliced(50));
    EXPECT_TRUE(queue.IsEmpty());
    // The upload manager is a local, so it is uninstalled before it goes out of scope.
    SetIAsyncUploadManager(nullptr);
    CleanupPersistentManager();
}
