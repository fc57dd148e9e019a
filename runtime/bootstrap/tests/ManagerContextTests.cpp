// The manager context and the start-up loaders of the project-wide managers, over global
// managers files made by the project's writer.
#include "runtime/baseclasses/ManagerContext.h"

#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/bootstrap/EngineShutdown.h"
#include "runtime/bootstrap/EngineStart.h"
#include "runtime/bootstrap/RegisterAllClasses.h"
#include "runtime/camera/LightingStandIn.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/input/TimeManager.h"
#include "runtime/misc/ManagerContextLoading.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/serialize/persistentmanager/tests/DataFolderTestFixture.h"
#include "runtime/shaders/Material.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/utilities/PathNameUtility.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

namespace
{
class ManagerContextTest : public plenxtest::DataFolderTest
{
protected:
    // The engine's whole list of classes, as the engine start registers them.
    void RegisterClasses() override { RegisterAllClasses(); }
    void SetUp() override
    {
        DataFolderTest::SetUp();
        m_Managers = AppendPathName(m_Folder, "globalgamemanagers");
        m_Assets = AppendPathName(m_Folder, "globalgamemanagers.assets");
    }

    // The global managers file with one manager per registered project-wide slot class,
    // a chosen class at one slot; and the assets file with its preload data.
    void WriteDataFolder(int replacedSlot = -1, const Plenx::Type* replacement = nullptr, bool preload = true)
    {
        SerializedFileWriter managers;
        for (int slot = 0; slot < ManagerContext::kGlobalManagerCount; ++slot)
        {
            const Plenx::Type* type = slot == replacedSlot ? replacement : GetManagerContext().m_ManagerTypes[slot];
            if (type == nullptr || type->IsAbstract())
                continue;
            Object* manager = SerializedFileWriter::CreateObject(type, m_Managers, slot + 1);
            // Loaded settings would move the console into the player log, away from the test's
            // output.
            if (manager->Is<PlayerSettings>())
                static_cast<PlayerSettings*>(manager)->usePlayerLog = false;
            managers.AddObject(*manager, slot + 1);
        }
        ASSERT_TRUE(managers.WriteToFile(m_Managers));
        SerializedFileWriter assets;
        const Plenx::Type* first = preload ? RTTI::FindTypeByName("PreloadData") : TypeOf<Material>();
        assets.AddObject(*SerializedFileWriter::CreateObject(first, m_Assets, 1), 1);
        assets.AddObject(*SerializedFileWriter::CreateObject(TypeOf<Material>(), m_Assets, 2), 2);
        ASSERT_TRUE(assets.WriteToFile(m_Assets));
        UnloadAllObjects();
    }

    core::string m_Managers;
    core::string m_Assets;
};

TEST_F(ManagerContextTest, SlotsKnowTheirClasses)
{
    const ManagerContext& context = GetManagerContext();
    EXPECT_EQ(context.m_ManagerTypes[ManagerContext::kTimeManager], TypeOf<TimeManager>());
    EXPECT_EQ(context.m_ManagerTypes[ManagerContext::kTagManager], TypeOf<TagManager>());
    EXPECT_STREQ(context.m_ManagerTypes[ManagerContext::kPlayerSettings]->GetName(), "PlayerSettings");
    EXPECT_STREQ(ManagerContext::GetSlotClassName(ManagerContext::kNavMeshSettings), "NavMeshSettings");
    EXPECT_TRUE(IsWorldPlaying());
}

// The engine start looks the slot classes up itself, after the messages are numbered.
TEST(ManagerContext, TheEngineStartLooksUpTheSlotClasses)
{
    ManagerContext& context = GetManagerContext();
    for (const Plenx::Type*& type : context.m_ManagerTypes)
        type = nullptr;
    RuntimeInitialize();
    (void)InitializeEngineNoGraphics();
    // The class hooks of the graphics half; no device is needed here.
    TypeManager::Get().CallPostInitializeTypes();
    MessageHandler::Get().ResolveCallbacks();
    EXPECT_EQ(context.m_ManagerTypes[ManagerContext::kTimeManager], TypeOf<TimeManager>());
    EXPECT_EQ(context.m_ManagerTypes[ManagerContext::kRenderSettings], TypeOf<RenderSettings>());
    EXPECT_EQ(context.m_ManagerTypes[ManagerContext::kAudioManager], nullptr) << "not in this program";
    CleanupEngine();
    RuntimeCleanup();
}

TEST_F(ManagerContextTest, StartUpFillsTheProjectWideSlots)
{
    WriteDataFolder();
    // A settings class this program lacks fails the start, though its object is in the file.
    GetManagerContext().m_ManagerTypes[ManagerContext::kBuildSettings] = nullptr;
    EXPECT_STREQ(PlayerLoadSettingsAndInput(m_Managers).c_str(),
                 "Failed to load BuildSettings (internal index #10).\r\nMost likely data file is corrupted, or built "
                 "with mismatching\r\neditor and platform support versions.");
    ManagerContextInitializeClasses();

    EXPECT_STREQ(PlayerLoadSettingsAndInput(m_Managers).c_str(), "");
    EXPECT_NE(GetManagerFromContext(ManagerContext::kQualitySettings), nullptr);
    EXPECT_EQ(GetManagerFromContext(ManagerContext::kTimeManager), nullptr) << "not one of the six";
    Object* quality = GetManagerFromContext(ManagerContext::kQualitySettings);

    EXPECT_STREQ(PlayerLoadGlobalManagers(m_Managers.c_str(), m_Assets.c_str(), 0xFFFFFFFFu).c_str(), "");
    Object* time = GetManagerFromContext(ManagerContext::kTimeManager);
    ASSERT_NE(time, nullptr);
    EXPECT_TRUE(time->Is<TimeManager>());
    EXPECT_STREQ(time->GetName(), "TimeManager");
    EXPECT_TRUE(GetManagerFromContext(ManagerContext::kTagManager)->Is<TagManager>());
    EXPECT_EQ(GetManagerFromContext(ManagerContext::kQualitySettings), quality) << "the same object again";
    EXPECT_FALSE(IsManagerContextAvailable(ManagerContext::kAudioManager)) << "a class this program lacks";
    // The whole assets file was loaded and integrated.
    const int material = GetPersistentManager().GetInstanceIDFromPathAndFileID(m_Assets, 2);
    EXPECT_NE(Object::IDToPointer(material), nullptr);

    // A destroyed manager is never found through the context.
    DestroySingleObject(time);
    EXPECT_EQ(GetManagerFromContext(ManagerContext::kTimeManager), nullptr);
}

TEST_F(ManagerContextTest, MissingOrMistypedSettingsFailTheStart)
{
    WriteDataFolder(ManagerContext::kQualitySettings, TypeOf<TimeManager>(), false);
    EXPECT_STREQ(PlayerLoadSettingsAndInput(m_Managers).c_str(),
                 "Failed to load QualitySettings (internal index #11).\r\nMost likely data file is corrupted, or built "
                 "with mismatching\r\neditor and platform support versions.");
    EXPECT_NE(GetManagerFromContext(ManagerContext::kQualitySettings), nullptr) << "the slot keeps the object";
    EXPECT_STREQ(PlayerLoadGlobalManagers(m_Managers.c_str(), m_Assets.c_str(), 0xFFFFFFFFu).c_str(),
                 "PreloadData is missing. It should always be there.");

    EXPECT_STREQ(PlayerLoadSettingsAndInput(AppendPathName(m_Folder, "absent")).c_str(),
                 "Failed to load PlayerSettings (internal index #0).\r\nMost likely data file is corrupted, or built "
                 "with mismatching\r\neditor and platform support versions.");
    EXPECT_EQ(GetManagerFromContext(ManagerContext::kPlayerSettings), nullptr);
}
} // namespace
