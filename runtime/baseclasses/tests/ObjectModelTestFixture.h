#pragma once
// Tests that need the object model started: the runtime, every core class registered,
// the runtime type indices, the message tables and the class hooks, as the engine start
// builds them. A test adds its own classes and message callbacks through the two hooks.
// Every test must destroy the objects it made: the tear-down fails a test that leaves
// objects registered.

#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/RegisterAllClasses.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/file/AsyncReadManager.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <gtest/gtest.h>

namespace plenxtest
{
class ObjectModelTest : public ::testing::Test
{
protected:
    // Between the core classes' registration and the index build.
    virtual void RegisterExtraClasses() {}
    // Between the initialise hooks and the resolution of the message callbacks.
    virtual void RegisterMessageCallbacks() {}

    void SetUp() override
    {
        RuntimeInitialize();
        RegisterAllClasses();
        RegisterExtraClasses();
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
