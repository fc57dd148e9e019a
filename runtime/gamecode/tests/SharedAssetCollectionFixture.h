#pragma once
// Tests of the collection of unused assets: an asset class with one reference, a component
// that refers to an asset as a script field would, the console lines the collection prints,
// and a fixture that deletes whatever a test kept. The test executable that uses them
// implements the two classes once (SHARED_ASSET_TEST_CLASSES_IMPLEMENTATION below).

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/gamecode/BatchDelete.h"
#include "runtime/gamecode/GarbageCollectSharedAssets.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/gamecode/tests/GameCodeTestFixture.h"
#include "runtime/logging/LogHooks.h"
#include "runtime/serialize/SerializeMacros.h"
#include "runtime/transform/Transform.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#define SHARED_ASSET_TEST_CLASSES_IMPLEMENTATION()                                                                     \
    PLX_IMPLEMENT_SERIALIZE(CollectedAsset)                                                                            \
    PLX_IMPLEMENT_CLASS(CollectedAsset, 9340, kClassNoFlags)                                                           \
    PLX_IMPLEMENT_SERIALIZE(AssetUser)                                                                                 \
    PLX_IMPLEMENT_CLASS(AssetUser, 9341, kClassNoFlags)

// An asset with one reference to another object.
class CollectedAsset : public NamedObject
{
    PLX_DECLARE_OBJECT(CollectedAsset, NamedObject)
    PLX_DECLARE_SERIALIZE()
    CollectedAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

    PPtr<Object> m_Reference;
};
template <class TransferFunction> void CollectedAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Reference, "m_Reference");
}

// A component whose field refers to an asset, as a script field would.
class AssetUser : public Plenx::Component
{
    PLX_DECLARE_OBJECT(AssetUser, Plenx::Component)
    PLX_DECLARE_SERIALIZE()
    AssetUser(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode) {}

    PPtr<Object> m_Asset;
};
template <class TransferFunction> void AssetUser::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Asset, "m_Asset");
}

template <> void RegisterClass<CollectedAsset>();
template <> void RegisterClass<AssetUser>();

namespace sharedassettest
{
inline std::string g_Console;
inline bool CaptureConsole(LogType type, const char* format, va_list args)
{
    if (type != kLogTypeConsole)
        return true;
    char line[512];
    std::vsnprintf(line, sizeof(line), format, args);
    g_Console += line;
    return false;
}

class SharedAssetCollection : public plenxtest::GameCodeObjectModelTest
{
protected:
    void RegisterExtraClasses() override
    {
        RegisterClass<CollectedAsset>();
        RegisterClass<AssetUser>();
    }
    void SetUp() override
    {
        plenxtest::ObjectModelTest::SetUp();
        InitializeBatchDelete();
        m_PreviousHandler = GetLogEntryHandler();
        SetLogEntryHandler(CaptureConsole);
        g_Console.clear();
    }
    void TearDown() override
    {
        // Whatever a test kept, children before their parents and components before their
        // game objects, in one batch.
        std::vector<int> ids;
        for (auto it = Object::GetIDToPointerMap().begin(); it != Object::GetIDToPointerMap().end(); ++it)
            ids.push_back(it.key());
        BatchDeleteObjectInternal(ids.data(), static_cast<int>(ids.size()));
        CleanupBatchDelete();
        SetLogEntryHandler(m_PreviousHandler);
        ClearScriptingReferencesStandIn();
        plenxtest::ObjectModelTest::TearDown();
    }

    CollectedAsset* Asset(Object* reference = nullptr)
    {
        CollectedAsset* asset = Object::Produce<CollectedAsset>();
        asset->m_Reference = PPtr<Object>(reference);
        return asset;
    }
    GameObject* SceneObject(Object* asset)
    {
        GameObject* go = Object::Produce<GameObject>();
        go->AddComponentInternal(Object::Produce<Transform>());
        AssetUser* user = Object::Produce<AssetUser>();
        user->m_Asset = PPtr<Object>(asset);
        go->AddComponentInternal(user);
        return go;
    }
    // Runs a collection and returns the IDs it deleted, among the watched ones.
    std::vector<int> Collect(const std::vector<Object*>& watched, bool scriptingLiveness = false)
    {
        std::vector<int> ids;
        for (Object* object : watched)
            ids.push_back(object->GetInstanceID());
        GarbageCollectSharedAssets(scriptingLiveness);
        std::vector<int> deleted;
        for (int id : ids)
            if (Object::IDToPointer(id) == nullptr)
                deleted.push_back(id);
        return deleted;
    }
    static std::vector<int> IDs(const std::vector<Object*>& objects)
    {
        std::vector<int> ids;
        for (Object* object : objects)
            ids.push_back(object->GetInstanceID());
        return ids;
    }

    LogEntryHandler m_PreviousHandler = nullptr;
};
} // namespace sharedassettest
