/*
 * Checks how property names become integer ids. Names made during static construction are queued
 * and resolved at start-up; ordinary names get dense ids in interning order; built-in shader
 * parameter names get their table's bit plus their position; and 28-bit hashes lead back to
 * interned names. A stack object outside the runtime fixture is neither interned nor queued. Eight
 * threads intern the same 1500 names at once, and the spin read-write lock's word is checked as
 * readers and a writer take it.
 */
#include "runtime/gfxdevice/FastPropertyName.h"

#include "runtime/gfxdevice/BuiltinShaderParamNames.h"
#include "runtime/gfxdevice/SpinReadWriteLock.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Named during static construction, before any table exists: queued for the start-up.
Quellform::FastPropertyName s_StaticName("_StaticallyNamedProperty");
// More static requests than the old fixed queue held.
struct ManyStaticNames
{
    Quellform::FastPropertyName names[600];
    // The texts live in the same static object, so the c_str pointers passed to Init stay valid
    // for as long as the queued names do.
    std::string texts[600];
    ManyStaticNames()
    {
        for (int i = 0; i < 600; ++i)
        {
            texts[i] = "_Queued" + std::to_string(i);
            names[i].Init(texts[i].c_str());
        }
    }
};
ManyStaticNames s_ManyStaticNames;
// Read during static initialization, after s_StaticName's constructor in this file, so it sees the
// index from before start-up.
const int s_StaticReadBeforeStart = s_StaticName.index;

class FastPropertyNameTest : public plenxtest::RuntimeTest
{
};

TEST_F(FastPropertyNameTest, StaticNamesAreQueuedUntilStartUpWithoutABound)
{
    EXPECT_EQ(s_StaticReadBeforeStart, -1);
    ASSERT_TRUE(s_StaticName.IsValid());
    EXPECT_STREQ(s_StaticName.GetName(), "_StaticallyNamedProperty");
    // The 600 queued names plus s_StaticName make at least 601.
    EXPECT_GE(Quellform::GetFastPropertyNameQueueLength(), 601u);
    for (int i = 0; i < 600; ++i)
        ASSERT_STREQ(s_ManyStaticNames.names[i].GetName(), s_ManyStaticNames.texts[i].c_str()) << i;
}

TEST_F(FastPropertyNameTest, UnsetEmptyAndOrdinaryNames)
{
    Quellform::FastPropertyName unset("<noninit>");
    EXPECT_EQ(unset.index, -1);
    EXPECT_STREQ(unset.GetName(), "<noninit>");
    EXPECT_STREQ(Quellform::FastPropertyName().GetName(), "<noninit>");
    EXPECT_EQ(Quellform::GetFastPropertyIndexByName(""), 0) << "the empty name is interned first";

    const std::int32_t before = Quellform::GetFastPropertyNameCount();
    const Quellform::FastPropertyName color("_Color"), lower("_color");
    EXPECT_NE(color, lower) << "names are case-sensitive";
    // Interning the same text again returns the id it already has.
    EXPECT_EQ(Quellform::FastPropertyName("_Color"), color);
    EXPECT_EQ(Quellform::GetFastPropertyNameCount(), before + 2);
    // Both names are new here, so the count grows by exactly 2.
    EXPECT_EQ(lower.index, color.index + 1) << "ordinary ids follow interning order without gaps";

    Quellform::FastPropertyName beyond;
    // The name count is one past the last valid id, so this index names nothing.
    beyond.index = Quellform::GetFastPropertyNameCount();
    EXPECT_STREQ(beyond.GetName(), "<noninit>");
}

TEST_F(FastPropertyNameTest, BuiltinIdsCarryTheirTableAndNumber)
{
    struct Case
    {
        std::uint32_t bit;
        int count;
        const char* (*name)(int);
    };
    // An id is its table's bit in the top two bits plus the parameter's position; for example, the
    // third matrix built-in is 0x80000002.
    const Case tables[] = {{0x40000000u, kShaderVecBuiltinCount, GetBuiltinVectorParamName},
                           {0x80000000u, kShaderMatBuiltinCount, GetBuiltinMatrixParamName},
                           {0xC0000000u, kShaderTexEnvBuiltinCount, GetBuiltinTexEnvParamName}};
    for (const Case& table : tables)
        for (int i = 0; i < table.count; ++i)
        {
            const Quellform::FastPropertyName name(table.name(i));
            ASSERT_EQ(static_cast<std::uint32_t>(name.index), table.bit + i) << table.name(i);
            EXPECT_TRUE(name.IsBuiltin());
            EXPECT_STREQ(name.GetName(), table.name(i));
        }
    Quellform::FastPropertyName past;
    // One past the last vector built-in lies outside that table.
    past.index = static_cast<std::int32_t>(0x40000000u + kShaderVecBuiltinCount);
    EXPECT_STREQ(past.GetName(), "<noninit>");
}

TEST_F(FastPropertyNameTest, TwentyEightBitHashesMatchTheChecksumAndFindTheName)
{
    EXPECT_EQ(Quellform::GenerateFastPropertyName28BitHash("abc"), 0x052441C2u);
    EXPECT_EQ(Quellform::GenerateFastPropertyName28BitHash(""), 0u);
    const Quellform::FastPropertyName glossiness("_Glossiness");
    Quellform::FastPropertyName found;
    found.InitBy28BitHash(Quellform::GenerateFastPropertyName28BitHash("_Glossiness"));
    EXPECT_EQ(found, glossiness);
    // A hash of a name that was never interned leaves the index at -1.
    found.InitBy28BitHash(Quellform::GenerateFastPropertyName28BitHash("_NeverInterned_"));
    EXPECT_EQ(found.index, -1);
}

// Runs without the RuntimeTest fixture. The queue length is compared as well as the index.
TEST(FastPropertyNameOutsideRuntime, ANameOutsideStaticStorageIsNeitherInternedNorQueued)
{
    const std::size_t queued = Quellform::GetFastPropertyNameQueueLength();
    Quellform::FastPropertyName onStack("_OnTheStack");
    EXPECT_EQ(onStack.index, -1);
    EXPECT_EQ(Quellform::GetFastPropertyNameQueueLength(), queued)
        << "a queued stack object would be written after it is gone";
    EXPECT_STREQ(onStack.GetName(), "<noninit>");
}

// Eight threads intern an overlapping set of new names at once: each text gets one id, the
// ids are dense and every id names its text. Enough names that the unlocked index of known
// names is replaced by larger ones while the other threads read it.
TEST_F(FastPropertyNameTest, ConcurrentInterningGivesOneIdPerName)
{
    constexpr int kThreads = 8, kNames = 1500;
    const std::int32_t before = Quellform::GetFastPropertyNameCount();
    std::vector<std::string> texts;
    for (int i = 0; i < kNames; ++i)
        texts.push_back("_Hammered" + std::to_string(i));
    std::vector<std::vector<std::int32_t>> seen(kThreads, std::vector<std::int32_t>(kNames));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            // Every thread spins until all eight have started, so the interning really overlaps.
            while (ready.load() < kThreads)
            {
            }
            for (int k = 0; k < kNames; ++k)
            {
                // 7 shares no factor with 1500, so k * 7 % 1500 visits every index once. Adding t
                // * 13 gives each thread a different order.
                const int i = (k * 7 + t * 13) % kNames;
                const Quellform::FastPropertyName name(texts[i].c_str());
                seen[t][i] = name.index;
                EXPECT_STREQ(name.GetName(), texts[i].c_str());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Exactly 1500 new ids means no text was interned twice.
    EXPECT_EQ(Quellform::GetFastPropertyNameCount(), before + kNames);
    std::vector<bool> used(kNames, false);
    for (int i = 0; i < kNames; ++i)
    {
        for (int t = 1; t < kThreads; ++t)
            ASSERT_EQ(seen[t][i], seen[0][i]) << texts[i];
        // Ids minus the old count must fill 0..1499 with each slot used once, that is, densely.
        const int slot = seen[0][i] - before;
        ASSERT_TRUE(slot >= 0 && slot < kNames);
        EXPECT_FALSE(used[slot]);
        used[slot] = true;
    }
}

TEST(SpinReadWriteLock, ReadersCountUpAndAWriterHoldsTheMark)
{
    SpinReadWriteLock lock;
    lock.ReadLock();
    lock.ReadLock();
    // Two readers hold the lock, so the word is 2.
    EXPECT_EQ(lock.GetWord(), 2u);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        SpinReadWriteLock::AutoWriteLock hold(lock);
        written = true;
    });
    // One reader still holds the lock, so the writer must still be waiting.
    lock.ReadUnlock();
    EXPECT_FALSE(written.load()) << "a writer waits for every reader";
    lock.ReadUnlock();
    writer.join();
    EXPECT_TRUE(written.load());
    lock.WriteLock();
    // A held write lock shows this fixed mark instead of a reader count; unlocking brings the word
    // back to 0.
    EXPECT_EQ(lock.GetWord(), 0xFFFFFFF1u);
    lock.WriteUnlock();
    EXPECT_EQ(lock.GetWord(), 0u);
}
} // namespace
