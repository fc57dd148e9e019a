// The build settings: scene lookups and paths, layout hashes, the plug-in list, and the
// refusal of data written by an engine the player cannot read (through the start-up's load
// in runtime/input/tests/SettingsLoadTests.cpp, which reads the input manager too).
#include "runtime/misc/BuildSettings.h"

#include "runtime/misc/PlayerSettings.h"
#include "runtime/misc/tests/SettingsTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/utilities/BuildIdentity.h"

#include <gtest/gtest.h>

namespace
{
using plenxtest::SettingsTest;

// Build settings as an older engine stored them: without a version.
struct BuildSettingsWithoutVersion
{
    dynamic_array<core::string> scenes{kMemTempAlloc};
    static const char* GetTypeString() { return "BuildSettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Writes only the scene list under type version 2, so a read into the current class finds
        // no m_Version and leaves every other field at its default.
        transfer.SetVersion(2);
        transfer.Transfer(scenes, "scenes");
    }
};

// Build settings as this engine writes them.
BuildSettings* MakeCurrent()
{
    // Stamps the running engine's version, so CopyStreamed reads these settings back without the
    // incompatibility error the version check logs.
    BuildSettings* settings = Object::Produce<BuildSettings>();
    settings->m_Version.assign(GetPlenxVersionString());
    return settings;
}

BuildSettings* MakeWithScenes(std::initializer_list<const char*> paths)
{
    BuildSettings* settings = Object::Produce<BuildSettings>();
    for (const char* path : paths)
        settings->scenes.push_back(core::string(path));
    // Runs the load-from-disk step after the scenes are set, the way a read would, before any
    // lookup is made on them.
    settings->AwakeFromLoad(kDidLoadFromDisk);
    return settings;
}

TEST_F(SettingsTest, ScenesAreFoundByNameOrPathIgnoringCase)
{
    // Two scenes share the name Intro, so a bare name picks index 0 while a path with its folder
    // reaches index 1; paths are compared in their display form, without a leading "Assets/" or
    // the extension, ignoring case.
    BuildSettings* settings = MakeWithScenes({"Assets/A/Intro.plenx", "Assets/B/Intro.plenx", "Levels/Menu.plenx"});
    const struct
    {
        const char* text;
        int index;
    } kCases[] = {
        {"intro", 0},                // the lower index wins
        {"B/Intro", 1},              // a path: through the display form
        {"Assets/B/Intro.plenx", 1}, // a path as stored
        {"ASSETS/b/INTRO.PLENX", 1}, //
        {"Menu", 2},                 //
        {"Levels/Menu", 2},          // no "Assets/" to drop
        {"Intr", -1},                // names need equal length
        {"A/Intro.plenx", -1},       // display forms have no extension
        {"Intro.plenx", -1},         // a name is compared without extension
        {"", -1},                    //
    };
    // An index of -1 means no scene matched; the case's text is printed with each mismatch.
    for (const auto& c : kCases)
        EXPECT_EQ(settings->GetSceneIndex(core::string(c.text)), c.index) << c.text;

    EXPECT_STREQ(settings->GetSceneName(1).c_str(), "Intro");
    EXPECT_STREQ(settings->GetSceneName(3).c_str(), "");
    EXPECT_STREQ(settings->GetSceneName(-1).c_str(), "");
    // A scene's path name is "level" followed by its index: index 2 gives "level2", "B/Intro"
    // resolves to index 1 and so to "level1", and a name with no scene gives an empty string.
    EXPECT_STREQ(settings->GetScenePathName(2).c_str(), "level2");
    EXPECT_STREQ(settings->GetScenePathName(core::string("B/Intro")).c_str(), "level1");
    EXPECT_STREQ(settings->GetScenePathName(core::string("Nowhere")).c_str(), "");
    // The expected error is registered ahead of the checked lookup that logs it.
    EXPECT_LOG(kLogTypeError, "Level Nowhere couldn't be found because it has not been added to the build settings.\n"
                              "To add a level to the build settings use the menu File->Build Settings...");
    EXPECT_EQ(settings->GetSceneIndexChecked(core::string("Nowhere")), -1);
    EXPECT_EQ(settings->GetSceneIndexChecked(core::string("menu")), 2);
}

TEST_F(SettingsTest, ScenePathsConvertToAndFromTheirDisplayForm)
{
    const struct
    {
        const char* path;
        const char* display;
    } kToDisplay[] = {
        {"Assets/Levels/Menu.plenx", "Levels/Menu"},
        {"assets/x.plenx", "x"},
        {"Other/x.plenx", "Other/x"},
        {"Assets", "Assets"},
    };
    // To the display form, a leading "Assets/" is dropped ignoring case, and so is the extension;
    // "Assets" alone has no slash after it and stays as it is.
    for (const auto& c : kToDisplay)
        EXPECT_STREQ(BuildSettings::ConvertScenePathToDisplayScenePath(core::string(c.path)).c_str(), c.display);
    const struct
    {
        const char* display;
        const char* path;
    } kToPath[] = {
        {"Levels/Menu", "Assets/Levels/Menu.plenx"},
        {"Levels/Menu.PLENX", "Assets/Levels/Menu.PLENX"},
        {"ASSETS/x", "ASSETS/x.plenx"},
        {"Asset/", "Assets/Asset/.plenx"}, // shorter than "Assets/": never begins with it
        {"", "Assets/.plenx"},
    };
    // Back to a path, "Assets/" is put in front unless already there in any case, and ".plenx" is
    // added unless the name already ends with it in any case, so "Levels/Menu.PLENX" keeps its own
    // spelling and an empty display form gives "Assets/.plenx".
    for (const auto& c : kToPath)
        EXPECT_STREQ(BuildSettings::ConvertDisplayScenePathToScenePath(core::string(c.display)).c_str(), c.path);
}

TEST_F(SettingsTest, RecordsFromOlderEnginesAreRefused)
{
    const struct
    {
        const char* version;
        bool incompatible;
    } kCases[] = {
        {"5.0.0a1", false}, {"5.7.0f1", false}, {"2017.1.0b3", false},
        {"4.7.2f1", true},  {"5.0.0", false},   {"1.6.0", true},
    };
    // One source is reused with a new version per case, while each read goes into a fresh object
    // destroyed at the end of its pass, so no refusal carries over. Versions before 5 are refused:
    // "4.7.2f1" and "1.6.0" fail, while "5.0.0" with no suffix and "2017.1.0b3" pass.
    BuildSettings* source = Make<BuildSettings>();
    for (const auto& c : kCases)
    {
        BuildSettings* read = Make<BuildSettings>();
        source->m_Version.assign(c.version);
        // The error is expected only for refused versions, and must be set before the copy that
        // logs it.
        if (c.incompatible)
            EXPECT_LOG(kLogTypeError, "Incompatible build settings.");
        CopyStreamed(*source, *read);
        EXPECT_EQ(read->IsIncompatible(), c.incompatible) << c.version;
        DestroySingleObject(read);
    }

    // Older data without a version keeps the oldest one.
    BuildSettingsWithoutVersion stored;
    stored.scenes.push_back(core::string("Assets/Old.plenx"));
    BuildSettings* old = Make<BuildSettings>();
    EXPECT_LOG(kLogTypeError, "Incompatible build settings.");
    // The scene list arrives from the older record, yet the settings come out incompatible and log
    // the same error as an old version would.
    SafeRead(*old, stored);
    EXPECT_TRUE(old->IsIncompatible());
    ASSERT_EQ(old->scenes.size(), 1u);
    EXPECT_TRUE(old->hasShadows) << "missing fields keep their defaults";
}

TEST_F(SettingsTest, LayoutHashesAreFoundByTypeAndScript)
{
    // MakeCurrent keeps the version check from refusing the copy, so the hash tables survive the
    // round trip.
    BuildSettings* source = MakeCurrent();
    // An ID with no registered class gives a placeholder type, which the test then uses as an
    // ordinary key.
    const Plenx::Type* unknown = RTTI::GetDeserializationStubForPersistentTypeID(987654);
    // Each hash sets one 64-bit half so all five values differ; scriptHashes maps script and other
    // to each other, so a mix-up of keys and values would show.
    Hash128 a, b, c, script, other;
    a.hashData.u64[0] = 1;
    b.hashData.u64[0] = 2;
    c.hashData.u64[1] = 3;
    script.hashData.u64[0] = 40;
    other.hashData.u64[1] = 50;
    source->runtimeClassHashes[plenxtest::EngineType("Texture2D")] = a;
    source->runtimeClassHashes[unknown] = b;
    // A null type is accepted as a key and, as the checks show, sorts first after the read.
    source->runtimeClassHashes[nullptr] = c;
    source->scriptHashes[script] = other;
    source->scriptHashes[other] = script;

    // Kept in the order of persistent type IDs, none first, as they are stored.
    BuildSettings* read = Make<BuildSettings>();
    CopyStreamed(*source, *read);
    ASSERT_EQ(read->runtimeClassHashes.size(), 3u);
    auto it = read->runtimeClassHashes.begin();
    EXPECT_EQ(it->first, nullptr);
    EXPECT_EQ((++it)->first, plenxtest::EngineType("Texture2D"));
    EXPECT_EQ((++it)->first, unknown) << "an unknown class keeps its hash under its placeholder type";
    // Each lookup returns the stored hash for its key and a default-constructed Hash128 for a
    // missing one, as for Mesh and for a, which is not a script key.
    EXPECT_EQ(read->GetHashOfType(plenxtest::EngineType("Texture2D")), a);
    EXPECT_EQ(read->GetHashOfType(unknown), b);
    EXPECT_EQ(read->GetHashOfType(nullptr), c);
    EXPECT_EQ(read->GetHashOfType(plenxtest::EngineType("Mesh")), Hash128());
    EXPECT_EQ(read->GetHashOfScript(script), other);
    EXPECT_EQ(read->GetHashOfScript(other), script);
    EXPECT_EQ(read->GetHashOfScript(a), Hash128());
}

TEST_F(SettingsTest, PreloadedPluginNamesMustStayInsideThePluginFolder)
{
    BuildSettings* source = MakeCurrent();
    // Seven names go in; only "Native" and "ok.bundle" are plain library names, and every name
    // holding a slash, a backslash or ".." is dropped with its own error during the read.
    for (const char* name : {"Native", "../../bin/evil", "sub/lib", "back\\slash", "..", "ok.bundle", "a..b"})
        source->preloadedPlugins.push_back(core::string(name));
    BuildSettings* read = Make<BuildSettings>();
    EXPECT_LOG(kLogTypeError, "The preloaded plug-in '../../bin/evil' is not a plain library name; it is not loaded.");
    EXPECT_LOG(kLogTypeError, "The preloaded plug-in 'sub/lib'");
    EXPECT_LOG(kLogTypeError, "The preloaded plug-in 'back\\slash'");
    EXPECT_LOG(kLogTypeError, "The preloaded plug-in '..'");
    EXPECT_LOG(kLogTypeError, "The preloaded plug-in 'a..b'");
    CopyStreamed(*source, *read);
    // The kept names stay in their stored order.
    ASSERT_EQ(read->preloadedPlugins.size(), 2u);
    EXPECT_STREQ(read->preloadedPlugins[0].c_str(), "Native");
    EXPECT_STREQ(read->preloadedPlugins[1].c_str(), "ok.bundle");
}
} // namespace
