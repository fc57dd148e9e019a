#pragma once
// Tests of renderers and lights: the game code's test classes with the renderer and lighting
// classes, a test renderer type (the renderer kinds of other subsystems come later) whose
// local bounds come from a bounds asset it references, and game objects made and destroyed
// through the game code's own paths.

#include "runtime/baseclasses/GameObject.h"
#include "runtime/camera/GraphicsSettings.h"
#include "runtime/camera/Light.h"
#include "runtime/camera/LightManager.h"
#include "runtime/camera/RenderSettings.h"
#include "runtime/camera/Renderer.h"
#include "runtime/camera/RendererScene.h"
#include "runtime/camera/RendererUpdateManager.h"
#include "runtime/gamecode/BatchDelete.h"
#include "runtime/gamecode/GameObjectDestruction.h"
#include "runtime/gamecode/tests/GameCodeTestFixture.h"
#include "runtime/graphics/LightmapSettingsStandIn.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/jobs/JobQueue.h"
#include "runtime/shaders/Material.h"
#include "runtime/shaders/Shader.h"
#include "runtime/transform/Transform.h"

#include <vector>

// A loadable asset with local bounds (what a mesh gives its renderers).
class TestBoundsAsset : public NamedObject
{
    PLX_DECLARE_OBJECT(TestBoundsAsset, NamedObject)
    PLX_DECLARE_SERIALIZE()
    TestBoundsAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

    AABB m_Bounds;
};

// A renderer component of the test's own type: its local bounds are its asset's, nothing
// without one. When the asset is destroyed the renderer forgets it and its bounds become
// empty at the next update.
class TestRenderer : public Renderer
{
    PLX_DECLARE_OBJECT(TestRenderer, Renderer)
    PLX_DECLARE_SERIALIZE()
    static constexpr RendererType kType = kRendererMesh;
    TestRenderer(MemLabelId label, ObjectCreationMode mode) : Renderer(kType, label, mode) {}
    ~TestRenderer() override;

    static void InitializeClass();
    static void CleanupClass();
    // A loaded renderer listens to its asset too.
    void AwakeFromLoad(AwakeFromLoadMode mode) override;

    void SetAsset(TestBoundsAsset* asset);
    const TestBoundsAsset* GetAssetDontLoad() const { return PPtrToObjectDontLoadNoThreadCheck(m_Asset); }

    PPtr<TestBoundsAsset> m_Asset;

private:
    static void AssetDestroyed(void* userData, Object* sender, int eventKind);
};

// A renderer with no bounds update of its own (type 9, which nothing registers here).
class UnregisteredTypeRenderer : public Renderer
{
    PLX_DECLARE_OBJECT(UnregisteredTypeRenderer, Renderer)
    UnregisteredTypeRenderer(MemLabelId label, ObjectCreationMode mode) : Renderer(kRendererBillboard, label, mode) {}
};

template <> void RegisterClass<TestBoundsAsset>();
template <> void RegisterClass<TestRenderer>();
template <> void RegisterClass<UnregisteredTypeRenderer>();

namespace plenxtest
{
inline void RegisterRendererClassesForTests()
{
    RegisterClass<Texture>();
    RegisterClass<Texture2D>();
    RegisterClass<Cubemap>();
    RegisterClass<Shader>();
    RegisterClass<Material>();
    RegisterClass<GraphicsSettings>();
    RegisterClass<RenderSettings>();
    RegisterClass<LightmapSettings>();
    RegisterClass<Renderer>();
    RegisterClass<TestBoundsAsset>();
    RegisterClass<TestRenderer>();
    RegisterClass<UnregisteredTypeRenderer>();
    RegisterClass<Flare>();
    RegisterClass<Light>();
}

class RendererTest : public GameCodeObjectModelTest
{
protected:
    void RegisterExtraClasses() override { RegisterRendererClassesForTests(); }
    void SetUp() override
    {
        GameCodeObjectModelTest::SetUp();
        InitializeBatchDelete();
        // Culling and extraction run in jobs, as in the player.
        if (!JobQueueCreated())
        {
            CreateJobQueue("Plenx Job System", "Worker Thread", 2);
            m_OwnsJobQueue = true;
        }
    }
    void TearDown() override
    {
        for (std::size_t i = m_Objects.size(); i-- > 0;)
            DestroyObjectHighLevel(m_Objects[i], true);
        m_Objects.clear();
        Material::SetDefault(nullptr);
        HaloManagerStandIn::Get().Clear();
        FlareManager::Get().Clear();
        for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot)
            SetManagerPtrInContext(slot, nullptr);
        CleanupBatchDelete();
        if (m_OwnsJobQueue)
            DestroyJobQueue();
        m_OwnsJobQueue = false;
        GameCodeObjectModelTest::TearDown();
    }
    bool m_OwnsJobQueue = false;

    // An object the test destroys at its end (in reverse order of making).
    template <class T> T* Keep(T* object)
    {
        m_Objects.push_back(object);
        return object;
    }
    template <class T> T* Make()
    {
        T* object = Object::Produce<T>();
        object->Reset();
        object->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return Keep(object);
    }
    // An active game object at the position with a component of class T, awake.
    template <class T> T* MakeOnGameObject(const Vector3f& position = Vector3f(0.0f, 0.0f, 0.0f))
    {
        GameObject* go = Object::Produce<GameObject>();
        Keep(go);
        Transform* transform = Object::Produce<Transform>();
        go->AddComponentInternal(transform);
        transform->Reset();
        transform->SetLocalPosition(position);
        T* component = Object::Produce<T>();
        component->Reset();
        go->AddComponentInternal(component);
        go->Activate();
        return component;
    }
    TestBoundsAsset* MakeAsset(const AABB& bounds)
    {
        TestBoundsAsset* asset = Make<TestBoundsAsset>();
        asset->m_Bounds = bounds;
        return asset;
    }
    // Forgets an object the test destroyed itself.
    void Forget(Object* object)
    {
        for (std::size_t i = 0; i < m_Objects.size(); ++i)
            if (m_Objects[i] == object)
            {
                m_Objects.erase(m_Objects.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }
    static RendererScene& Scene() { return *GetRendererScene(); }
    static RendererUpdateManager& Updates() { return GetRendererUpdateManager(); }
    static void UpdateAll() { Updates().UpdateAll(Scene()); }

    std::vector<Object*> m_Objects;
};
} // namespace plenxtest
