#include "runtime/threads/AtomicList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace
{
TEST(AtomicList, AddTouchAndClearFollowTheTag)
{
    alignas(16) AtomicList list;
    list.Init();
    AtomicNode a{}, b{}, x{};
    std::uint64_t tag = 99;
    EXPECT_EQ(list.Load(tag), nullptr);
    EXPECT_EQ(tag, 0u);

    EXPECT_TRUE(list.Add(&a, &a, 0));
    b._next = nullptr;
    EXPECT_TRUE(list.Add(&b, &b, 0));
    EXPECT_EQ(list.Peek(), &b);
    EXPECT_EQ(b._next, &a);

    // A stale tag adds nothing.
    EXPECT_FALSE(list.Add(&x, &x, 7));
    EXPECT_EQ(list.Peek(), &b);

    // Clear needs the current head and tag, and advances the tag.
    EXPECT_EQ(list.Clear(&a, 0), nullptr);
    EXPECT_EQ(list.Clear(&b, 1), nullptr);
    EXPECT_EQ(list.Clear(&b, 0), &b);
    EXPECT_EQ(list.Peek(), nullptr);
    EXPECT_EQ(list.Tag(), 1u);
    EXPECT_FALSE(list.Add(&x, &x, 0));

    // Touch(T) on (X, T - 1) returns X and leaves (null, T).
    list.Reset(&x, 4);
    EXPECT_EQ(list.Touch(5), &x);
    EXPECT_EQ(list.Peek(), nullptr);
    EXPECT_EQ(list.Tag(), 5u);
    AtomicList::Relax();
}

// Threads add under tag 0 while one thread clears: every addition that reported success
// is in the cleared chain, and none that reported failure is.
TEST(AtomicList, ConcurrentAddsRaceOneClear)
{
    alignas(16) AtomicList list;
    list.Init();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    std::vector<std::vector<AtomicNode>> nodes(kThreads, std::vector<AtomicNode>(kPerThread));
    std::vector<std::vector<AtomicNode*>> added(kThreads);
    std::atomic<int> started{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                started.fetch_add(1);
                for (AtomicNode& n : nodes[t])
                {
                    if (!list.Add(&n, &n, 0))
                        break;
                    added[t].push_back(&n);
                }
            });
    while (started.load() < kThreads)
        AtomicList::Relax();
    AtomicNode* cleared = nullptr;
    for (;;)
    {
        std::uint64_t tag;
        AtomicNode* head = list.Load(tag);
        if (head == nullptr)
            continue;
        cleared = list.Clear(head, tag);
        if (cleared != nullptr)
            break;
    }
    for (auto& t : threads)
        t.join();

    std::set<AtomicNode*> chain;
    for (AtomicNode* n = cleared; n != nullptr; n = n->_next)
        chain.insert(n);
    std::set<AtomicNode*> reported;
    for (auto& a : added)
        reported.insert(a.begin(), a.end());
    EXPECT_EQ(chain, reported);
    EXPECT_EQ(list.Peek(), nullptr);
    EXPECT_EQ(list.Tag(), 1u);
}
} // namespace
