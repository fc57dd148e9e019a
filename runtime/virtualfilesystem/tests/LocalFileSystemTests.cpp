/*
 * Tests the Linux local disk handler through FileAccessor, FileSystemEntry and the FileSystem. It
 * checks open modes, reads and seeks, metadata and links, deletes, parent and absolute paths,
 * listing filters and link cycles. It also covers locks held by another process, calls interrupted
 * by signals, moves across devices, user folders and disk space. The fixture makes a fresh
 * temporary folder for each test. Its helpers read and write files with standard streams, so the
 * handler's results are checked against an independent path, and List turns enumeration records
 * into sorted names relative to that folder.
 */
#include "runtime/virtualfilesystem/LocalFileSystemLinux.h"

#include "runtime/testing/LogCapture.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/testing/TempFolder.h"
#include "runtime/virtualfilesystem/FileAccessor.h"
#include "runtime/virtualfilesystem/FileSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

class LocalFileSystemTest : public plenxtest::RuntimeTest
{
protected:
    // An empty root means the temporary folder was not made, and every path built from it would be
    // wrong, so the test stops here.
    void SetUp() override
    {
        RuntimeTest::SetUp();
        ASSERT_FALSE(m_Root.empty());
    }
    std::string Path(const std::string& relative) const { return m_Folder.Path(relative); }
    void WriteText(const std::string& relative, const std::string& text) const
    {
        // Binary mode keeps bytes unchanged; a missing file reads back as an empty string.
        std::ofstream(Path(relative), std::ios::binary) << text;
    }
    std::string ReadText(const std::string& relative) const
    {
        std::ifstream in(Path(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    FileSystemEntry Entry(const std::string& relative) const { return FileSystemEntry(Path(relative).c_str()); }
    // Lists through the FileSystem and returns names relative to the root, sorted because
    // enumeration order is not fixed.
    std::vector<std::string> List(const std::string& relative, bool recursive, FileEnumerationFlag flags) const
    {
        FileEntryInfoArray records(kMemTempAlloc);
        // EXPECT rather than ASSERT, so a failed enumeration is recorded and the names found so
        // far are still returned.
        EXPECT_TRUE(GetFileSystem().Enumerate(Path(relative).c_str(), records, recursive, flags));
        std::vector<std::string> names;
        for (std::size_t i = 0; i < records.size(); ++i)
            names.push_back(std::string(records[i].path).substr(m_Root.size() + 1) + (records[i].isDirectory ? "/" : ""));
        std::sort(names.begin(), names.end());
        return names;
    }

    plenxtest::TempFolder m_Folder;
    // A reference to the folder's path; it is declared after m_Folder, so it binds to an already
    // built member.
    const std::string& m_Root = m_Folder.Path();
};

TEST_F(LocalFileSystemTest, OpeningCreatesTruncatesOrKeepsByPermission)
{
    EXPECT_EQ(GetFileSystem().LocalFileSystem()->Name(), std::string("Local"));
    FileAccessor file;
    // Opening a missing file for reading fails with NotFound, yet Close on the failed accessor
    // still returns true.
    EXPECT_FALSE(file.Open(Path("missing").c_str(), kReadPermission, 0));
    EXPECT_EQ(file.GetEntry().m_LastError, kFileSystemErrorNotFound);
    EXPECT_TRUE(file.Close());

    // Each case starts from no file, or from the 10 bytes "0123456789", and writes "xy". Append on
    // an existing file starts at 10 and gives "0123456789xy". Read-write starts at 0 and
    // overwrites without truncating, giving "xy23456789". Write truncates, giving "xy".
    const struct
    {
        FilePermission permission;
        bool existing;
        std::string after; // the content once "xy" was written
    } cases[] = {
        {kWritePermission, false, "xy"},     {kWritePermission, true, "xy"},
        {kAppendPermission, false, "xy"},    {kAppendPermission, true, "0123456789xy"},
        {kReadWritePermission, false, "xy"}, {kReadWritePermission, true, "xy23456789"},
    };
    for (const auto& test : cases)
    {
        std::error_code ignored;
        // The error_code form of remove does not throw when there is no file to remove.
        fs::remove(Path("f"), ignored);
        if (test.existing)
            WriteText("f", "0123456789");
        ASSERT_TRUE(file.Open(Path("f").c_str(), test.permission, 0)) << test.permission;
        EXPECT_EQ(file.Position(), test.permission == kAppendPermission && test.existing ? 10u : 0u);
        std::uint64_t written = 0;
        EXPECT_TRUE(file.Write(2, "xy", &written));
        EXPECT_EQ(written, 2u);
        EXPECT_TRUE(file.Close());
        EXPECT_EQ(ReadText("f"), test.after) << test.permission << " " << test.existing;
    }

    // Reads: short, at the end, with a position; seeks before the start fail.
    ASSERT_TRUE(file.Open(Path("f").c_str(), kReadPermission, 0));
    EXPECT_EQ(file.Size(), 10u);
    char buffer[32];
    std::uint64_t count = 0;
    // Asking for 32 bytes succeeds with the 10 that exist; a further read at the end fails with a
    // count of 0.
    EXPECT_TRUE(file.Read(32, buffer, &count));
    EXPECT_EQ(count, 10u);
    EXPECT_FALSE(file.Read(1, buffer, &count));
    EXPECT_EQ(count, 0u);
    // A positioned read from 8 asks for 5 bytes but gets the 2 that are left, "89".
    EXPECT_TRUE(file.Read(8, 5, buffer, &count));
    EXPECT_EQ(std::string(buffer, count), "89");
    EXPECT_FALSE(file.Seek(-1, kBeginning));
    // Seeking -2 from the end lands at 10 - 2 = 8.
    EXPECT_TRUE(file.Seek(-2, kEnd));
    EXPECT_EQ(file.Position(), 8u);
    EXPECT_FALSE(file.Write(1, "z", &count)); // opened for reading
    // The refused write leaves an error on the accessor's entry.
    EXPECT_NE(file.GetEntry().m_LastError, kFileSystemErrorNone);
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(file.Close()); // repeated
}

TEST_F(LocalFileSystemTest, MetadataOfFilesFoldersAndLinks)
{
    WriteText("file", "abc");
    fs::create_directory(Path("folder"));
    fs::create_directory_symlink(Path("folder"), Path("link"));
    FileSystemEntry file = Entry("file");
    FileSystemEntry folder = Entry("folder");
    FileSystemEntry link = Entry("link");
    EXPECT_TRUE(file.Exists());
    EXPECT_FALSE(file.IsDir());
    EXPECT_TRUE(folder.FolderExists());
    // The link reports the folder it points to, so IsDir is true, and IsSymLink is true as well.
    EXPECT_TRUE(link.IsDir());
    EXPECT_TRUE(link.IsSymLink());
    EXPECT_FALSE(folder.IsSymLink());
    EXPECT_EQ(file.Size(), 3u);
    EXPECT_TRUE(file.IsLocal());
    FileSystemEntry target;
    // Target gives the resolved path; it is compared with the canonical path because the temporary
    // folder may itself lie under links.
    ASSERT_TRUE(link.Target(target));
    EXPECT_EQ(std::string(target.Path()), fs::canonical(Path("folder")).string());

    EXPECT_FALSE(file.IsReadOnly());
    EXPECT_TRUE(file.SetReadOnly(true));
    EXPECT_TRUE(file.IsReadOnly());
    EXPECT_TRUE(file.SetReadOnly(false));
    EXPECT_FALSE(file.IsReadOnly());

    const DateTime before = file.LastModified();
    EXPECT_NE(before, DateTime());
    // Sets both the access and the modification time to 1000000000 seconds since the Unix epoch,
    // which is then converted for the comparison.
    struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes(Path("file").c_str(), old), 0);
    DateTime expected;
    UnixTimeToPlenxTime(1000000000, expected);
    EXPECT_EQ(file.LastModified(), expected);
    // After Touch, the modification time is no earlier than the first reading.
    EXPECT_TRUE(file.Touch());
    EXPECT_LE(before.ticks, file.LastModified().ticks);
    // A missing file reports a default-constructed DateTime.
    EXPECT_EQ(Entry("missing").LastModified(), DateTime());

    // Hidden on this platform means a name that starts with '.'; flags are accepted.
    WriteText(".dot", "");
    EXPECT_TRUE(Entry(".dot").IsHidden());
    EXPECT_FALSE(file.IsHidden());
    // SetFlags accepts the hidden flag and returns true, but the file is not hidden, because
    // hiding here depends only on the name.
    EXPECT_TRUE(file.SetFlags(kFileFlagHidden, kFileFlagHidden));
    EXPECT_FALSE(file.IsHidden());

    // CreateAsFile makes a new empty file.
    EXPECT_TRUE(Entry("made").CreateAsFile());
    EXPECT_FALSE(file.CreateAsFile()); // exists: left alone
    EXPECT_EQ(ReadText("file"), "abc");
    EXPECT_TRUE(Entry("dir").CreateAsDir());
    // CreateAsDir does not make missing parents, so a path under a missing folder fails.
    EXPECT_FALSE(Entry("no/such/dir").CreateAsDir());
}

TEST_F(LocalFileSystemTest, DeletesFoldersOnlyRecursivelyAndNeverThroughLinks)
{
    fs::create_directories(Path("tree/a/b"));
    WriteText("tree/a/b/c", "c");
    fs::create_directories(Path("keep"));
    WriteText("keep/precious", "p");
    fs::create_directory_symlink(Path("keep"), Path("tree/link"));
    FileSystemEntry tree = Entry("tree");
    // A non-recursive delete of a non-empty folder fails and leaves its contents in place.
    EXPECT_FALSE(tree.Delete(false));
    EXPECT_TRUE(fs::exists(Path("tree/a/b/c")));
    // A recursive delete removes tree/link itself but not keep/precious, which the link points to.
    EXPECT_TRUE(tree.Delete(true));
    EXPECT_FALSE(fs::exists(Path("tree")));
    EXPECT_TRUE(fs::exists(Path("keep/precious")));
    fs::create_directory_symlink(Path("keep"), Path("alone"));
    EXPECT_TRUE(Entry("alone").Delete(true)); // the link goes, not what it points to
    EXPECT_TRUE(fs::exists(Path("keep/precious")));
    // Deleting a missing path fails.
    EXPECT_FALSE(Entry("missing").Delete(true));
}

TEST_F(LocalFileSystemTest, ParentsAndAbsolutePaths)
{
    LocalFileSystemHandler& local = *GetFileSystem().LocalFileSystem();
    // Parent drops a trailing slash and then cuts at the last separator, and a backslash also
    // counts as a separator. Worked cases: "/a/b/" gives "/a", "a\\b" gives "a", "/a" gives "",
    // and "a//b" gives "a/", because only the last slash is removed. "name" and "///" have no
    // parent.
    const struct
    {
        const char* path;
        bool found;
        const char* parent;
    } cases[] = {{"/a/b/", true, "/a"}, {"/a/b", true, "/a"}, {"a\\b", true, "a"}, {"/a", true, ""},
                 {"name", false, ""},   {"///", false, ""},   {"a//b", true, "a/"}};
    for (const auto& test : cases)
    {
        FileSystemEntry entry(test.path);
        // Prefilled so the check can see that a failed lookup leaves the output as it was.
        core::string parent("unchanged");
        EXPECT_EQ(local.Parent(entry, parent), test.found) << test.path;
        EXPECT_EQ(std::string(parent.c_str()), test.found ? test.parent : "unchanged") << test.path;
    }
    const char* home = std::getenv("HOME");
    // The tilde checks run only when HOME is set and not empty.
    if (home != nullptr && home[0] != '\0')
    {
        EXPECT_EQ(std::string(local.ToAbsolute("~").c_str()), home);
        EXPECT_EQ(std::string(local.ToAbsolute("~/x").c_str()), std::string(home) + "/x");
    }
    // The working directory is restored afterwards; otherwise later tests would resolve relative
    // paths against this test's temporary folder.
    const core::string previous = GetFileSystem().CurrentDirectory();
    GetFileSystem().SetCurrentDirectory(m_Root.c_str());
    // A relative path is joined to the current directory, while an absolute one is returned as it
    // is.
    EXPECT_EQ(std::string(GetFileSystem().ToAbsolute("rel/name").c_str()), Path("rel/name"));
    EXPECT_EQ(std::string(GetFileSystem().ToAbsolute("/abs").c_str()), "/abs");
    GetFileSystem().SetCurrentDirectory(previous);
    EXPECT_TRUE(GetFileSystem().IsAbsoluteFilePath("/x"));
    EXPECT_FALSE(GetFileSystem().IsAbsoluteFilePath("x"));
}

TEST_F(LocalFileSystemTest, ListingsFilterByNameAndKind)
{
    fs::create_directories(Path("top/sub/deeper"));
    fs::create_directories(Path("top/.hiddendir"));
    fs::create_directories(Path("top/CVS"));
    // Writes a plain file, a hidden file, a backup ending in '~', a file ending in upper-case
    // ".TMP", and files inside sub and .hiddendir.
    for (const char* name : {"top/a.txt", "top/.dot", "top/b~", "top/c.TMP", "top/sub/inner", "top/.hiddendir/x"})
        WriteText(name, "x");
    // Each case gives the names expected under one flag. kSkipVersionControlAndBackups drops CVS/
    // and b~, and the hidden .dot and .hiddendir/ as well. kSkipTemporaryFiles drops c.TMP despite
    // its upper-case ending.
    const struct
    {
        FileEnumerationFlag flags;
        bool recursive;
        std::vector<std::string> expected;
    } cases[] = {
        // Folders that are not hidden go with their contents; hidden ones have their own bit.
        {kSkipFolders, true, {"top/.dot", "top/.hiddendir/", "top/.hiddendir/x", "top/a.txt", "top/b~", "top/c.TMP"}},
        {kSkipFiles, false, {"top/.dot", "top/.hiddendir/", "top/CVS/", "top/sub/"}},
        {kSkipHiddenFiles, false, {"top/.hiddendir/", "top/CVS/", "top/a.txt", "top/b~", "top/c.TMP", "top/sub/"}},
        {kSkipHiddenFolders, true,
         {"top/.dot", "top/CVS/", "top/a.txt", "top/b~", "top/c.TMP", "top/sub/", "top/sub/deeper/", "top/sub/inner"}},
        {kSkipVersionControlAndBackups, false, {"top/a.txt", "top/c.TMP", "top/sub/"}},
        {kSkipTemporaryFiles, false, {"top/.dot", "top/.hiddendir/", "top/CVS/", "top/a.txt", "top/b~", "top/sub/"}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(List("top", test.recursive, test.flags), test.expected) << test.flags;
    FileEntryInfoArray records(kMemTempAlloc);
    // Enumerating a missing folder fails.
    EXPECT_FALSE(GetFileSystem().Enumerate(Path("missing").c_str(), records, false, kEnumerateAll));
}

TEST_F(LocalFileSystemTest, RecursiveWalksDoNotFollowLinksRoundInACircle)
{
    fs::create_directories(Path("loop/inner"));
    WriteText("loop/inner/file", "x");
    // back points up to loop and self points to its own folder, giving two cycles.
    fs::create_directory_symlink(Path("loop"), Path("loop/inner/back"));
    fs::create_directory_symlink(Path("loop/inner"), Path("loop/inner/self"));
    // Both links are listed as folders but never entered, so each name appears only once.
    EXPECT_EQ(List("loop", true, kEnumerateAll),
              (std::vector<std::string>{"loop/inner/", "loop/inner/back/", "loop/inner/file", "loop/inner/self/"}));
    // A folder that no one has locked reports no lock.
    EXPECT_FALSE(Entry("loop").IsLocked());
}

TEST_F(LocalFileSystemTest, LocksHeldByAnotherProcessAreSeenWithoutWaiting)
{
    WriteText("locked", "x");
    // The pipe lets the parent wait until the child really holds the lock.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        const int descriptor = open(Path("locked").c_str(), O_RDONLY);
        // The child holds an exclusive flock and then sleeps in pause until it is killed.
        flock(descriptor, LOCK_EX);
        (void)!write(ready[1], "1", 1);
        pause();
        _exit(0);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    FileSystemEntry entry = Entry("locked");
    EXPECT_TRUE(entry.IsLocked());
    // The two lock attempts must fail within a second, so the handler tries without waiting for
    // the child to let go.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(entry.Lock(kExclusiveLock, nullptr));
    EXPECT_FALSE(entry.Lock(kSharedLock, nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // Killing the child closes its descriptor, which frees the lock; waitpid makes sure it is gone
    // before the next check.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);

    // Free again: lock, hand the locked file to an accessor, release by closing it.
    EXPECT_FALSE(entry.IsLocked());
    FileAccessor holder;
    // A lock with a holder passes the open, locked file to the accessor, so the entry keeps no
    // open file of its own.
    ASSERT_TRUE(entry.Lock(kExclusiveLock, &holder));
    EXPECT_EQ(entry.m_OpenFile, nullptr);
    EXPECT_TRUE(Entry("locked").IsLocked());
    std::uint64_t count = 0;
    char text[2];
    // The holder can read the file it was handed.
    EXPECT_TRUE(holder.Read(0, 1, text, &count));
    // Closing the holder's file through its entry releases the lock, as a fresh entry then shows.
    holder.GetEntry().m_FileOperations->Close(holder.GetEntry());
    EXPECT_FALSE(Entry("locked").IsLocked());
    // A lock that is never released goes with its entry.
    {
        FileSystemEntry forgotten = Entry("locked");
        ASSERT_TRUE(forgotten.Lock(kSharedLock, nullptr));
        EXPECT_TRUE(Entry("locked").IsLocked());
    }
    EXPECT_FALSE(Entry("locked").IsLocked());
    EXPECT_FALSE(entry.Lock(kUnlock, nullptr)); // nothing held
}

// Counts deliveries of SIGUSR1.
std::atomic<int> s_Interruptions{0};
// The handler only counts, so the blocked call comes back interrupted rather than doing any other
// work.
void CountInterruption(int)
{
    ++s_Interruptions;
}

TEST_F(LocalFileSystemTest, InterruptedCallsAreRepeated)
{
    // A named pipe blocks its reader's open and read until the writer comes; a signal
    // without restart interrupts each of them once.
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    // Zero flags, so no SA_RESTART: the kernel returns EINTR from the blocked call instead of
    // restarting it.
    struct sigaction action = {};
    action.sa_handler = CountInterruption;
    struct sigaction previous;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    s_Interruptions = 0;
    // The signals are aimed at this thread, which is the one blocked in open and read.
    const pthread_t reader = pthread_self();
    // Order of events: one signal while the reader's open waits for a writer; then the write end
    // is opened, which lets the open finish; then a second signal while the read waits; then four
    // bytes are written.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_kill(reader, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int descriptor = open(Path("pipe").c_str(), O_WRONLY);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_kill(reader, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        (void)!write(descriptor, "data", 4);
        close(descriptor);
    });
    FileAccessor file;
    const bool opened = file.Open(Path("pipe").c_str(), kReadPermission, 0);
    char buffer[8];
    std::uint64_t count = 0;
    const bool read = opened && file.Read(sizeof(buffer), buffer, &count);
    writer.join();
    // The previous handler is restored before the checks, so a failed check does not leave the
    // counter installed.
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(read);
    EXPECT_EQ(std::string(buffer, count), "data");
    // Two interruptions were delivered, and the open and read still succeeded and returned "data",
    // so each interrupted call was made again.
    EXPECT_EQ(s_Interruptions.load(), 2);
}

// Moves between a memory-backed file system and the disk cross devices: rename refuses,
// and the move goes on by copying and deleting.
TEST_F(LocalFileSystemTest, MovesAcrossDevicesCopyAndDelete)
{
    struct stat shm, tmp;
    // The test needs a second, writable file system, and skips when /dev/shm is missing or shares
    // a device with the temporary folder.
    if (stat("/dev/shm", &shm) != 0 || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/shm for a second file system";
    ASSERT_EQ(stat(m_Root.c_str(), &tmp), 0);
    if (shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "/dev/shm and /tmp are one file system here";
    const plenxtest::TempFolder otherFolder("/dev/shm");
    const std::string& other = otherFolder.Path();
    ASSERT_FALSE(other.empty());
    // 200000 bytes of 'z'.
    std::ofstream(other + "/file", std::ios::binary) << std::string(200000, 'z');
    fs::create_directories(other + "/tree/sub");
    std::ofstream(other + "/tree/sub/leaf", std::ios::binary) << "leaf";

    FileSystemEntry file((other + "/file").c_str());
    FileSystemEntry fileDestination = Entry("file");
    // A rename cannot cross devices, so AtomicMove fails and records the cross-device error.
    EXPECT_FALSE(file.AtomicMove(fileDestination));
    EXPECT_EQ(file.m_LastError, kFileSystemErrorCrossDevice);
    // Move carries on by copying and then deleting the source, and the 200000 bytes arrive intact.
    ASSERT_TRUE(file.Move(fileDestination, kCopyMoveNone));
    EXPECT_FALSE(fs::exists(other + "/file"));
    EXPECT_EQ(ReadText("file"), std::string(200000, 'z'));

    FileSystemEntry tree((other + "/tree").c_str());
    FileSystemEntry treeDestination = Entry("tree");
    // A folder moves the same way with everything in it, and no "tree.tmp" is left at the source.
    ASSERT_TRUE(tree.Move(treeDestination, kCopyMoveNone));
    EXPECT_FALSE(fs::exists(other + "/tree"));
    EXPECT_FALSE(fs::exists(other + "/tree.tmp"));
    EXPECT_EQ(ReadText("tree/sub/leaf"), "leaf");

    // And back, through the kernel's copy where it can.
    FileSystemEntry back((other + "/copy").c_str());
    // Copying back onto /dev/shm must reproduce all 200000 bytes.
    EXPECT_TRUE(fileDestination.CopyTo(back, kCopyMoveNone));
    EXPECT_EQ(fs::file_size(other + "/copy"), 200000u);
}

TEST_F(LocalFileSystemTest, SpecialFoldersAndDiskSpace)
{
    FileSystem& fileSystem = GetFileSystem();
    // The executable path equals the application path, and the contents path is the application
    // path plus "/Contents".
    EXPECT_FALSE(fileSystem.GetApplicationPath().empty());
    EXPECT_EQ(fileSystem.GetExecutablePath(), fileSystem.GetApplicationPath());
    EXPECT_EQ(std::string(fileSystem.GetApplicationContentsPath().c_str()),
              std::string(fileSystem.GetApplicationPath().c_str()) + "/Contents");
    EXPECT_FALSE(fileSystem.LastErrorMessage().empty());

    // HOME is pointed at a folder inside the temporary folder, so the user folders are created
    // there; it is restored afterwards.
    const std::string home = Path("home");
    const char* savedHome = std::getenv("HOME");
    const std::string saved = savedHome != nullptr ? savedHome : "";
    setenv("HOME", home.c_str(), 1);
    fs::create_directories(home);
    // The Linux handler's own user folders (the player's handler puts them in its bundle's
    // user library instead).
    LocalFileSystemLinux linuxHandler;
    // The first call creates the config folder and prints one line about it, which is captured
    // from stdout.
    testing::internal::CaptureStdout();
    EXPECT_EQ(std::string(linuxHandler.GetUserConfigFolder().c_str()), home + "/.config/plenx3d");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Creating user config folder: " + home + "/.config/plenx3d\n");
    EXPECT_TRUE(fs::is_directory(home + "/.config/plenx3d"));
    // The cache folder is "Caches" inside the config folder, and it is created too.
    EXPECT_EQ(std::string(linuxHandler.GetUserAppCacheFolder().c_str()), home + "/.config/plenx3d/Caches");
    EXPECT_TRUE(fs::is_directory(home + "/.config/plenx3d/Caches"));
    // With HOME empty, both user folders come back empty.
    setenv("HOME", "", 1);
    EXPECT_TRUE(linuxHandler.GetUserConfigFolder().empty());
    EXPECT_TRUE(linuxHandler.GetUserAppCacheFolder().empty());
    if (savedHome != nullptr)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");

    std::uint64_t space = 0;
    // The available space in the temporary folder is reported as above zero.
    EXPECT_TRUE(fileSystem.GetAvailableDiskSpace(m_Root.c_str(), space));
    EXPECT_GT(space, 0u);
    testing::internal::CaptureStdout();
    // For a missing path, statvfs fails with errno 2 (ENOENT) and the handler prints the errno and
    // the path.
    EXPECT_FALSE(fileSystem.GetAvailableDiskSpace(Path("missing").c_str(), space));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "statvfs failed with errno=2; path was " + Path("missing") + "\n");
}
} // namespace
