// Data folders built from descriptions, read back through the persistent manager and the
// start-up loaders as the player reads them; the command-line tool on the sample game.
#include "tools/serializedfilewriter/DataFolderWriter.h"

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/bootstrap/RegisterAllClasses.h"
#include "runtime/camera/Camera.h"
#include "runtime/camera/MeshRenderer.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/graphics/mesh/MeshFilter.h"
#include "runtime/input/TimeManager.h"
#include "runtime/math/Vector3f.h"
#include "runtime/misc/BuildSettings.h"
#include "runtime/misc/BuiltinResourceManager.h"
#include "runtime/misc/ManagerContextLoading.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/serialize/SerializeMacros.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/serialize/persistentmanager/SerializedFile.h"
#include "runtime/serialize/persistentmanager/tests/DataFolderTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/transform/Transform.h"
#include "runtime/utilities/PathNameUtility.h"
#include "tools/serializedfilewriter/DataFolderManifest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <vector>

// A field of each kind the description sets differently.
class DataWriterTestObject : public NamedObject
{
    // The class is registered only by this fixture's RegisterExtraClasses, so descriptions in
    // these tests can name it. Its non-zero defaults (m_Int 7, m_Position (4,5,6)) let a test tell
    // a field the description left out from one it set.
    PLX_DECLARE_OBJECT(DataWriterTestObject, NamedObject)
    PLX_DECLARE_SERIALIZE()
    DataWriterTestObject(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

    // Element type of m_Entries, so a test can use an array of structures such as {key: "...",
    // target: @2} and put references inside elements. The description uses the same key and target
    // names that Transfer gives the two fields.
    struct Entry
    {
        core::string key;
        PPtr<Object> target;
        static const char* GetTypeString() { return "Entry"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(key, "key");
            transfer.Transfer(target, "target");
        }
    };

    // Starts at 7 rather than zero, so the first test can show that a field the description never
    // names keeps the constructor's value after the round trip.
    std::int32_t m_Int = 7;
    std::uint8_t m_Byte = 0;
    std::uint16_t m_Short = 0;
    std::int64_t m_Long = 0;
    std::uint32_t m_Unsigned = 0;
    float m_Float = 0;
    double m_Double = 0;
    bool m_Bool = false;
    core::string m_Text;
    std::vector<float> m_Floats;
    // The description sets only m_Position.y = 50, so reading back (4, 50, 6) shows that a member
    // path changes one component and leaves the others at these defaults.
    Vector3f m_Position = Vector3f(4, 5, 6);
    std::vector<Entry> m_Entries;
    PPtr<Object> m_Reference;
};

// The base class's fields come first, then each field in declaration order under the same names
// the description uses. The Align after the byte, after the short and after the bool pads the
// stream before the wider fields that follow.
template <class TransferFunction> void DataWriterTestObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Int, "m_Int");
    transfer.Transfer(m_Byte, "m_Byte");
    transfer.Align();
    transfer.Transfer(m_Short, "m_Short");
    transfer.Align();
    transfer.Transfer(m_Long, "m_Long");
    transfer.Transfer(m_Unsigned, "m_Unsigned");
    transfer.Transfer(m_Float, "m_Float");
    transfer.Transfer(m_Double, "m_Double");
    transfer.Transfer(m_Bool, "m_Bool");
    transfer.Align();
    transfer.Transfer(m_Text, "m_Text");
    transfer.Transfer(m_Floats, "m_Floats");
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Entries, "m_Entries");
    transfer.Transfer(m_Reference, "m_Reference");
}
PLX_IMPLEMENT_SERIALIZE(DataWriterTestObject)
PLX_IMPLEMENT_CLASS(DataWriterTestObject, 9960, kClassNoFlags)

namespace
{
// Each test writes into a folder named Data under the fixture's folder. Build parses a description
// and writes it in one step. MapFolder and Load then read objects back through the persistent
// manager, as the player would.
class DataFolderWriterTest : public plenxtest::DataFolderTest
{
protected:
    // The engine's whole list of classes, as the engine start registers them.
    void RegisterClasses() override { RegisterAllClasses(); }
    // Added on top of the engine's full list, so DataWriterTestObject is a known class when a
    // description names it.
    void RegisterExtraClasses() override { RegisterClass<DataWriterTestObject>(); }
    void SetUp() override
    {
        DataFolderTest::SetUp();
        // Several tests use the parent of m_Folder for their logs and description files. Moving
        // the data folder one level down keeps those files outside it.
        m_Folder = AppendPathName(m_Folder, "Data");
    }

    // Returns false with the message in error. A parse failure returns before the writer is made,
    // so a description that does not parse never reaches Write. The options default to a
    // default-constructed set unless a test passes its own.
    bool Build(const char* text, core::string& error, const SerializedFileWriter::Options& options = {})
    {
        DataFolderManifest manifest;
        if (!manifest.Parse(text, error))
            return false;
        DataFolderWriter writer(options);
        return writer.Write(manifest, m_Folder, error);
    }
    // The player names the folder's files by their names; here they are remapped into it.
    void MapFolder(std::initializer_list<const char*> names)
    {
        // Remapping goes name by name, so only the files listed can be opened under their bare
        // names. Each test maps just the files it reads back.
        for (const char* name : names)
            GetPersistentManager().SetPathRemap(name, AppendPathName(m_Folder, name));
    }
    // Turns a file name and local identifier into an instance ID, and dereferencing the PPtr loads
    // the object. The dynamic_cast gives null when the loaded object is not a T.
    template <class T> static T* Load(const char* file, std::int64_t localIdentifier)
    {
        return dynamic_cast<T*>(static_cast<Object*>(
            PPtr<Object>(GetPersistentManager().GetInstanceIDFromPathAndFileID(file, localIdentifier))));
    }
};

TEST_F(DataFolderWriterTest, FieldsOfEveryKindReadBackFromTheFolder)
{
    core::string error;
    // Boundary values for each width: 255, 0xFFFF, INT64_MIN and UINT32_MAX here, and INT32_MIN in
    // the second file. It also covers an escaped quote in a text, a reference within the file
    // (@2), a reference into another file (@"sharedassets0.assets":5) and an empty element {}.
    ASSERT_TRUE(Build("file level0\n"
                      "object 1 DataWriterTestObject\n"
                      "  m_Name = \"first\"\n"
                      "  m_Byte = 255\n"
                      "  m_Short = 0xFFFF\n"
                      "  m_Long = -9223372036854775808\n"
                      "  m_Unsigned = 4294967295\n"
                      "  m_Float = 0.25\n"
                      "  m_Double = -1e300\n"
                      "  m_Bool = true\n"
                      "  m_Text = \"text with \\\"quotes\\\"\"\n"
                      "  m_Floats = [1, 2.5, -3]\n"
                      "  m_Position.y = 50\n"
                      "  m_Entries = [{key: \"same file\", target: @2},\n"
                      "               {key: \"elsewhere\", target: @\"sharedassets0.assets\":5}, {}]\n"
                      "  m_Reference = @2\n"
                      "object 2 DataWriterTestObject\n"
                      "  m_Reference = null\n"
                      "file sharedassets0.assets\n"
                      "object 5 DataWriterTestObject\n"
                      "  m_Int = -2147483648\n",
                      error))
        << error.c_str();
    // No object stays loaded once the build is done, so every Load below reads from the files on
    // disk rather than finding the writer's objects in memory.
    EXPECT_EQ(Object::GetLoadedObjectCount(), 0u) << "the writer destroys what it made";
    MapFolder({"level0", "sharedassets0.assets"});

    DataWriterTestObject* first = Load<DataWriterTestObject>("level0", 1);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetName(), "first");
    EXPECT_EQ(first->m_Int, 7) << "a field not given keeps its value";
    EXPECT_EQ(first->m_Byte, 255);
    EXPECT_EQ(first->m_Short, 0xFFFF);
    EXPECT_EQ(first->m_Long, INT64_MIN);
    EXPECT_EQ(first->m_Unsigned, 4294967295u);
    EXPECT_EQ(first->m_Float, 0.25f);
    EXPECT_EQ(first->m_Double, -1e300);
    EXPECT_TRUE(first->m_Bool);
    EXPECT_STREQ(first->m_Text.c_str(), "text with \"quotes\"");
    EXPECT_EQ(first->m_Floats, (std::vector<float>{1, 2.5f, -3}));
    // Only y was given, so x and z keep the defaults 4 and 6.
    EXPECT_EQ(first->m_Position, Vector3f(4, 50, 6));
    ASSERT_EQ(first->m_Entries.size(), 3u);
    EXPECT_STREQ(first->m_Entries[2].key.c_str(), "") << "an element's fields not given are empty";
    EXPECT_TRUE(first->m_Entries[2].target.IsNull());

    // Instance IDs of level0:2 and sharedassets0.assets:5. The references read back are compared
    // against these IDs, so the second object need not be loaded for the check.
    const int second = GetPersistentManager().GetInstanceIDFromPathAndFileID("level0", 2);
    const int shared = GetPersistentManager().GetInstanceIDFromPathAndFileID("sharedassets0.assets", 5);
    EXPECT_EQ(first->m_Reference.GetInstanceID(), second);
    EXPECT_EQ(first->m_Entries[0].target.GetInstanceID(), second);
    EXPECT_EQ(first->m_Entries[1].target.GetInstanceID(), shared);
    // Dereferencing the cross-file reference loads sharedassets0.assets:5 through its remapped
    // name. That object's m_Int was set to INT32_MIN.
    DataWriterTestObject* elsewhere = dynamic_cast<DataWriterTestObject*>(static_cast<Object*>(first->m_Entries[1].target));
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_EQ(elsewhere->m_Int, INT32_MIN);

    // Files name each other by their names in the folder.
    GetPersistentManager().Lock();
    // The internal file is fetched only while the manager is locked. level0 lists just one
    // external file, because its @2 references stay inside level0 itself.
    SerializedFile* level = GetPersistentManager().GetSerializedFileInternal("level0");
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->GetExternalRefs().size(), 1u);
    // The external reference stores the bare file name, not the test folder's path, so it resolves
    // through whatever remap the reader has for that name.
    EXPECT_STREQ(level->GetExternalRefs()[0].pathName.c_str(), "sharedassets0.assets");
    GetPersistentManager().Unlock();
}

TEST_F(DataFolderWriterTest, ThePlayerStartsFromTheManagersFiles)
{
    core::string error;
    // Without the player log: loaded settings would move the console away from the test's output.
    ASSERT_TRUE(Build("manager TimeManager\nmanager PlayerSettings\n  usePlayerLog = false\n", error)) << error.c_str();
    // Both the managers file and its .assets companion are mapped, since the second loader is
    // given both names.
    MapFolder({kGlobalGameManagersFileName, kGlobalGameManagersAssetsFileName});
    // Settings and input are loaded first, then the global managers. The test expects each loader
    // to return an empty string.
    EXPECT_STREQ(PlayerLoadSettingsAndInput(kGlobalGameManagersFileName).c_str(), "");
    EXPECT_STREQ(PlayerLoadGlobalManagers(kGlobalGameManagersFileName, kGlobalGameManagersAssetsFileName, 0xFFFFFFFFu)
                     .c_str(),
                 "");
    // Walks every manager slot. Slots with no type, or with an abstract type, are skipped. Every
    // other slot must hold a manager whose type is exactly that slot's type.
    for (int slot = 0; slot < ManagerContext::kGlobalManagerCount; ++slot)
    {
        const Plenx::Type* type = GetManagerContext().m_ManagerTypes[slot];
        if (type == nullptr || type->IsAbstract())
            continue;
        ASSERT_NE(GetManagerFromContext(slot), nullptr) << slot;
        EXPECT_EQ(GetManagerFromContext(slot)->GetType(), type) << slot;
    }
    EXPECT_TRUE(GetManagerFromContext(ManagerContext::kTimeManager)->Is<TimeManager>());
}

TEST_F(DataFolderWriterTest, OtherLayoutsOnRequest)
{
    core::string error;
    SerializedFileWriter::Options options;
    // Sets the writer's default format version to 15. A file line can override it, as version=9
    // does for the file old.
    options.version = 15;
    // big-endian asks for swapped byte order in this one file only. globalgamemanagers is written
    // as well, though not named, and keeps the writer's default.
    ASSERT_TRUE(Build("file old version=9 big-endian\n"
                      "object 3 DataWriterTestObject\n"
                      "  m_Int = 99\n"
                      "  m_Text = \"swapped\"\n",
                      error, options))
        << error.c_str();
    // globalgamemanagers is mapped too, although the description never names it, so its header can
    // be compared with old's.
    MapFolder({"old", kGlobalGameManagersFileName});
    DataWriterTestObject* object = Load<DataWriterTestObject>("old", 3);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_Int, 99);
    EXPECT_STREQ(object->m_Text.c_str(), "swapped");
    GetPersistentManager().Lock();
    SerializedFile* old = GetPersistentManager().GetSerializedFileInternal("old");
    SerializedFile* managers = GetPersistentManager().GetSerializedFileInternal(kGlobalGameManagersFileName);
    ASSERT_NE(old, nullptr);
    ASSERT_NE(managers, nullptr);
    // The fields above already read back correctly. These checks confirm the file really was
    // written as version 9 and swapped, rather than in the default layout.
    EXPECT_EQ(old->GetFormatVersion(), 9);
    EXPECT_TRUE(old->IsSwapped());
    EXPECT_EQ(managers->GetFormatVersion(), 15) << "the writer's default layout";
    GetPersistentManager().Unlock();
}

TEST_F(DataFolderWriterTest, FaultsOfTheDescriptionAreToldWithTheirLine)
{
    struct Case
    {
        const char* fields;
        const char* error;
    };
    // Each after "file a\nobject 1 DataWriterTestObject\n".
    const Case fieldCases[] = {
        {"m_Byte = 256", "line 3: 256 does not fit 'm_Byte' (UInt8)"},
        {"m_Int = -2147483649", "line 3: -2147483649 does not fit 'm_Int' (int)"},
        {"m_Unsigned = -1", "line 3: -1 does not fit 'm_Unsigned' (unsigned int)"},
        {"m_Long = 9223372036854775808", "line 3: 9223372036854775808 does not fit 'm_Long' (SInt64)"},
        {"m_Float = 1e39", "line 3: 1e39 does not fit 'm_Float' (float)"},
        {"m_Double = -1e999", "line 3: -1e999 does not fit 'm_Double' (double)"},
        {"m_Float = \"x\"", "line 3: 'm_Float' is a number (float), not a text"},
        {"m_Bool = 2", "line 3: 'm_Bool' is a boolean (bool), not a number"},
        {"m_Text = 5", "line 3: 'm_Text' is a text (string), not a number"},
        {"m_Floats = 5", "line 3: 'm_Floats' is an array (vector), not a number"},
        {"m_Position = [1, 2]", "line 3: 'm_Position' is a structure (Vector3f), not an array"},
        {"m_Position.w = 1", "line 3: 'm_Position' has no member 'w'"},
        {"m_Entries = [{key: 1}]", "line 3: 'm_Entries[0].key' is a text (string), not a number"},
        {"m_Reference = 5", "line 3: 'm_Reference' is a reference (PPtr<Object>), not a number"},
        {"m_Nothing = 1", "line 3: DataWriterTestObject has no field 'm_Nothing'"},
    };
    // Each field case either goes one step past its type's range or gives a value of the wrong
    // kind. The ranges tried are 256 for UInt8, one below INT32_MIN, −1 for unsigned, one above
    // INT64_MAX, 1e39 for float and −1e999 for double. The message names the field, its kind and
    // its serialized type.
    for (const Case& c : fieldCases)
    {
        core::string error;
        const std::string text = std::string("file a\nobject 1 DataWriterTestObject\n") + c.fields + "\n";
        EXPECT_FALSE(Build(text.c_str(), error)) << c.fields;
        EXPECT_STREQ(error.c_str(), c.error) << c.fields;
        // A failed build also leaves no object loaded, just as a successful one does.
        EXPECT_EQ(Object::GetLoadedObjectCount(), 0u) << c.fields;
    }

    // Whole descriptions with faults beyond a single field: unknown or abstract classes, the
    // managers file written by hand, names leaving the folder by .. or an absolute path, classes
    // that are not managers or do not exist, object 1 of globalgamemanagers.assets, and references
    // to objects no file defines. File names match regardless of case: GlobalGameManagers is
    // rejected, and "B" finds file b.
    const Case fileCases[] = {
        {"file a\nobject 5 NoSuchClass\n", "line 2: this program has no class NoSuchClass"},
        {"file a\nobject 5 NamedObject\n", "line 2: the class NamedObject cannot be made (abstract or stripped)"},
        {"file GlobalGameManagers\n",
         "line 1: globalgamemanagers is made from the managers of this program; give their fields with 'manager "
         "<class>'"},
        {"file ../outside\n", "line 1: the file name '../outside' leaves the data folder"},
        {"file /tmp/outside\n", "line 1: the file name '/tmp/outside' leaves the data folder"},
        {"manager Material\n", "line 1: Material is not a project-wide manager"},
        {"manager AudioManager\n", "line 1: this program has no class AudioManager"},
        {"manager TimeManager\nm_Step = 1\n", "line 2: TimeManager has no field 'm_Step'"},
        {"file globalgamemanagers.assets\nobject 1 Material\n",
         "line 2: object 1 of globalgamemanagers.assets is its PreloadData"},
        {"file a\nobject 1 DataWriterTestObject\n  m_Entries = [{target: @1}, {target: @3}]\n",
         "line 3: a has no object 3"},
        {"file a\nobject 1 DataWriterTestObject\n  m_Reference = @\"B\":2\nfile b\nobject 1 DataWriterTestObject\n",
         "line 3: b has no object 2"},
    };
    // Each case is a complete description, so its line numbers count from that description's first
    // line.
    for (const Case& c : fileCases)
    {
        core::string error;
        EXPECT_FALSE(Build(c.fields, error)) << c.fields;
        EXPECT_STREQ(error.c_str(), c.error) << c.fields;
    }
    // After all these failures no managers file exists in the folder, so none of the failed builds
    // left one behind.
    EXPECT_FALSE(IsFileCreated(AppendPathName(m_Folder, kGlobalGameManagersFileName))) << "nothing written";
}

// The tool itself: the sample game's folder, and a faulty description.
TEST_F(DataFolderWriterTest, TheToolBuildsTheSampleGame)
{
    // PLENX_DATAWRITER is used as the tool's path, and PLENX_DATAWRITER_SAMPLES as the folder
    // holding the sample descriptions.
    const std::string tool = PLENX_DATAWRITER;
    const std::string sample = std::string(PLENX_DATAWRITER_SAMPLES) + "/minimal-game.txt";
    const std::string log = std::string(DeleteLastPathNameComponent(m_Folder).c_str()) + "/tool.log";
    // Each path is wrapped in single quotes for the shell. Standard output and error both go to
    // the log, which the test then searches for the tool's report.
    const std::string command = "'" + tool + "' '" + sample + "' '" + m_Folder.c_str() + "' > '" + log + "' 2>&1";
    int status = std::system(command.c_str());
    // WIFEXITED is checked first, so a run ended by a signal fails here rather than yielding a
    // meaningless exit code.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    core::string output(kMemTempAlloc);
    ASSERT_TRUE(ReadStringFromFile(output, core::string(log.c_str())));
    // minimal-game.txt yields four files: the two manager files, level0 and sharedassets0.assets.
    // The loop below checks each one exists.
    EXPECT_NE(output.find("4 files written"), core::string::npos) << output.c_str();
    for (const char* name : {kGlobalGameManagersFileName, kGlobalGameManagersAssetsFileName, "level0",
                             "sharedassets0.assets"})
        EXPECT_TRUE(IsFileCreated(AppendPathName(m_Folder, name))) << name;

    // The scene's camera with its components, linked both ways.
    MapFolder({"level0", "sharedassets0.assets"});
    // Object 1 of level0 is the camera's GameObject. Its components are a Transform first and a
    // Camera second, and each must point back to this GameObject.
    GameObject* camera = Load<GameObject>("level0", 1);
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->GetName(), "Main Camera");
    ASSERT_EQ(camera->GetComponentCount(), 2);
    ASSERT_NE(camera->GetComponentPtrAtIndex(0), nullptr);
    ASSERT_NE(camera->GetComponentPtrAtIndex(1), nullptr);
    EXPECT_TRUE(camera->GetComponentPtrAtIndex(0)->Is<Transform>());
    EXPECT_TRUE(camera->GetComponentPtrAtIndex(1)->Is<Camera>());
    EXPECT_EQ(camera->GetComponentPtrAtIndex(1)->GetGameObjectPtr(), camera);
    EXPECT_EQ(camera->QueryTransform()->GetGameObjectPtr(), camera);
    // The scene's shared assets hold nothing yet, and open as such.
    EXPECT_EQ(GetPersistentManager().LoadFileCompletely("sharedassets0.assets"), kLoadFileSucceeded);

    // The player's settings and the scene list of the build.
    MapFolder({kGlobalGameManagersFileName});
    // globalgamemanagers is mapped only here, after the level has been read, so the settings
    // loader can find it by its bare name.
    ASSERT_STREQ(PlayerLoadSettingsAndInput(kGlobalGameManagersFileName).c_str(), "");
    const PlayerSettings* player = GetPlayerSettingsPtr();
    ASSERT_NE(player, nullptr);
    EXPECT_STREQ(player->productName.c_str(), "Minimal Game");
    EXPECT_EQ(player->defaultScreenWidth, 1280);
    EXPECT_FALSE(player->defaultIsFullScreen);
    const BuildSettings* build = GetBuildSettingsPtr();
    ASSERT_NE(build, nullptr);
    EXPECT_FALSE(build->IsIncompatible());
    // Scene 0 of the build is named Main, and its path is level0, the file read above.
    EXPECT_STREQ(build->GetSceneName(0).c_str(), "Main");
    EXPECT_STREQ(build->GetScenePathName(0).c_str(), "level0");

    // Faults: the description's line on the error output and exit code 1; wrong usage 2.
    const std::string faulty = std::string(DeleteLastPathNameComponent(m_Folder).c_str()) + "/faulty.txt";
    const char* text = "file level0\nobject 1 GameObject\n  m_Layer = \"x\"\n";
    ASSERT_TRUE(WriteBytesToFile(text, std::strlen(text), core::string(faulty.c_str())));
    // The log is overwritten with > so the search below sees only this run's output.
    status = std::system(("'" + tool + "' '" + faulty + "' '" + m_Folder.c_str() + "' > '" + log + "' 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    ASSERT_TRUE(ReadStringFromFile(output, core::string(log.c_str())));
    EXPECT_NE(output.find("faulty.txt: line 3: 'm_Layer' is a number (unsigned int), not a text"), core::string::npos)
        << output.c_str();
    // This is a wrong use of the tool, which must end with exit code 2 rather than the 1 used for
    // a faulty description.
    status = std::system(("'" + tool + "' --version 1 a b > '" + log + "' 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}
// The sample game's shapes, and the built-in resource file with the primitives' meshes under
// the names the built-in table gives them.
TEST_F(DataFolderWriterTest, TheToolWritesTheSampleShapesAndTheBuiltinMeshes)
{
    const std::string tool = PLENX_DATAWRITER;
    const std::string base = DeleteLastPathNameComponent(m_Folder).c_str();
    const std::string log = base + "/tool.log";
    const std::string samples = PLENX_DATAWRITER_SAMPLES;
    // The sample game is written into the data folder. Only if that run succeeds (&&) is
    // builtin-resources.txt written with --files-only into the parent folder. The second run
    // appends to the same log with >>.
    int status = std::system(("'" + tool + "' '" + samples + "/sample-game.txt' '" + m_Folder.c_str() + "' > '" + log +
                              "' 2>&1 && '" + tool + "' --files-only '" + samples + "/builtin-resources.txt' '" + base +
                              "' >> '" + log + "' 2>&1")
                                 .c_str());
    // The log is read before the status is checked, so its text can explain a failure. A failed
    // read is ignored and just leaves the output empty.
    core::string output(kMemTempAlloc);
    (void)ReadStringFromFile(output, core::string(log.c_str()));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << output.c_str();
    // With --files-only only the resource file is written into base, and no globalgamemanagers
    // appears beside it.
    EXPECT_FALSE(IsFileCreated(core::string((base + "/" + kGlobalGameManagersFileName).c_str())))
        << "the resource file is written alone";

    MapFolder({"level0", "sharedassets0.assets"});
    struct Shape
    {
        std::int64_t filter;
        const char* name;
        std::uint32_t vertices;
        MeshCompression level;
    };
    // The filters at level0:62 and level0:72 point to the sample's cube (24 vertices, no
    // compression) and sphere (425 vertices, low compression). Each must have at least one index,
    // and an x half-extent of 0.5 within 1e-3.
    for (const Shape& shape : {Shape{62, "Cube", 24, kMeshCompressionOff}, Shape{72, "Sphere", 425, kMeshCompressionLow}})
    {
        MeshFilter* filter = Load<MeshFilter>("level0", shape.filter);
        ASSERT_NE(filter, nullptr);
        Mesh* mesh = filter->GetSharedMesh();
        ASSERT_NE(mesh, nullptr);
        EXPECT_STREQ(mesh->GetName(), shape.name);
        EXPECT_EQ(mesh->GetVertexCount(), shape.vertices);
        EXPECT_EQ(mesh->GetMeshCompression(), shape.level);
        EXPECT_GT(mesh->GetSubMesh(0).indexCount, 0u);
        EXPECT_NEAR(mesh->GetLocalAABB().GetExtent().x, 0.5f, 1e-3f);
    }

    // Built-in resources are looked up under this library path. The remap points it at the file
    // the second run wrote into base.
    GetPersistentManager().SetPathRemap("library/plenx default resources", core::string((base + "/plenx default resources").c_str()));
    BuiltinResourceManager& resources = *GetBuiltinResourceManager();
    // Resources are initialised before the lookups, and all of them are destroyed after the loop.
    resources.InitializeResources();
    // Each built-in name must give a mesh with more than three vertices, whole triangles (an index
    // count that is a multiple of 3) and a tangent channel.
    for (const char* name : {"Cube.fbx", "New-Sphere.fbx", "New-Capsule.fbx", "New-Cylinder.fbx", "New-Plane.fbx",
                             "Quad.fbx", "icosphere.fbx", "icosahedron.fbx", "pyramid.fbx", "Sphere.fbx", "Cylinder.fbx",
                             "Plane.fbx", "Capsule.fbx"})
    {
        Mesh* mesh = resources.GetResource<Mesh>(core::string(name));
        ASSERT_NE(mesh, nullptr) << name;
        EXPECT_GT(mesh->GetVertexCount(), 3u) << name;
        EXPECT_EQ(mesh->GetSubMesh(0).indexCount % 3, 0u) << name;
        EXPECT_TRUE(mesh->GetVertexData().HasChannel(kShaderChannelTangent)) << name;
    }
    resources.DestroyAllResources();
}

TEST_F(DataFolderWriterTest, TheToolMakesADataFolderThatDoesNotExistYet)
{
    // Relative to where the tool runs, one level or several; the folder is made first.
    const std::string tool = PLENX_DATAWRITER;
    const std::string sample = std::string(PLENX_DATAWRITER_SAMPLES) + "/minimal-game.txt";
    const std::string base = DeleteLastPathNameComponent(m_Folder).c_str();
    // Both folder names are relative to base, because the command first changes into it.
    // new/deeper/Data needs two parent folders made before Data itself.
    for (const char* folder : {"Data", "new/deeper/Data"})
    {
        const std::string log = base + "/tool.log";
        const std::string command =
            "cd '" + base + "' && '" + tool + "' '" + sample + "' '" + folder + "' > '" + log + "' 2>&1";
        const int status = std::system(command.c_str());
        core::string output(kMemTempAlloc);
        (void)ReadStringFromFile(output, core::string(log.c_str()));
        ASSERT_TRUE(WIFEXITED(status)) << folder << ": " << output.c_str();
        EXPECT_EQ(WEXITSTATUS(status), 0) << folder << ": " << output.c_str();
        for (const char* name : {kGlobalGameManagersFileName, "level0", "sharedassets0.assets"})
            EXPECT_TRUE(IsFileCreated(core::string((base + "/" + folder + "/" + name).c_str()))) << folder << " " << name;
    }
}

// Mesh filters, mesh renderers with their additional vertex streams and meshes with blend
// shapes, as the tool writes them and the player reads them back; weights that do not rise
// are a fault of the description.
TEST_F(DataFolderWriterTest, TheToolWritesFiltersRenderersAndBlendShapes)
{
    const std::string tool = PLENX_DATAWRITER;
    const std::string base = DeleteLastPathNameComponent(m_Folder).c_str();
    const std::string description = base + "/shapes.txt";
    const std::string log = base + "/tool.log";
    // Writes the same scene each time; only the weight of the first blend frame changes, while the
    // second frame stays at 100. The raw status from system is returned for the caller to decode.
    auto write = [&](const char* blendWeights)
    {
        // Object 4's renderer takes mesh 6 as additional vertex streams, with four colour bytes
        // for each of its 3 vertices (12 in all). Mesh 5's frames each give 9 floats, an offset of
        // three components for each of its 3 vertices.
        const std::string text = std::string("file level0\n"
                                             "object 1 GameObject\n"
                                             "  m_Component = [{component: @2}, {component: @3}, {component: @4}]\n"
                                             "object 2 Transform\n"
                                             "  m_GameObject = @1\n"
                                             "object 3 MeshFilter\n"
                                             "  m_GameObject = @1\n"
                                             "  m_Mesh = @5\n"
                                             "object 4 MeshRenderer\n"
                                             "  m_GameObject = @1\n"
                                             "  m_AdditionalVertexStreams = @6\n"
                                             "object 5 Mesh\n"
                                             "  m_Name = \"Morph\"\n"
                                             "  vertices = [0, 0, 0, 1, 0, 0, 0, 1, 0]\n"
                                             "  indices = [0, 1, 2]\n"
                                             "  blendShapes = [{name: \"smile\", frames: [{weight: ") +
                                 blendWeights +
                                 ", vertices: [0, 0, 1, 0, 0, 0, 0, 0, 0.5]}, {weight: 100, vertices: [0, 0, 2, "
                                 "0, 0, 0, 0, 0, 1], normals: [0, 1, 0, 0, 0, 0, 0, 0, 0]}]}]\n"
                                 "object 6 Mesh\n"
                                 "  m_Name = \"Streams\"\n"
                                 "  vertices = [0, 0, 0, 1, 0, 0, 0, 1, 0]\n"
                                 "  colors = [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255]\n"
                                 "  indices = [0, 1, 2]\n";
        EXPECT_TRUE(WriteBytesToFile(text.data(), text.size(), core::string(description.c_str())));
        return std::system(("'" + tool + "' '" + description + "' '" + m_Folder.c_str() + "' > '" + log + "' 2>&1")
                               .c_str());
    };
    // A first weight of 100 equals the second frame's 100, so the weights do not rise and the tool
    // must exit with 1.
    int status = write("100");
    core::string output(kMemTempAlloc);
    (void)ReadStringFromFile(output, core::string(log.c_str()));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "equal full weights";
    EXPECT_NE(output.find("blend shape 'smile' frame 1 has weight 100, not above 100"), core::string::npos)
        << output.c_str();

    // With 50 followed by 100 the weights rise and the build succeeds. The log is read again so it
    // shows this run's output.
    status = write("50");
    (void)ReadStringFromFile(output, core::string(log.c_str()));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << output.c_str();
    MapFolder({"level0"});
    MeshFilter* filter = Load<MeshFilter>("level0", 3);
    ASSERT_NE(filter, nullptr);
    Mesh* morph = filter->GetSharedMesh();
    ASSERT_NE(morph, nullptr);
    const BlendShapeData& shapes = morph->GetBlendShapeData();
    ASSERT_EQ(shapes.channels.size(), 1u);
    EXPECT_STREQ(shapes.channels[0].name.c_str(), "smile");
    EXPECT_EQ(shapes.channels[0].frameCount, 2);
    ASSERT_EQ(shapes.fullWeights.size(), 2u);
    EXPECT_EQ(shapes.fullWeights[0], 50.0f);
    // The first frame's offsets are non-zero only for vertex 0 (0,0,1) and vertex 2 (0,0,0.5), so
    // two vertices are stored rather than all three.
    EXPECT_EQ(shapes.shapes[0].vertexCount, 2u) << "stored sparse";
    EXPECT_FALSE(shapes.shapes[0].hasNormals);
    // Only the second frame was given normals.
    EXPECT_TRUE(shapes.shapes[1].hasNormals);
    MeshRenderer* renderer = Load<MeshRenderer>("level0", 4);
    ASSERT_NE(renderer, nullptr);
    Mesh* streams = renderer->GetAdditionalVertexStreams();
    ASSERT_NE(streams, nullptr);
    EXPECT_STREQ(streams->GetName(), "Streams");
    // The stream mesh's colors array comes back as its color channel.
    EXPECT_TRUE(streams->GetVertexData().HasChannel(kShaderChannelColor));
}
} // namespace
