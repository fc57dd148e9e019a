/*
 * Runs committed command buffers one at a time in submission order on one worker thread, which the
 * first Submit starts. A single mutex guards the pending deque and the held, running and stop
 * flags. m_Wake wakes the worker and m_Idle wakes WaitIdle. While held, buffers stay queued until
 * RunPending executes them on the caller's thread.
 */
#include "platform/metal/MTLGPU.h"

#include "platform/metal/MTLCommandBuffer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace
{
class GPUQueue
{
public:
    // Stop is set under the lock so the worker's wait cannot miss it. Buffers still pending at
    // that point are not run.
    ~GPUQueue()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stop = true;
        }
        m_Wake.notify_all();
        if (m_Thread.joinable())
            m_Thread.join();
    }

    void Submit(const MTLRef<MTLCommandBuffer>& buffer)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Pending.push_back(buffer);
            if (!m_Thread.joinable())
                m_Thread = std::thread([this] { Run(); });
        }
        m_Wake.notify_all();
    }

    void WaitIdle()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // Returns at once when held, since held buffers never drain by themselves.
        m_Idle.wait(lock, [this] { return m_Held || (m_Pending.empty() && !m_Running); });
    }

    void SetHeld(bool held)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Held = held;
        }
        m_Wake.notify_all();
        m_Idle.notify_all();
    }

    int RunPending()
    {
        std::deque<MTLRef<MTLCommandBuffer>> buffers;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // The whole backlog is taken at once; buffers submitted during this run wait for the
            // next call.
            buffers.swap(m_Pending);
        }
        for (const MTLRef<MTLCommandBuffer>& buffer : buffers)
            buffer->Execute();
        return static_cast<int>(buffers.size());
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;)
        {
            m_Wake.wait(lock, [this] { return m_Stop || (!m_Held && !m_Pending.empty()); });
            if (m_Stop)
                return;
            MTLRef<MTLCommandBuffer> buffer = m_Pending.front();
            m_Pending.pop_front();
            // m_Running keeps WaitIdle blocked from the moment the last buffer leaves the deque
            // until it finishes.
            m_Running = true;
            // The lock is dropped during Execute so that Submit, including a Submit from a
            // completion handler, can take it.
            lock.unlock();
            buffer->Execute();
            // The reference is dropped before relocking, so a buffer freed here is destroyed
            // without the lock held.
            buffer.Reset();
            lock.lock();
            m_Running = false;
            if (m_Pending.empty())
                m_Idle.notify_all();
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::condition_variable m_Idle;
    std::deque<MTLRef<MTLCommandBuffer>> m_Pending;
    std::thread m_Thread;
    bool m_Held = false;
    bool m_Running = false;
    bool m_Stop = false;
};

GPUQueue& Queue()
{
    static GPUQueue s_Queue;
    return s_Queue;
}
} // namespace

void MTLGPU::Submit(const MTLRef<MTLCommandBuffer>& buffer)
{
    Queue().Submit(buffer);
}

void MTLGPU::WaitIdle()
{
    Queue().WaitIdle();
}

void MTLGPU::SetHeldForTests(bool held)
{
    Queue().SetHeld(held);
}

int MTLGPU::RunPendingForTests()
{
    return Queue().RunPending();
}
