#include "runtime/gamecode/GameObjectQueries.h"

#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/RegisteredClassesStandIn.h"
#include "runtime/baseclasses/TagManager.h"
#include "runtime/gamecode/GameObjectUtility.h"
#include "runtime/gamecode/tests/ComponentTestClasses.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace componenttest;

namespace
{
std::vector<GameObject*> s_DestroyOnReceipt;

// Receivers of the broadcast: each records its game object and may destroy others first.
void ReceiveBroadcast(void* receiver, int, MessageData&)
{
    Rigidbody* body = static_cast<Rigidbody*>(receiver);
    s_Events.push_back(body->GetGameObject().GetName());
    for (GameObject* go : s_DestroyOnReceipt)
    {
        for (int i = go->GetComponentCount(); i-- > 0;)
            DestroySingleObject(go->GetComponentPtrAtIndex(i));
        DestroySingleObject(go);
    }
    s_DestroyOnReceipt.clear();
}

class Queries : public ComponentTest
{
protected:
    Queries() : m_Broadcast("OnQueryBroadcast", MessageIdentifier::kNoOptions) {}
    void RegisterMessageCallbacks() override
    {
        ComponentTest::RegisterMessageCallbacks();
        MessageHandler::Get().RegisterMessageCallback(TypeOf<Rigidbody>(), m_Broadcast, ReceiveBroadcast, nullptr);
    }
    void SetUp() override
    {
        ComponentTest::SetUp();
        TagManager* tags = Object::Produce<TagManager>();
        SetManagerPtrInContext(ManagerContext::kTagManager, tags);
        tags->RegisterDefaultTagsAndLayerMasks();
        m_Loose.push_back(tags);
    }
    GameObject* MakeActive(const char* name, GameObject* parent = nullptr)
    {
        GameObject* go = Make(name, parent);
        go->Activate();
        return go;
    }
    void Forget(GameObject* go) { m_Objects.erase(std::find(m_Objects.begin(), m_Objects.end(), go)); }

    MessageIdentifier m_Broadcast;
};

std::vector<std::string> NamesOf(const dynamic_array<GameObject*>& objects)
{
    std::vector<std::string> names;
    for (GameObject* go : objects)
        names.push_back(go->GetName());
    return names;
}
} // namespace

TEST_F(Queries, TaggedGameObjectsAndTheMainCamera)
{
    GameObject* untagged = MakeActive("untagged");
    GameObject* hidden = Make("hidden");
    hidden->SetTag(5);
    GameObject* off = MakeActive("off");
    off->SetTag(5);
    Camera* offCamera = static_cast<Camera*>(AddComponent(*off, "Camera", nullptr));
    offCamera->SetEnabled(false);
    GameObject* main = MakeActive("main");
    main->SetTag(5);
    Camera* camera = static_cast<Camera*>(AddComponent(*main, "Camera", nullptr));

    EXPECT_EQ(FindGameObjectWithTag(0), nullptr);
    EXPECT_EQ(FindGameObjectWithTag(5), off);
    dynamic_array<GameObject*> found(kMemTempAlloc);
    FindGameObjectsWithTag(5, found);
    EXPECT_EQ(NamesOf(found), (std::vector<std::string>{"off", "main"}));
    EXPECT_EQ(FindMainCamera(), camera);
    camera->SetEnabled(false);
    EXPECT_EQ(FindMainCamera(), nullptr);
    (void)untagged;
}

TEST_F(Queries, TheBroadcastSkipsWhatAnEarlierRecipientDestroyed)
{
    std::vector<GameObject*> objects;
    for (const char* name : {"a", "b", "c", "d"})
    {
        objects.push_back(MakeActive(name));
        objects.back()->AddComponentInternal(Object::Produce<Rigidbody>());
    }
    Make("inactive")->AddComponentInternal(Object::Produce<Rigidbody>());
    s_Events.clear();

    // Whoever receives first destroys all the others but one.
    dynamic_array<int> ids(kMemTempAlloc);
    Object::FindInstanceIDsOfType(TypeOf<GameObject>(), ids);
    GameObject* first = nullptr;
    for (int id : ids)
    {
        GameObject* go = static_cast<GameObject*>(Object::IDToPointer(id));
        if (go->IsActive())
        {
            first = go;
            break;
        }
    }
    ASSERT_NE(first, nullptr);
    GameObject* survivor = nullptr;
    for (GameObject* go : objects)
    {
        if (go == first)
            continue;
        if (survivor == nullptr)
            survivor = go;
        else
        {
            s_DestroyOnReceipt.push_back(go);
            Forget(go);
        }
    }
    SendMessageToEveryone(m_Broadcast, MessageData());
    std::vector<std::string> expected{first->GetName(), survivor->GetName()};
    EXPECT_EQ(s_Events, expected);
}

TEST_F(Queries, ComponentsAndAncestorsInAHierarchy)
{
    GameObject* root = Make("Root");
    GameObject* child = Make("Child", root);
    GameObject* leaf = Make("Leaf", child);
    GameObject* sibling = Make("Sibling", root);
    root->AddComponentInternal(Object::Produce<AudioSource>());
    child->SetSelfActive(true);
    leaf->AddComponentInternal(Object::Produce<AudioSource>());
    leaf->SetSelfActive(true);
    sibling->AddComponentInternal(Object::Produce<Rigidbody>());

    // The root is inactive, so nothing below it is active either.
    dynamic_array<Plenx::Component*> found(kMemTempAlloc);
    GetComponentsInChildren(*root, false, TypeOf<AudioBehaviour>(), found);
    EXPECT_TRUE(found.empty());
    GetComponentsInChildren(*root, true, TypeOf<AudioBehaviour>(), found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->GetGameObjectPtr(), root);
    EXPECT_EQ(found[1]->GetGameObjectPtr(), leaf);
    found.clear();
    GetComponentsInChildrenImpl<false>(*root, TypeOf<Transform>(), found);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[2]->GetGameObjectPtr(), leaf) << "depth first, parent before children";
    found.clear();
    GetComponentsInChildrenImpl<true>(*root, TypeOf<AudioBehaviour>(), found);
    EXPECT_TRUE(found.empty());

    EXPECT_EQ(FindAncestorComponentImpl(*leaf, TypeOf<AudioSource>()), leaf->GetComponentPtrAtIndex(1));
    EXPECT_EQ(FindAncestorComponentImpl(*child, TypeOf<AudioBehaviour>()), root->GetComponentPtrAtIndex(1));
    EXPECT_EQ(FindAncestorComponentExactTypeImpl(*child, TypeOf<AudioBehaviour>()), nullptr);
    EXPECT_EQ(FindAncestorComponentImpl(*leaf, TypeOf<Rigidbody>()), nullptr);

    // Hide flags prune the collected hierarchy.
    child->SetHideFlags(kDontSaveInBuild);
    sibling->GetComponentPtrAtIndex(1)->SetHideFlags(kDontSaveInBuild);
    std::vector<Object*> collected;
    CollectObjectHierarchyWithHideFlagFilter(*root, kDontSaveInBuild, collected);
    EXPECT_EQ(collected, (std::vector<Object*>{root, root->GetComponentPtrAtIndex(0), root->GetComponentPtrAtIndex(1),
                                               sibling, sibling->GetComponentPtrAtIndex(0)}));

    EXPECT_EQ(GetTransformFromComponentOrGameObject(leaf->GetComponentPtrAtIndex(1)), leaf->QueryTransform());
    EXPECT_EQ(GetTransformFromComponentOrGameObject(leaf), leaf->QueryTransform());
    EXPECT_EQ(GetTransformFromComponentOrGameObject(nullptr), nullptr);
}

TEST_F(Queries, NamesForMessages)
{
    GameObject* root = Make("Root");
    GameObject* child = Make("Child", root);
    GameObject* leaf = Make("Leaf", child);
    Plenx::Component* source = Object::Produce<AudioSource>();
    leaf->AddComponentInternal(source);
    Object* material = Object::Produce<Material>();
    m_Loose.push_back(material);

    EXPECT_EQ(std::string(GetSceneHierarchyPath(source).c_str()), "Root/Child/Leaf");
    EXPECT_EQ(std::string(GetSceneHierarchyPathDescriptive(root).c_str()), "Scene hierarchy path \"Root\"");
    EXPECT_TRUE(GetSceneHierarchyPath(material).empty());
    EXPECT_TRUE(GetSceneHierarchyPathDescriptive(nullptr).empty());

    GameObject* cameraObject = Make("Main Camera");
    Plenx::Component* camera = AddComponent(*cameraObject, "Camera", nullptr);
    EXPECT_EQ(std::string(PlenxObjectToString(camera).c_str()), "Main Camera (PlenxEngine.Camera)");
    EXPECT_EQ(std::string(PlenxObjectToString(nullptr).c_str()), "null");
    ScriptingClassStandIn klass;
    klass.name = "Door";
    klass.nameSpace = "Game.Props";
    Plenx::Component* script = AddComponentUnchecked(*cameraObject, TypeOf<MonoBehaviour>(), &klass, nullptr);
    EXPECT_EQ(std::string(PlenxObjectToString(script).c_str()), "Main Camera (Game.Props.Door)");
}

TEST_F(Queries, TagTextsOfScripts)
{
    ScriptingStringPtr respawn = scripting_string_new("Respawn");
    ScriptingStringPtr empty = scripting_string_new("");
    ScriptingStringPtr unknown = scripting_string_new("Nope");
    ICallString tag{respawn};
    EXPECT_EQ(ExtractTagThrowing(tag), 1u);
    EXPECT_EQ(ExtractTagErroringObject(tag, nullptr), 1u);

    for (ScriptingStringPtr text : {static_cast<ScriptingStringPtr>(nullptr), empty})
    {
        ICallString bad{text};
        try
        {
            ExtractTagThrowing(bad);
            ADD_FAILURE() << "no exception";
        }
        catch (const Scripting::ManagedExceptionStandIn& e)
        {
            EXPECT_STREQ(e.what(), "Tag: tag name is null or empty.");
            EXPECT_STREQ(e.GetClassName(), "System.ArgumentException");
        }
        EXPECT_LOG(kLogTypeError, "Tag: tag name is null or empty.");
        EXPECT_EQ(ExtractTagErroringObject(bad, nullptr), 0xFFFFFFFFu);
    }
    ICallString undefined{unknown};
    EXPECT_THROW(ExtractTagThrowing(undefined), Scripting::ManagedExceptionStandIn);
    GameObject* go = Make("G");
    EXPECT_LOG(kLogTypeError, "Tag: Nope is not defined.");
    EXPECT_EQ(ExtractTagErroringObject(undefined, go), 0xFFFFFFFFu);
    EXPECT_EQ(plenxtest::GetCapturedLogs().back().instanceID, go->GetInstanceID());

    for (ScriptingStringPtr text : {respawn, empty, unknown})
        scripting_string_release_stand_in(text);
}
