/*
 * Tests for the property-list reader and writer, the layered UserDefaults store and Bundle lookup,
 * each run against real files in a TempFolder that is removed afterwards. Files are made with
 * WriteText or the writer, driven through the public calls, then read back from disk to check what
 * was stored. The kForeignValues entries and the text ForeignEntries builds from them are shared
 * by a parse test and a store-write test, so both check the same verbatim form. Each expected
 * error is announced with EXPECT_LOG before the call that logs it.
 */
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// Writes the text byte for byte, truncating any earlier content, and first creates every missing
// parent folder so tests can name nested store paths freely.
void WriteText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(PropertyList, EveryKindOfValueSurvivesAFileRoundTrip)
{
    plenxtest::TempFolder folder;
    PropertyListDictionary written;
    // Int32 is written and must come back with typeCode 'q', the 64-bit kind, while the value -7
    // is unchanged.
    written[core::string("int")] = PropertyListValue::Int32(-7);
    written[core::string("wide")] = PropertyListValue::Int64(-9000000000LL);
    written[core::string("yes")] = PropertyListValue::Boolean(true);
    written[core::string("no")] = PropertyListValue::Boolean(false);
    written[core::string("half")] = PropertyListValue::Double(0.1);
    // The markup characters must be escaped on write and restored on read; the escaped bytes after
    // them check that non-ASCII text passes through unchanged.
    written[core::string("text")] = PropertyListValue::String(core::string("a <b> & \"c\" \xC3\xA9\xE2\x82\xAC"));
    written[core::string("Screenmanager Is Fullscreen mode")] = PropertyListValue::String(core::string());
    // A float key and value: 2.5 is exact in both float and double, so it can be compared with
    // Double(2.5) after reading.
    written[core::string("key with <&>")] = PropertyListValue::Float(2.5f);
    // Neither "sub" nor "folder" exists yet, so WriteFile itself has to create them.
    const std::string path = folder.Path("sub/folder/store.plist");
    ASSERT_TRUE(PropertyList::WriteFile(core::string(path.c_str()), written));

    PropertyListDictionary read;
    ASSERT_TRUE(PropertyList::ReadFile(core::string(path.c_str()), read));
    ASSERT_EQ(read.size(), written.size());
    // Integers come back 64 bits wide and reals as doubles, as a property-list file keeps
    // them; booleans keep their char code; the values are exact.
    EXPECT_EQ(read[core::string("int")].typeCode, 'q');
    EXPECT_EQ(read[core::string("int")].integer, -7);
    EXPECT_EQ(read[core::string("wide")].integer, -9000000000LL);
    EXPECT_EQ(read[core::string("yes")], PropertyListValue::Boolean(true));
    EXPECT_EQ(read[core::string("no")], PropertyListValue::Boolean(false));
    EXPECT_EQ(read[core::string("half")].real, 0.1);
    EXPECT_EQ(read[core::string("key with <&>")], PropertyListValue::Double(2.5));
    EXPECT_EQ(read[core::string("text")], written[core::string("text")]);
    EXPECT_TRUE(read[core::string("Screenmanager Is Fullscreen mode")].IsString());
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path("sub/folder")), fs::directory_iterator()), 1);
}

// Values a user or another tool keeps in the file beside the player's: every kind the
// player does not read.
const char* const kForeignValues[][2] = {
    {"list", "<array><integer>1</integer><dict><key>x</key><true/></dict><array/></array>"},
    {"table", "<dict>\n\t\t<key>inner</key>\n\t\t<string>a &amp; b</string>\n\t</dict>"},
    {"blob", "<data>\n\tAAEC/w==\n\t</data>"},
    {"when", "<date>2024-05-01T12:00:00Z</date>"},
    {"nothing", "<dict/>"},
};

// Lays the entries out with a tab before each key and value and a newline after each value, the
// same layout the writer uses, so the store-write test can find them verbatim in a written file.
std::string ForeignEntries()
{
    std::string text;
    for (const auto& [key, element] : kForeignValues)
        text += std::string("\t<key>") + key + "</key>\n\t" + element + "\n";
    return text;
}

TEST(PropertyList, KindsThePlayerDoesNotReadAreKeptAsWrittenAndCharacterReferencesDecoded)
{
    // Holds a comment, decimal and hex character references and a self-closing empty string,
    // besides the foreign entries.
    const std::string text = "<?xml version=\"1.0\"?>\n<!-- a comment -->\n<plist version=\"1.0\"><dict>\n" +
                             ForeignEntries() +
                             "<key>name</key><string>caf&#233; &#x20AC;</string>"
                             "<key>empty</key><string/>"
                             "</dict></plist>";
    PropertyListDictionary read;
    ASSERT_TRUE(PropertyList::Parse(text.c_str(), text.size(), "test", read));
    // Five foreign entries plus "name" and "empty", so nothing is dropped or merged.
    EXPECT_EQ(read.size(), std::size(kForeignValues) + 2);
    EXPECT_STREQ(read[core::string("name")].text.c_str(), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_TRUE(read[core::string("empty")].text.empty());
    for (const auto& [key, element] : kForeignValues)
    {
        const PropertyListValue& value = read[core::string(key)];
        EXPECT_TRUE(value.IsOpaque()) << key;
        // None of the player's readers takes it for one of its kinds.
        EXPECT_FALSE(value.IsInteger() || value.IsReal() || value.IsString()) << key;
        // The opaque value keeps its element exactly, inner tabs and newlines included, which is
        // what lets it be written back unchanged.
        EXPECT_STREQ(value.text.c_str(), element) << key;
    }
    // Written and read again, everything is the same.
    const core::string written = PropertyList::Write(read);
    PropertyListDictionary again;
    ASSERT_TRUE(PropertyList::Parse(written.c_str(), written.size(), "written", again));
    // A second parse of the written text must compare equal, so writing then reading loses
    // nothing, foreign values included.
    EXPECT_EQ(again, read);
}

TEST(PropertyList, MalformedTextIsRefusedWithAnErrorAndNothingRead)
{
    // Each text fails on its own point: nothing at all, no XML, a root that is not a dictionary,
    // an unclosed dictionary, a non-numeric integer, one beyond 64 bits, an unknown entity, a zero
    // character reference, a value without a key, and unclosed or mismatched nesting.
    const char* kBad[] = {
        "",
        "not xml at all",
        "<plist><array></array></plist>",
        "<plist><dict><key>a</key>",
        "<plist><dict><key>a</key><integer>12x</integer></dict></plist>",
        "<plist><dict><key>a</key><integer>99999999999999999999999</integer></dict></plist>",
        "<plist><dict><key>a</key><string>&bogus;</string></dict></plist>",
        "<plist><dict><key>a</key><string>&#0;</string></dict></plist>",
        "<plist><dict><integer>1</integer></dict></plist>",
        "<plist><dict><key>a</key><array><array></dict></plist>",
        // A foreign value is written back as read, so its tags must nest as read.
        "<plist><dict><key>a</key><array></dict></dict></plist>",
        "<plist><dict><key>a</key><array><dict></array></dict></dict></plist>",
    };
    for (const char* text : kBad)
    {
        EXPECT_LOG(kLogTypeError, "is not a dictionary in the XML form");
        PropertyListDictionary read;
        // A stale entry is put in first so the test proves a failed parse empties the output
        // rather than leaving earlier content.
        read[core::string("stale")] = PropertyListValue::Int32(1);
        EXPECT_FALSE(PropertyList::Parse(text, std::strlen(text), "bad", read)) << text;
        EXPECT_TRUE(read.empty()) << text;
    }
}

TEST(PropertyList, MissingFilesAreQuietAndOversizedOnesRefused)
{
    plenxtest::TempFolder folder;
    PropertyListDictionary read;
    // No EXPECT_LOG precedes this call, so a missing file must fail without logging an error.
    EXPECT_FALSE(PropertyList::ReadFile(core::string(folder.Path("none.plist").c_str()), read));

    const std::string big = folder.Path("big.plist");
    {
        std::ofstream file(big, std::ios::binary);
        // Seeking to kMaxFileSize and writing one byte makes the file exactly one byte over the
        // limit.
        file.seekp(static_cast<std::streamoff>(PropertyList::kMaxFileSize));
        file.put('x');
    }
    EXPECT_LOG(kLogTypeError, "is not a file of at most");
    EXPECT_FALSE(PropertyList::ReadFile(core::string(big.c_str()), read));

    EXPECT_LOG(kLogTypeError, "cannot be made");
    // Folders cannot be created under /proc, so the write fails at making the folder.
    EXPECT_FALSE(PropertyList::WriteFile(core::string("/proc/no-such-folder/x.plist"), read));
}

TEST(UserDefaults, TheApplicationLayerWinsOverGlobalValuesAndRegisteredDefaults)
{
    plenxtest::TempFolder folder;
    WriteText(folder.Path("global.plist"), "<plist><dict><key>shared</key><integer>2</integer>"
                                           "<key>only global</key><true/></dict></plist>");
    UserDefaults defaults(core::string(folder.Path("app.plist").c_str()), core::string(folder.Path("global.plist").c_str()));
    PropertyListDictionary registered;
    registered[core::string("shared")] = PropertyListValue::Int32(3);
    registered[core::string("registered")] = PropertyListValue::Double(1.5);
    defaults.RegisterDefaults(registered);

    // Global 2 beats registered 3 while the application layer has no "shared".
    EXPECT_EQ(defaults.Find(core::string("shared"))->integer, 2);
    defaults.Set(core::string("shared"), PropertyListValue::Int32(1));
    EXPECT_EQ(defaults.Find(core::string("shared"))->integer, 1);
    defaults.Remove(core::string("shared"));
    // After Remove the application value is gone and the global 2 shows through again.
    EXPECT_EQ(defaults.Find(core::string("shared"))->integer, 2);
    EXPECT_EQ(defaults.Find(core::string("registered"))->real, 1.5);
    EXPECT_EQ(defaults.Find(core::string("missing")), nullptr);

    const dynamic_array<core::string> keys = defaults.AllKeys();
    // "shared" is in both the global and registered layers but is listed once; the three keys come
    // back sorted.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_STREQ(keys[0].c_str(), "only global");
    EXPECT_STREQ(keys[1].c_str(), "registered");
    EXPECT_STREQ(keys[2].c_str(), "shared");
}

TEST(UserDefaults, SynchronizeKeepsWhatAnotherProcessStoredAndMakesItVisible)
{
    plenxtest::TempFolder folder;
    const core::string file(folder.Path("Library/Preferences/app.plist").c_str());
    UserDefaults first(file, core::string());
    first.Set(core::string("mine"), PropertyListValue::Int32(1));
    first.Set(core::string("gone"), PropertyListValue::Int32(9));
    ASSERT_TRUE(first.Synchronize());

    // Another process stores a value and removes one of ours.
    const pid_t child = fork();
    if (child == 0)
    {
        UserDefaults other(file, core::string());
        other.Set(core::string("theirs"), PropertyListValue::String(core::string("x")));
        other.Remove(core::string("gone"));
        // _exit leaves the child without running the test framework's exit handlers or static
        // destructors, which belong to the parent.
        _exit(other.Synchronize() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The child's value is not seen until this process synchronizes again.
    EXPECT_EQ(first.Find(core::string("theirs")), nullptr);
    first.Set(core::string("later"), PropertyListValue::Boolean(true));
    ASSERT_TRUE(first.Synchronize());
    EXPECT_STREQ(first.Find(core::string("theirs"))->text.c_str(), "x");
    // This process never changed "gone", so the child's removal holds; "mine" survives because the
    // child never touched it.
    EXPECT_EQ(first.Find(core::string("gone")), nullptr);
    EXPECT_EQ(first.Find(core::string("mine"))->integer, 1);

    UserDefaults reread(file, core::string());
    // The file now holds mine, theirs and later.
    EXPECT_EQ(reread.AllKeys().size(), 3u);
}

TEST(UserDefaults, AStoreThatCannotBeWrittenKeepsItsChangesPending)
{
    // The folder cannot be created under /proc, so every Synchronize of this store fails.
    UserDefaults defaults(core::string("/proc/no-such-folder/app.plist"), core::string());
    defaults.Set(core::string("k"), PropertyListValue::Int32(4));
    EXPECT_LOG(kLogTypeError, "cannot be made");
    EXPECT_FALSE(defaults.Synchronize());
    // The failed write must leave the change pending and still visible through Find.
    EXPECT_EQ(defaults.Find(core::string("k"))->integer, 4);
}

TEST(UserDefaults, AWriteKeepsEveryValueOfTheFileAndOnlyChangesWhatWasChanged)
{
    plenxtest::TempFolder folder;
    const std::string path = folder.Path("app.plist");
    // Foreign entries sit beside one value that is changed and one that is removed.
    WriteText(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" +
                        ForeignEntries() +
                        "\t<key>count</key>\n\t<integer>3</integer>\n\t<key>gone</key>\n\t<real>1.5</real>\n"
                        "</dict>\n</plist>\n");
    UserDefaults defaults(core::string(path.c_str()), core::string());
    defaults.Set(core::string("count"), PropertyListValue::Int32(4));
    defaults.Remove(core::string("gone"));
    ASSERT_TRUE(defaults.Synchronize());

    PropertyListDictionary stored;
    ASSERT_TRUE(PropertyList::ReadFile(core::string(path.c_str()), stored));
    // Foreign values plus "count"; "gone" is removed.
    EXPECT_EQ(stored.size(), std::size(kForeignValues) + 1);
    EXPECT_EQ(stored[core::string("count")].integer, 4);
    for (const auto& [key, element] : kForeignValues)
        EXPECT_STREQ(stored[core::string(key)].text.c_str(), element) << key;
    // The file as a whole is what the writer makes of those values: foreign ones verbatim.
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const auto& [key, element] : kForeignValues)
        EXPECT_NE(text.find(std::string("<key>") + key + "</key>\n\t" + element + "\n"), std::string::npos) << text;
}

// A store file the reader refuses may hold all of the user's preferences: the next write
// must not replace it with only the changes of the run that could not read it.
TEST(UserDefaults, AFileThatCannotBeReadIsKeptAsideBeforeTheNextWrite)
{
    plenxtest::TempFolder folder;
    const std::string path = folder.Path("Library/Preferences/app.plist");
    // kMaxFileSize characters of content alone push the whole file over the size limit.
    std::string oversized = "<plist><dict><key>big</key><string>";
    oversized.append(PropertyList::kMaxFileSize, 'x');
    oversized += "</string></dict></plist>";
    const struct
    {
        const char* what;
        std::string content;
        const char* readError;
        const char* asideName;
    } cases[] = {
        {"one bad entity", "<plist><dict><key>a</key><integer>1</integer><key>b</key><string>&bogus;</string></dict></plist>",
         "is not a dictionary in the XML form", "app.plist.unreadable"},
        {"over the size limit", oversized, "is not a file of at most", "app.plist.unreadable.2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteText(path, c.content);
        // The constructor reads the file and logs the refusal; the store then starts empty.
        EXPECT_LOG(kLogTypeError, c.readError);
        UserDefaults defaults(core::string(path.c_str()), core::string());
        EXPECT_EQ(defaults.Find(core::string("a")), nullptr);
        defaults.Set(core::string("new"), PropertyListValue::Int32(1));

        const std::string aside = folder.Path("Library/Preferences/") + c.asideName;
        // Synchronize reads the file again under its lock, so the same read error is logged a
        // second time, followed by the message about moving it aside.
        EXPECT_LOG(kLogTypeError, c.readError);
        EXPECT_LOG(kLogTypeError, ("The preferences file " + path + " cannot be read; it is kept as " + aside).c_str());
        ASSERT_TRUE(defaults.Synchronize());
        plenxtest::VerifyCapturedLogs();

        std::ifstream kept(aside, std::ios::binary);
        const std::string keptText((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        // The moved file must match the refused content byte for byte.
        EXPECT_TRUE(keptText == c.content) << "the file kept aside is not the one that could not be read";
        PropertyListDictionary stored;
        ASSERT_TRUE(PropertyList::ReadFile(core::string(path.c_str()), stored));
        // The new store holds only this run's change, since nothing could be read from the old
        // one.
        EXPECT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[core::string("new")].integer, 1);
    }
    // The first file kept aside was not replaced by the second.
    EXPECT_TRUE(fs::exists(folder.Path("Library/Preferences/app.plist.unreadable")));

    // Without changes nothing is written, so nothing is moved either.
    WriteText(path, "not a property list");
    EXPECT_LOG(kLogTypeError, "is not a dictionary in the XML form");
    UserDefaults reader(core::string(path.c_str()), core::string());
    EXPECT_LOG(kLogTypeError, "is not a dictionary in the XML form");
    // With no pending changes Synchronize succeeds without writing, so the unreadable file stays
    // where it is.
    EXPECT_TRUE(reader.Synchronize());
    EXPECT_FALSE(fs::exists(folder.Path("Library/Preferences/app.plist.unreadable.3")));
    // The file size is unchanged, so it was neither moved nor rewritten.
    EXPECT_EQ(fs::file_size(path), std::strlen("not a property list"));
}

TEST(Bundle, AnApplicationFolderIsFoundFromItsExecutableAndElseTheExecutableStandsIn)
{
    plenxtest::TempFolder folder;
    const std::string app = folder.Path("My Game.app");
    WriteText(app + "/Contents/Info.plist",
              "<plist><dict><key>CFBundleIdentifier</key><string>org.example.game</string>"
              "<key>CFBundleName</key><string>My Game</string></dict></plist>");
    WriteText(app + "/Contents/Resources/DefaultPreferences.plist", "<plist><dict/></plist>");
    // The executable lies in Contents/MacOS, so the bundle is found two folders above it.
    const Bundle bundle(core::string((app + "/Contents/MacOS/player").c_str()));
    EXPECT_TRUE(bundle.IsApplicationFolder());
    EXPECT_EQ(std::string(bundle.GetBundlePath().c_str()), app);
    EXPECT_STREQ(bundle.GetIdentifier().c_str(), "org.example.game");
    EXPECT_STREQ(bundle.GetInfoString("CFBundleName").c_str(), "My Game");
    // A key missing from Info.plist gives an empty string.
    EXPECT_TRUE(bundle.GetInfoString("CFBundleVersion").empty());
    EXPECT_EQ(std::string(bundle.PathForResource("DefaultPreferences", "plist").c_str()),
              app + "/Contents/Resources/DefaultPreferences.plist");
    // A resource that does not exist gives an empty path.
    EXPECT_TRUE(bundle.PathForResource("Missing", "plist").empty());

    // A loose executable is its own bundle: the folder holding it is the bundle's folder.
    const Bundle loose(core::string(folder.Path("bin/player").c_str()));
    EXPECT_FALSE(loose.IsApplicationFolder());
    // Outside an application folder the bundle path is the executable's own path, and the
    // identifier falls back to "plenx.player".
    EXPECT_EQ(std::string(loose.GetBundlePath().c_str()), folder.Path("bin/player"));
    EXPECT_STREQ(loose.GetIdentifier().c_str(), "plenx.player");
}
} // namespace
