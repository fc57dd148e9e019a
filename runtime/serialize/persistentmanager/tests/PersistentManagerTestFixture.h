#pragma once
// Tests of serialized files and the persistent manager: the object model started, one
// persistent manager, a temporary folder for the files the project's writer makes, and
// test classes with values, a string, an array and references.

#include "runtime/baseclasses/EditorExtension.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/serialize/SerializeMacros.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <vector>

// A plain object with a value of each kind the readers treat differently.
class PersistTestObject : public EditorExtension
{
    PLX_DECLARE_OBJECT(PersistTestObject, EditorExtension)
    PLX_DECLARE_SERIALIZE()
    PersistTestObject(MemLabelId label, ObjectCreationMode mode) : EditorExtension(label, mode) {}

    std::int32_t m_Value = 0;
    std::uint8_t m_Flag = 0;
    core::string m_Name;
    std::vector<float> m_Floats;
    PPtr<Object> m_Reference;
    PPtr<Object> m_Other;

    int m_AwakeCount = 0;
    int m_ThreadedAwakeCount = 0;
    AwakeFromLoadMode m_LastAwake = kDefaultAwakeFromLoad;
    // Set from the object's own awake: the order in which loaded objects were awakened.
    static std::vector<int>* s_AwakeOrder;
    // Test hook: reading dereferences m_Other right after reading it.
    static bool s_DereferenceOtherWhileReading;
    // Test hook: the streamed read fetches 4 bytes at offset 2 of each resource image of
    // the file into m_ImageWords (-1 where the image is missing).
    static bool s_FetchResourceImagesWhileReading;
    std::int32_t m_ImageWords[kNbResourceImages] = {0, 0, 0};

    void AwakeFromLoad(AwakeFromLoadMode mode) override
    {
        ++m_AwakeCount;
        m_LastAwake = mode;
        if (s_AwakeOrder != nullptr)
            s_AwakeOrder->push_back(GetInstanceID());
    }
    void AwakeFromLoadThreaded() override { ++m_ThreadedAwakeCount; }
};

// The same class name's older layout is simulated by a class with one more field.
class PersistTestWide : public EditorExtension
{
    PLX_DECLARE_OBJECT(PersistTestWide, EditorExtension)
    PLX_DECLARE_SERIALIZE()
    PersistTestWide(MemLabelId label, ObjectCreationMode mode) : EditorExtension(label, mode) {}

    std::int32_t m_Value = 0;
    std::int32_t m_Extra = 0;
    // Test hook: the layout the next transfer writes (true adds m_Extra).
    static bool s_WriteExtra;
};

template <> void RegisterClass<PersistTestObject>();
template <> void RegisterClass<PersistTestWide>();

namespace plenxtest
{
class PersistentManagerTest : public ObjectModelTest
{
protected:
    void RegisterExtraClasses() override
    {
        RegisterClass<PersistTestObject>();
        RegisterClass<PersistTestWide>();
    }
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        InitPathNamePersistentManager();
        m_Folder = CreateUniqueTempDirectory("/tmp/plenx-persist-", 100);
        ASSERT_FALSE(m_Folder.empty());
    }
    void TearDown() override
    {
        DestroyAll();
        CleanupPersistentManager();
        DeleteFileOrDirectoryIfExists(m_Folder, true);
        ObjectModelTest::TearDown();
    }

    core::string PathOf(const char* name) const { return AppendPathName(m_Folder, name); }

    // Destroys every registered object (the persistent manager keeps the mappings).
    static void DestroyAll()
    {
        dynamic_array<Object*> objects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<Object>(), objects);
        for (Object* object : objects)
            UnloadObject(object);
    }

    template <class T>
    static T* Make(const core::string& path, std::int64_t localIdentifier)
    {
        return SerializedFileWriter::CreateObject<T>(path, localIdentifier);
    }

    core::string m_Folder;
};
} // namespace plenxtest
