/*
 * Checks where the engine puts an application's persistent data, its temporary cache, its app data
 * and its streaming assets. The fixture points HOME and TMPDIR at folders inside a temporary
 * folder, installs player settings naming a company and a product, and sets the application
 * identifier; TearDown undoes each of these. The persistent path is looked up under HOME's
 * Library/Application Support and the cache path under TMPDIR, both read at each call. The tests
 * therefore change the variables or the names between calls and compare the results with paths
 * built from the same temporary folder.
 */
#include "runtime/misc/ApplicationDataPaths.h"

#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/bootstrap/EngineStart.h"
#include "runtime/bootstrap/RegisterAllClasses.h"
#include "runtime/misc/ApplicationInfo.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/testing/TempFolder.h"
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

// A home and a temporary folder of the test's own, player settings naming the maker, and a
// bundle identifier.
class ApplicationDataPathsTest : public plenxtest::ObjectModelTest
{
protected:
    // The engine's whole list of classes, as the engine start registers them.
    void RegisterClasses() override { RegisterAllClasses(); }
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        // The old values are taken before setenv overwrites them, so TearDown can restore a
        // variable that was set and unset one that was absent.
        SaveEnvironment("HOME", m_SavedHome);
        SaveEnvironment("TMPDIR", m_SavedTemp);
        fs::create_directories(m_Folder.Path("home"));
        fs::create_directories(m_Folder.Path("tmp"));
        setenv("HOME", m_Folder.Path("home").c_str(), 1);
        setenv("TMPDIR", m_Folder.Path("tmp").c_str(), 1);
        // The path functions read the company and product names from the player settings manager,
        // so the settings are installed in the manager context, not only produced.
        m_Settings = Object::Produce<PlayerSettings>();
        m_Settings->companyName = core::string("Acme Co.");
        m_Settings->productName = core::string("Rocket/Game");
        SetManagerPtrInContext(ManagerContext::kPlayerSettings, m_Settings);
        (void)GetApplicationInfo()->GetApplicationIdentifier();
        // The getter runs once before the field is written, so anything it does on its first call
        // is done before the test's identifier is put in place.
        GetApplicationInfo()->m_ApplicationIdentifier = core::string("com.acme.rocket");
    }
    void TearDown() override
    {
        // The manager slot is cleared before the settings are destroyed, so the context never
        // points at a destroyed object.
        SetManagerPtrInContext(ManagerContext::kPlayerSettings, nullptr);
        DestroySingleObject(m_Settings);
        RestoreEnvironment("HOME", m_SavedHome);
        RestoreEnvironment("TMPDIR", m_SavedTemp);
        ObjectModelTest::TearDown();
    }

    // first tells whether the variable existed and second holds its value, or empty when absent,
    // so an empty value and an unset variable stay apart.
    static void SaveEnvironment(const char* name, std::pair<bool, std::string>& saved)
    {
        const char* value = std::getenv(name);
        saved = {value != nullptr, value != nullptr ? value : ""};
    }
    static void RestoreEnvironment(const char* name, const std::pair<bool, std::string>& saved)
    {
        if (saved.first)
            setenv(name, saved.second.c_str(), 1);
        else
            unsetenv(name);
    }

    plenxtest::TempFolder m_Folder;
    PlayerSettings* m_Settings = nullptr;
    std::pair<bool, std::string> m_SavedHome;
    std::pair<bool, std::string> m_SavedTemp;
};

TEST_F(ApplicationDataPathsTest, AFreshInstallationCreatesTheBundleIdentifierFolder)
{
    // No folder exists yet, so the persistent path call creates the identifier-named folder
    // itself, as the directory check below confirms.
    const std::string expected = m_Folder.Path("home/Library/Application Support/com.acme.rocket");
    EXPECT_EQ(std::string(GetPersistentDataPathApplicationSpecific().c_str()), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(std::string(GetTemporaryCachePathApplicationSpecific().c_str()), m_Folder.Path("tmp/com.acme.rocket"));

    // The temporary folder follows TMPDIR at each call.
    fs::create_directories(m_Folder.Path("other"));
    setenv("TMPDIR", m_Folder.Path("other").c_str(), 1);
    EXPECT_EQ(std::string(GetTemporaryCachePathApplicationSpecific().c_str()), m_Folder.Path("other/com.acme.rocket"));
}

TEST_F(ApplicationDataPathsTest, AnExistingFolderOfTheOldestNamingIsUsedAndNothingIsCreated)
{
    // Each character after one that is neither letter, digit nor blank becomes "_": the product
    // name's "/" stays (its predecessor is a letter) and makes a folder level, as it always did.
    EXPECT_STREQ(GetApplicationSpecificDataPathAppendixForVersion(kPathVersion0).c_str(), "Acme Co./Rocket/_ame");
    // The old-naming folder is made before the lookup, so the lookup finds and returns it and
    // leaves the identifier folder uncreated.
    const std::string old = m_Folder.Path("home/Library/Application Support/Acme Co./Rocket/_ame");
    fs::create_directories(old);
    EXPECT_EQ(std::string(GetPersistentDataPathApplicationSpecific().c_str()), old);
    EXPECT_FALSE(fs::exists(m_Folder.Path("home/Library/Application Support/com.acme.rocket")));

    // The version-0 cache identifier is a fixed first level, then company and product joined by
    // "_", with the product's "/" kept.
    EXPECT_STREQ(GetDefaultApplicationIdentifierForCacheForVersion(kPathVersion0).c_str(), "Plenx/Acme Co._Rocket/Game");
    EXPECT_STREQ(GetDefaultApplicationIdentifierForCache().c_str(), "com.acme.rocket")
        << "no folder of either identifier beside the application";
}

TEST_F(ApplicationDataPathsTest, EmptyOrRelativeSystemFoldersGiveNoPath)
{
    const struct
    {
        const char* variable;
        const char* value; // null: unset
    } cases[] = {{"HOME", ""}, {"HOME", nullptr}, {"HOME", "relative/home"}, {"TMPDIR", ""},
                 {"TMPDIR", nullptr}, {"TMPDIR", "relative"}};
    // Cases do not restore what they set, so each later case sees the earlier ones' values; each
    // case checks only the path that reads its own variable.
    for (const auto& c : cases)
    {
        if (c.value != nullptr)
            setenv(c.variable, c.value, 1);
        else
            unsetenv(c.variable);
        const core::string path = std::string(c.variable) == "HOME" ? GetPersistentDataPathApplicationSpecific()
                                                                     : GetTemporaryCachePathApplicationSpecific();
        EXPECT_TRUE(path.empty()) << c.variable << "=" << (c.value ? c.value : "(unset)") << " gave " << path.c_str();
    }
    // An empty or relative base would resolve against the working folder, where a Library folder
    // would then appear.
    EXPECT_FALSE(fs::exists("Library")) << "nothing is created below the working folder";
}

TEST_F(ApplicationDataPathsTest, WithoutAnyNameTheSharedBaseIsNeverTheApplicationsFolder)
{
    // With company, product and identifier all empty there is no name to append, and the result is
    // empty rather than TMPDIR's folder itself.
    m_Settings->companyName.clear();
    m_Settings->productName.clear();
    GetApplicationInfo()->m_ApplicationIdentifier.clear();
    EXPECT_TRUE(GetTemporaryCachePathApplicationSpecific().empty());
}

TEST_F(ApplicationDataPathsTest, TheAppDataAndStreamingAssetsPathsFollowTheBundle)
{
    LocalFileSystemHandler::SetApplicationPath(m_Folder.Path("Game.app").c_str());
    EXPECT_EQ(std::string(GetAppDataPath().c_str()), m_Folder.Path("Game.app/Contents"));
    fs::create_directories(m_Folder.Path("Game.app/Contents/Data"));
    // The globalgamemanagers file makes Contents/Data a data folder, and the streaming assets path
    // is derived below it.
    std::ofstream(m_Folder.Path("Game.app/Contents/Data/globalgamemanagers")) << "managers";
    EXPECT_EQ(std::string(GetStreamingAssetsPath().c_str()), m_Folder.Path("Game.app/Contents/Data/StreamingAssets"));
    // The application path is global, so it is reset for later tests.
    LocalFileSystemHandler::SetApplicationPath("");
}
} // namespace
