/*
 * Tests how the player's local file system handler derives the application's folders from its
 * bundle path, how the boot configuration picks the managed runtime's library and folder, how
 * plug-in bundles resolve to executables through their Info.plist, and how FileSystemEntry
 * creates, copies, resolves and trashes files. The fixture installs LocalFileSystemOSX::Create as
 * the handler factory before the runtime comes up and removes it only after the runtime is torn
 * down. Before that tear-down it puts back the application path and boot configuration that tests
 * change, so each test starts from the defaults. Every file a test writes lies under its own
 * temporary folder.
 */
#include "runtime/plugininterface/ApplicationPaths.h"

#include "platformdependent/osx/LocalFileSystemOSX.h"
#include "runtime/misc/BootConfig.h"
#include "runtime/testing/RuntimeTestHelper.h"
#include "runtime/testing/TempFolder.h"
#include "runtime/virtualfilesystem/FileSystem.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

class ApplicationPathsTest : public plenxtest::RuntimeTest
{
protected:
    // The file system serves the local disk through the player's handler, as in the player.
    void SetUp() override
    {
        // Set before the base set-up and cleared after the base tear-down, so the factory is in
        // place for the whole life of the runtime the base class brings up.
        FileSystem::SetLocalHandlerFactory(LocalFileSystemOSX::Create);
        plenxtest::RuntimeTest::SetUp();
        // Every test writes under this folder, so a folder that could not be made stops the test
        // before any file is written.
        ASSERT_FALSE(m_Folder.Path().empty());
    }
    void TearDown() override
    {
        // Tests set the application path and boot configuration, so both go back to empty before
        // the runtime is torn down.
        GetFileSystem().SetApplicationPath("");
        BootConfig::Init(nullptr, 0);
        plenxtest::RuntimeTest::TearDown();
        FileSystem::SetLocalHandlerFactory(nullptr);
    }
    static void Write(const std::string& path, const std::string& text)
    {
        // std::ofstream does not create missing folders, so the parents are made first. The stream
        // is a temporary and is closed at the end of the statement, so the file is complete before
        // the next line reads it.
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
    }
    // A plug-in bundle whose Info.plist names this executable.
    void WritePlugin(const std::string& bundle, const std::string& executable, bool withFile = true)
    {
        // The plist holds only the CFBundleExecutable key, which is the one entry the bundle
        // lookup is tested on.
        Write(bundle + "/Contents/Info.plist", "<plist><dict><key>CFBundleExecutable</key><string>" + executable +
                                                   "</string></dict></plist>");
        // Passing false leaves a bundle whose plist names an executable that is not on disk.
        if (withFile)
            Write(bundle + "/Contents/MacOS/" + fs::path(executable).filename().string(), "binary");
    }
    // Converting to std::string makes EXPECT_EQ compare the text rather than the objects, and
    // print it readably on failure.
    static std::string Text(const core::string& text) { return std::string(text.c_str()); }

    plenxtest::TempFolder m_Folder;
};

TEST_F(ApplicationPathsTest, TheApplicationsFoldersAreFoundFromItsBundle)
{
    GetFileSystem().SetApplicationPath("/Games/My Game.app");
    LocalFileSystemHandler& local = *GetFileSystem().LocalFileSystem();
    // The application folder is the bundle's parent, not the bundle itself.
    EXPECT_EQ(Text(local.GetApplicationFolder()), "/Games");
    EXPECT_EQ(Text(local.GetApplicationContentsPath()), "/Games/My Game.app/Contents");
    EXPECT_EQ(Text(local.GetApplicationManagedPath()), "/Games/My Game.app/Contents/Managed");

    // The expected home folder comes from the password entry of the running user.
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(Text(local.GetUserAppDataFolder()), std::string(user->pw_dir) + "/Library/Plenx");
    EXPECT_EQ(Text(local.GetUserAppCacheFolder()),
              std::string(user->pw_dir) + "/Library/Caches/" + LocalFileSystemOSX::kEditorBundleIdentifier);
}

// Each case reinitialises the boot configuration from text. Empty text gives the Mono folder.
// "latest" switches both the library and the folder to MonoBleedingEdge. Adding
// mono-codegen=qordex moves only the library, to Resources/Data/Native/UserAssembly.dylib, while
// the folder stays MonoBleedingEdge.
TEST_F(ApplicationPathsTest, TheManagedRuntimeIsFoundForTheGenerationTheBootConfigurationChose)
{
    GetFileSystem().SetApplicationPath("/Games/My Game.app");
    struct Case
    {
        const char* bootConfig;
        const char* library;
        const char* folder;
    };
    const Case kCases[] = {
        {"", "Contents/Frameworks/Mono/VedoZadadIzurora/osx/libmono.0.dylib", "Contents/Mono"},
        {"scripting-runtime-version=latest\n",
         "Contents/Frameworks/MonoBleedingEdge/VedoZadadIzurora/osx/libmonobdwgc-2.0.dylib", "Contents/MonoBleedingEdge"},
        {"scripting-runtime-version=latest\nmono-codegen=qordex\n", "Contents/Resources/Data/Native/UserAssembly.dylib",
         "Contents/MonoBleedingEdge"},
    };
    for (const Case& c : kCases)
    {
        BootConfig::InitFromString(nullptr, 0, c.bootConfig);
        core::string library;
        core::string folder;
        GetMonoPaths(library, folder);
        // Streaming the configuration text into the failure message names the case that failed.
        EXPECT_EQ(Text(library), std::string("/Games/My Game.app/") + c.library) << c.bootConfig;
        EXPECT_EQ(Text(folder), std::string("/Games/My Game.app/") + c.folder) << c.bootConfig;
    }
}

TEST_F(ApplicationPathsTest, BundlesGiveTheExecutableTheirInfoNamesAndPlainFilesPassThrough)
{
    const std::string plain = m_Folder.Path("libplain.so");
    Write(plain, "binary");
    // A plain file is not a bundle and comes back unchanged.
    EXPECT_EQ(Text(BundlePathToExecutablePath(core::string(plain.c_str()))), plain);
    fs::create_directories(m_Folder.Path("not-a-bundle"));
    // A folder without Contents/Info.plist and a path that does not exist both give an empty
    // result.
    EXPECT_TRUE(BundlePathToExecutablePath(core::string(m_Folder.Path("not-a-bundle").c_str())).empty());
    EXPECT_TRUE(BundlePathToExecutablePath(core::string(m_Folder.Path("missing").c_str())).empty());

    // A bare name lies in Contents/MacOS; a relative path that already names that folder
    // is joined to the bundle once; a listed executable that is missing gives nothing.
    const std::string bare = m_Folder.Path("Bare.bundle");
    WritePlugin(bare, "Bare");
    EXPECT_EQ(Text(BundlePathToExecutablePath(core::string(bare.c_str()))), bare + "/Contents/MacOS/Bare");
    const std::string relative = m_Folder.Path("Relative.bundle");
    WritePlugin(relative, "Contents/MacOS/Relative");
    EXPECT_EQ(Text(BundlePathToExecutablePath(core::string(relative.c_str()))),
              relative + "/Contents/MacOS/Relative");
    const std::string broken = m_Folder.Path("Broken.bundle");
    WritePlugin(broken, "Broken", false);
    EXPECT_TRUE(BundlePathToExecutablePath(core::string(broken.c_str())).empty());
}

TEST_F(ApplicationPathsTest, PluginsAreFoundInTheApplicationsPluginFolderOrByTheirBareName)
{
    const std::string app = m_Folder.Path("Game.app");
    GetFileSystem().SetApplicationPath(app.c_str());
    WritePlugin(app + "/Contents/Plugins/Audio.bundle", "Contents/MacOS/Audio");
    // The bare name "Audio" is looked up as Audio.bundle under the application's Contents/Plugins.
    EXPECT_EQ(Text(FindPluginExecutable(core::string("Audio"))), app + "/Contents/Plugins/Audio.bundle/Contents/MacOS/Audio");
    // A name with no bundle in the plug-in folder is returned as given.
    EXPECT_STREQ(FindPluginExecutable(core::string("libm.so.6")).c_str(), "libm.so.6");
}

TEST_F(ApplicationPathsTest, EntryOperationsCreateExclusivelyDeleteAndResolveLinks)
{
    const std::string file = m_Folder.Path("file.txt");
    FileSystemEntry entry(file.c_str());
    // CreateAsFile succeeds only when nothing exists at the path. The second call fails and leaves
    // the text written in between intact.
    EXPECT_TRUE(entry.CreateAsFile());
    std::ofstream(file) << "kept";
    EXPECT_FALSE(entry.CreateAsFile());
    std::ifstream in(file);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "kept");

    const std::string link = m_Folder.Path("link.txt");
    fs::create_symlink(file, link);
    FileSystemEntry target;
    ASSERT_TRUE(FileSystemEntry(link.c_str()).Target(target));
    // Both sides are resolved through fs::canonical, so the comparison holds even when the
    // temporary folder itself lies behind a link.
    EXPECT_EQ(std::string(target.Path()), fs::canonical(file).string());
    // Copying a link copies what it points at.
    FileSystemEntry copy(m_Folder.Path("copy.txt").c_str());
    EXPECT_TRUE(FileSystemEntry(link.c_str()).CopyTo(copy, kCopyMoveNone));
    EXPECT_FALSE(fs::is_symlink(m_Folder.Path("copy.txt")));

    // After a move to the trash, nothing is left at the original path.
    EXPECT_TRUE(entry.MoveToTrash());
    EXPECT_FALSE(fs::exists(file));
}
} // namespace
