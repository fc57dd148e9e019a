/*
 * Tests the preferences store that PlayerPrefs fronts, and the string bridge beneath it. A global
 * environment points HOME at a temporary folder before any test runs, and each test starts and
 * ends with an empty store. The tests cover key rewriting, typed reads that fall back to the
 * caller's default, registered defaults that survive DeleteAll, and Sync exchanging values with
 * another process through the shared file. A final case checks that invalid UTF-8 and null become
 * the empty text.
 */
#include "platformdependent/osx/PlayerPrefs.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The standard store lives under HOME, read when first used: every test of this program
// keeps its preferences in a folder of its own.
class PreferencesHome : public ::testing::Environment
{
public:
    // The overwrite flag of 1 replaces the real HOME. An environment's SetUp runs before the first
    // test, so the store's first use already finds the temporary folder.
    void SetUp() override { setenv("HOME", m_Folder.Path().c_str(), 1); }

private:
    plenxtest::TempFolder m_Folder;
};
// Registered during static initialisation so the environment exists before the test program
// starts. Google Test takes ownership of the pointer.
const ::testing::Environment* const s_Home = ::testing::AddGlobalTestEnvironment(new PreferencesHome);

class PlayerPrefsTest : public ::testing::Test
{
protected:
    void SetUp() override { PlayerPrefs::DeleteAll(); }
    void TearDown() override
    {
        PlayerPrefs::DeleteAll();
        // Sync after clearing writes the emptied store back, so the file does not carry this
        // test's keys forward.
        PlayerPrefs::Sync();
    }
    static core::string Key(const char* text) { return core::string(text); }
};

TEST_F(PlayerPrefsTest, AtSignsInKeysAreStoredAsUnderscores)
{
    EXPECT_TRUE(PlayerPrefs::SetInt(Key("score@level 1"), 5));
    EXPECT_EQ(PlayerPrefs::GetInt(Key("score_level 1"), 0), 5);
    EXPECT_TRUE(PlayerPrefs::HasKey(Key("score_level 1")));
    EXPECT_FALSE(PlayerPrefs::HasKey(Key("Score_level 1"))); // case is kept
    // "score_level@1" is rewritten to "score_level_1", a different key from "score_level 1", so
    // nothing is deleted.
    PlayerPrefs::DeleteKey(Key("score_level@1"));
    EXPECT_TRUE(PlayerPrefs::HasKey(Key("score@level 1")));
    PlayerPrefs::DeleteKey(Key("score_level 1"));
    EXPECT_FALSE(PlayerPrefs::HasKey(Key("score@level 1")));
}

TEST_F(PlayerPrefsTest, AReadAnswersItsDefaultUnlessTheValueIsOfItsKind)
{
    PlayerPrefs::SetInt(Key("int"), 7);
    PlayerPrefs::SetFloat(Key("float"), 2.5f);
    PlayerPrefs::SetString(Key("text"), core::string("9"));
    struct Case
    {
        const char* key;
        int intRead;
        float floatRead;
        const char* stringRead;
    };
    const Case kCases[] = {
        {"int", 7, 1.5f, "default"},
        {"float", 3, 2.5f, "default"},
        {"text", 0, 1.5f, "9"},
        {"missing", 0, 1.5f, "default"},
    };
    for (const Case& c : kCases)
    {
        // The "float" key is read as an integer with a default of 3, not 0. Getting 3 back proves
        // GetInt answers the default rather than converting 2.5 to 2.
        EXPECT_EQ(PlayerPrefs::GetInt(Key(c.key), c.key[0] == 'f' ? 3 : 0), c.intRead) << c.key;
        EXPECT_EQ(PlayerPrefs::GetFloat(Key(c.key), 1.5f), c.floatRead) << c.key;
        EXPECT_STREQ(PlayerPrefs::GetString(Key(c.key), core::string("default")).c_str(), c.stringRead) << c.key;
    }
    EXPECT_STREQ(PlayerPrefs::GetString(Key("missing"), core::string()).c_str(), "");

    // A wider integer stored by someone else reads as its low 32 bits.
    UserDefaults::Standard().Set(Key("wide"), PropertyListValue::Int64(0x100000005LL));
    // 0x100000005 keeps only its low 32 bits, which are 5.
    EXPECT_EQ(PlayerPrefs::GetInt(Key("wide"), 0), 5);
    // Text that is not UTF-8 is no value: the key goes.
    PlayerPrefs::SetString(Key("text"), core::string("\xC3("));
    EXPECT_FALSE(PlayerPrefs::HasKey(Key("text")));
}

TEST_F(PlayerPrefsTest, RegisteredDefaultsAnswerUntilStoredAndOutliveDeleteAll)
{
    const char* text = "<plist><dict><key>flag</key><true/><key>volume</key><real>0.25</real>"
                       "<key>name</key><string>Ada</string></dict></plist>";
    PropertyListDictionary defaults;
    ASSERT_TRUE(PropertyList::Parse(text, std::strlen(text), "DefaultPreferences", defaults));
    UserDefaults::Standard().RegisterDefaults(defaults);

    EXPECT_TRUE(PlayerPrefs::HasKey(Key("flag")));
    EXPECT_EQ(PlayerPrefs::GetInt(Key("flag"), 0), 1);
    EXPECT_EQ(PlayerPrefs::GetFloat(Key("volume"), 0.0f), 0.25f);
    PlayerPrefs::SetString(Key("name"), core::string("Grace"));
    PlayerPrefs::SetInt(Key("game only"), 3);
    EXPECT_STREQ(PlayerPrefs::GetString(Key("name")).c_str(), "Grace");

    // Only stored values go. "name" falls back to its registered "Ada", "flag" still answers, and
    // "game only" had no default, so it reads -1.
    PlayerPrefs::DeleteAll();
    EXPECT_STREQ(PlayerPrefs::GetString(Key("name")).c_str(), "Ada");
    EXPECT_TRUE(PlayerPrefs::HasKey(Key("flag")));
    EXPECT_EQ(PlayerPrefs::GetInt(Key("game only"), -1), -1);
}

TEST_F(PlayerPrefsTest, SyncWritesTheStoreAndTakesInAnotherProcessesValues)
{
    PlayerPrefs::SetInt(Key("Screenmanager Resolution Width"), 1024);
    PlayerPrefs::Sync();
    // The forked child opens its own store on the same file. It exits 0 after seeing 1024 and
    // syncing its new key, 1 if 1024 was not seen, and 2 if its sync failed.
    const pid_t child = fork();
    if (child == 0)
    {
        UserDefaults other(UserDefaults::Standard().GetApplicationFile(), core::string());
        _exit(other.Find(Key("Screenmanager Resolution Width")) != nullptr &&
                      other.Find(Key("Screenmanager Resolution Width"))->integer == 1024
                  ? (other.Set(Key("from elsewhere"), PropertyListValue::Int32(8)), other.Synchronize() ? 0 : 2)
                  : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The parent's in-memory store does not show the child's key until Sync reads the file again.
    EXPECT_FALSE(PlayerPrefs::HasKey(Key("from elsewhere")));
    PlayerPrefs::Sync();
    EXPECT_EQ(PlayerPrefs::GetInt(Key("from elsewhere"), 0), 8);
}

TEST(StringBridge, InvalidUTF8AndNullBecomeTheEmptyText)
{
    EXPECT_STREQ(MakeNSString("caf\xC3\xA9").c_str(), "caf\xC3\xA9");
    EXPECT_STREQ(MakeNSString(static_cast<const char*>(nullptr)).c_str(), "");
    const char* kInvalid[] = {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFF"};
    for (const char* text : kInvalid)
        EXPECT_STREQ(MakeNSString(text).c_str(), "") << text;
}
} // namespace
