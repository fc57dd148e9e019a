/*
 * Tests ArchiveFileSystem alone and inside the global file system. The fixture writes archives
 * from (path, content) lists, and helpers read a whole file as text or list an enumeration with
 * directories marked by a trailing slash. The tests cover several areas: mounting under a handler
 * name and an archive's folder, and seek and read rules. They also cover archives sharing one
 * folder, listing filters, and how open files hold a reader's reference. The rest covers refused
 * node paths, folder matching only at a separator, the data folder archive read before the disk,
 * and the "archive:/" bundle redirect. ConsoleCapture swaps the global log handler to collect
 * console text.
 */
#include "runtime/virtualfilesystem/ArchiveFileSystem.h"

#include "runtime/logging/LogHooks.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/virtualfilesystem/AssetBundleFileSystem.h"
#include "runtime/virtualfilesystem/FileSystem.h"
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"
#include "runtime/virtualfilesystem/tests/ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <cstdio>
#include <filesystem>
#include <set>

namespace
{
using namespace archivetest;
using namespace ArchiveStorageHeader;

// The console lines written while the object lives.
class ConsoleCapture
{
public:
    // Saves the current handler for the destructor to restore. The text is static, so it is
    // cleared here and holds only what came after the newest capture began.
    ConsoleCapture() : m_Previous(GetLogEntryHandler())
    {
        s_Text.clear();
        SetLogEntryHandler(Capture);
    }
    ~ConsoleCapture() { SetLogEntryHandler(m_Previous); }
    static const std::string& Text() { return s_Text; }

private:
    // Only console entries are kept. Each is formatted into a 2048-byte buffer, so a longer line
    // is cut to 2047 characters. Every entry type gets true back.
    static bool Capture(LogType type, const char* format, va_list args)
    {
        if (type == kLogTypeConsole)
        {
            char line[2048];
            std::vsnprintf(line, sizeof(line), format, args);
            s_Text += line;
        }
        return true;
    }
    // Static because Capture is a plain function pointer with no object to reach.
    static inline std::string s_Text;
    LogEntryHandler m_Previous;
};

class ArchiveFileSystemTest : public ArchiveTest
{
protected:
    // An LZ4 chunk archive holding the given files one after another (directories when the
    // content is null).
    std::string WriteArchive(const std::string& name, const std::vector<std::pair<std::string, const char*>>& files)
    {
        // Nodes sit back to back in the payload. For example, {"a.txt","0123456789"},
        // {"folder",null}, {"folder/b","bee"} gives a.txt at 0 with size 10, folder at 10 with
        // size 0 marked kNodeDirectory, and folder/b at 10 with size 3. The payload is 13 bytes.
        ArchiveLayout layout;
        for (const auto& [path, content] : files)
        {
            const std::string text = content != nullptr ? content : "";
            layout.nodes.push_back({path, layout.data.size(), text.size(), content != nullptr ? 0u : kNodeDirectory});
            layout.data.insert(layout.data.end(), text.begin(), text.end());
        }
        layout.blocks = EvenBlocks(layout.data.size(), 16, 2, false);
        return Write(name, layout);
    }
    // Returns "<missing>" when the open fails and "<unreadable>" when the read fails. Otherwise
    // returns only the bytes actually read. An empty file skips Read altogether.
    static std::string ReadText(const std::string& path)
    {
        FileAccessor file;
        if (!file.Open(path.c_str(), kReadPermission, 0))
            return "<missing>";
        std::string text(file.Size(), '\0');
        std::uint64_t count = 0;
        if (!text.empty() && !file.Read(text.size(), text.data(), &count))
            return "<unreadable>";
        return text.substr(0, count);
    }
    // Enumerates with no callback and reports Enumerate's own result through found. The trailing
    // "/" lets a test tell directories from files by path alone.
    static std::vector<std::string> List(ArchiveFileSystem& handler, const char* path, bool recursive,
                                         FileEnumerationFlag flags = kEnumerateAll, bool* found = nullptr)
    {
        FileEntryInfoArray list(kMemTest);
        const bool result = handler.Enumerate(path, list, recursive, nullptr, flags);
        if (found != nullptr)
            *found = result;
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < list.size(); ++i)
            paths.push_back(list[i].path + std::string(list[i].isDirectory ? "/" : ""));
        return paths;
    }
};

// The handler is named "name:/" and reports "name:". Mounting the same archive twice is refused.
// One node resolves from four spellings: the name with or without the slash, the bare key, and an
// absolute path in the archive's folder.
TEST_F(ArchiveFileSystemTest, NodesOpenUnderTheNameOrTheArchiveFolderAndFollowTheSeekRules)
{
    const std::string path = WriteArchive("bundle", {{"a.txt", "0123456789"}, {"folder", nullptr}, {"folder/b", "bee"}});
    ArchiveFileSystem handler(kMemTest, "name:/");
    EXPECT_STREQ("name:", handler.GetName().c_str());
    ASSERT_TRUE(handler.MountArchive(path.c_str(), "p/"));
    EXPECT_FALSE(handler.MountArchive(path.c_str(), "p/"));
    EXPECT_TRUE(handler.HasMountedArchives());

    for (const std::string& name : {std::string("name:/p/a.txt"), std::string("name:p/a.txt"), std::string("p/a.txt"),
                                    m_Folder.Path("p/a.txt")})
    {
        FileSystemEntry entry(name.c_str(), &handler);
        EXPECT_TRUE(entry.Exists()) << name;
        EXPECT_EQ(10u, entry.Size()) << name;
    }
    FileSystemEntry folder("name:/p/folder", &handler);
    EXPECT_TRUE(folder.IsDir());
    FileSystemEntry inFolder("name:/p/folder/b", &handler);
    FileSystemEntry parent;
    // folder/b has a parent node, p/folder. a.txt's parent would be only the mount prefix, which
    // no node names, so no parent is given.
    EXPECT_TRUE(inFolder.Parent(&parent));
    EXPECT_FALSE(FileSystemEntry("name:/p/a.txt", &handler).Parent(&parent));
    EXPECT_FALSE(FileSystemEntry("name:/p/missing", &handler).Exists());
    EXPECT_FALSE(FileSystemEntry("name:/a.txt", &handler).Exists()); // the prefix is part of the key
    EXPECT_STREQ("name:/x/y", handler.ToAbsolute("x/y").c_str());
    // The archive's folder is claimed even for a path that names no node.
    EXPECT_TRUE(handler.CanHandle(m_Folder.Path("anything").c_str()));
    EXPECT_FALSE(handler.CanHandle("/elsewhere/p/a.txt"));

    FileAccessor file;
    // Nodes are read-only: a write open, Write and SetLength all fail.
    EXPECT_FALSE(file.Open(FileSystemEntry("name:/p/a.txt", &handler), kWritePermission, 0));
    ASSERT_TRUE(file.Open(FileSystemEntry("name:/p/a.txt", &handler), kReadPermission, 0));
    char buffer[16] = {};
    std::uint64_t count = 0;
    EXPECT_FALSE(file.Write(1, "x", &count));
    EXPECT_FALSE(file.SetLength(3));
    struct Step
    {
        std::int64_t offset;
        FileOrigin origin;
        bool ok;
        std::uint64_t position;
    };
    // kEnd counts forward from the end, as for every file; the end itself is not a target.
    const Step steps[] = {{3, kBeginning, true, 3},  {2, kCurrent, true, 5},   {-1, kCurrent, true, 4},
                          {-1, kEnd, true, 9},       {0, kEnd, false, 9},      {10, kBeginning, false, 9},
                          {-10, kCurrent, false, 9}, {-10, kEnd, true, 0},     {1, static_cast<FileOrigin>(7), true, 1}};
    // Traced on the 10-byte node: 3 from the beginning gives 3, +2 gives 5, -1 gives 4, and -1
    // from kEnd gives 9. 0 from kEnd (10), 10 from the beginning and -10 from 4 are refused, and
    // position stays 9. -10 from kEnd gives 0. Unknown origin 7 with 1 lands on 1, as if counted
    // from the beginning.
    for (const Step& step : steps)
    {
        EXPECT_EQ(step.ok, file.Seek(step.offset, step.origin)) << step.offset << " " << step.origin;
        EXPECT_EQ(step.position, file.Position());
    }
    // From position 1, four bytes give "1234". Asking for 20 at 5 still succeeds and returns the
    // five bytes left.
    EXPECT_TRUE(file.Read(4, buffer, &count));
    EXPECT_EQ("1234", std::string(buffer, count));
    EXPECT_TRUE(file.Read(20, buffer, &count));
    EXPECT_EQ("56789", std::string(buffer, count));
    // Reads at an explicit offset: offset 10, equal to the size, succeeds with zero bytes, and
    // offset 11 fails.
    EXPECT_TRUE(file.Read(10, 4, buffer, &count)); // the end reads nothing
    EXPECT_EQ(0u, count);
    EXPECT_FALSE(file.Read(11, 4, buffer, &count));
    EXPECT_TRUE(file.Close());
    // A handler's close of an entry that has no open file succeeds, as every handler's does.
    FileSystemEntry closed("name:/p/a.txt", &handler);
    EXPECT_TRUE(handler.Close(closed));
}

// Both archives sit in m_Folder with no prefix, so their keys share one space. The archive mounted
// later answers for "shared".
TEST_F(ArchiveFileSystemTest, ArchivesOfOneFolderShareItAndUnmountingGivesBackWhatWasHidden)
{
    const std::string first = WriteArchive("first", {{"shared", "from first"}, {"only-first", "1"}});
    const std::string second = WriteArchive("second", {{"shared", "from second"}, {"only-second", "2"}});
    ArchiveFileSystem handler(kMemTest, "n:");
    ASSERT_TRUE(handler.MountArchive(first.c_str()));
    ASSERT_TRUE(handler.MountArchive(second.c_str()));
    // Reads up to 32 bytes of a key through an absolute path in the archives' folder, or returns
    // "<missing>".
    auto text = [&](const char* key) {
        FileAccessor file;
        if (!file.Open(FileSystemEntry(m_Folder.Path(key).c_str(), &handler), kReadPermission, 0))
            return std::string("<missing>");
        char buffer[32];
        std::uint64_t count = 0;
        file.Read(sizeof(buffer), buffer, &count);
        return std::string(buffer, count);
    };
    EXPECT_EQ("from second", text("shared"));
    EXPECT_EQ("1", text("only-first"));
    EXPECT_EQ("2", text("only-second"));

    // Unmounting a path that was never mounted fails and changes nothing.
    EXPECT_FALSE(handler.UnmountArchive(m_Folder.Path("never").c_str()));
    ASSERT_TRUE(handler.UnmountArchive(second.c_str()));
    EXPECT_EQ("from first", text("shared"));
    EXPECT_EQ("<missing>", text("only-second"));

    // Remounting second and then unmounting first shows that removing an archive drops only the
    // keys it still owns.
    ASSERT_TRUE(handler.MountArchive(second.c_str()));
    ASSERT_TRUE(handler.UnmountArchive(first.c_str()));
    EXPECT_EQ("from second", text("shared")); // the later archive's key stays
    EXPECT_EQ("<missing>", text("only-first"));
}

TEST_F(ArchiveFileSystemTest, ListingsWalkTheKeysBelowAFolder)
{
    const std::string path = WriteArchive("listing", {{"a", nullptr},
                                                {"a/x", "1"},
                                                {"a/sub", nullptr},
                                                {"a/sub/y", "2"},
                                                {"a/.hidden", "3"},
                                                {"a/t.TMP", "4"},
                                                {"a.txt", "5"},
                                                {"ab", "6"},
                                                {"deep/only/z", "7"}});
    ArchiveFileSystem handler(kMemTest, "n:");
    ASSERT_TRUE(handler.MountArchive(path.c_str()));
    using Paths = std::vector<std::string>;
    // The non-recursive root listing gives only direct children, in key order: "a" sorts before
    // "a.txt" and "ab". "deep" is absent because no node is named "deep".
    EXPECT_EQ((Paths{"a/", "a.txt", "ab"}), List(handler, "", false));
    // An absolute path lists the nodes under the archive's folder.
    const std::string folder = m_Folder.Path("a/");
    // A path under the handler's name lists results as absolute paths in the archive's folder. A
    // relative path such as "a" below lists them relative.
    EXPECT_EQ((Paths{folder + ".hidden", folder + "sub/", folder + "t.TMP", folder + "x"}), List(handler, "n:/a/", false));
    EXPECT_EQ((Paths{"a/.hidden", "a/sub/", "a/sub/y", "a/t.TMP", "a/x"}), List(handler, "a", true));
    // kSkipFiles keeps only the directory node.
    EXPECT_EQ((Paths{"a/sub/"}), List(handler, "a", true, kSkipFiles));
    // Together the three flags drop sub, .hidden and t.TMP, leaving x alone.
    EXPECT_EQ((Paths{"a/x"}), List(handler, "a", false, FileEnumerationFlag(kSkipFolders | kSkipVersionControlAndBackups |
                                                                            kSkipTemporaryFiles)));
    EXPECT_EQ((Paths{m_Folder.Path("a/sub/y")}), List(handler, m_Folder.Path("a/sub").c_str(), false));
    bool found = true;
    // "deep" is only a prefix of deep/only/z, so Enumerate returns false and lists nothing, even
    // recursively.
    EXPECT_TRUE(List(handler, "deep", true, kEnumerateAll, &found).empty()); // not a node itself
    EXPECT_FALSE(found);
}

TEST_F(ArchiveFileSystemTest, OpenNodesKeepTheirArchiveAliveAndItsFileOpenOnlyWhileTheyLast)
{
    const std::string path = WriteArchive("a", {{"x", "contents of x"}});
    ArchiveFileSystem handler(kMemTest, "n:");
    ASSERT_TRUE(handler.MountArchive(path.c_str()));
    ArchiveStorageReader* reader = nullptr;
    {
        // The lookup runs under the handler's own mutex, and only the reader pointer is kept once
        // the lock ends.
        Mutex::AutoLock lock(handler.GetMutex());
        reader = handler.FindItemByPath("x")->reader;
    }
    // Mounting alone does not open the archive's storage.
    EXPECT_FALSE(reader->IsStorageOpen());

    FileAccessor file;
    ASSERT_TRUE(file.Open(FileSystemEntry("n:/x", &handler), kReadPermission, 0));
    EXPECT_TRUE(reader->IsStorageOpen());
    // Two references: one from the mount and one from the open file.
    EXPECT_EQ(2, reader->GetRefCount());
    // After unmount the key is gone, but the open file still reads through its own reference,
    // which is the single one left.
    ASSERT_TRUE(handler.UnmountArchive(path.c_str()));
    EXPECT_FALSE(FileSystemEntry("n:/x", &handler).Exists());
    char buffer[8];
    std::uint64_t count = 0;
    EXPECT_TRUE(file.Read(8, buffer, &count));
    EXPECT_EQ("contents", std::string(buffer, count));
    EXPECT_EQ(1, reader->GetRefCount());
    EXPECT_TRUE(file.Close()); // the last reference goes with it
}

TEST_F(ArchiveFileSystemTest, NodePathsThatLeaveTheArchiveAreNotMounted)
{
    // Each refused path leaves the archive's folder or is empty: absolute, "..", a climb out of a
    // subfolder with either slash, or nothing at all.
    const char* const refused[] = {"/etc/passwd", "../outside", "a/../../b", "..", "a\\..\\b", ""};
    std::vector<std::pair<std::string, const char*>> files = {{"fine", "1"}, {"a..b", "2"}, {"..c/d", "3"},
                                                              {"archive", "itself"}};
    for (const char* path : refused)
    {
        files.push_back({path, "bad"});
        // Every refusal must log an error starting "The node '<path>' of the archive". The
        // expectations are set before the mount that writes them.
        EXPECT_LOG(kLogTypeError, (std::string("The node '") + path + "' of the archive").c_str());
    }
    // A node standing for the archive file itself would make the archive read from inside it.
    EXPECT_LOG(kLogTypeError, "The node 'archive' of the archive");
    const std::string path = WriteArchive("archive", files);
    ArchiveFileSystem handler(kMemTest, m_Folder.Path().c_str());
    // Refused nodes are skipped one by one, and the mount as a whole still succeeds.
    ASSERT_TRUE(handler.MountArchive(path.c_str()));
    // Dots inside a name that are not a whole ".." component are accepted.
    for (const char* key : {"fine", "a..b", "..c/d"})
        EXPECT_TRUE(FileSystemEntry(m_Folder.Path(key).c_str(), &handler).Exists()) << key;
    for (const char* key : {"/etc/passwd", "../outside", "a/../../b", "archive"})
        EXPECT_FALSE(FileSystemEntry(m_Folder.Path(key).c_str(), &handler).Exists()) << key;
}

TEST_F(ArchiveFileSystemTest, AnAbsolutePathOutsideTheArchiveFoldersNamesNoNode)
{
    // A node whose key is another folder's path less its leading '/'.
    const std::string elsewhere = m_Folder.Path("elsewhere/file");
    // The first node's key is an absolute path with its leading '/' removed.
    const std::string path = WriteArchive("archive", {{elsewhere.substr(1), "shadow"}, {"inside", "1"}});
    std::filesystem::create_directories(m_Folder.Path("data"));
    ArchiveFileSystem handler(kMemTest, m_Folder.Path("data").c_str());
    ASSERT_TRUE(handler.MountArchive(path.c_str()));
    // A full absolute path outside both the handler's folder and the archive's folder is never cut
    // down to a key, so it finds nothing.
    EXPECT_FALSE(FileSystemEntry(elsewhere.c_str(), &handler).Exists());
    EXPECT_TRUE(FileSystemEntry(elsewhere.substr(1).c_str(), &handler).Exists()); // the key alone
    EXPECT_TRUE(FileSystemEntry(m_Folder.Path("data/inside").c_str(), &handler).Exists());
    // Keys resolve under the handler's folder and under the archive's own folder alike.
    EXPECT_TRUE(FileSystemEntry(m_Folder.Path("inside").c_str(), &handler).Exists()); // the archive's own folder
    FileEntryInfoArray list(kMemTest);
    EXPECT_FALSE(handler.Enumerate(m_Folder.Path("elsewhere").c_str(), list, true, nullptr, kEnumerateAll));
    EXPECT_EQ(0u, list.size());
}

// The handler's name and an archive's folder claim the paths at or below them, never a
// neighbour whose name merely starts the same: ".../Data2/file" is not ".../Data" + "2/file".
TEST_F(ArchiveFileSystemTest, FoldersClaimPathsUpToASeparatorOnly)
{
    std::filesystem::create_directories(m_Folder.Path("archives"));
    // "2/file" exists so that a wrong prefix match of Data2/file would find something.
    const std::string path = WriteArchive("archives/a", {{"file", "in"}, {"2/file", "shadow"}});
    ArchiveFileSystem handler(kMemTest, m_Folder.Path("Data").c_str());
    ASSERT_TRUE(handler.MountArchive(path.c_str()));
    // Each case gives whether the path is claimed and whether it names a node. CanHandle and
    // IsAbsoluteFilePath must agree on the claim every time.
    const struct
    {
        std::string path;
        bool claimed;
        bool exists;
    } cases[] = {
        {m_Folder.Path("Data/file"), true, true},
        {m_Folder.Path("Data"), true, false},
        {m_Folder.Path("Data2/file"), false, false},
        {m_Folder.Path("Data2"), false, false},
        {m_Folder.Path("archives/file"), true, true},
        {m_Folder.Path("archives2/file"), false, false},
        {m_Folder.Path("Data/2/file"), true, true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.claimed, handler.CanHandle(c.path.c_str())) << c.path;
        EXPECT_EQ(c.claimed, handler.IsAbsoluteFilePath(c.path.c_str())) << c.path;
        EXPECT_EQ(c.exists, FileSystemEntry(c.path.c_str(), &handler).Exists()) << c.path;
    }
    FileEntryInfoArray list(kMemTest);
    EXPECT_FALSE(handler.Enumerate(m_Folder.Path("Data2").c_str(), list, true, nullptr, kEnumerateAll));
    EXPECT_EQ(0u, list.size());
}

TEST_F(ArchiveFileSystemTest, TheDataFolderArchiveIsReadBeforeTheDisk)
{
    FileSystem& fileSystem = GetFileSystem();
    const std::string data = m_Folder.Path("Data");
    std::filesystem::create_directories(data);
    std::ofstream(data + "/both") << "disk";
    std::ofstream(data + "/disk-only") << "only on disk";

    // No archive: nothing changes and nothing is said.
    ConsoleCapture console;
    // Without the archive file, the mount returns false, leaves no data archive handler and prints
    // nothing.
    EXPECT_FALSE(fileSystem.MountDataFolderFileSystem(data.c_str(), (data + "/data.plenx3d").c_str()));
    EXPECT_EQ(nullptr, fileSystem.GetDataArchiveFileSystem());
    EXPECT_EQ("", ConsoleCapture::Text());

    ArchiveLayout layout;
    const std::string both = "archive", archiveOnly = "in the archive";
    layout.data.assign(both.begin(), both.end());
    layout.data.insert(layout.data.end(), archiveOnly.begin(), archiveOnly.end());
    // The 21-byte payload holds "archive" at 0 (7 bytes) and "in the archive" at 7 (14 bytes),
    // stored in one block.
    layout.nodes = {{"both", 0, both.size(), 0}, {"archive-only", both.size(), archiveOnly.size(), 0}};
    layout.blocks = {{std::uint32_t(layout.data.size()), 2, false}};
    Write("Data/data.plenx3d", layout);
    ASSERT_TRUE(fileSystem.MountDataFolderFileSystem(data.c_str(), (data + "/data.plenx3d").c_str()));
    EXPECT_EQ("Loading player data from " + data + "/data.plenx3d\n", ConsoleCapture::Text());
    // "both" exists on disk too, but the archive's copy wins. "disk-only" still falls through to
    // the disk.
    EXPECT_EQ("archive", ReadText(data + "/both"));
    EXPECT_EQ("in the archive", ReadText(data + "/archive-only"));
    EXPECT_EQ("only on disk", ReadText(data + "/disk-only"));

    FileEntryInfoArray list(kMemTest);
    ASSERT_TRUE(fileSystem.Enumerate(data.c_str(), list, false, kEnumerateAll));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list.size(); ++i)
        names.push_back(GetLastPathNameComponent(list[i].path, std::strlen(list[i].path)));
    ASSERT_GE(names.size(), 2u);
    // The first two names are the archive's nodes in key order. The disk's entries follow
    // somewhere after.
    EXPECT_EQ("archive-only", names[0]); // the archive's records come first
    EXPECT_EQ("both", names[1]);
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "disk-only"));

    // A second archive that cannot be read is refused, and the first stays.
    Write("Data/broken.plenx3d", Bytes{'P', 'l', 'e', 'n', 'x', 'F', 'S', 0, 0, 0, 0, 9});
    // The broken file has a header too short to read. Its error is expected before the mount
    // attempt.
    EXPECT_LOG(kLogTypeError, "Unable to read header from archive file: ");
    EXPECT_FALSE(fileSystem.MountDataFolderFileSystem(data.c_str(), (data + "/broken.plenx3d").c_str()));
    // The failure is also printed to the console, and the earlier archive keeps serving "both".
    EXPECT_NE(std::string::npos,
              ConsoleCapture::Text().find("Failed to install Player data archive: " + data + "/broken.plenx3d!\n"));
    EXPECT_EQ("archive", ReadText(data + "/both"));
}

TEST_F(ArchiveFileSystemTest, BundleFilesAreReachableUnderTheArchiveRootWhileTheirBundleIsLoaded)
{
    FileSystem& fileSystem = GetFileSystem();
    AssetBundleFileSystem& bundles = GetAssetBundleFileSystem();
    // The bundle handler is one shared object, returned the same each call.
    EXPECT_EQ(&bundles, &GetAssetBundleFileSystem());
    EXPECT_STREQ("ArchiveRedirect", bundles.Name());
    EXPECT_EQ(fileSystem.GetHandlerForPath("archive:/CAB-1/CAB-1"), fileSystem.LocalFileSystem());
    // Before any bundle an entry under the root goes to the disk.
    FileSystemEntry early("archive:/CAB-1/CAB-1", &bundles);
    // With no bundle added, an entry built on the bundle handler is handed to the local file
    // system.
    EXPECT_EQ(fileSystem.LocalFileSystem(), early.m_FileSystemHandler);

    EXPECT_STREQ("archive:/x/y", bundles.ToAbsolute("x/y").c_str());
    // ToAbsolute adds "archive:/" only when the path does not already start with it.
    EXPECT_STREQ("archive:/x", bundles.ToAbsolute("archive:/x").c_str());

    const std::string path = WriteArchive("bundle", {{"CAB-1", "serialized"}, {"CAB-1.resS", "resource"}});
    ArchiveStorageReader* reader = Open(path);
    ASSERT_NE(nullptr, reader);
    // The prefix turns the keys into "CAB-1/CAB-1" and "CAB-1/CAB-1.resS", matching the paths read
    // below.
    reader->SetMountPrefix(core::string("CAB-1/"));
    // Adding the archive mounts the bundle handler, which then owns "archive:/" paths.
    ASSERT_TRUE(bundles.AddArchive(reader));
    EXPECT_TRUE(bundles.IsMountedInFileSystem());
    EXPECT_EQ(&bundles, fileSystem.GetHandlerForPath("archive:/CAB-1/CAB-1"));
    EXPECT_EQ("serialized", ReadText("archive:/CAB-1/CAB-1"));
    EXPECT_EQ("resource", ReadText("archive:/CAB-1/CAB-1.resS"));
    EXPECT_EQ("<missing>", ReadText("archive:/CAB-1/other"));
    EXPECT_TRUE(fileSystem.IsAbsoluteFilePath("archive:/CAB-1/CAB-1"));

    // Removing the only archive unmounts the handler, and "archive:/" goes back to the disk, where
    // nothing exists.
    bundles.RemoveArchive(reader);
    EXPECT_FALSE(bundles.IsMountedInFileSystem());
    EXPECT_EQ(fileSystem.GetHandlerForPath("archive:/CAB-1/CAB-1"), fileSystem.LocalFileSystem());
    EXPECT_EQ("<missing>", ReadText("archive:/CAB-1/CAB-1"));
    // Drops the reference that Open gave the test.
    reader->Release();
}
} // namespace
