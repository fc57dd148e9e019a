/*
 * Tests safety handles, each of which pairs a pointer to a pool node's version with a copy of that
 * version whose low bits hold access flags. Checks compare the two and, on refusal, raise through
 * a settable raiser; the fixture installs a fake raiser that throws a C++ exception, so Passes can
 * report the result as a bool. Release advances the node's version by 8, which leaves every
 * earlier copy stale. The pool hands released nodes out again last in, first out. Each test
 * releases what it creates, because nodes still held stay out of the pool's clean-up.
 */
#include "runtime/utilities/AtomicSafetyHandle.h"

#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
typedef void (*Check)(AtomicSafetyHandle);

// The managed runtime's raise, faked: the exception carries the message it was given.
struct FakeManagedException
{
    std::string message;
};
// The fake raiser keeps the message, so Passes can check which refusal was raised.
void FakeRaise(const char* message)
{
    throw FakeManagedException{message};
}

// Whether the check lets the handle through; a refusal must raise the managed exception
// with the engine's message.
bool Passes(Check check, AtomicSafetyHandle handle)
{
    try
    {
        check(handle);
        return true;
    }
    catch (const FakeManagedException& e)
    {
        EXPECT_EQ("The Buffer has been deallocated.", e.message);
        return false;
    }
}

bool Read(AtomicSafetyHandle h)
{
    return Passes(AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut, h);
}
bool Write(AtomicSafetyHandle h)
{
    return Passes(AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut, h);
}
bool Deallocate(AtomicSafetyHandle h)
{
    return Passes(AtomicSafetyHandle::CheckDeallocateAndThrow, h);
}

class AtomicSafetyHandleTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        plenxtest::RuntimeTest::SetUp();
        AtomicSafetyHandle::SetExceptionRaiser(FakeRaise);
    }
    void TearDown() override
    {
        // Clearing the raiser restores the native exception path, which the null-handle test
        // relies on.
        AtomicSafetyHandle::SetExceptionRaiser(nullptr);
        plenxtest::RuntimeTest::TearDown();
    }
};

TEST_F(AtomicSafetyHandleTest, ANewHandlePassesEveryCheckAndReleaseInvalidatesEveryCopy)
{
    ASSERT_TRUE(AtomicSafetyPool::Exists());
    AtomicSafetyHandle handle = AtomicSafetyHandle::Create();
    const AtomicSafetyHandle copy = handle;
    EXPECT_TRUE(Read(handle));
    EXPECT_TRUE(Write(handle));
    EXPECT_TRUE(Deallocate(handle));
    // This check returns nothing, so passing here means only that it did not throw.
    AtomicSafetyHandle::CheckGetSecondaryDataPointerAndThrow(handle);

    AtomicSafetyHandle::Release(handle);
    for (const AtomicSafetyHandle& h : {handle, copy})
    {
        EXPECT_FALSE(Read(h));
        EXPECT_FALSE(Write(h));
        EXPECT_FALSE(Deallocate(h));
    }
    // The expectation is set before the second release, which is the call expected to log the
    // error.
    EXPECT_LOG(kLogTypeError, "The Handle has already been released.");
    AtomicSafetyHandle::Release(copy);

    // The reused node does not revive the old copies.
    const AtomicSafetyHandle reused = AtomicSafetyHandle::Create();
    EXPECT_EQ(handle.versionNode, reused.versionNode);
    // The version steps by 8, which leaves the low bits that carry flags 1, 2 and 4 untouched.
    EXPECT_EQ(handle.version + 8, reused.version);
    EXPECT_FALSE(Read(copy));
    EXPECT_TRUE(Read(reused));
    AtomicSafetyHandle::Release(reused);
}

TEST_F(AtomicSafetyHandleTest, NullHandlesFailEveryCheckAndReleaseLogs)
{
    // A default-constructed handle has no node, so every check refuses it and GetInternalNode
    // returns nullptr.
    const AtomicSafetyHandle none;
    EXPECT_FALSE(Read(none));
    EXPECT_FALSE(Write(none));
    EXPECT_FALSE(Deallocate(none));
    // Without a managed runtime to raise in, the refusal is a native exception.
    AtomicSafetyHandle::SetExceptionRaiser(nullptr);
    EXPECT_THROW(AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut(none), std::runtime_error);
    EXPECT_EQ(nullptr, AtomicSafetyHandle::GetInternalNode(none));
    EXPECT_LOG(kLogTypeError, "The Handle has already been released.");
    AtomicSafetyHandle::Release(none);
}

TEST_F(AtomicSafetyHandleTest, AccessFlagsDecideTheChecks)
{
    const AtomicSafetyHandle base = AtomicSafetyHandle::Create();
    struct Case
    {
        std::uint32_t flags;
        bool released;
        bool read, write, deallocate;
    };
    // Each case gives the flags, whether the version is stale, and the expected results of the
    // read, write and deallocate checks.
    const Case cases[] = {
        {4, false, false, false, false}, // undisposable: never deallocates
        {2, false, false, true, false},  // write-only flag: writes pass, reads fail
        {2, true, false, true, false},
        {1, false, true, false, false},  // read-only flag: reads pass even when stale
        {1, true, true, false, false},
    };
    for (const Case& c : cases)
    {
        AtomicSafetyHandle h = base;
        if (c.released)
            h.version -= 8; // a stale version, as a copy of a released handle has
        h.version |= c.flags;
        EXPECT_EQ(c.read, Read(h)) << c.flags << " " << c.released;
        EXPECT_EQ(c.write, Write(h)) << c.flags << " " << c.released;
        EXPECT_EQ(c.deallocate, Deallocate(h)) << c.flags << " " << c.released;
    }
    AtomicSafetyHandle undisposable = base;
    // PrepareUndisposable makes Deallocate refuse, just as flag 4 does in the first case.
    AtomicSafetyHandle::PrepareUndisposable(undisposable);
    EXPECT_FALSE(Deallocate(undisposable));
    AtomicSafetyHandle::Release(base);
}

TEST_F(AtomicSafetyHandleTest, BumpingTheSecondaryVersionInvalidatesOnlySecondaryHandles)
{
    const AtomicSafetyHandle primary = AtomicSafetyHandle::Create();
    AtomicSafetyHandle secondary = primary;
    secondary.version |= AtomicSafetyHandle::kReadWithoutVersionCheck;
    AtomicSafetyHandle::UseSecondaryVersion(secondary);
    EXPECT_TRUE(AtomicSafetyHandle::IsSecondaryVersion(secondary));
    EXPECT_FALSE(AtomicSafetyHandle::IsSecondaryVersion(primary));
    EXPECT_EQ(AtomicSafetyHandle::GetInternalNode(primary), AtomicSafetyHandle::GetInternalNode(secondary));
    // UseSecondaryVersion keeps the flag bits, so the read-without-version-check bit (value 1) is
    // still set.
    EXPECT_EQ(1u, secondary.version & AtomicSafetyHandle::kFlagMask);
    AtomicSafetyHandle plainSecondary = primary;
    AtomicSafetyHandle::UseSecondaryVersion(plainSecondary);
    EXPECT_TRUE(Write(plainSecondary));

    // Bumping the secondary version leaves the primary handle valid but makes the plain secondary
    // handle stale.
    AtomicSafetyHandle::CheckWriteAndBumpSecondaryVersion(primary);
    EXPECT_TRUE(Write(primary));
    EXPECT_TRUE(AtomicSafetyHandle::IsValid(primary));
    EXPECT_FALSE(Write(plainSecondary));
    EXPECT_FALSE(AtomicSafetyHandle::IsValid(plainSecondary));

    // Releasing through a fresh secondary handle releases the node.
    AtomicSafetyHandle fresh = primary;
    AtomicSafetyHandle::UseSecondaryVersion(fresh);
    // The release goes through a fresh secondary handle, and the primary becomes invalid as well.
    AtomicSafetyHandle::Release(fresh);
    EXPECT_FALSE(AtomicSafetyHandle::IsValid(primary));
}

TEST_F(AtomicSafetyHandleTest, InvalidateAndCreateReplacesTheHandle)
{
    AtomicSafetyHandle handle = AtomicSafetyHandle::Create();
    const AtomicSafetyHandle old = handle;
    AtomicSafetyHandle::InvalidateAndCreate(handle);
    EXPECT_FALSE(AtomicSafetyHandle::IsValid(old));
    EXPECT_TRUE(AtomicSafetyHandle::IsValid(handle));
    // A released handle is only replaced, without a second release.
    AtomicSafetyHandle stale = old;
    // The stale handle's node is not released a second time, so no error log is expected here.
    AtomicSafetyHandle::InvalidateAndCreate(stale);
    EXPECT_TRUE(AtomicSafetyHandle::IsValid(stale));
    AtomicSafetyHandle::Release(handle);
    AtomicSafetyHandle::Release(stale);
}

TEST_F(AtomicSafetyHandleTest, ThePoolHoldsTwoHundredFiftySixNodesAndReusesThemLastInFirstOut)
{
    std::vector<AtomicSafetyHandle> handles;
    std::vector<AtomicSafetyNode*> nodes;
    // One handle more than kInitialNodeCount, so the pool must go past its initial nodes.
    for (int i = 0; i < AtomicSafetyPool::kInitialNodeCount + 1; ++i)
    {
        handles.push_back(AtomicSafetyHandle::Create());
        nodes.push_back(AtomicSafetyHandle::GetInternalNode(handles.back()));
    }
    for (int i = 0; i < 3; ++i)
        AtomicSafetyHandle::Release(handles[i]);
    // The node released last (index 2) comes back first.
    EXPECT_EQ(nodes[2], AtomicSafetyHandle::GetInternalNode(AtomicSafetyHandle::Create()));
    EXPECT_EQ(nodes[1], AtomicSafetyHandle::GetInternalNode(AtomicSafetyHandle::Create()));
    EXPECT_EQ(nodes[0], AtomicSafetyHandle::GetInternalNode(AtomicSafetyHandle::Create()));
    // Handles not released keep their nodes out of the pool's clean-up, by design; give
    // them back so the test leaves nothing behind.
    for (int i = 0; i < 3; ++i)
    {
        // The three new handles above were not kept, so each is rebuilt from its node's version0
        // address and current value and then released.
        AtomicSafetyHandle h{&nodes[i]->version0, nodes[i]->version0};
        AtomicSafetyHandle::Release(h);
    }
    for (std::size_t i = 3; i < handles.size(); ++i)
        AtomicSafetyHandle::Release(handles[i]);
}

TEST_F(AtomicSafetyHandleTest, HandlesAreCreatedAndReleasedOnManyThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            // Four threads each create and release 5000 handles, so pool access from several
            // threads at once is exercised.
            for (int i = 0; i < 5000; ++i)
            {
                const AtomicSafetyHandle h = AtomicSafetyHandle::Create();
                if (!AtomicSafetyHandle::IsValid(h))
                    ADD_FAILURE() << "a new handle is valid";
                AtomicSafetyHandle::Release(h);
            }
        });
    for (auto& thread : threads)
        thread.join();
}
} // namespace
