// The object model's lookups and destruction of objects that live in a file, through the
// persistent manager it installs as its loader.
#include "runtime/baseclasses/PPtr.h"
#include "runtime/baseclasses/tests/CountingObject.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

PLX_IMPLEMENT_CLASS(CountingObject, 9001, kClassNoFlags)

namespace
{
// One file of counting objects at local identifiers 1 to 10, written by the project's
// writer; positive IDs name them through the persistent manager.
class FileObjects : public plenxtest::ObjectModelTest
{
protected:
    void RegisterExtraClasses() override
    {
        RegisterClass<CountingObject>();
        CountingObject::ClearCounts();
    }
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        InitPathNamePersistentManager();
        m_Folder = CreateUniqueTempDirectory("/tmp/plenx-objects-", 100);
        m_Path = AppendPathName(m_Folder, "objects");
        SerializedFileWriter writer;
        for (int x = 1; x <= 10; ++x)
            writer.AddObject(*SerializedFileWriter::CreateObject<CountingObject>(m_Path, x), x);
        ASSERT_TRUE(writer.WriteToFile(m_Path));
        for (int x = 1; x <= 10; ++x)
            UnloadObject(Object::IDToPointer(IDOf(x)));
        CountingObject::ClearCounts();
    }
    void TearDown() override
    {
        CleanupPersistentManager();
        DeleteFileOrDirectoryIfExists(m_Folder, true);
        ObjectModelTest::TearDown();
    }
    int IDOf(std::int64_t localIdentifier) const
    {
        return GetPersistentManager().GetInstanceIDFromPathAndFileID(m_Path, localIdentifier);
    }
    static int Reads() { return CountingObject::s_Constructed; }

    core::string m_Folder;
    core::string m_Path;
};

TEST_F(FileObjects, UnloadKeepsTheFileObjectDestroyRemovesIt)
{
    const int id = IDOf(3);
    Object* loaded = PPtr<Object>(id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Reads(), 1);
    EXPECT_EQ(static_cast<Object*>(PPtr<Object>(id)), loaded);
    EXPECT_EQ(Reads(), 1);
    EXPECT_LOG(kLogTypeError, "A reference to a GameObject names object");
    EXPECT_EQ(static_cast<GameObject*>(PPtr<GameObject>(id)), nullptr); // another type
    EXPECT_TRUE(loaded->IsPersistent());

    UnloadObject(loaded);
    EXPECT_EQ(Object::IDToPointer(id), nullptr);
    Object* reloaded = PPtr<Object>(id);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->GetInstanceID(), id);
    EXPECT_EQ(Reads(), 2);

    // Destroying records the object as destroyed in its file.
    DestroySingleObject(reloaded);
    EXPECT_EQ(static_cast<Object*>(PPtr<Object>(id)), nullptr);
    EXPECT_FALSE(IsObjectAvailable(id));
    EXPECT_EQ(Reads(), 2);
}

TEST_F(FileObjects, LookupsThroughThePersistentManager)
{
    EXPECT_EQ(ReadObjectFromPersistentManager(0), nullptr);
    EXPECT_EQ(ReadObjectFromPersistentManager(-12), nullptr);
    EXPECT_TRUE(IsObjectAvailable(IDOf(5)));
    EXPECT_FALSE(IsObjectAvailable(0));
    EXPECT_FALSE(IsObjectAvailable(IDOf(99)));
    EXPECT_EQ(Reads(), 0);

    // Loading nothing: an ID that is not loaded is neither read nor destroyed; unpersisting
    // forgets its mapping.
    DestroyWithoutLoadingButDontDestroyFromFile(IDOf(6), false);
    const int unpersisted = IDOf(7);
    DestroyWithoutLoadingButDontDestroyFromFile(unpersisted, true);
    EXPECT_EQ(Reads(), 0);
    SerializedObjectIdentifier identifier;
    EXPECT_FALSE(GetPersistentManager().InstanceIDToSerializedObjectIdentifier(unpersisted, identifier));

    const int id = IDOf(8);
    ASSERT_NE(ReadObjectFromPersistentManager(id), nullptr);
    DestroyWithoutLoadingButDontDestroyFromFile(id, true);
    EXPECT_EQ(Object::IDToPointer(id), nullptr);
    dynamic_array<std::int64_t> inFile;
    GetPersistentManager().GetAllFileIDs(m_Path, inFile);
    EXPECT_EQ(inFile.size(), 10u); // the file keeps it

    // The threaded partial lookup: the map first, then the object read and waiting for
    // integration; the main-thread lookup integrates that very object.
    const int waiting = IDOf(9);
    Object* partial = GetPersistentManager().ReadObjectThreaded(waiting);
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(Object::IDToPointer(waiting), nullptr);
    EXPECT_EQ(InstanceIDToObjectPartiallyLoadedThreadSafe(waiting, true), partial);
    EXPECT_EQ(InstanceIDToObjectPartiallyLoadedThreadSafe(waiting, false), partial);
    EXPECT_EQ(Object::IDToPointer(waiting), partial);
    EXPECT_EQ(InstanceIDToObjectPartiallyLoadedThreadSafe(waiting, true), partial);
    EXPECT_EQ(Reads(), 2);
    DestroySingleObject(partial);
}
} // namespace
