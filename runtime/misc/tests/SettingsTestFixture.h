#pragma once
// Tests of the settings managers: the data-folder fixture (the object model started with the
// manager context's slot classes, a persistent manager, and a temporary data folder for the
// files the project's writer makes). Records are read the ways the player reads them: the streamed
// reader for data of the current layout, the safe reader for data written under another
// layout (here described by a test structure whose type name is the class's), and the
// start-up loader over a data folder built from a description.

#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/misc/tests/FakePreloadData.h"
#include "runtime/misc/tests/LifecycleClassesForTests.h"
#include "runtime/serialize/MemoryCacheReader.h"
#include "runtime/serialize/SafeBinaryRead.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"
#include "runtime/serialize/persistentmanager/tests/DataFolderTestFixture.h"
#include "runtime/serialize/tests/SerializeTestUtilities.h"
#include "runtime/serialize/tests/TypeTreeWriters.h"
#include "runtime/utilities/PathNameUtility.h"
#include "tools/serializedfilewriter/tests/WriteDataFolderForTests.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

namespace plenxtest
{
class SettingsTest : public DataFolderTest
{
protected:
    // The classes up to the player lifecycle's settings with the preload record the data
    // folders hold, then the module table, as the engine start.
    void RegisterClasses() override
    {
        plenxtest::RegisterLifecycleClassesForTests();
        plenxtest::RegisterFakePreloadDataForTests();
        plenxtest::LoadModulesForTests();
    }
    template <class T> static T* Make() { return Object::Produce<T>(); }

    // The streamed bytes of one object read into another of its class.
    static void CopyStreamed(const Object& source, Object& destination)
    {
        dynamic_array<std::uint8_t> bytes(kMemTempAlloc);
        WriteObjectToVector(source, bytes);
        ReadObjectFromVector(destination, bytes);
    }

    // Reads data written under the layout of Stored into the object with the safe reader,
    // after the object's Reset, as the persistent manager does.
    template <class Stored> static void SafeRead(Object& object, Stored& stored)
    {
        const TypeTree tree = serializetest::GenerateTree(stored);
        const std::vector<std::uint8_t> written = serializetest::WriteStreamed(stored);
        dynamic_array<std::uint8_t> buffer(written.begin(), written.end());
        MemoryCacheReader cacher(buffer);
        SafeBinaryRead reader;
        reader.Init(tree.Root(), 0, static_cast<long long>(buffer.size()), kNoTransferInstructionFlags)
            .InitRead(cacher, 0, buffer.size());
        object.Reset();
        object.VirtualRedirectTransfer(reader);
    }

    // Writes the data folder of the description, with the folder's files reachable under
    // their names. False with the writer's error.
    bool BuildFolder(const char* description, core::string& error)
    {
        return WriteDataFolderForTests(description, m_Folder, error);
    }
};
} // namespace plenxtest
