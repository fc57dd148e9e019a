/*
 * RecordedComponent's AwakeFromLoad and the RecordAdd message callback both append to the shared
 * s_Events record, which SetUp empties before each test. The fixture registers these classes and
 * routes kDidAddComponent messages for RecordedComponent types to RecordAdd. Make builds game
 * objects with transforms and tracks them in m_Objects; TearDown destroys them with their
 * components, and then the loose objects. Names turns a game object's component array into type
 * names for comparisons.
 */
#pragma once
// Component classes of modules this library does not link, registered under their engine
// names so that the requirement and conflict rules find them, and a fixture with game
// objects that are destroyed after each test (children before parents). Each component
// records its awakes and the add notifications it receives.

#include "runtime/baseclasses/ClassRegistration.h"
#include "runtime/baseclasses/Component.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/baseclasses/MessageHandler.h"
#include "runtime/baseclasses/MessageIdentifier.h"
#include "runtime/gamecode/tests/GameCodeTestFixture.h"
#include "runtime/transform/Transform.h"

#include <string>
#include <vector>

namespace componenttest
{
// Being inline, this one vector is shared by every translation unit that includes the header, so
// events from all components land in a single ordered list.
inline std::vector<std::string> s_Events;

class RecordedComponent : public Plenx::Component
{
    PLX_DECLARE_OBJECT(RecordedComponent, Plenx::Component)
    RecordedComponent(MemLabelId label, ObjectCreationMode mode) : Plenx::Component(label, mode) {}
    void AwakeFromLoad(AwakeFromLoadMode mode) override
    {
        Super::AwakeFromLoad(mode);
        // GetType reports the dynamic type, so a HingeJoint records "HingeJoint awake" followed by
        // the mode as an integer, not its base's name.
        s_Events.push_back(std::string(GetType()->GetName()) + " awake " + std::to_string(mode));
    }
};

// Each generated class adds only the object declaration and constructor, so awake recording comes
// from RecordedComponent. The macro is undefined right after use.
#define COMPONENT_TEST_CLASS(TYPE, BASE)                                                                               \
    class TYPE : public BASE                                                                                           \
    {                                                                                                                  \
        PLX_DECLARE_OBJECT(TYPE, BASE)                                                                                 \
        TYPE(MemLabelId label, ObjectCreationMode mode) : BASE(label, mode) {}                                         \
    };
COMPONENT_TEST_CLASS(Rigidbody, RecordedComponent)
COMPONENT_TEST_CLASS(Joint, RecordedComponent)
COMPONENT_TEST_CLASS(HingeJoint, Joint)
COMPONENT_TEST_CLASS(Rigidbody2D, RecordedComponent)
COMPONENT_TEST_CLASS(Collider2D, RecordedComponent)
COMPONENT_TEST_CLASS(BoxCollider2D, Collider2D)
COMPONENT_TEST_CLASS(TextMesh, RecordedComponent)
COMPONENT_TEST_CLASS(Effector2D, RecordedComponent)
COMPONENT_TEST_CLASS(AreaEffector2D, Effector2D)
COMPONENT_TEST_CLASS(PointEffector2D, Effector2D)
COMPONENT_TEST_CLASS(AudioBehaviour, RecordedComponent)
COMPONENT_TEST_CLASS(AudioSource, AudioBehaviour)
COMPONENT_TEST_CLASS(AudioLowPassFilter, RecordedComponent)
#undef COMPONENT_TEST_CLASS

inline void RecordAdd(void* receiver, int, MessageData& data)
{
    // The receiver is the component being told and the message data holds the added component,
    // giving entries such as "Rigidbody told of HingeJoint".
    s_Events.push_back(std::string(static_cast<Object*>(receiver)->GetType()->GetName()) + " told of " +
                       data.GetData<Plenx::Component*>()->GetType()->GetName());
}

void RegisterComponentTestClasses();

class ComponentTest : public plenxtest::GameCodeObjectModelTest
{
protected:
    void RegisterExtraClasses() override { RegisterComponentTestClasses(); }
    void RegisterMessageCallbacks() override
    {
        MessageHandler::Get().RegisterMessageCallback(TypeOf<RecordedComponent>(), kDidAddComponent, RecordAdd,
                                                      TypeOf<Plenx::Component>());
    }
    void SetUp() override
    {
        plenxtest::ObjectModelTest::SetUp();
        // Emptied after the base setup so every test starts with an empty record.
        s_Events.clear();
    }
    void TearDown() override
    {
        // A parent must already exist before Make can attach a child, so no later entry is an
        // ancestor of an earlier one; walking backwards therefore destroys children first.
        for (std::size_t i = m_Objects.size(); i-- > 0;)
            DestroyWithComponents(m_Objects[i]);
        for (Object* object : m_Loose)
            DestroySingleObject(object);
        plenxtest::ObjectModelTest::TearDown();
    }
    static void DestroyWithComponents(GameObject* go)
    {
        // Each component is destroyed, from the last index down, before the game object itself.
        for (int i = go->GetComponentCount(); i-- > 0;)
            DestroySingleObject(go->GetComponentPtrAtIndex(i));
        DestroySingleObject(go);
    }

    // A game object with a transform (under the parent when given).
    GameObject* Make(const char* name, GameObject* parent = nullptr)
    {
        GameObject* go = Object::Produce<GameObject>();
        go->SetName(name);
        go->AddComponentInternal(Object::Produce<Transform>());
        // Parenting is done between the transforms, not the game objects.
        if (parent != nullptr)
            go->QueryTransform()->SetParent(parent->QueryTransform());
        m_Objects.push_back(go);
        return go;
    }
    // The type names of the components, in array order.
    static std::vector<std::string> Names(const GameObject& go)
    {
        std::vector<std::string> names;
        for (int i = 0; i < go.GetComponentCount(); ++i)
            names.push_back(go.GetComponentPtrAtIndex(i)->GetType()->GetName());
        return names;
    }

    // Game objects built by Make; TearDown destroys them together with their components.
    std::vector<GameObject*> m_Objects;
    // Objects not attached to any tracked game object; TearDown destroys each one singly, after
    // the game objects.
    std::vector<Object*> m_Loose;
};
} // namespace componenttest
