/*
 * Tests the runtime's file helpers against a real temporary folder. They cover creating and
 * deleting folders, whole-file and positioned reads and writes, a File handle's position,
 * permissions, retries and locks, folder listings, moves, symlink resolution, unique temporary
 * folders, absolute paths and the current directory, and the open-file limit. SetUp makes each
 * test's temporary folder the file system's current directory and TearDown puts the previous
 * directory back, so relative paths in a test land inside its folder. Results are checked through
 * std::filesystem rather than through the code under test.
 */
#include "runtime/file/FileUtilities.h"

#include "runtime/file/File.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/testing/TempFolder.h"
#include "runtime/threads/ThreadSpecificValue.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"
#include "runtime/virtualfilesystem/FileSystem.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"
#include "runtime/utilities/StringUtilities.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace
{
namespace fs = std::filesystem;

// Copies with an explicit length, so a std::string holding zero bytes keeps all of them instead of
// stopping at the first zero.
core::string S(const std::string& text)
{
    return core::string(text.c_str(), text.size());
}

// Each test works in a fresh folder that is also the file system's current directory.
class FileUtilitiesTest : public plenxtest::RuntimeTest
{
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        // Without a temporary path the relative paths below would resolve against whatever
        // directory was current before, so the test stops here.
        ASSERT_FALSE(m_Root.empty());
        // Saved before the change so TearDown can restore it for later tests.
        m_PreviousDirectory = File::GetCurrentDirectory();
        File::SetCurrentDirectory(S(m_Root));
    }
    void TearDown() override
    {
        // Restored before RuntimeTest::TearDown, the reverse of the order SetUp used.
        File::SetCurrentDirectory(m_PreviousDirectory);
        RuntimeTest::TearDown();
    }
    std::string Path(const std::string& relative) const { return m_Root + "/" + relative; }
    void WriteText(const std::string& relative, const std::string& text) const
    {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the test goes on.
        std::ofstream(Path(relative), std::ios::binary) << text;
    }

    plenxtest::TempFolder m_Folder;
    // Binds to m_Folder's path, which works only because m_Folder is declared first and so is
    // constructed first; moving this member above it would bind to an unbuilt object.
    const std::string& m_Root = m_Folder.Path();
    core::string m_PreviousDirectory;
};

TEST_F(FileUtilitiesTest, CreatesMissingFoldersAndRefusesWhereAFileStands)
{
    fs::create_directories(Path("a"));
    EXPECT_TRUE(CreateDirectoryRecursive(S(Path("a/b/c"))));
    EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
    EXPECT_TRUE(CreateDirectoryRecursive(S(Path("a/b")))); // exists already
    // Relative paths hang off the current directory.
    EXPECT_TRUE(CreateDirectoryRecursive(core::string("rel/deeper")));
    EXPECT_TRUE(fs::is_directory(Path("rel/deeper")));
    // An empty path counts as success, not as an error.
    EXPECT_TRUE(CreateDirectoryRecursive(core::string()));

    WriteText("file", "x");
    // A regular file at the path, or anywhere along it, makes the recursive create fail; plain
    // CreateDirectory also fails when the parent folder is missing.
    EXPECT_FALSE(CreateDirectoryRecursive(S(Path("file"))));
    EXPECT_FALSE(CreateDirectoryRecursive(S(Path("file/below"))));
    EXPECT_FALSE(CreateDirectory(S(Path("file"))));
    EXPECT_FALSE(CreateDirectory(S(Path("missing/child"))));

    EXPECT_TRUE(CreateAsDirectoryIfNotExists(S(Path("x/y")), true));
    // Where a regular file already stands, asking for a folder fails.
    EXPECT_FALSE(CreateAsDirectoryIfNotExists(S(Path("file")), false));
    EXPECT_TRUE(CreateAsFileIfNotExists(core::string("new.txt")));
    EXPECT_TRUE(IsFileCreated(core::string("new.txt")));
    // "x" became a folder above, so a file cannot be created there; the IsFileCreated and
    // IsDirectoryCreated checks tell the two kinds apart.
    EXPECT_FALSE(CreateAsFileIfNotExists(core::string("x")));
    EXPECT_TRUE(IsDirectoryCreated(core::string("x/y")));
    EXPECT_FALSE(IsDirectoryCreated(core::string("new.txt")));
    EXPECT_FALSE(IsPathCreated(core::string()));
    EXPECT_TRUE(IsPathCreated(core::string("x")));
}

TEST_F(FileUtilitiesTest, WholeFileReadsAndWrites)
{
    // 18 bytes including a zero byte; the length argument keeps the literal from ending at that
    // zero.
    const std::string bytes("binary\0with zeros\n", 18);
    ASSERT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), core::string("data.bin")));
    core::string_with_label<kMemTempAllocId> text;
    ASSERT_TRUE(ReadStringFromFile(text, core::string("data.bin")));
    EXPECT_EQ(std::string(text.data(), text.size()), bytes);
    // The string read into keeps its own memory label, kMemTempAlloc here.
    EXPECT_EQ(text.get_memory_label(), kMemTempAlloc);
    EXPECT_EQ(GetFileLength(core::string("data.bin")), bytes.size());

    char middle[4] = {};
    // Four bytes from offset 2 of "binary..." are "nary".
    EXPECT_TRUE(ReadFromFile(S(Path("data.bin")), middle, 2, 4));
    EXPECT_EQ(std::string(middle, 4), "nary");
    // The 18-byte file has only 2 bytes after offset 16, and a short read counts as failure rather
    // than a partial result.
    EXPECT_FALSE(ReadFromFile(S(Path("data.bin")), middle, 16, 4)); // only 2 bytes left

    WriteText("empty", "");
    text = "stale";
    // An empty file reads successfully and replaces "stale" with nothing; a missing file fails and
    // still leaves the string empty.
    EXPECT_TRUE(ReadStringFromFile(text, core::string("empty")));
    EXPECT_TRUE(text.empty());
    text = "stale";
    EXPECT_FALSE(ReadStringFromFile(text, core::string("missing")));
    EXPECT_TRUE(text.empty());
    // A missing file reports length 0 instead of an error.
    EXPECT_EQ(GetFileLength(core::string("missing")), 0u);
    // Writing does not create missing parent folders.
    EXPECT_FALSE(WriteBytesToFile("x", 1, core::string("no/such/folder/file")));
}

TEST_F(FileUtilitiesTest, FileKeepsAPosition)
{
    File file;
    EXPECT_FALSE(file.IsValid());
    EXPECT_TRUE(file.Close()); // never opened: nothing to report
    ASSERT_TRUE(file.Open(core::string("f.txt"), kWritePermission));
    EXPECT_TRUE(file.Write("hello world", 11));
    EXPECT_EQ(file.GetPosition(), 11u);
    EXPECT_EQ(file.GetFileLength(), 11u);
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsValid());

    ASSERT_TRUE(file.Open(S(Path("f.txt")), kReadPermission));
    char buffer[16];
    EXPECT_EQ(file.Read(buffer, 5), 5u);
    EXPECT_EQ(file.GetPosition(), 5u);
    // Reads up to 16 bytes from offset 6; only 5 of the 11 bytes remain, so 5 come back and the
    // position ends at 11.
    EXPECT_EQ(file.Read(6, buffer, 16), 5u);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(file.GetPosition(), 11u);
    EXPECT_FALSE(file.Write("x", 1)); // opened for reading

    // Append, and read and write on a file that is created when missing.
    ASSERT_TRUE(file.Open(S(Path("f.txt")), kAppendPermission));
    EXPECT_TRUE(file.Write("!", 1));
    ASSERT_TRUE(file.Open(S(Path("rw.txt")), kReadWritePermission));
    EXPECT_TRUE(file.Write("abc", 3));
    file.Close();
    core::string text;
    ASSERT_TRUE(ReadStringFromFile(text, core::string("f.txt")));
    // "hello world!" shows the append landed after the 11 bytes already there.
    EXPECT_STREQ(text.c_str(), "hello world!");
}

TEST_F(FileUtilitiesTest, RetryingOpenPausesBetweenFiveAttempts)
{
    File file;
    const auto start = std::chrono::steady_clock::now();
    // With kRetryOnOpenFail a failing open takes at least 0.75 seconds in all; without the flag it
    // simply fails.
    EXPECT_FALSE(file.Open(core::string("never-there"), kReadPermission, File::kRetryOnOpenFail));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 0.75);
    EXPECT_FALSE(file.IsValid());
    EXPECT_FALSE(file.Open(core::string("never-there"), kReadPermission));
}

TEST_F(FileUtilitiesTest, LocksAreSeenByOtherHandles)
{
    fs::create_directories(Path("folder"));
    WriteText("folder/locked", "x");
    File holder;
    ASSERT_TRUE(holder.Open(core::string("folder/locked"), kReadPermission));
    // Having the file open does not count as in use; only a lock does.
    EXPECT_FALSE(IsFileOrDirectoryInUse(S(Path("folder/locked"))));
    ASSERT_TRUE(holder.Lock(kExclusiveLock, false));
    EXPECT_TRUE(IsFileOrDirectoryInUse(S(Path("folder/locked"))));
    // A locked file also makes the folder that holds it count as in use.
    EXPECT_TRUE(IsFileOrDirectoryInUse(S(Path("folder"))));

    File other;
    ASSERT_TRUE(other.Open(core::string("folder/locked"), kReadPermission));
    // The exclusive lock held by the other handle refuses this shared lock.
    EXPECT_FALSE(other.Lock(kSharedLock, false));
    EXPECT_TRUE(holder.Lock(kUnlock, false));
    EXPECT_FALSE(IsFileOrDirectoryInUse(S(Path("folder"))));
    EXPECT_TRUE(other.Lock(kSharedLock, false));
    // Two handles can hold shared locks at the same time.
    EXPECT_TRUE(holder.Lock(kSharedLock, false));
    EXPECT_TRUE(IsFileOrDirectoryInUse(S(Path("folder/locked"))));
    // Closing a file gives its lock up.
    holder.Close();
    other.Close();
    EXPECT_FALSE(IsFileOrDirectoryInUse(S(Path("folder/locked"))));
    EXPECT_FALSE(IsFileOrDirectoryInUse(S(Path("nothing"))));
}

TEST_F(FileUtilitiesTest, ListsFolderContentsInThreeForms)
{
    fs::create_directories(Path("list/sub"));
    WriteText("list/a.txt", "a");
    WriteText("list/.hidden", "h");
    const core::string listPath("list");

    FolderContentsSet absolute;
    // The absolute form lists every entry, hidden files and folders included, as full paths.
    EXPECT_TRUE(GetFolderContentsAtPath(listPath, absolute, kFolderContentsAbsolute, core::string()));
    EXPECT_EQ(absolute, (FolderContentsSet{S(Path("list/.hidden")), S(Path("list/a.txt")), S(Path("list/sub"))}));

    FolderContentsSet relativeToBase;
    // kSkipHiddenFiles drops ".hidden", and the base ".../list/" is cut from the front of each
    // path.
    GetFolderContentsAtPath(listPath, kSkipHiddenFiles, relativeToBase, kFolderContentsRelativeToBase,
                            S(Path("list/")));
    EXPECT_EQ(relativeToBase, (FolderContentsSet{core::string("a.txt"), core::string("sub")}));

    FolderContentsSet relativeToCurrent;
    // kSkipFolders drops "sub"; the paths are relative to the current directory, which is the test
    // root, so they start with "list/".
    GetFolderContentsAtPath(listPath, kSkipFolders, relativeToCurrent,
                            kFolderContentsRelativeToCurrentDirectory, core::string());
    EXPECT_EQ(relativeToCurrent, (FolderContentsSet{core::string("list/.hidden"), core::string("list/a.txt")}));

    // A base the paths do not start with leaves them whole; a missing folder adds nothing.
    FolderContentsSet unrelated;
    // The empty folder adds nothing; after "z" is written, the base "/other" is not a prefix, so
    // the absolute path is kept whole.
    GetFolderContentsAtPath(core::string("list/sub"), unrelated, kFolderContentsRelativeToBase, core::string("/other"));
    EXPECT_TRUE(unrelated.empty());
    WriteText("list/sub/z", "z");
    GetFolderContentsAtPath(core::string("list/sub"), unrelated, kFolderContentsRelativeToBase, core::string("/other"));
    EXPECT_EQ(unrelated, FolderContentsSet{S(Path("list/sub/z"))});
    // A missing folder still returns true.
    EXPECT_TRUE(GetFolderContentsAtPath(core::string("missing"), unrelated, kFolderContentsAbsolute, core::string()));

    FileEntryInfoArray everything(kMemTempAlloc);
    // The recursive walk finds ".hidden", "a.txt", "sub" and "sub/z": 4 entries.
    EXPECT_TRUE(GetFileSystem().Enumerate(S(Path("list")), everything, true, kEnumerateAll));
    EXPECT_EQ(everything.size(), 4u);
    // Unlike GetFolderContentsAtPath, Enumerate returns false for a missing folder.
    EXPECT_FALSE(GetFileSystem().Enumerate(S(Path("missing")), everything, false, kEnumerateAll));
}

TEST_F(FileUtilitiesTest, DeletesFoldersWithoutFollowingLinks)
{
    fs::create_directories(Path("keep"));
    WriteText("keep/precious", "p");
    fs::create_directories(Path("doomed/inner"));
    WriteText("doomed/inner/f", "f");
    fs::create_directory_symlink(Path("keep"), Path("doomed/link"));

    // The link inside "doomed" is removed as a link; the folder it points to and its file survive.
    EXPECT_TRUE(DeleteFileOrDirectory(core::string("doomed")));
    EXPECT_FALSE(fs::exists(Path("doomed")));
    EXPECT_TRUE(fs::exists(Path("keep/precious")));
    // The IfExists form returns false once the path is gone.
    EXPECT_FALSE(DeleteFileOrDirectoryIfExists(core::string("doomed"), true));

    fs::create_directories(Path("full/inner"));
    EXPECT_FALSE(DeleteFileOrDirectoryIfExists(core::string("full"), false)); // not empty
    // With true a non-empty folder is deleted with its contents; a plain file is deleted with
    // false.
    EXPECT_TRUE(DeleteFileOrDirectoryIfExists(core::string("full"), true));
    EXPECT_TRUE(DeleteFileOrDirectoryIfExists(core::string("keep/precious"), false));
}

TEST_F(FileUtilitiesTest, MovesAndResolvesLinks)
{
    WriteText("from", "moved");
    // A move does not create missing parent folders.
    EXPECT_FALSE(MoveFileOrDirectory(core::string("from"), core::string("no/parent/to")));
    EXPECT_TRUE(MoveFileOrDirectory(core::string("from"), core::string("to")));
    EXPECT_FALSE(fs::exists(Path("from")));
    EXPECT_TRUE(fs::exists(Path("to")));

    fs::create_directories(Path("dir"));
    // The link target "../to" is relative to the link's own folder "dir".
    fs::create_symlink("../to", Path("dir/link"));
    // The link resolves to the canonical absolute path of its target; a path that is not a link
    // comes back as given.
    EXPECT_STREQ(ResolveSymlinks(S(Path("dir/link"))).c_str(), fs::canonical(Path("to")).c_str());
    EXPECT_STREQ(ResolveSymlinks(S(Path("to"))).c_str(), Path("to").c_str());
}

TEST_F(FileUtilitiesTest, UniqueTemporaryFolders)
{
    // Zero attempts creates nothing and returns an empty path.
    EXPECT_TRUE(CreateUniqueTempDirectory(S(Path("t-")), 0).empty());
    EXPECT_TRUE(fs::is_empty(m_Root));
    const core::string made = CreateUniqueTempDirectory(S(Path("t-")), 100);
    // The base gets 32 characters appended; a second call gives a different name.
    ASSERT_EQ(made.size(), Path("t-").size() + 32);
    EXPECT_TRUE(fs::is_directory(made.c_str()));
    EXPECT_TRUE(fs::is_empty(made.c_str()));
    EXPECT_NE(CreateUniqueTempDirectory(S(Path("t-")), 100), made);

    // A base inside a file cannot take a folder: every attempt is reported.
    WriteText("plain", "p");
    EXPECT_LOG(kLogTypeWarning, "Failed to create temporary cache directory");
    EXPECT_LOG(kLogTypeWarning, "Failed to create temporary cache directory");
    // Both attempts fail under a regular file, and each one logs a warning.
    EXPECT_TRUE(CreateUniqueTempDirectory(S(Path("plain/")), 2).empty());
}

TEST_F(FileUtilitiesTest, AbsolutePathsAndTheCurrentDirectory)
{
    // A relative path is made absolute against the current directory; an absolute path is kept.
    EXPECT_STREQ(PathToAbsolutePath(core::string("a/b")).c_str(), Path("a/b").c_str());
    EXPECT_STREQ(PathToAbsolutePath(core::string("/x/y")).c_str(), "/x/y");
    const char* home = std::getenv("HOME");
    // Guarded because HOME may be unset or empty; when it is set, "~" expands to it.
    if (home != nullptr && home[0] != '\0')
    {
        EXPECT_STREQ(PathToAbsolutePath(core::string("~/Library")).c_str(), (std::string(home) + "/Library").c_str());
    }
    EXPECT_TRUE(IsAbsoluteFilePath(core::string("/x")));
    EXPECT_FALSE(IsAbsoluteFilePath(core::string("x")));

    // CleanupClass forgets the current directory; TearDown sets it again afterwards.
    File::CleanupClass();
    EXPECT_TRUE(File::GetCurrentDirectory().empty());

    // A path that no entry can hold is refused instead of cut short.
    const std::string tooLong = Path(std::string(1100, 'n'));
    EXPECT_LOG(kLogTypeError, "is too long for the file system");
    FileSystemEntry entry(tooLong.c_str());
    EXPECT_FALSE(entry.Exists());
    EXPECT_EQ(entry.Size(), 0u);
    EXPECT_FALSE(entry.CreateAsDir());
    EXPECT_LOG(kLogTypeError, "The current directory");
    // A current directory that is too long is refused with an error, so the directory stays empty
    // after the cleanup above.
    File::SetCurrentDirectory(S(tooLong));
    EXPECT_TRUE(File::GetCurrentDirectory().empty());

    EXPECT_FALSE(GetApplicationPath().empty());
    // The application path starts with the application folder, and the contents path is that path
    // plus "/Contents".
    EXPECT_TRUE(BeginsWith(GetApplicationPath(), GetApplicationFolder().c_str()));
    EXPECT_STREQ(GetApplicationContentsPath().c_str(), (GetApplicationPath() + "/Contents").c_str());
}

// The runtime's shut-down forgets the current directory last of all, after the file
// system has stopped.
bool g_DirectoryKeptAtShutdown = false;
TEST(FileRuntime, TheCurrentDirectoryIsForgottenLastAtTheShutDown)
{
    const plenxtest::TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // The cleanup callback runs during the runtime's shut-down at
    // ThreadSpecificValueBase::kCleanupOrder and records whether a current directory was still set
    // at that moment; there is no initialize callback.
    RegisterRuntimeInitializeAndCleanup lowest(
        nullptr, [](void*) { g_DirectoryKeptAtShutdown = !File::GetCurrentDirectory().empty(); },
        ThreadSpecificValueBase::kCleanupOrder);
    {
        // The runtime starts here and shuts down at the end of this scope, which runs the
        // callback.
        plenxtest::ScopedRuntime runtime;
        File::SetCurrentDirectory(S(folder.Path()));
        ASSERT_FALSE(File::GetCurrentDirectory().empty());
    }
    // The directory was still set when the callback ran, and it was cleared by the end of the
    // shut-down.
    EXPECT_TRUE(g_DirectoryKeptAtShutdown);
    EXPECT_TRUE(File::GetCurrentDirectory().empty());
}

// The soft open-file limit must reach at least the smaller of 10240 and the hard limit, and
// neither limit may drop. For example, with a hard limit of 4096 the soft limit must be at least
// 4096; with a hard limit of 65536 it must be at least 10240.
TEST(SetupFileLimits, RaisesTheSoftLimitAndKeepsTheHardOne)
{
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    SetupFileLimits();
    rlimit after;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_GE(after.rlim_max, before.rlim_max);
    EXPECT_GE(after.rlim_cur, std::min<rlim_t>(10240, after.rlim_max));
    EXPECT_GE(after.rlim_cur, before.rlim_cur);
}
} // namespace
