/*
 * Tests loading native plug-ins from a temporary application bundle, and the events the loaded
 * plug-ins then hear. The fixture builds the bundle, points the application path at it and unloads
 * every plug-in afterwards. Tests copy prebuilt test libraries into the bundle's plug-in or
 * framework folders and load them by name. They read each library's exported TestPluginState to
 * see which load, device and render calls reached it.
 */
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gfxdevice/GfxDeviceCreation.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/misc/tests/LifecycleClassesForTests.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/plugininterface/NativePlugins.h"
#include "runtime/plugininterface/PluginInterfaceRegistry.h"
#include "runtime/plugininterface/RenderingExtensions.h"
#include "runtime/plugininterface/ShaderCompilerExtensions.h"
#include "runtime/plugininterface/tests/TestPluginState.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/TempFolder.h"
#include "runtime/virtualfilesystem/LocalFileSystemHandler.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>

namespace
{
// Libraries that do not export TestPluginGetState, such as the empty test library, give null.
TestPluginState* StateOf(void* library)
{
    auto get = reinterpret_cast<TestPluginState* (*)()>(dlsym(library, "TestPluginGetState"));
    return get != nullptr ? get() : nullptr;
}

// An application bundle whose plug-in folders the tests fill with the plug-ins they build.
class NativePluginsTest : public plenxtest::ObjectModelTest
{
protected:
    // The classes up to the player lifecycle's settings, then the module table, as the engine start.
    void RegisterClasses() override
    {
        plenxtest::RegisterLifecycleClassesForTests();
        plenxtest::LoadModulesForTests();
    }
    void SetUp() override
    {
        // InitializeNativePlugins runs before the bundle exists, so every test starts with the
        // plug-in system set up.
        ObjectModelTest::SetUp();
        // What the engine start does: the preloaded plug-ins start from the engine start's list.
        InitializeNativePlugins();
        ASSERT_FALSE(m_Folder.Path().empty());
        m_Bundle = m_Folder.Path("Game.app");
        std::filesystem::create_directories(m_Bundle + "/Contents/Plugins");
        LocalFileSystemHandler::SetApplicationPath(m_Bundle.c_str());
    }
    void TearDown() override
    {
        // Unloading comes first so no plug-in outlives the test. The scripting runtime version is
        // reset because one test switches it to 1.
        UnloadAllPlugins();
        LocalFileSystemHandler::SetApplicationPath("");
        ScriptingManager::SetScriptingRuntimeVersion(0);
        ObjectModelTest::TearDown();
    }

    // Copies the library into Contents/Plugins as the plain file "<name>.bundle".
    void AddBundlePlugin(const char* library, const char* name)
    {
        // Each test gets a fresh temporary folder, so the copy never finds an existing target.
        std::filesystem::copy_file(library, m_Bundle + "/Contents/Plugins/" + name + ".bundle");
    }
    std::string AddFrameworkPlugin(const char* library, const char* runtime, const char* name)
    {
        // The runtime name picks the framework folder; the full path is returned for comparison
        // with what the loader resolves.
        const std::string folder = m_Bundle + "/Contents/Frameworks/" + runtime + "/VedoZadadIzurora/osx";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(library, folder + "/" + name);
        return folder + "/" + name;
    }

    plenxtest::TempFolder m_Folder;
    std::string m_Bundle;
};

TEST_F(NativePluginsTest, APluginLoadsOnceAndReachesTheGraphicsTable)
{
    AddBundlePlugin(PLENX_TEST_PLUGIN_A, "Alpha");
    void* handle = nullptr;
    const core::string path = FindAndLoadPlenxPlugin("Alpha", &handle);
    EXPECT_EQ(std::string(path.c_str()), m_Bundle + "/Contents/Plugins/Alpha.bundle");
    ASSERT_NE(handle, nullptr);
    TestPluginState* state = StateOf(handle);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->loads, 1);
    EXPECT_EQ(state->graphics, GetPlenxInterfaces().GetInterface(kIPlenxGraphicsGUID));
    // The plug-in records renderer 4, which the graphics table reports while no device has set
    // another one.
    EXPECT_EQ(state->rendererAtLoad, 4);
    EXPECT_EQ(state->deviceEvents[0], 0) << "no device: no initialise event at load";

    void* again = nullptr;
    // A second load of the same name returns the same path and handle without running the load
    // entry again.
    EXPECT_EQ(FindAndLoadPlenxPlugin("Alpha", &again), path);
    EXPECT_EQ(again, handle);
    EXPECT_EQ(PluginsGetCount(), 1) << "one record per library";
    EXPECT_EQ(state->loads, 1) << "the load entry runs once";

    PlenxAudioEffectDefinition** definitions = nullptr;
    // The index is a plug-in index. With one plug-in loaded, index 0 reports that plug-in's 2
    // definitions, while index 1 (equal to the count) and -1 report 0.
    EXPECT_EQ(GetAudioEffectDefinitions(0, &definitions), 2);
    EXPECT_NE(definitions, nullptr);
    EXPECT_EQ(GetAudioEffectDefinitions(1, &definitions), 0) << "an index equal to the count";
    EXPECT_EQ(GetAudioEffectDefinitions(-1, &definitions), 0);

    // The callback the plug-in registered through the graphics table hears device events.
    PluginsSetGraphicsDevice(nullptr, 17, 0);
    EXPECT_EQ(state->callbackEvents, 1);
    EXPECT_EQ(state->deviceEvents[0], 1);
    EXPECT_EQ(state->lastRenderer, 17);
    EXPECT_EQ(GetPluginsRenderer(), 17) << "an initialise event sets the current renderer";
    PluginsSetGraphicsDevice(nullptr, 17, 1);
    EXPECT_EQ(state->deviceEvents[1], 1);
    // Puts the renderer back to 4 after the initialise event changed it to 17.
    SetPluginsRenderer(4);
}

int s_ExtensionEvents = 0;
void CountingRenderingEvent(int, void*)
{
    ++s_ExtensionEvents;
}
// Reserving a keyword is what makes PlenxShaderExtRegisterPlugin keep this plug-in; every other
// event counts as a call.
void KeywordReservingShaderEvent(int eventType, void* data)
{
    if (eventType == kPlenxShaderCompilerExtEventPluginConfigure)
    {
        auto* configure = static_cast<PlenxShaderCompilerExtPluginConfigure*>(data);
        configure->ReserveKeyword("UNLOADED_PLUGIN_KEYWORD");
        configure->SetShaderProgramMask(1u << 2);
        configure->SetGPUProgramCompilerMask(1u << 3);
    }
    else
        ++s_ExtensionEvents;
}

TEST_F(NativePluginsTest, UnloadingThePluginsForgetsTheirExtensionFunctions)
{
    AddBundlePlugin(PLENX_TEST_PLUGIN_A, "Alpha");
    void* handle = nullptr;
    (void)FindAndLoadPlenxPlugin("Alpha", &handle);
    ASSERT_NE(handle, nullptr);
    // The query function is null, but the non-null event function is enough for the record to be
    // kept.
    PlenxRenderingExtRegisterPlugin(handle, CountingRenderingEvent, nullptr);
    PlenxShaderExtRegisterPlugin(handle, KeywordReservingShaderEvent);
    ASSERT_EQ(PlenxRenderingExtPluginsCount(), 1);
    ASSERT_EQ(PlenxShaderCompilerExtPluginsCount(), 1);

    // Their functions live in the closed libraries: nothing may call them afterwards.
    UnloadAllPlugins();
    // The counter is cleared after the unload, so only dispatches made afterwards are counted.
    s_ExtensionEvents = 0;
    PluginsIssueRenderingExtEvent(1, nullptr);
    PluginsIssueShaderCompilerExtEvent(1, nullptr);
    EXPECT_EQ(s_ExtensionEvents, 0);
    EXPECT_EQ(PlenxRenderingExtPluginsCount(), 0);
    EXPECT_EQ(PlenxShaderCompilerExtPluginsCount(), 0);
    EXPECT_TRUE(GetShaderExtPluginConfig().m_ReservedKeywords.IsEmpty());
    EXPECT_EQ(GetShaderExtPluginConfig().m_ShaderProgramMask, 0u);
    EXPECT_EQ(GetShaderExtPluginConfig().m_GPUProgramCompilerMask, 0u);
}

// A library with no entry points still gets a record. Its audio, device and render calls have
// nothing to reach, and they must not fail.
TEST_F(NativePluginsTest, ALibraryWithoutEntryPointsIsRegisteredAndCounted)
{
    AddBundlePlugin(PLENX_TEST_PLUGIN_EMPTY, "Empty");
    void* handle = nullptr;
    (void)FindAndLoadPlenxPlugin("Empty", &handle);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(PluginsGetCount(), 1);
    PlenxAudioEffectDefinition** definitions = nullptr;
    EXPECT_EQ(GetAudioEffectDefinitions(0, &definitions), 0);
    PluginsSetGraphicsDevice(nullptr, 4, 0);
    PluginsRenderMarker(3);
}

TEST_F(NativePluginsTest, AManagedRuntimeFrameworkPluginWinsOverABundleOfTheSameName)
{
    AddBundlePlugin(PLENX_TEST_PLUGIN_A, "Shared");
    const std::string framework = AddFrameworkPlugin(PLENX_TEST_PLUGIN_B, "Mono", "Shared");
    // With scripting runtime version 0 the framework folder is "Mono", and its copy is resolved
    // instead of the bundle of the same name.
    EXPECT_EQ(std::string(FindAndLoadPlenxPlugin("Shared").c_str()), framework);

    // The newer runtime generation looks in its own folder.
    ScriptingManager::SetScriptingRuntimeVersion(1);
    const std::string newer = AddFrameworkPlugin(PLENX_TEST_PLUGIN_B, "MonoBleedingEdge", "Newer");
    EXPECT_EQ(std::string(FindAndLoadPlenxPlugin("Newer").c_str()), newer);
}

TEST_F(NativePluginsTest, UnresolvedAndUnopenableNamesReturnTheName)
{
    // The handle starts non-null so the test shows the loader writes null on failure.
    void* handle = reinterpret_cast<void*>(1);
    EXPECT_EQ(FindAndLoadPlenxPlugin("Missing", &handle), core::string("Missing"));
    EXPECT_EQ(handle, nullptr);

    // A file that is not a library makes each load attempt log a warning, which is why the
    // expectation is set before every call. No record is added.
    std::ofstream(m_Bundle + "/Contents/Plugins/Broken.bundle") << "not a library";
    EXPECT_LOG(kLogTypeWarning, "Plugins: Couldn't open");
    EXPECT_EQ(FindAndLoadPlenxPlugin("Broken", &handle), core::string("Broken"));
    EXPECT_EQ(handle, nullptr);
    EXPECT_LOG(kLogTypeWarning, "Plugins: Couldn't open");
    (void)FindAndLoadPlenxPlugin("Broken");
    EXPECT_EQ(PluginsGetCount(), 0);
}

TEST_F(NativePluginsTest, PreloadedPluginsHearANullDeviceInitialiseAfterEachLoad)
{
    AddBundlePlugin(PLENX_TEST_PLUGIN_A, "A");
    AddBundlePlugin(PLENX_TEST_PLUGIN_B, "B");
    BuildSettings* settings = Object::Produce<BuildSettings>();
    settings->preloadedPlugins.push_back(core::string("A"));
    settings->preloadedPlugins.push_back(core::string("B"));
    SetManagerPtrInContext(ManagerContext::kBuildSettings, settings);

    // Renderer 17 is set before the preloaded start to show that the start sends renderer 4.
    SetPluginsRenderer(17);
    GlobalCallbacks::Get().initializedPreloadedPlugins.Invoke();
    EXPECT_EQ(PluginsGetCount(), 2);
    EXPECT_EQ(GetPluginsRenderer(), 4);
    void* a = nullptr;
    void* b = nullptr;
    (void)FindAndLoadPlenxPlugin("A", &a);
    (void)FindAndLoadPlenxPlugin("B", &b);
    ASSERT_NE(StateOf(a), nullptr);
    ASSERT_NE(StateOf(b), nullptr);
    // Every loaded plug-in hears the initialise event after each later load. A loads first and
    // hears it after its own load and after B's, giving 2; B hears it once.
    EXPECT_EQ(StateOf(a)->deviceEvents[0], 2);
    EXPECT_EQ(StateOf(b)->deviceEvents[0], 1);
    EXPECT_EQ(StateOf(a)->lastRenderer, 4);

    // The settings are detached from the context before the object is destroyed.
    SetManagerPtrInContext(ManagerContext::kBuildSettings, nullptr);
    DestroySingleObject(settings);
}

TEST_F(NativePluginsTest, RenderEventsAndDeviceEntriesNeedADevice)
{
    AddBundlePlugin(PLENX_TEST_PLUGIN_A, "A");
    void* handle = nullptr;
    (void)FindAndLoadPlenxPlugin("A", &handle);
    TestPluginState* state = StateOf(handle);
    ASSERT_NE(state, nullptr);
    // No device exists yet, so the render marker reaches no plug-in.
    PluginsRenderMarker(5);
    EXPECT_EQ(state->renderEvents, 0) << "no device: no render event";

    ASSERT_TRUE(InitializeGfxDevice());
    PluginsRenderMarker(7);
    EXPECT_EQ(state->renderEvents, 1);
    EXPECT_EQ(state->lastRenderEvent, 7);

    // A plug-in loaded while a device exists hears the device's initialise event at once.
    AddBundlePlugin(PLENX_TEST_PLUGIN_B, "B");
    void* late = nullptr;
    (void)FindAndLoadPlenxPlugin("B", &late);
    ASSERT_NE(StateOf(late), nullptr);
    EXPECT_EQ(StateOf(late)->deviceEvents[0], 1);
    EXPECT_EQ(StateOf(late)->lastRenderer, 4);
    DestroyGfxDevice();
}
} // namespace
