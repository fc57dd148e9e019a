/*
 * Exercises an in-memory file tree through the same entry and accessor calls that client code
 * uses. SetUp gives each test a fresh MemoryFileSystem rooted at "mem:/", and TearDown destroys
 * it, so no test sees another's files. The helpers write, read and list through FileSystemEntry
 * objects bound straight to that tree. The last test instead goes through the global FileSystem,
 * mounting and unmounting the memory tree there.
 */
#include "runtime/virtualfilesystem/MemoryFileSystem.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/virtualfilesystem/FileAccessor.h"
#include "runtime/virtualfilesystem/FileSystem.h"
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"
#include "runtime/virtualfilesystem/MemoryFile.h"
#include "runtime/virtualfilesystem/MemoryFileData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Each test works on its own "mem:" tree, bound directly (not mounted).
class MemoryFileSystemTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        // Created after the base SetUp and freed with the same kMemFile label before the base
        // TearDown, so the runtime outlives the tree.
        m_FileSystem = PLX_NEW(MemoryFileSystem, kMemFile)("mem:/");
    }
    void TearDown() override
    {
        plx_delete(m_FileSystem, kMemFile);
        RuntimeTest::TearDown();
    }

    // Binding the entry to m_FileSystem sends every helper path straight to this tree, so relative
    // paths such as "dir/file.txt" resolve inside "mem:/" without any mount.
    FileSystemEntry Entry(const char* path) { return FileSystemEntry(path, m_FileSystem); }
    bool WriteFile(const char* path, const std::string& text)
    {
        FileAccessor file;
        // A write-open creates or empties the file; the && chain stops at the first failing step,
        // so false may come from open, write or close.
        return file.Open(Entry(path), kWritePermission, 0) && file.Write(text.size(), text.data(), nullptr) &&
               file.Close();
    }
    std::string ReadFile(const char* path)
    {
        FileAccessor file;
        // The "<missing>" marker lets a failed open be compared like any other text.
        if (!file.Open(Entry(path), kReadPermission, 0))
            return "<missing>";
        std::string text(file.Size(), '\0');
        std::uint64_t count = 0;
        file.Read(text.size(), text.data(), &count);
        // Cutting to the count actually read keeps a short read from leaving trailing NULs in the
        // comparison.
        text.resize(count);
        return text;
    }
    std::vector<std::string> List(const char* path, bool recursive, FileEnumerationFlag flags = kEnumerateAll)
    {
        FileEntryInfoArray records(kMemTempAlloc);
        // EXPECT rather than ASSERT, since a gtest ASSERT cannot return from a function that
        // returns a value.
        EXPECT_TRUE(m_FileSystem->Enumerate(path, records, recursive, nullptr, flags));
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < records.size(); ++i)
            paths.push_back(std::string(records[i].path) + (records[i].isDirectory ? "/" : ""));
        return paths;
    }

    MemoryFileSystem* m_FileSystem = nullptr;
};

TEST_F(MemoryFileSystemTest, PathsNameNodesWhateverTheirCaseAndListingsKeepTheFirstForm)
{
    EXPECT_TRUE(m_FileSystem->IsEmpty());
    ASSERT_TRUE(WriteFile("mem:/Dir/File.txt", "hello"));
    // Lookup ignores case and stray leading or trailing slashes: "dir/file.txt" and
    // "/DIR/FILE.TXT/" both reach the file written as "Dir/File.txt".
    EXPECT_EQ(ReadFile("dir/file.txt"), "hello");
    EXPECT_EQ(ReadFile("/DIR/FILE.TXT/"), "hello");
    // The prefix is dropped and the rest lower-cased: "mem:/A/b.txt" gives "a/b.txt".
    EXPECT_EQ(m_FileSystem->GetRelativeCaseInsensitivePath("mem:/A/b.txt"), core::string("a/b.txt"));
    EXPECT_FALSE(m_FileSystem->IsEmpty());
    // Listings keep the spelling the file was created with; an empty path lists names without the
    // "mem:/" prefix.
    EXPECT_EQ(List("mem:/", true), (std::vector<std::string>{"mem:/Dir/File.txt"}));
    EXPECT_EQ(List("", true), (std::vector<std::string>{"Dir/File.txt"}));
    // A file may exist without its folder; folders are nodes of their own.
    FileSystemEntry folder = Entry("mem:/dir");
    EXPECT_FALSE(folder.Exists());
    EXPECT_TRUE(folder.CreateAsDir());
    EXPECT_FALSE(folder.CreateAsDir());
    EXPECT_TRUE(folder.IsDir());
    // A folder made later with the spelling "dir" still lists its child under the original "Dir".
    EXPECT_EQ(List("mem:/dir", false), (std::vector<std::string>{"mem:/Dir/File.txt"}));

    // The prefix may appear anywhere in the path, but its case must match.
    EXPECT_TRUE(m_FileSystem->CanHandle("x/mem:/y"));
    EXPECT_FALSE(m_FileSystem->CanHandle("MEM:/y"));
    EXPECT_TRUE(m_FileSystem->IsAbsoluteFilePath("mem:/y"));
    EXPECT_FALSE(m_FileSystem->IsAbsoluteFilePath("y"));
    EXPECT_EQ(m_FileSystem->ToAbsolute("y"), core::string("mem:/y"));
}

TEST_F(MemoryFileSystemTest, OpeningRulesForReadersAndWriters)
{
    FileAccessor reader;
    EXPECT_FALSE(reader.Open(Entry("mem:/missing"), kReadPermission, 0));
    EXPECT_TRUE(reader.Close()); // a failed open closes as a no-op
    FileAccessor writer;
    ASSERT_TRUE(writer.Open(Entry("mem:/new"), kWritePermission, 0)); // made empty
    EXPECT_EQ(writer.Size(), 0u);
    // An open writer locks the node, and the lock is visible through any entry for the same path.
    EXPECT_TRUE(Entry("mem:/new").IsLocked());
    FileAccessor second;
    // While the writer holds the lock, neither an append nor a read open succeeds.
    EXPECT_FALSE(second.Open(Entry("mem:/new"), kAppendPermission, 0));
    EXPECT_FALSE(second.Open(Entry("mem:/new"), kReadPermission, 0));
    EXPECT_TRUE(writer.Write(3, "abc", nullptr));
    EXPECT_TRUE(writer.Close());
    EXPECT_FALSE(Entry("mem:/new").IsLocked());
    ASSERT_TRUE(second.Open(Entry("mem:/new"), kAppendPermission, 0));
    // An append open starts at the end, here after the 3 bytes "abc".
    EXPECT_EQ(second.Position(), 3u);
    EXPECT_TRUE(second.Write(2, "de", nullptr));
    second.Close();
    EXPECT_EQ(ReadFile("mem:/new"), "abcde");

    // A folder opens for nothing; a write-open empties, a read-write open keeps.
    Entry("mem:/folder").CreateAsDir();
    EXPECT_FALSE(writer.Open(Entry("mem:/folder"), kWritePermission, 0));
    ASSERT_TRUE(writer.Open(Entry("mem:/new"), kReadWritePermission, 0));
    EXPECT_EQ(writer.Size(), 5u);
    writer.Close();
    ASSERT_TRUE(writer.Open(Entry("mem:/new"), kWritePermission, 0));
    EXPECT_EQ(writer.Size(), 0u);
}

TEST_F(MemoryFileSystemTest, SeeksAndReadsAtTheEndOfAMemoryFile)
{
    ASSERT_TRUE(WriteFile("mem:/f", "0123456789"));
    FileAccessor file;
    ASSERT_TRUE(file.Open(Entry("mem:/f"), kReadPermission, 0));
    char byte = 0;
    // Count starts at 7 so the next read shows it is set to 0, not left alone.
    std::uint64_t count = 7;
    // From the end the offset counts forward, as for files on disk.
    EXPECT_TRUE(file.Seek(0, kEnd));
    EXPECT_EQ(file.Position(), 10u);
    EXPECT_TRUE(file.Read(1, &byte, &count)); // at the exact end: true, nothing read
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(file.Seek(-1, kEnd));
    EXPECT_TRUE(file.Read(1, &byte, &count));
    EXPECT_EQ(byte, '9');
    // From a size of 10, +1 from the end, -11 from the end and 11 from the start all land outside
    // 0..10 and fail.
    EXPECT_FALSE(file.Seek(1, kEnd));
    EXPECT_FALSE(file.Seek(-11, kEnd));
    EXPECT_FALSE(file.Seek(11, kBeginning));
    // After reading '9' the position is 10, so -3 gives 7.
    EXPECT_TRUE(file.Seek(-3, kCurrent));
    EXPECT_EQ(file.Position(), 7u);
    EXPECT_FALSE(file.Read(11, 1, &byte, &count)); // beyond the end
    EXPECT_FALSE(file.Write(1, "x", nullptr));      // opened for reading
}

TEST_F(MemoryFileSystemTest, DeletesWalkTheFolderAndNotItsNamesakes)
{
    // Writing files creates no folder nodes; "f.txt" and "f2" share the prefix "f" to show that
    // deleting "f" removes only paths under "f/".
    for (const char* path : {"mem:/f.txt", "mem:/f2", "mem:/f/a", "mem:/f/b/c"})
        ASSERT_TRUE(WriteFile(path, "x"));
    Entry("mem:/f").CreateAsDir();
    Entry("mem:/g").CreateAsDir();
    ASSERT_TRUE(WriteFile("mem:/g.txt", "x"));

    // The folder "g" has nothing under it; "g.txt" only shares its prefix, so a non-recursive
    // delete succeeds.
    EXPECT_TRUE(Entry("mem:/g").Delete(false)); // only a namesake beside it
    // "f" has descendants, so the non-recursive delete fails and removes nothing.
    EXPECT_FALSE(Entry("mem:/f").Delete(false));
    EXPECT_TRUE(Entry("mem:/f/b/c").Exists());
    EXPECT_TRUE(Entry("mem:/f").Delete(true));
    EXPECT_EQ(List("mem:/", true), (std::vector<std::string>{"mem:/f.txt", "mem:/f2", "mem:/g.txt"}));
    EXPECT_FALSE(Entry("mem:/").Delete(true)); // the root stays
    // Once removed, "f" cannot be deleted again.
    EXPECT_FALSE(Entry("mem:/f").Delete(true));
}

TEST_F(MemoryFileSystemTest, CopiesShareTheirDataUntilOneIsOpenedForWriting)
{
    ASSERT_TRUE(WriteFile("mem:/a", "original"));
    FileSystemEntry a = Entry("mem:/a");
    FileSystemEntry b = Entry("mem:/b");
    ASSERT_TRUE(m_FileSystem->Copy(a, b));
    // The copy shares the data block, so both names see 2 references.
    EXPECT_EQ(m_FileSystem->GetFileRefCount("mem:/a"), 2);
    FileAccessor reader;
    ASSERT_TRUE(reader.Open(Entry("mem:/a"), kReadPermission, 0));
    // An open reader adds a reference to the shared block, visible through "mem:/b" as well.
    EXPECT_EQ(m_FileSystem->GetFileRefCount("mem:/b"), 3);
    reader.Close();
    // A write-open on "b" gives it its own data, leaving "a" with its text and a count of 1.
    ASSERT_TRUE(WriteFile("mem:/b", "changed"));
    EXPECT_EQ(ReadFile("mem:/a"), "original");
    EXPECT_EQ(ReadFile("mem:/b"), "changed");
    EXPECT_EQ(m_FileSystem->GetFileRefCount("mem:/a"), 1);
    // A folder does not become a file.
    Entry("mem:/folder").CreateAsDir();
    FileSystemEntry folder = Entry("mem:/folder");
    EXPECT_FALSE(m_FileSystem->Copy(a, folder));
    EXPECT_TRUE(folder.IsDir());
}

TEST_F(MemoryFileSystemTest, MovesCarryAFolderWithItsDescendantsUnlessOneIsBeingWritten)
{
    ASSERT_TRUE(WriteFile("mem:/Src/one", "1"));
    ASSERT_TRUE(WriteFile("mem:/Src/deep/two", "2"));
    // The folder nodes are made after the files so that the move has folder nodes to carry along.
    Entry("mem:/Src").CreateAsDir();
    Entry("mem:/Src/deep").CreateAsDir();
    ASSERT_TRUE(Entry("mem:/Src/one").SetFlags(kFileFlagHidden, kFileFlagHidden));

    FileAccessor writer;
    // Opened through a different case, the writer still locks the node inside "Src", which makes
    // the move fail and leaves every node in place.
    ASSERT_TRUE(writer.Open(Entry("mem:/src/deep/two"), kReadWritePermission, 0));
    FileSystemEntry source = Entry("mem:/src");
    FileSystemEntry destination = Entry("mem:/dst");
    EXPECT_FALSE(source.AtomicMove(destination));
    EXPECT_TRUE(Entry("mem:/src/one").Exists());
    writer.Close();

    ASSERT_TRUE(source.AtomicMove(destination));
    EXPECT_FALSE(Entry("mem:/src").Exists());
    // The moved nodes take the destination spelling, keep their order and keep the hidden flag.
    EXPECT_EQ(List("mem:/", true), (std::vector<std::string>{"mem:/dst/", "mem:/dst/deep/", "mem:/dst/deep/two",
                                                              "mem:/dst/one"}));
    EXPECT_EQ(ReadFile("mem:/dst/deep/two"), "2");
    EXPECT_TRUE(Entry("mem:/dst/one").IsHidden());
    FileSystemEntry root = Entry("mem:/");
    // The root cannot be moved.
    EXPECT_FALSE(root.AtomicMove(destination));
}

TEST_F(MemoryFileSystemTest, ListingFiltersApplyToNamesButNotToTheHiddenFlag)
{
    for (const char* path : {"mem:/a.tmp", "mem:/b~", "mem:/.c", "mem:/CVS", "mem:/d", "mem:/e/f"})
        ASSERT_TRUE(WriteFile(path, "x"));
    Entry("mem:/e").CreateAsDir();
    Entry("mem:/d").SetFlags(kFileFlagHidden, kFileFlagHidden);
    const struct
    {
        FileEnumerationFlag flags;
        std::vector<std::string> expected;
    } cases[] = {
        // In the byte order of the lower-case keys.
        {kEnumerateAll, {"mem:/.c", "mem:/a.tmp", "mem:/b~", "mem:/CVS", "mem:/d", "mem:/e/"}},
        {kSkipHiddenFiles, {"mem:/.c", "mem:/a.tmp", "mem:/b~", "mem:/CVS", "mem:/d", "mem:/e/"}},
        {kSkipFiles, {"mem:/e/"}},
        {kSkipFolders, {"mem:/.c", "mem:/a.tmp", "mem:/b~", "mem:/CVS", "mem:/d"}},
        {kSkipVersionControlAndBackups, {"mem:/a.tmp", "mem:/d", "mem:/e/"}},
        {kSkipTemporaryFiles, {"mem:/.c", "mem:/b~", "mem:/CVS", "mem:/d", "mem:/e/"}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(List("mem:/", false, test.flags), test.expected) << test.flags;
    FileEntryInfoArray records(kMemTempAlloc);
    // Enumerating a path with no node fails.
    EXPECT_FALSE(m_FileSystem->Enumerate("mem:/nothing", records, false, nullptr, kEnumerateAll));
}

TEST_F(MemoryFileSystemTest, FilesMadeFromDataAndLockedInPlace)
{
    static const char kBytes[] = "borrowed bytes";
    // With false the file uses kBytes in place: the lock below returns the very same pointer. The
    // size 14 leaves out the terminator.
    ASSERT_TRUE(m_FileSystem->CreateFileFromData("mem:/b", const_cast<char*>(kBytes), 14, false));
    void* bytes = nullptr;
    std::uint64_t size = 0;
    ASSERT_TRUE(m_FileSystem->LockFileData("mem:/b", bytes, size));
    EXPECT_EQ(bytes, kBytes);
    EXPECT_EQ(size, 14u);
    EXPECT_TRUE(m_FileSystem->UnlockFileData("mem:/b", bytes));
    // The root is a folder and has no data to lock.
    EXPECT_FALSE(m_FileSystem->LockFileData("mem:/", bytes, size));
    EXPECT_EQ(Entry("mem:/b").Size(), 14u);
    FileSystemEntry parent;
    // The parent is found even though no folder node was ever created.
    EXPECT_TRUE(Entry("mem:/b").Parent(&parent)); // the root folder
    EXPECT_EQ(ReadFile("mem:/b"), "borrowed bytes");
}

TEST_F(MemoryFileSystemTest, LockedDataIsUnlockedWhileOtherThreadsWaitForItOnTheTree)
{
    static const char kBytes[] = "borrowed bytes";
    ASSERT_TRUE(m_FileSystem->CreateFileFromData("mem:/b", const_cast<char*>(kBytes), 14, false));
    void* bytes = nullptr;
    std::uint64_t size = 0;
    ASSERT_TRUE(m_FileSystem->LockFileData("mem:/b", bytes, size));
    // Both wait for the data while the main thread holds it: the size asks through the
    // tree, the second lock waits for the first.
    std::atomic<int> done{0};
    std::uint64_t sizeSeen = 0;
    std::thread sizer([&] {
        sizeSeen = Entry("mem:/b").Size();
        ++done;
    });
    std::thread locker([&] {
        void* theirs = nullptr;
        std::uint64_t theirSize = 0;
        // "mem:/B" shows that lookup by path ignores case for locks as well.
        if (m_FileSystem->LockFileData("mem:/B", theirs, theirSize) && theirs == kBytes && theirSize == 14)
            done += m_FileSystem->UnlockFileData("mem:/b", theirs) ? 1 : 0;
    });
    // The pause gives both threads time to reach their wait before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0, done.load()) << "the data was locked";
    // Unlocking a path that holds no lock fails and leaves the main thread's lock in place.
    EXPECT_FALSE(m_FileSystem->UnlockFileData("mem:/other", bytes)) << "nothing locked under that path";
    EXPECT_TRUE(m_FileSystem->UnlockFileData("mem:/b", bytes));
    sizer.join();
    locker.join();
    EXPECT_EQ(2, done.load());
    EXPECT_EQ(14u, sizeSeen);
    EXPECT_FALSE(m_FileSystem->UnlockFileData("mem:/b", bytes)) << "unlocked already";
}

TEST_F(MemoryFileSystemTest, TheDataLockedIsTheDataUnlockedThoughItsNodeChanged)
{
    // Passed below with true; the test never frees this buffer.
    void* owned = PLX_MALLOC(kMemFile, 5);
    std::memcpy(owned, "owned", 5);
    ASSERT_TRUE(m_FileSystem->CreateFileFromData("mem:/o", owned, 5, true));
    FileSystemEntry original = Entry("mem:/o"), copy = Entry("mem:/c");
    ASSERT_TRUE(m_FileSystem->Copy(original, copy)); // shares the data
    void* bytes = nullptr;
    std::uint64_t size = 0;

    // The path gets new data while its old data is locked: the old data is unlocked.
    ASSERT_TRUE(m_FileSystem->LockFileData("mem:/o", bytes, size));
    // New data replaces the node's data while the old data is still locked.
    ASSERT_TRUE(m_FileSystem->CreateFileFromData("mem:/o", const_cast<char*>("new"), 3, false));
    // Unlocking by the same path still finds the old data by its pointer.
    EXPECT_TRUE(m_FileSystem->UnlockFileData("mem:/o", bytes));
    std::string copied;
    // Run on another thread: if the shared data had stayed locked, this read would wait, as the
    // sizer did in the previous test.
    std::thread([&] { copied = ReadFile("mem:/c"); }).join();
    EXPECT_EQ("owned", copied);
    EXPECT_EQ("new", ReadFile("mem:/o"));

    // The node goes while its data is locked: the bytes stay until the unlock.
    ASSERT_TRUE(m_FileSystem->LockFileData("mem:/c", bytes, size));
    // Deleting succeeds while the data is locked, and the locked bytes stay readable.
    EXPECT_TRUE(Entry("mem:/c").Delete(false));
    EXPECT_FALSE(Entry("mem:/c").Exists());
    EXPECT_EQ("owned", std::string(static_cast<const char*>(bytes), size));
    EXPECT_TRUE(m_FileSystem->UnlockFileData("mem:/c", bytes));
}

TEST_F(MemoryFileSystemTest, StandAloneMemoryFilesServeAsEntries)
{
    FileSystemEntry entry = MemoryFile::CreateFileSystemEntry(kMemFile, kReadPermission, const_cast<char*>("abc"), 3, false);
    // The entry has no handler; the accessor reaches the file through the entry alone.
    EXPECT_EQ(entry.m_FileSystemHandler, nullptr);
    FileAccessor file;
    ASSERT_TRUE(file.Open(entry, kReadPermission, 0));
    char text[3];
    std::uint64_t count = 0;
    EXPECT_TRUE(file.Read(3, text, &count));
    EXPECT_EQ(std::string(text, count), "abc");
    EXPECT_TRUE(file.Close());  // destroys the adapter and the file
    EXPECT_FALSE(file.Close()); // nothing left to reach
}

TEST_F(MemoryFileSystemTest, TheFileSystemMountsMemoryWhileItIsWanted)
{
    FileSystem& fileSystem = GetFileSystem();
    MemoryFileSystem* memory = fileSystem.MountMemoryFileSystem();
    // Two mounts and one unmount leave the tree mounted, so mounts are counted.
    fileSystem.MountMemoryFileSystem();
    fileSystem.UnmountMemoryFileSystem();
    EXPECT_EQ(fileSystem.GetHandlerForPath("mem:/x"), memory);
    EXPECT_EQ(fileSystem.ToAbsolute("mem:/x"), core::string("mem:/x"));
    {
        FileAccessor file;
        // The file is opened by path through the global FileSystem and closed when the accessor
        // leaves this scope.
        ASSERT_TRUE(file.Open("mem:/through/the/file/system", kWritePermission, 0));
        EXPECT_TRUE(file.Write(2, "ok", nullptr));
    }
    EXPECT_TRUE(FileSystemEntry("mem:/through/the/file/system").Exists());
    // This unmount matches the second mount. Afterwards paths go to the local handler, and the
    // file written earlier is gone.
    fileSystem.UnmountMemoryFileSystem();
    EXPECT_EQ(fileSystem.GetHandlerForPath("mem:/x"), fileSystem.LocalFileSystem());
    EXPECT_FALSE(FileSystemEntry("mem:/through/the/file/system").Exists());
}
} // namespace
