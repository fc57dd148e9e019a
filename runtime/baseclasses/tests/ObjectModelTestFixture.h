#pragma once
// Tests that need the object model started: the runtime, the classes registered, the
// runtime type indices, the message tables and the class hooks, as the engine start builds
// them. By default the classes are the object model's own with the classes of the libraries
// above it in the engine's list (RegisterObjectModelClassesForTests): those the test does
// not register itself (the game code's, the textures', ...) as fakes under their names and
// IDs (FakeEngineClasses.h), so the registry is the player's. A test adds its own classes and
// those of the libraries above the object model it uses, and its message callbacks, through
// the two hooks. Every test must destroy the objects it made: the tear-down fails a test
// that leaves objects registered.

#include "runtime/baseclasses/BuiltinTypes.h"
#include "runtime/baseclasses/ClassRegistration.h"
#include "runtime/baseclasses/EditorExtension.h"
#include "runtime/baseclasses/GameManager.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/NamedObject.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/TagManager.h"
#include "runtime/baseclasses/TextAsset.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/baseclasses/tests/FakeEngineClasses.h"
#include "runtime/file/AsyncReadManager.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <gtest/gtest.h>

namespace plenxtest
{
// The value types and the object model's classes, in the order of the engine's list; the
// classes above the object model that the list holds follow once the test has registered
// its own (the fakes of those it did not).
inline void RegisterObjectModelClassesForTests()
{
    RegisterBuiltinTypes();
    RegisterClass<EditorExtension>();
    RegisterClass<GameObject>();
    RegisterClass<Plenx::Component>();
    RegisterClass<LevelGameManager>();
    RegisterClass<GlobalGameManager>();
    RegisterClass<GameManager>();
    RegisterClass<TextAsset>();
    RegisterClass<TagManager>();
    RegisterClass<NamedObject>();
    RequestFakeEngineClasses();
}

class ObjectModelTest : public ::testing::Test
{
protected:
    // Every class of the test's object model; tests of the whole engine's list replace it.
    virtual void RegisterClasses() { RegisterObjectModelClassesForTests(); }
    // Between the classes' registration and the index build.
    virtual void RegisterExtraClasses() {}
    // Between the initialise hooks and the resolution of the message callbacks.
    virtual void RegisterMessageCallbacks() {}

    void SetUp() override
    {
        RuntimeInitialize();
        RegisterClasses();
        RegisterExtraClasses();
        RegisterRequestedFakeEngineClasses();
        TypeManager::Get().InitializeAllTypes();
        MessageHandler::Get().Initialize(TypeOf<Object>());
        InitializeAsyncReadManager();
        TypeManager::Get().CallInitializeTypes();
        RegisterMessageCallbacks();
        TypeManager::Get().CallPostInitializeTypes();
        MessageHandler::Get().ResolveCallbacks();
        Object::SetLowestInstanceIDCounter(Object::kInitialLowestInstanceID);
    }

    // Unloads every registered object (the way out for tests that load files).
    static void UnloadAllObjects()
    {
        dynamic_array<Object*> objects(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<Object>(), objects);
        for (Object* object : objects)
            UnloadObject(object);
    }
    // Empties every manager-context slot, then unloads every object.
    static void ClearManagersAndUnloadAllObjects()
    {
        for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot)
            SetManagerPtrInContext(slot, nullptr);
        UnloadAllObjects();
    }

    void TearDown() override
    {
        EXPECT_EQ(Object::GetLoadedObjectCount(), 0u) << "the test left objects registered";
        MessageHandler::Get().Cleanup();
        TypeManager::Get().CleanupAllTypes();
        CleanupAsyncReadManager();
        RuntimeCleanup();
    }
};
} // namespace plenxtest
