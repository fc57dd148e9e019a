#pragma once
// Tests that need the object model started: the runtime, the classes registered, the
// runtime type indices, the message tables and the class hooks, as the engine start builds
// them. By default the classes are the object model's own with the stand-ins of the
// classes of subsystems not built yet (RegisterObjectModelClassesForTests); a test adds its
// own classes and those of the libraries above the object model it uses, and its message
// callbacks, through the two hooks. Every test must destroy the objects it made: the
// tear-down fails a test that leaves objects registered.

#include "runtime/baseclasses/BuiltinTypes.h"
#include "runtime/baseclasses/ClassRegistration.h"
#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/RegisteredClassesStandIn.h"
#include "runtime/baseclasses/TypeManager.h"
#include "runtime/file/AsyncReadManager.h"
#include "runtime/utilities/RuntimeLayer.h"

#include <gtest/gtest.h>

namespace plenxtest
{
// The value types, the object model's classes and the stand-ins of RegisteredClassesStandIn
// (with Behaviour, the base of the stand-in behaviours), in the order of the engine's list.
inline void RegisterObjectModelClassesForTests()
{
    RegisterBuiltinTypes();
    RegisterClass<EditorExtension>();
    RegisterClass<GameObject>();
    RegisterClass<Plenx::Component>();
    RegisterClass<LevelGameManager>();
    RegisterClass<GlobalGameManager>();
    RegisterClass<Behaviour>();
    RegisterClass<GameManager>();
    RegisterClass<Camera>();
    RegisterClass<Material>();
    RegisterClass<MeshRenderer>();
    RegisterClass<Renderer>();
    RegisterClass<Texture>();
    RegisterClass<Texture2D>();
    RegisterClass<GraphicsSettings>();
    RegisterClass<MeshFilter>();
    RegisterClass<OcclusionPortal>();
    RegisterClass<Mesh>();
    RegisterClass<Skybox>();
    RegisterClass<QualitySettings>();
    RegisterClass<Shader>();
    RegisterClass<TextAsset>();
    RegisterClass<TagManager>();
    RegisterClass<RenderTexture>();
    RegisterClass<CustomRenderTexture>();
    RegisterClass<Cubemap>();
    RegisterClass<GUILayer>();
    RegisterClass<ScriptMapper>();
    RegisterClass<TrailRenderer>();
    RegisterClass<RenderSettings>();
    RegisterClass<Light>();
    RegisterClass<CGProgram>();
    RegisterClass<MonoBehaviour>();
    RegisterClass<MonoScript>();
    RegisterClass<MonoManager>();
    RegisterClass<Texture3D>();
    RegisterClass<Projector>();
    RegisterClass<LineRenderer>();
    RegisterClass<Flare>();
    RegisterClass<Halo>();
    RegisterClass<LensFlare>();
    RegisterClass<FlareLayer>();
    RegisterClass<HaloLayer>();
    RegisterClass<NamedObject>();
    RegisterClass<GUITexture>();
    RegisterClass<GUIElement>();
    RegisterClass<SkinnedMeshRenderer>();
    RegisterClass<NetworkView>();
    RegisterClass<NetworkManager>();
    RegisterClass<MasterServerInterface>();
    RegisterClass<LightmapSettings>();
    RegisterClass<SparseTexture>();
    RegisterClass<SubstanceArchive>();
    RegisterClass<ProceduralMaterial>();
    RegisterClass<ProceduralTexture>();
    RegisterClass<Texture2DArray>();
    RegisterClass<CubemapArray>();
    RegisterClass<OcclusionArea>();
    RegisterClass<ShaderVariantCollection>();
    RegisterClass<LODGroup>();
    RegisterClass<SortingGroup>();
    RegisterClass<SpriteRenderer>();
    RegisterClass<Sprite>();
    RegisterClass<ReflectionProbe>();
    RegisterClass<LightProbeGroup>();
    RegisterClass<BillboardAsset>();
    RegisterClass<BillboardRenderer>();
    RegisterClass<LightProbes>();
    RegisterClass<LightProbeProxyVolume>();
    RegisterClass<OcclusionCullingData>();
    RegisterClass<SpriteAtlas>();
    RegisterClass<LowerResBlitTexture>();
    RegisterClass<RenderPassAttachment>();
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
