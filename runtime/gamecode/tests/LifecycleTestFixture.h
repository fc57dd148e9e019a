#pragma once
// Tests of creating, destroying and cloning game objects: the object model started with
// the game code's classes, a component that refers to other objects and records its
// destruction notices, and the batch-delete thread running.

#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/gamecode/BatchDelete.h"
#include "runtime/gamecode/tests/GameCodeTestFixture.h"
#include "runtime/transform/Transform.h"

#include <functional>

// A component with two references and a value, which reports its destruction notice.
class LinkComponent : public Plenx::Component
{
    PLX_DECLARE_OBJECT(LinkComponent, Plenx::Component)
    PLX_DECLARE_SERIALIZE()
    LinkComponent(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode) {}

    void WillDestroyComponent() override
    {
        Super::WillDestroyComponent();
        ++s_WillDestroyCount;
        if (s_OnWillDestroy)
            s_OnWillDestroy(*this);
    }
    void AwakeFromLoad(AwakeFromLoadMode mode) override
    {
        Super::AwakeFromLoad(mode);
        m_LastAwakeMode = mode;
        if (s_OnAwake)
            s_OnAwake(*this);
    }

    PPtr<Object> m_Target;
    PPtr<Object> m_Other;
    int m_Value = 0;
    int m_LastAwakeMode = -1;

    static inline int s_WillDestroyCount = 0;
    static inline std::function<void(LinkComponent&)> s_OnWillDestroy;
    static inline std::function<void(LinkComponent&)> s_OnAwake;
};

template <> void RegisterClass<LinkComponent>();

template <class TransferFunction> void LinkComponent::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Target, "m_Target");
    transfer.Transfer(m_Other, "m_Other");
    transfer.Transfer(m_Value, "m_Value");
}

namespace plenxtest
{
class LifecycleTest : public GameCodeObjectModelTest
{
protected:
    void RegisterExtraClasses() override
    {
        RegisterClass<LinkComponent>();
    }
    void SetUp() override
    {
        LinkComponent::s_WillDestroyCount = 0;
        LinkComponent::s_OnWillDestroy = nullptr;
        LinkComponent::s_OnAwake = nullptr;
        ObjectModelTest::SetUp();
        InitializeBatchDelete();
    }
    void TearDown() override
    {
        LinkComponent::s_OnWillDestroy = nullptr;
        LinkComponent::s_OnAwake = nullptr;
        CleanupBatchDelete();
        ObjectModelTest::TearDown();
    }

public:
    // A game object with a transform, active unless told not.
    static GameObject* MakeGameObject(const char* name, bool active = true);
    static Transform& T(GameObject* go) { return *go->QueryTransform(); }
    static void Parent(GameObject* child, GameObject* parent) { T(child).SetParent(&T(parent)); }
    static bool IsAlive(int instanceID) { return Object::IDToPointer(instanceID) != nullptr; }
};

// An inactive chain of depth game objects with transforms, each the only child of the one
// before, in one hierarchy; returns its root. The slots are linked directly, without
// reparenting depth times, and ancestors get lower instance IDs than their descendants.
GameObject* BuildGameObjectChain(int depth);
} // namespace plenxtest
