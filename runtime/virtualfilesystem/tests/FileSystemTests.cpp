/*
 * Tests that the virtual file system sends each path to the right handler. Mounted handlers are
 * asked newest first, and the local disk handler answers any path that no mounted handler claims.
 * A handler chain reads from its last member first and lists every member's records in that order.
 * CreatePath and Delete reach the handler of their path, the enumerator walks breadth first
 * without entering links, and lookups are checked while handlers are mounted and unmounted on
 * another thread. The fixture creates memory file systems through NewMemory and frees them in
 * TearDown, so a test may leave them mounted or unmounted.
 */
#include "runtime/virtualfilesystem/FileSystem.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/testing/TempFolder.h"
#include "runtime/threads/ThreadSpecificValue.h"
#include "runtime/utilities/Argv.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"
#include "runtime/virtualfilesystem/FileAccessor.h"
#include "runtime/virtualfilesystem/FileSystemEnumerator.h"
#include "runtime/virtualfilesystem/HandlerChain.h"
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"
#include "runtime/virtualfilesystem/MemoryFileSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Fixture that owns every memory file system a test creates; m_Handlers is the list TearDown works
// through.
class FileSystemTest : public plenxtest::RuntimeTest
{
protected:
    // The root is the path prefix the handler claims; the first test shows that an empty root
    // claims every path, "/other" included.
    MemoryFileSystem* NewMemory(const char* root)
    {
        // Allocated under the kMemFile label, so TearDown frees it with plx_delete and that same
        // label.
        m_Handlers.push_back(PLX_NEW(MemoryFileSystem, kMemFile)(root));
        return m_Handlers.back();
    }
    void TearDown() override
    {
        // Each handler is unmounted before it is deleted, so no mounted handler is left pointing
        // at freed memory; unmounting one that is not mounted just returns false.
        for (MemoryFileSystem* handler : m_Handlers)
        {
            GetFileSystem().UnmountHandler(handler);
            plx_delete(handler, kMemFile);
        }
        // The base class tears down only after the handlers are gone.
        RuntimeTest::TearDown();
    }
    // ASSERT_TRUE in a void helper returns from the helper alone, so the calling test goes on
    // after a failed open or write.
    static void Write(FileSystemEntry entry, const std::string& text)
    {
        FileAccessor file;
        ASSERT_TRUE(file.Open(entry, kWritePermission, 0));
        ASSERT_TRUE(file.Write(text.size(), text.data(), nullptr));
    }
    // Returns "<missing>" when the open fails, so a test can tell a missing file from an empty
    // one.
    static std::string Read(FileSystemEntry entry)
    {
        FileAccessor file;
        if (!file.Open(entry, kReadPermission, 0))
            return "<missing>";
        // The buffer is sized from the reported size and then cut to the count actually read, so a
        // short read yields only real bytes.
        std::string text(file.Size(), '\0');
        std::uint64_t count = 0;
        file.Read(text.size(), text.data(), &count);
        return text.substr(0, count);
    }

    std::vector<MemoryFileSystem*> m_Handlers;
};

TEST_F(FileSystemTest, EveryPathReachesTheNewestHandlerThatClaimsIt)
{
    FileSystem& fileSystem = GetFileSystem();
    FileSystemHandler* local = fileSystem.LocalFileSystem();
    // With nothing mounted, the local handler answers every path, including one that carries a
    // prefix.
    EXPECT_EQ(fileSystem.GetHandlerForPath("/any/path"), local);
    EXPECT_EQ(fileSystem.GetHandlerForPath("x:/f"), local);

    MemoryFileSystem* prefixed = NewMemory("x:/");
    MemoryFileSystem* everything = NewMemory("");
    EXPECT_TRUE(fileSystem.MountHandler(prefixed));
    // A second mount of the same handler and a null mount are both refused.
    EXPECT_FALSE(fileSystem.MountHandler(prefixed));
    EXPECT_FALSE(fileSystem.MountHandler(nullptr));
    EXPECT_EQ(fileSystem.GetHandlerForPath("x:/f"), prefixed);
    EXPECT_EQ(fileSystem.GetHandlerForPath("/other"), local);
    // The handler with an empty root is mounted later, so it is asked first and takes even "x:/f"
    // from the prefixed one.
    EXPECT_TRUE(fileSystem.MountHandler(everything));
    EXPECT_EQ(fileSystem.GetHandlerForPath("x:/f"), everything);
    EXPECT_EQ(fileSystem.GetHandlerForPath("/other"), everything);
    // Unmounting succeeds only once; afterwards the earlier mount is seen again for "x:/f".
    EXPECT_TRUE(fileSystem.UnmountHandler(everything));
    EXPECT_FALSE(fileSystem.UnmountHandler(everything));
    EXPECT_EQ(fileSystem.GetHandlerForPath("x:/f"), prefixed);
    EXPECT_TRUE(fileSystem.UnmountHandler(prefixed));
    EXPECT_EQ(fileSystem.GetHandlerForPath("x:/f"), local);

    // A path a mounted handler calls absolute stays as it is; the disk decides the rest.
    fileSystem.MountHandler(prefixed);
    // "x:/f" is unchanged because the mounted prefixed handler calls it absolute; "/abs" is
    // already absolute on the disk.
    EXPECT_EQ(fileSystem.ToAbsolute("x:/f"), core::string("x:/f"));
    EXPECT_TRUE(fileSystem.IsAbsoluteFilePath("x:/f"));
    EXPECT_EQ(fileSystem.ToAbsolute("/abs"), core::string("/abs"));
}

TEST_F(FileSystemTest, AChainAsksItsLastMemberFirst)
{
    MemoryFileSystem* disk = NewMemory("");
    MemoryFileSystem* archive = NewMemory("");
    // Each member holds a different text under the same name, so a read shows which member
    // answered.
    Write(FileSystemEntry("both", disk), "from disk");
    Write(FileSystemEntry("both", archive), "from archive");
    Write(FileSystemEntry("diskonly", disk), "disk only");
    HandlerChain chain;
    // The archive is added last, so it is the one asked first.
    chain.First(disk).Then(archive);
    ASSERT_EQ(chain.Links().size(), 2u);
    EXPECT_STREQ(chain.Name(), "Chain");

    // Both members hold "both", and the archive's copy wins; "diskonly" falls through to the disk.
    EXPECT_EQ(Read(FileSystemEntry("both", &chain)), "from archive");
    EXPECT_EQ(Read(FileSystemEntry("diskonly", &chain)), "disk only");
    FileSystemEntry entry("diskonly", &chain);
    EXPECT_TRUE(entry.Exists());
    // 9 is the length of "disk only", read through the chain.
    EXPECT_EQ(entry.Size(), 9u);
    EXPECT_FALSE(entry.IsDir());

    FileEntryInfoArray records(kMemTempAlloc);
    // Enumeration merges records from every member without removing duplicates, so "/both" appears
    // twice among the three records.
    EXPECT_TRUE(chain.Enumerate("", records, false, nullptr, kEnumerateAll));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_STREQ(records[0].path, "/both"); // the archive's records first
    EXPECT_STREQ(records[1].path, "/both");
    EXPECT_STREQ(records[2].path, "/diskonly");

    // No member opens a missing file: the entry stays the chain's.
    FileAccessor file;
    EXPECT_FALSE(file.Open(FileSystemEntry("missing", &chain), kReadPermission, 0));
    // A failed open leaves the entry naming the chain rather than any member, and Close still
    // reports success.
    EXPECT_EQ(file.GetEntry().m_FileSystemHandler, &chain);
    EXPECT_TRUE(file.Close());

    // After disk is pushed and popped again, only the archive is left, so "both" still reads as
    // the archive's text.
    chain.PushHandler(disk);
    chain.PopHandler(disk);
    ASSERT_EQ(chain.Links().size(), 1u);
    EXPECT_EQ(Read(FileSystemEntry("both", &chain)), "from archive");
    // With no members left, nothing exists in the chain.
    chain.ClearHandlers();
    EXPECT_FALSE(FileSystemEntry("both", &chain).Exists());
}

TEST_F(FileSystemTest, CreatePathMakesEveryFolder)
{
    const plenxtest::TempFolder folder;
    const std::string& root = folder.Path();
    // The doubled and trailing slashes are accepted, and every missing folder on the way is made
    // on disk.
    EXPECT_TRUE(GetFileSystem().CreatePath((root + "/a/b//c/").c_str()));
    EXPECT_TRUE(fs::is_directory(root + "/a/b/c"));
    MemoryFileSystem* memory = NewMemory("m:/");
    GetFileSystem().MountHandler(memory);
    // An absolute path is first offered whole: memory makes the folder without its parent.
    EXPECT_TRUE(GetFileSystem().CreatePath("m:/x/y"));
    EXPECT_TRUE(FileSystemEntry("m:/x/y").IsDir());
    // Only the full path was made; its parent folder "m:/x" does not exist in memory.
    EXPECT_FALSE(FileSystemEntry("m:/x").Exists());

    // Deleting through the file system reaches the handler of the path.
    EXPECT_TRUE(GetFileSystem().Delete((root + "/a").c_str(), true));
    EXPECT_FALSE(fs::exists(root + "/a"));
    EXPECT_FALSE(GetFileSystem().MoveToTrash("m:/x/y")); // memory offers no trash
    // The memory folder can still be deleted even though it cannot be moved to the trash.
    EXPECT_TRUE(GetFileSystem().Delete("m:/x/y", true));
    EXPECT_FALSE(FileSystemEntry("m:/x/y").Exists());
}

TEST_F(FileSystemTest, TheEnumeratorWalksLevelByLevelAndEntersNoFolderTwice)
{
    const plenxtest::TempFolder folder;
    const std::string& root = folder.Path();
    fs::create_directories(root + "/a/deep");
    fs::create_directories(root + "/b");
    std::ofstream(root + "/a/deep/file") << "x";
    std::ofstream(root + "/top") << "x";
    // The link a/up points back at the root and forms a cycle, which the walk must report without
    // entering.
    fs::create_directory_symlink(root, root + "/a/up");

    // The callback captures nothing and gets its state through the data pointer passed to
    // Enumerate.
    struct Walk
    {
        std::vector<std::string> seen;
        std::string root;
    } walk{{}, root};
    FileSystemEnumerator enumerator;
    // A null handler is resolved to the handler of the path, which for a disk folder is the local
    // one.
    enumerator.Mount(core::string(root.c_str()), nullptr);
    EXPECT_EQ(enumerator.MountPoints()[0].handler, GetFileSystem().LocalFileSystem());
    EXPECT_TRUE(enumerator.Enumerate(
        [](const FileEntryInfo& record, void* data) {
            Walk& walk = *static_cast<Walk*>(data);
            // Strips the root and its slash; for example, with the root "/tmp/r" (size 6),
            // "/tmp/r/a" becomes "a".
            const std::string path = std::string(record.path).substr(walk.root.size() + 1);
            walk.seen.push_back(path);
            // Returning false for b reports b but stops the walk from entering it.
            return path != "b"; // not into b
        },
        &walk, kEnumerateAll));
    // Every record of a level comes before the next level; the link up is reported, not entered.
    ASSERT_EQ(walk.seen.size(), 6u);
    std::vector<std::string> first(walk.seen.begin(), walk.seen.begin() + 3);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"a", "b", "top"}));
    std::vector<std::string> second(walk.seen.begin() + 3, walk.seen.begin() + 5);
    std::sort(second.begin(), second.end());
    EXPECT_EQ(second, (std::vector<std::string>{"a/deep", "a/up"}));
    EXPECT_EQ(walk.seen[5], "a/deep/file");
    // Clear drops every mount point.
    enumerator.Clear();
    EXPECT_TRUE(enumerator.MountPoints().empty());
}

// Paths resolve on many threads while another one mounts and unmounts.
TEST_F(FileSystemTest, ResolvingPathsWhileHandlersComeAndGo)
{
    // The memory handler claims "race:/"; only the main thread below mounts and unmounts it.
    MemoryFileSystem* memory = NewMemory("race:/");
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
    {
        readers.emplace_back([&] {
            while (!stop)
            {
                FileSystemHandler* handler = GetFileSystem().GetHandlerForPath("race:/x");
                // Depending on timing, either the memory handler or the local one is a right
                // answer; any other value counts as wrong.
                if (handler != memory && handler != GetFileSystem().LocalFileSystem())
                    ++wrong;
                // "/plain" is never claimed by the memory handler, so it must always resolve to
                // the local one.
                if (GetFileSystem().GetHandlerForPath("/plain") != GetFileSystem().LocalFileSystem())
                    ++wrong;
            }
        });
    }
    // 2000 mount and unmount cycles give the reader threads many chances to meet a change in
    // progress.
    for (int i = 0; i < 2000; ++i)
    {
        GetFileSystem().MountHandler(memory);
        GetFileSystem().UnmountHandler(memory);
    }
    // Stop is set only after the loop, and the readers are joined before the count is checked, so
    // every increment is seen.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The runtime starts the file system before every other start-up callback and stops it
// after every other shut-down callback, the thread-local values' reset (the lowest order
// besides the file systems') included.
bool g_MountedAtStart = false;
bool g_MountedAtShutdown = false;
TEST(FileSystemRuntime, TheFileSystemStartsFirstAndStopsLast)
{
    // Registers start-up and shut-down callbacks at the thread-local values' order, each recording
    // whether the file system was mounted when it ran.
    RegisterRuntimeInitializeAndCleanup lowest([](void*) { g_MountedAtStart = FileSystemIsMounted(); },
                                               [](void*) { g_MountedAtShutdown = FileSystemIsMounted(); },
                                               ThreadSpecificValueBase::kCleanupOrder);
    // Before a runtime exists, the file system is not mounted, and it is unmounted again once the
    // scoped runtime ends.
    EXPECT_FALSE(FileSystemIsMounted());
    {
        plenxtest::ScopedRuntime runtime;
        EXPECT_TRUE(FileSystemIsMounted());
    }
    EXPECT_FALSE(FileSystemIsMounted());
    EXPECT_TRUE(g_MountedAtStart);
    EXPECT_TRUE(g_MountedAtShutdown);
}

// While it runs, the console makes the folders of its log files through the file system
// (in a child process: the cleaned log stays set up for the rest of the run).
TEST(FileSystemRuntime, TheConsoleMakesItsLogFoldersThroughTheRunningFileSystem)
{
    const plenxtest::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // The log lies in two folders, a and b, that do not exist yet, so setting it up must create
    // them.
    const std::string log = folder.Path("a/b/cleaned.txt");
    const char* const argv[] = {"player", "-cleanedLogFile", log.c_str()};
    // EXPECT_EXIT runs the block in a child process, which exits with 0 only if the cleaned log
    // file could be set up.
    EXPECT_EXIT(
        {
            SetupArgv(3, argv);
            plenxtest::ScopedRuntime runtime;
            std::exit(TrySetupCleanedLogFile() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The parent sees the file because the child wrote it to the shared disk.
    EXPECT_TRUE(fs::exists(log));
}
} // namespace
