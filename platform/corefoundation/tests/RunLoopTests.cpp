#include "platform/corefoundation/RunLoop.h"

#include "runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>
#include <vector>

namespace
{
struct LoopThread
{
    std::atomic<RunLoop*> loop{nullptr};
    std::atomic<std::uint64_t> threadId{0};
    Thread thread;

    static void* Entry(void* self)
    {
        LoopThread& owner = *static_cast<LoopThread*>(self);
        owner.threadId = Thread::GetCurrentThreadID();
        RunLoop* loop = RunLoop::GetCurrent();
        owner.loop = loop;
        loop->Run();
        return nullptr;
    }
    void Start()
    {
        ASSERT_TRUE(thread.Run(Entry, this));
        while (loop.load() == nullptr)
            Thread::Sleep(0.001);
    }
    void Finish()
    {
        loop.load()->Stop();
        thread.WaitForExit(false);
    }
};

struct Calls
{
    std::vector<int> order;
    std::vector<std::uint64_t> threads;
};
struct Call
{
    Calls* calls;
    int number;
};

void Record(void* userData)
{
    Call& call = *static_cast<Call*>(userData);
    call.calls->order.push_back(call.number);
    call.calls->threads.push_back(Thread::GetCurrentThreadID());
}
} // namespace

TEST(RunLoop, WorkHandedInFromAnotherThreadRunsOnTheLoopThreadInOrder)
{
    LoopThread owner;
    owner.Start();
    Calls calls;
    Call work[3] = {{&calls, 1}, {&calls, 2}, {&calls, 3}};
    for (Call& call : work)
        owner.loop.load()->Perform(Record, &call);
    // Work handed in before the stop still runs.
    owner.Finish();
    EXPECT_EQ((std::vector<int>{1, 2, 3}), calls.order);
    for (std::uint64_t thread : calls.threads)
        EXPECT_EQ(owner.threadId.load(), thread);
}

TEST(RunLoop, ReadableDescriptorCallsItsCallbackUntilRemoved)
{
    int pipeEnds[2];
    ASSERT_EQ(0, pipe(pipeEnds));
    RunLoop* loop = RunLoop::GetCurrent();
    ASSERT_NE(nullptr, loop);
    struct Reader
    {
        RunLoop* loop;
        int reads = 0;
        static void OnReadable(int descriptor, void* self)
        {
            Reader& reader = *static_cast<Reader*>(self);
            char byte;
            if (read(descriptor, &byte, 1) == 1)
                ++reader.reads;
            // Removing from inside the callback is allowed.
            reader.loop->RemoveDescriptor(descriptor);
        }
    } reader{loop};
    loop->AddDescriptor(pipeEnds[0], Reader::OnReadable, &reader);
    ASSERT_EQ(2, write(pipeEnds[1], "ab", 2));
    loop->RunOnce(1.0);
    loop->RunOnce(0);
    EXPECT_EQ(1, reader.reads);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}
