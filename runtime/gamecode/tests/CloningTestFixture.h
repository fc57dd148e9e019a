#pragma once
// Tests of cloning: the lifecycle fixture with a hierarchy Root -> Middle -> Leaf, each with
// a link component; the middle one refers to the leaf (inside the middle's hierarchy) and to
// the root (outside it).

#include "runtime/gamecode/GameObjectDestruction.h"
#include "runtime/gamecode/tests/LifecycleTestFixture.h"

namespace plenxtest
{
class Cloning : public LifecycleTest
{
protected:
    template <typename T> static T* Add(GameObject* go)
    {
        T* component = Object::Produce<T>();
        go->AddComponentInternal(component);
        return component;
    }

    void SetUp() override
    {
        LifecycleTest::SetUp();
        m_Root = MakeGameObject("Root");
        m_Middle = MakeGameObject("Middle");
        m_Leaf = MakeGameObject("Leaf");
        Parent(m_Middle, m_Root);
        Parent(m_Leaf, m_Middle);
        m_RootLink = Add<LinkComponent>(m_Root);
        m_MiddleLink = Add<LinkComponent>(m_Middle);
        m_LeafLink = Add<LinkComponent>(m_Leaf);
        m_MiddleLink->m_Target = m_LeafLink;
        m_MiddleLink->m_Other = m_Root;
        m_MiddleLink->m_Value = 7;
        m_LeafLink->m_Target = m_Middle;
        m_LeafLink->m_Value = 9;
    }
    void TearDown() override
    {
        DestroyObjectHighLevel(m_Root);
        LifecycleTest::TearDown();
    }

    static GameObject& OwnerOf(Object* component) { return static_cast<Plenx::Component*>(component)->GetGameObject(); }

    GameObject* m_Root = nullptr;
    GameObject* m_Middle = nullptr;
    GameObject* m_Leaf = nullptr;
    LinkComponent* m_RootLink = nullptr;
    LinkComponent* m_MiddleLink = nullptr;
    LinkComponent* m_LeafLink = nullptr;
};
} // namespace plenxtest
