/*
 * Table-driven checks of the path helpers: each row pairs a helper with an input and the string it
 * must return, and a failure prints the row's name and input. The tests cover the edge cases
 * callers depend on: trailing and repeated slashes, a leading slash, empty input, and dots in
 * directory names. They also check which memory label a result carries and the pointer-returning
 * forms over raw buffers. Separator conversion, prefix skipping, file-name symbol checks and
 * directory replacement are checked the same way.
 */
#include "runtime/utilities/PathNameUtility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Every one-argument helper in the table takes and returns a core::string, so one pointer type
// covers them all.
typedef core::string (*PathFunction)(const core::string&);

// One row of the table; name only appears in the failure message, since several rows share a
// helper.
struct PathCase
{
    const char* name;
    PathFunction function;
    const char* input;
    const char* expected;
};

TEST(PathNameUtility, OneArgumentOperations)
{
    // Trailing and doubled slashes are dropped before the last component is cut: "a/b/c/" gives
    // "a/b" and "//a" keeps the root "/", while a lone "/" or "///" gives empty. The last
    // component of "a/b/" is empty. Only a dot in the last component starts an extension, so
    // "dir.d/file" has none and ".hidden" is all extension. StandardizePathName drops one leading
    // slash but leaves "//abc" and "/" alone.
    const PathCase cases[] = {
        {"DeleteLast", DeleteLastPathNameComponent, "a/b/c", "a/b"},
        {"DeleteLast", DeleteLastPathNameComponent, "a/b/c/", "a/b"},
        {"DeleteLast", DeleteLastPathNameComponent, "/a", "/"},
        {"DeleteLast", DeleteLastPathNameComponent, "//a", "/"},
        {"DeleteLast", DeleteLastPathNameComponent, "a", ""},
        {"DeleteLast", DeleteLastPathNameComponent, "/", ""},
        {"DeleteLast", DeleteLastPathNameComponent, "///", ""},
        {"DeleteLast", DeleteLastPathNameComponent, "a//b", "a"},
        {"DeleteLast", DeleteLastPathNameComponent, "", ""},
        {"DeleteLastAny", DeleteLastPathNameComponentWithAnySlash, "a/b//", "a"},
        {"GetLast", GetLastPathNameComponent, "a/b/c.txt", "c.txt"},
        {"GetLast", GetLastPathNameComponent, "name", "name"},
        {"GetLast", GetLastPathNameComponent, "a/b/", ""},
        {"DeleteFirst", DeleteFirstPathNameComponent, "Assets/x/y", "x/y"},
        {"DeleteFirst", DeleteFirstPathNameComponent, "/abs", "abs"},
        {"DeleteFirst", DeleteFirstPathNameComponent, "single", ""},
        {"Extension", GetPathNameExtension, "dir.d/file", ""},
        {"Extension", GetPathNameExtension, "file.tar.gz", "gz"},
        {"Extension", GetPathNameExtension, "file.", ""},
        {"Extension", GetPathNameExtension, ".hidden", "hidden"},
        {"DeleteExtension", DeletePathNameExtension, "dir.d/file", "dir.d/file"},
        {"DeleteExtension", DeletePathNameExtension, "a/b.c", "a/b"},
        {"DeleteExtension", DeletePathNameExtension, ".hidden", ""},
        {"DeleteExtension", DeletePathNameExtension, "a.b.c", "a.b"},
        {"Standardize", StandardizePathName, "/abc", "abc"},
        {"Standardize", StandardizePathName, "//abc", "//abc"},
        {"Standardize", StandardizePathName, "/", "/"},
        {"Standardize", StandardizePathName, "abc", "abc"},
    };
    // EXPECT_STREQ on c_str() makes the failure message show both texts.
    for (const PathCase& c : cases)
        EXPECT_STREQ(c.function(core::string(c.input)).c_str(), c.expected) << c.name << "(" << c.input << ")";
}

TEST(PathNameUtility, JoiningAndExtensions)
{
    struct Case
    {
        const char* a;
        const char* b;
        const char* joined;
    };
    // One slash is trimmed from each side of the seam and one is put back: "a/" + "/b" gives "a/b"
    // but "a//" + "//b" gives "a///b". An empty side yields the other side unchanged.
    for (const Case& c : {Case{"a", "b", "a/b"}, Case{"a/", "/b", "a/b"}, Case{"a/", "b", "a/b"},
                          Case{"a", "/b", "a/b"}, Case{"", "b", "b"}, Case{"a", "", "a"}, Case{"", "", ""},
                          Case{"a//", "//b", "a///b"}})
        EXPECT_STREQ(AppendPathName(core::string(c.a), core::string(c.b)).c_str(), c.joined) << c.a << " + " << c.b;

    EXPECT_STREQ(AppendPathNameExtension(core::string("a/b"), core::string("txt")).c_str(), "a/b.txt");
    EXPECT_STREQ(AppendPathNameExtension(core::string("a/b"), core::string("")).c_str(), "a/b");
    // The extension is joined with a dot as given, so a leading dot in it ends up doubled.
    EXPECT_STREQ(AppendPathNameExtension(core::string("a/b"), core::string(".txt")).c_str(), "a/b..txt");

    // Pieces get the String label; a plain copy keeps the argument's.
    const core::string temp("only", kMemTempAlloc);
    // When one side is empty the result keeps the other argument's label (kMemTempAlloc here); a
    // newly built string or a cut-down one gets kMemString.
    EXPECT_EQ(AppendPathName(temp, core::string()).get_memory_label(), kMemTempAlloc);
    EXPECT_EQ(AppendPathName(temp, core::string("x")).get_memory_label(), kMemString);
    EXPECT_EQ(GetLastPathNameComponent(temp).get_memory_label(), kMemTempAlloc);
    EXPECT_EQ(DeleteLastPathNameComponent(core::string("a/b", kMemTempAlloc)).get_memory_label(), kMemString);

    const char text[] = "folder/file.ext";
    // The buffer overloads return pointers into the text itself: in "folder/file.ext" the slash is
    // at index 6 and the dot at 11, so the results start at 7 and 12.
    EXPECT_EQ(GetLastPathNameComponent(text, sizeof(text) - 1), text + 7);
    EXPECT_EQ(GetPathNameExtension(text, sizeof(text) - 1), text + 12);
}

TEST(PathNameUtility, ComponentsSeparatorsAndPrefixes)
{
    const char path[] = "/a//b/";
    // Empty components between repeated slashes and at either end are skipped, so "/a//b/" yields
    // two parts and "//" yields none.
    const std::vector<core::string> parts = FindSeparatedPathComponents(path, sizeof(path) - 1, '/');
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_STREQ(parts[0].c_str(), "a");
    EXPECT_STREQ(parts[1].c_str(), "b");
    EXPECT_TRUE(FindSeparatedPathComponents("//", 2, '/').empty());

    char windows[] = "C:\\data\\file";
    // Backslashes are replaced in place in the char array.
    ConvertSeparatorsToPlenx(windows);
    EXPECT_STREQ(windows, "C:/data/file");

    struct Skip
    {
        const char* path;
        const char* prefix;
        bool atStart;
        const char* rest;
    };
    // With atStart the prefix must begin the path, and the slashes after it are all skipped. A
    // path starting with "/" or shorter than the prefix comes back unchanged. Without atStart,
    // "root/Data/x" gives "x", and "//abc" with an absent prefix gives "abc" with its leading
    // slashes removed.
    for (const Skip& s : {Skip{"Data/x", "Data", true, "x"}, Skip{"abc", "zz", true, "abc"},
                          Skip{"Data//x", "Data", true, "x"}, Skip{"/Data", "Data", true, "/Data"},
                          Skip{"root/Data/x", "Data", false, "x"}, Skip{"//abc", "zz", false, "abc"},
                          Skip{"Da", "Data", true, "Da"}})
        EXPECT_STREQ(SkipPathPrefix(s.path, s.prefix, std::char_traits<char>::length(s.prefix), s.atStart), s.rest)
            << s.path << " - " << s.prefix;

    // Separators, wildcards, quotes and angle brackets are rejected; the second list shows that
    // space, dot, hyphen and parentheses are accepted.
    for (char c : std::string("/?<>\\:*|\""))
        EXPECT_FALSE(IsValidFileNameSymbol(c)) << c;
    for (char c : std::string("aZ09 _-.()"))
        EXPECT_TRUE(IsValidFileNameSymbol(c)) << c;

    struct Replace
    {
        const char* path;
        const char* oldDirectory;
        const char* newDirectory;
        const char* result;
    };
    // Backslashes in both the path and the new directory become slashes. A path that does not
    // start with the old directory still has its first component replaced ("xyz/f" gives "new/f"),
    // and a path shorter than the old directory becomes the new directory alone.
    for (const Replace& r : {Replace{"old/sub/f", "old", "new", "new/sub/f"},
                             Replace{"old\\sub\\f", "old", "new\\dir", "new/dir/sub/f"},
                             Replace{"xyz/f", "old", "new", "new/f"}, Replace{"ab", "longer", "n", "n"}})
        EXPECT_STREQ(ReplaceDirectoryInPath(core::string(r.path), core::string(r.oldDirectory),
                                            core::string(r.newDirectory))
                         .c_str(),
                     r.result)
            << r.path;
}
} // namespace
