/*
 * Tests how FileSystemEntry stores paths, what an entry with no handler answers, and how copies
 * and moves behave across handlers. Each test runs with a temporary disk folder, a memory tree
 * under "mem:/" and a "shrink:/" tree whose sizes are overstated. SetUp mounts both trees and
 * TearDown unmounts them in reverse order, so each test starts with the same set of handlers.
 */
#include "runtime/virtualfilesystem/FileSystemEntry.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/testing/TempFolder.h"
#include "runtime/virtualfilesystem/FileAccessor.h"
#include "runtime/virtualfilesystem/FileSystem.h"
#include "runtime/virtualfilesystem/MemoryFileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

// A memory tree that claims more bytes than its files hold, as a source that shrank while
// it was copied does.
class ShrinkingFileSystem : public MemoryFileSystem
{
public:
    ShrinkingFileSystem() : MemoryFileSystem("shrink:/") {}
    // Reports every file as 100 bytes longer than it is, so "only ten b" reads back as size 110
    // while only 10 bytes can be read.
    std::uint64_t Size(FileEntryData& entry) override { return MemoryFileSystem::Size(entry) + 100; }
};

// Copies and moves between the disk and a memory tree mounted beside it.
class FileSystemEntryTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        ASSERT_FALSE(m_Folder.Path().empty());
        m_Memory = GetFileSystem().MountMemoryFileSystem();
        m_Shrinking = PLX_NEW(ShrinkingFileSystem, kMemFile)();
        // The handler is registered by pointer, so TearDown must unmount it before deleting it.
        GetFileSystem().MountHandler(m_Shrinking);
    }
    void TearDown() override
    {
        GetFileSystem().UnmountHandler(m_Shrinking);
        plx_delete(m_Shrinking, kMemFile);
        GetFileSystem().UnmountMemoryFileSystem();
        RuntimeTest::TearDown();
    }
    std::string Path(const std::string& relative) const { return m_Folder.Path(relative); }
    void WriteText(const std::string& path, const std::string& text)
    {
        FileAccessor file;
        // An ASSERT failure here returns from this helper only; the test goes on, with the failure
        // recorded.
        ASSERT_TRUE(file.Open(path.c_str(), kWritePermission, 0)) << path;
        ASSERT_TRUE(file.Write(text.size(), text.data(), nullptr));
        ASSERT_TRUE(file.Close());
    }
    std::string ReadText(const std::string& path)
    {
        FileAccessor file;
        // "<missing>" cannot be confused with any text these tests write, so an absent file shows
        // up plainly in a failed comparison.
        if (!file.Open(path.c_str(), kReadPermission, 0))
            return "<missing>";
        std::string text(file.Size(), '\0');
        std::uint64_t count = 0;
        file.Read(text.size(), text.data(), &count);
        // Only the bytes actually read are kept, so a short read does not leave trailing zero
        // bytes in the result.
        return text.substr(0, count);
    }

    plenxtest::TempFolder m_Folder;
    MemoryFileSystem* m_Memory = nullptr;
    ShrinkingFileSystem* m_Shrinking = nullptr;
};

TEST_F(FileSystemEntryTest, PathsAreStoredWithForwardSlashesAndCutToTheBuffer)
{
    const struct
    {
        const char* path;
        const char* stored;
        const char* filename;
    } cases[] = {{"a\\b\\c.txt", "a/b/c.txt", "c.txt"}, {"name", "name", "name"}, {"dir/", "dir/", ""}, {"", "", ""}};
    for (const auto& test : cases)
    {
        FileSystemEntry entry(test.path);
        EXPECT_STREQ(entry.Path(), test.stored);
        EXPECT_STREQ(entry.Filename(), test.filename);
        EXPECT_NE(entry.m_FileSystemHandler, nullptr);
    }
    // Cut short, a path would name another item: the entry keeps the text but no handler.
    const std::string tooLong = Path(std::string(1100, 'n'));
    // The expected error is set up before the constructor, because the constructor is what logs
    // it.
    EXPECT_LOG(kLogTypeError, "is too long for the file system");
    FileSystemEntry entry(tooLong.c_str());
    // The entry keeps the first 1039 characters, but with no handler nothing can be done with
    // them.
    EXPECT_EQ(std::string(entry.Path()), tooLong.substr(0, 1039));
    EXPECT_EQ(entry.m_FileSystemHandler, nullptr);
    EXPECT_FALSE(entry.CreateAsDir());

    // An entry without a handler answers every question with nothing.
    FileSystemEntry unbound;
    EXPECT_FALSE(unbound.Exists());
    EXPECT_FALSE(unbound.IsDir());
    EXPECT_FALSE(unbound.FolderExists());
    EXPECT_FALSE(unbound.IsLocked());
    EXPECT_FALSE(unbound.Delete(true));
    EXPECT_FALSE(unbound.Touch());
    EXPECT_EQ(unbound.Size(), 0u);
    EXPECT_EQ(unbound.LastModified(), DateTime());
    EXPECT_EQ(unbound.GetAssetGUID(), PlenxGUID());
    FileAccessor accessor;
    // Closing an accessor that was never opened succeeds, but after an Open that failed, Close
    // fails.
    EXPECT_TRUE(accessor.Close()); // never opened
    EXPECT_FALSE(accessor.Open(unbound, kReadPermission, 0));
    EXPECT_FALSE(accessor.Close()); // nothing serves it
}

TEST_F(FileSystemEntryTest, CopiesOfEntriesNeverShareAnOpenFile)
{
    WriteText(Path("f"), "abc");
    FileAccessor file;
    ASSERT_TRUE(file.Open(Path("f").c_str(), kReadPermission, 0));
    FileSystemEntry copy(file.GetEntry());
    EXPECT_EQ(copy.m_OpenFile, nullptr);
    EXPECT_EQ(copy.m_FileSystemHandler, file.GetEntry().m_FileSystemHandler);
    // Self-assignment must leave the path intact.
    copy = copy;
    EXPECT_STREQ(copy.Path(), Path("f").c_str());
    EXPECT_TRUE(file.Close());
}

TEST_F(FileSystemEntryTest, CopyToBetweenHandlersAndWithinOne)
{
    WriteText(Path("src"), "source");
    WriteText(Path("dst"), "old");
    FileSystemEntry source(Path("src").c_str());
    FileSystemEntry destination(Path("dst").c_str());
    // With skip-existing the copy reports success but leaves "old" in place; the plain copy after
    // it overwrites it.
    EXPECT_TRUE(source.CopyTo(destination, kCopyMoveSkipExisting));
    EXPECT_EQ(ReadText(Path("dst")), "old");
    EXPECT_TRUE(source.CopyTo(destination, kCopyMoveNone));
    EXPECT_EQ(ReadText(Path("dst")), "source");

    // Across handlers, an empty file and a folder tree with an empty folder.
    WriteText(Path("empty"), "");
    fs::create_directories(Path("tree/sub/empty"));
    WriteText(Path("tree/sub/leaf"), "leaf");
    FileSystemEntry empty(Path("empty").c_str());
    FileSystemEntry memoryEmpty("mem:/empty");
    EXPECT_TRUE(empty.CopyTo(memoryEmpty, kCopyMoveNone));
    EXPECT_TRUE(memoryEmpty.Exists());
    EXPECT_EQ(memoryEmpty.Size(), 0u);
    FileSystemEntry tree(Path("tree").c_str());
    FileSystemEntry memoryTree("mem:/tree");
    // The tree copy must recreate "sub/empty" as a folder even though it holds no files.
    ASSERT_TRUE(tree.CopyTo(memoryTree, kCopyMoveNone));
    EXPECT_TRUE(FileSystemEntry("mem:/tree/sub/empty").IsDir());
    EXPECT_EQ(ReadText("mem:/tree/sub/leaf"), "leaf");
    // Back onto the disk, replacing what is there.
    FileSystemEntry again(Path("again").c_str());
    fs::create_directories(Path("again/stale"));
    // Replace removes what was at the destination, so the "stale" folder does not survive.
    ASSERT_TRUE(memoryTree.CopyTo(again, kCopyMoveReplace));
    EXPECT_FALSE(fs::exists(Path("again/stale")));
    EXPECT_EQ(ReadText(Path("again/sub/leaf")), "leaf");
    FileSystemEntry unbound;
    EXPECT_FALSE(unbound.CopyTo(again, kCopyMoveNone));
}

TEST_F(FileSystemEntryTest, ACopyFromASourceThatShrankEndsInsteadOfLoopingForEver)
{
    WriteText("shrink:/short", "only ten b");
    FileSystemEntry source("shrink:/short");
    EXPECT_EQ(source.Size(), 110u);
    FileSystemEntry destination(Path("copy").c_str());
    // The source claims 110 bytes but yields 10, so the copy fails when reads return nothing
    // instead of retrying for ever; the 10 bytes already written stay.
    EXPECT_FALSE(source.CopyTo(destination, kCopyMoveNone));
    EXPECT_EQ(ReadText(Path("copy")), "only ten b");
}

TEST_F(FileSystemEntryTest, MovesFallBackToCopyingAndKeepABackupUntilTheyHaveSucceeded)
{
    // Between handlers: copied and deleted.
    WriteText("mem:/moving", "payload");
    FileSystemEntry source("mem:/moving");
    FileSystemEntry destination(Path("moved").c_str());
    // Across handlers an atomic move fails with a cross-device error and leaves the source; Move
    // then falls back to copying and deleting.
    EXPECT_FALSE(source.AtomicMove(destination));
    EXPECT_EQ(source.m_LastError, kFileSystemErrorCrossDevice);
    EXPECT_TRUE(source.Exists());
    ASSERT_TRUE(source.Move(destination, kCopyMoveNone));
    EXPECT_FALSE(source.Exists());
    EXPECT_EQ(ReadText(Path("moved")), "payload");

    // With a backup: none is left behind after success.
    WriteText("mem:/second", "new");
    FileSystemEntry second("mem:/second");
    // The backup "moved.bak" exists only while the move is under way and is removed once it
    // succeeds.
    ASSERT_TRUE(second.Move(destination, kCopyMoveBackup));
    EXPECT_EQ(ReadText(Path("moved")), "new");
    EXPECT_FALSE(fs::exists(Path("moved.bak")));

    // A copy that fails puts the previous destination back.
    WriteText("shrink:/broken", "bytes");
    FileSystemEntry broken("shrink:/broken");
    // The shrinking copy fails, so the backup is put back: the destination again holds "new", no
    // ".bak" remains and the source is kept.
    EXPECT_FALSE(broken.Move(destination, kCopyMoveBackup));
    EXPECT_EQ(ReadText(Path("moved")), "new");
    EXPECT_FALSE(fs::exists(Path("moved.bak")));
    EXPECT_TRUE(broken.Exists());

    // Folders move between handlers as a whole.
    fs::create_directories(Path("folder/inner"));
    WriteText(Path("folder/inner/x"), "x");
    FileSystemEntry folder(Path("folder").c_str());
    FileSystemEntry memoryFolder("mem:/folder");
    ASSERT_TRUE(folder.Move(memoryFolder, kCopyMoveNone));
    EXPECT_FALSE(fs::exists(Path("folder")));
    EXPECT_EQ(ReadText("mem:/folder/inner/x"), "x");
}

TEST_F(FileSystemEntryTest, AtomicMovesWithinTheDiskReplaceTheDestination)
{
    WriteText(Path("a"), "a");
    WriteText(Path("b"), "b");
    FileSystemEntry a(Path("a").c_str());
    FileSystemEntry b(Path("b").c_str());
    ASSERT_TRUE(a.Move(b, kCopyMoveNone));
    EXPECT_EQ(ReadText(Path("b")), "a");
    EXPECT_FALSE(fs::exists(Path("a")));
    FileSystemEntry missing(Path("missing").c_str());
    // A missing source fails with NotFound and leaves b untouched.
    EXPECT_FALSE(missing.Move(b, kCopyMoveNone));
    EXPECT_EQ(missing.m_LastError, kFileSystemErrorNotFound);
    EXPECT_EQ(ReadText(Path("b")), "a");
}
} // namespace
