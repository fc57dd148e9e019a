#include "runtime/threads/AtomicStack.h"

#include "runtime/threads/MutexLockedStack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
struct TestNode : AtomicNode
{
    std::atomic<int> owners{0};
};

TEST(AtomicStack, EmptyStackPopsNullAndLeavesTheTag)
{
    AtomicStack* stack = CreateAtomicStack();
    ASSERT_NE(stack, nullptr);
    EXPECT_TRUE(stack->IsEmpty());
    EXPECT_EQ(stack->Pop(), nullptr);
    EXPECT_EQ(stack->PopAll(), nullptr);
    EXPECT_EQ(stack->Tag(), 0u);
    DestroyAtomicStack(stack);
}

TEST(AtomicStack, LastInFirstOutAndChains)
{
    AtomicStack stack;
    TestNode n[4];
    stack.Push(&n[0]);
    stack.Push(&n[1]);
    EXPECT_EQ(stack.Tag(), 2u);
    // A chain n2 -> n3 pushed in one step lands on top as a unit.
    n[2]._next = &n[3];
    stack.PushAll(&n[2], &n[3]);
    EXPECT_EQ(stack.Tag(), 3u);
    EXPECT_EQ(stack.Pop(), &n[2]);
    EXPECT_EQ(stack.Pop(), &n[3]);
    AtomicNode* rest = stack.PopAll();
    ASSERT_EQ(rest, &n[1]);
    EXPECT_EQ(rest->_next, &n[0]);
    EXPECT_EQ(n[0]._next, nullptr);
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(stack.Tag(), 6u);
}

// Few nodes and many threads make pop/reuse/push races (the classic ABA case) frequent;
// a node must never be held by two threads at once and none may get lost.
TEST(AtomicStack, ManyThreadsNeverShareOrLoseANode)
{
    AtomicStack stack;
    constexpr int kNodes = 4;
    TestNode nodes[kNodes];
    for (auto& n : nodes)
        stack.Push(&n);

    const int threads = std::max(4u, std::thread::hardware_concurrency());
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back(
            [&]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    TestNode* n = static_cast<TestNode*>(stack.Pop());
                    if (n == nullptr)
                        continue;
                    if (n->owners.fetch_add(1) != 0)
                        failed = true;
                    n->data[0] = reinterpret_cast<void*>(static_cast<std::uintptr_t>(i));
                    n->owners.fetch_sub(1);
                    stack.Push(n);
                }
            });
    }
    for (auto& w : workers)
        w.join();
    EXPECT_FALSE(failed.load());

    int count = 0;
    // Bounded: a corrupted stack may hold a cycle.
    for (AtomicNode* n = stack.PopAll(); n != nullptr && count <= kNodes; n = n->_next)
        ++count;
    EXPECT_EQ(count, kNodes);
}

TEST(MutexLockedStack, LastInFirstOut)
{
    MutexLockedStack* stack = CreateMutexLockedStack();
    TestNode a, b;
    EXPECT_EQ(stack->Pop(), nullptr);
    stack->Push(&a);
    stack->Push(&b);
    EXPECT_EQ(stack->Pop(), &b);
    EXPECT_EQ(stack->PopAll(), &a);
    EXPECT_TRUE(stack->IsEmpty());
    DestroyMutexLockedStack(stack);
}
} // namespace
