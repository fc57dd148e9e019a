// Game code over script behaviours and script assets: cloning, destruction, the shared-asset
// collection and the names for messages of the game code, with the scripting runtime's
// classes and their script data (the stand-in) in place of the fakes below it.
#include "runtime/scripting/ScriptingStandIn.h"

#include "runtime/gamecode/CloneObject.h"
#include "runtime/gamecode/GameObjectDestruction.h"
#include "runtime/gamecode/GameObjectQueries.h"
#include "runtime/gamecode/GameObjectUtility.h"
#include "runtime/gamecode/tests/CloningTestFixture.h"
#include "runtime/gamecode/tests/LifecycleTestFixture.h"
#include "runtime/gamecode/tests/QueriesTestFixture.h"
#include "runtime/gamecode/tests/SharedAssetCollectionFixture.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

SHARED_ASSET_TEST_CLASSES_IMPLEMENTATION()

namespace
{
void RegisterScriptingClassesForTests()
{
    RegisterClass<MonoBehaviour>();
    RegisterClass<MonoScript>();
    RegisterClass<MonoManager>();
}

// Each fixture of the game code's tests, with the scripting runtime's classes.
class Cloning : public plenxtest::Cloning
{
protected:
    void RegisterExtraClasses() override
    {
        plenxtest::Cloning::RegisterExtraClasses();
        RegisterScriptingClassesForTests();
    }
};

class Destruction : public plenxtest::LifecycleTest
{
protected:
    void RegisterExtraClasses() override
    {
        plenxtest::LifecycleTest::RegisterExtraClasses();
        RegisterScriptingClassesForTests();
    }
    // Produces a T and attaches it straight to go through AddComponentInternal; the destruction
    // test uses it to put behaviours on an object it made itself.
    template <typename T> static T* Add(GameObject* go)
    {
        T* component = Object::Produce<T>();
        go->AddComponentInternal(component);
        return component;
    }
};

class SharedAssetCollection : public sharedassettest::SharedAssetCollection
{
protected:
    void RegisterExtraClasses() override
    {
        sharedassettest::SharedAssetCollection::RegisterExtraClasses();
        RegisterScriptingClassesForTests();
    }
};

class Queries : public plenxtest::Queries
{
protected:
    void RegisterExtraClasses() override
    {
        plenxtest::Queries::RegisterExtraClasses();
        RegisterScriptingClassesForTests();
    }
};

using componenttest::AudioSource;
using plenxtest::LifecycleTest;

TEST_F(Cloning, ScriptBehaviourCopiesRunTheSourcesScript)
{
    // Static because the constructor is a captureless lambda, which can reach only statics. It is
    // reset here because a static keeps its count from earlier runs of the test.
    static int s_Constructed = 0;
    s_Constructed = 0;
    ScriptingClassStandIn mover;
    mover.name = "Mover";
    mover.constructor = [](MonoBehaviour&) { ++s_Constructed; };
    // Binding runs the class's constructor once, so s_Constructed becomes 1; the second behaviour
    // added next stays unbound and runs no constructor.
    MonoBehaviour* behaviour = Add<MonoBehaviour>(m_Leaf);
    MonoBehaviourSetClass(*behaviour, &mover);
    Add<MonoBehaviour>(m_Leaf);
    ASSERT_EQ(1, s_Constructed);

    Object* copy = CloneObject(*m_Root);
    ASSERT_NE(nullptr, copy);
    // The leaf is the first child of the root's first child, so this path reaches its copy.
    GameObject& leafCopy = T(static_cast<GameObject*>(copy)).GetChild(0).GetChild(0).GetGameObject();
    const int count = leafCopy.GetComponentCount();
    ASSERT_EQ(m_Leaf->GetComponentCount(), count);
    // The two behaviours were the leaf's last two components, so in the copy the bound one is
    // second to last and the unbound one is last. Copying the bound one runs the constructor
    // again, which takes the count to 2.
    MonoBehaviour& boundCopy = *static_cast<MonoBehaviour*>(leafCopy.GetComponentPtrAtIndex(count - 2));
    EXPECT_EQ(&mover, MonoBehaviourGetClass(boundCopy));
    EXPECT_EQ(nullptr, MonoBehaviourGetClass(*static_cast<MonoBehaviour*>(leafCopy.GetComponentPtrAtIndex(count - 1))));
    EXPECT_EQ(2, s_Constructed);
    // The class lives on this stack: no binding may outlive the test.
    MonoBehaviourSetClass(boundCopy, nullptr);
    MonoBehaviourSetClass(*behaviour, nullptr);
    DestroyObjectHighLevel(copy);
}

// A script behaviour whose destroy notification already ran is not destroyed again.
TEST_F(Destruction, AScriptBehaviourIsNotDestroyedAfterItsDestroyNotification)
{
    GameObject* go = MakeGameObject("Scripted");
    MonoBehaviour* behaviour = Add<MonoBehaviour>(go);
    const int id = behaviour->GetInstanceID();
    DestroyObjectHighLevel(behaviour);
    EXPECT_FALSE(IsAlive(id));

    behaviour = Add<MonoBehaviour>(go);
    // Calling the notification by hand sets the flag, so the destroy below is refused with the
    // logged error and the behaviour stays alive.
    behaviour->WillDestroyComponent();
    EXPECT_LOG(kLogTypeError, "Destroying object multiple times. Don't use DestroyImmediate on the same object in "
                              "OnDisable or OnDestroy.");
    DestroyObjectHighLevel(behaviour);
    EXPECT_TRUE(IsAlive(behaviour->GetInstanceID()));
    DestroyObjectHighLevel(go);
}

TEST_F(SharedAssetCollection, RunTimeScriptableObjectsAreCollectedAndHearOfItFirst)
{
    // Both behaviours are produced without a game object. referenced is then held by the scene
    // object, while unused and the asset are held by nothing and are the only two expected to be
    // collected.
    MonoBehaviour* unused = Object::Produce<MonoBehaviour>();
    MonoBehaviour* referenced = Object::Produce<MonoBehaviour>();
    CollectedAsset* unusedAsset = Asset();
    GameObject* scene = SceneObject(referenced);
    // A script attached to a scene object is a root, and keeps what it refers to.
    MonoBehaviour* attached = Object::Produce<MonoBehaviour>();
    scene->AddComponentInternal(attached);

    // Statics again for the captureless hook: it records the ID of each behaviour it hears of and
    // the loaded-object count at that moment.
    static std::vector<int> s_Notified;
    static std::size_t s_AliveAtNotification;
    s_Notified.clear();
    SetWillDestroyScriptableObjectHookStandIn([](MonoBehaviour& behaviour) {
        s_Notified.push_back(behaviour.GetInstanceID());
        s_AliveAtNotification = Object::GetLoadedObjectCount();
    });
    const std::size_t countBefore = Object::GetLoadedObjectCount();
    const std::vector<int> expected = IDs({unused, unusedAsset});
    // The ID is read before Collect because unused is among the objects Collect is expected to
    // remove.
    const int unusedID = unused->GetInstanceID();
    EXPECT_EQ(Collect({unused, referenced, unusedAsset, attached}), expected);
    // Cleared at once so that later tests don't call into this lambda and its statics.
    SetWillDestroyScriptableObjectHookStandIn(nullptr);
    // Only the unused behaviour is notified, not the collected asset. The count seen at that
    // moment equals the count before, so the notification came ahead of every deletion.
    EXPECT_EQ(s_Notified, std::vector<int>{unusedID});
    EXPECT_EQ(s_AliveAtNotification, countBefore) << "notified before anything was deleted";
}

TEST_F(SharedAssetCollection, WithScriptingLivenessABehaviourKeepsItsScript)
{
    // Static: the scripting tables outlive the test and must never match another class.
    static ScriptingClassStandIn s_Class;
    s_Class.name = "CollectionKeepsThisScript";
    MonoScript* script = Object::Produce<MonoScript>();
    // The script becomes the runtime script of s_Class, and the behaviour on a scene object is
    // bound to that class. With Collect's second argument set, only the other, unbound script is
    // collected.
    SetMonoScriptDataStandIn(*script, &s_Class, kScriptTypeValid, false);
    GetScriptingManager().RegisterRuntimeScriptStandIn(*script);
    MonoScript* unused = Object::Produce<MonoScript>();
    MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
    SceneObject(nullptr)->AddComponentInternal(behaviour);
    MonoBehaviourSetClass(*behaviour, &s_Class);

    EXPECT_EQ(Collect({script, unused}, true), IDs({unused}));
    // Unbinding keeps the binding from outliving the static class's use in this test, as in the
    // cloning test.
    MonoBehaviourSetClass(*behaviour, nullptr);
}

TEST_F(Queries, NamesForMessages)
{
    GameObject* root = Make("Root");
    GameObject* child = Make("Child", root);
    GameObject* leaf = Make("Leaf", child);
    Plenx::Component* source = Object::Produce<AudioSource>();
    leaf->AddComponentInternal(source);
    Object* material = plenxtest::ProduceEngineObject("Material");
    m_Loose.push_back(material);

    // The path joins object names from the scene root down to the component's game object with
    // '/'; the descriptive form quotes it after a label.
    EXPECT_EQ(std::string(GetSceneHierarchyPath(source).c_str()), "Root/Child/Leaf");
    EXPECT_EQ(std::string(GetSceneHierarchyPathDescriptive(root).c_str()), "Scene hierarchy path \"Root\"");
    // An object outside the scene hierarchy and a null pointer both give an empty path.
    EXPECT_TRUE(GetSceneHierarchyPath(material).empty());
    EXPECT_TRUE(GetSceneHierarchyPathDescriptive(nullptr).empty());

    GameObject* cameraObject = Make("Main Camera");
    Plenx::Component* camera = AddComponent(*cameraObject, "Camera", nullptr);
    // The text is the game object's name followed by the class's full name in brackets, with the
    // engine's namespace for an engine component; a null object gives null.
    EXPECT_EQ(std::string(PlenxObjectToString(camera).c_str()), "Main Camera (PlenxEngine.Camera)");
    EXPECT_EQ(std::string(PlenxObjectToString(nullptr).c_str()), "null");
    ScriptingClassStandIn klass;
    klass.name = "Door";
    klass.nameSpace = "Game.Props";
    Plenx::Component* script = AddComponentUnchecked(*cameraObject, TypeOf<MonoBehaviour>(), &klass, nullptr);
    EXPECT_EQ(std::string(PlenxObjectToString(script).c_str()), "Main Camera (Game.Props.Door)");
}
} // namespace
