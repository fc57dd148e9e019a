/*
 * Checks path joining and trimming against a table of cases, and recursive folder creation against
 * a temporary folder tree.
 */
#include "runtime/logging/PathNameAndFileStandIn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

TEST(PathNameStandIn, JoinsAndTrimsAsTheEngineDoes)
{
    struct Case
    {
        const char* a;
        const char* b;
        const char* joined;
    };
    // Only a single slash is trimmed from each side, so "a//" and "//b" join as "a///b".
    for (const Case& c : {Case{"a", "b", "a/b"}, Case{"a/", "/b", "a/b"}, Case{"a/", "b", "a/b"},
                          Case{"", "b", "b"}, Case{"a", "", "a"}, Case{"a//", "//b", "a///b"}})
        EXPECT_STREQ(AppendPathName(c.a, c.b).c_str(), c.joined) << c.a << " + " << c.b;

    struct Trim
    {
        const char* path;
        const char* parent;
    };
    // A trailing slash is ignored, a root parent stays "/", and a bare name or "/" trims to empty.
    // "a//b" gives "a", with no slash left over.
    for (const Trim& t : {Trim{"a/b/c", "a/b"}, Trim{"a/b/c/", "a/b"}, Trim{"/a", "/"}, Trim{"a", ""},
                          Trim{"/", ""}, Trim{"a//b", "a"}, Trim{"", ""}})
        EXPECT_STREQ(DeleteLastPathNameComponent(t.path).c_str(), t.parent) << t.path;
}

TEST(FileStandIn, CreatesOnlyTheMissingFoldersAndRefusesWhereAFileStands)
{
    char pattern[] = "/tmp/plenx-folders-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    fs::create_directories(root / "a");
    EXPECT_TRUE(CreateDirectoryRecursive((root / "a" / "b" / "c").c_str()));
    EXPECT_TRUE(fs::is_directory(root / "a" / "b" / "c"));
    EXPECT_TRUE(CreateDirectoryRecursive((root / "a" / "b").c_str())); // exists already

    std::ofstream(root / "file") << "x";
    // Creation fails where a file stands, both at the path itself and on the way to it.
    EXPECT_FALSE(CreateDirectoryRecursive((root / "file").c_str()));
    EXPECT_FALSE(CreateDirectoryRecursive((root / "file" / "below").c_str()));

    // A single relative name hangs off the current folder and is created there.
    const fs::path previous = fs::current_path();
    // Changes the process's current folder, which is restored before the tree is removed.
    fs::current_path(root);
    EXPECT_TRUE(CreateDirectoryRecursive("relative"));
    EXPECT_TRUE(fs::is_directory(root / "relative"));
    fs::current_path(previous);
    fs::remove_all(root);
}
} // namespace
