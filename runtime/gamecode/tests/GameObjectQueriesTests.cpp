/*
 * Checks game object queries: a message broadcast that skips recipients destroyed by earlier ones,
 * searches for components among children and ancestors, hierarchy collection filtered by hide
 * flags, the transform of a component or game object, and reading tag names passed from scripts.
 * The tests build objects with the Queries fixture's Make and MakeActive helpers and read received
 * messages from its static s_Events list, with s_DestroyOnReceipt naming objects to destroy when a
 * message arrives.
 */
#include "runtime/gamecode/GameObjectQueries.h"

#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/TagManager.h"
#include "runtime/gamecode/GameObjectUtility.h"
#include "runtime/gamecode/tests/ComponentTestClasses.h"
#include "runtime/gamecode/tests/QueriesTestFixture.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace componenttest;

namespace
{
using namespace plenxtest;

TEST_F(Queries, TheBroadcastSkipsWhatAnEarlierRecipientDestroyed)
{
    std::vector<GameObject*> objects;
    for (const char* name : {"a", "b", "c", "d"})
    {
        objects.push_back(MakeActive(name));
        objects.back()->AddComponentInternal(Object::Produce<Rigidbody>());
    }
    // An inactive game object with a rigidbody, which the broadcast does not reach.
    Make("inactive")->AddComponentInternal(Object::Produce<Rigidbody>());
    // Discards events recorded while building the objects.
    s_Events.clear();

    // Whoever receives first destroys all the others but one.
    dynamic_array<int> ids(kMemTempAlloc);
    // The first active game object in instance ID order is taken as the first to receive the
    // broadcast.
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
    // The first other object becomes the survivor; the remaining two are queued to be destroyed on
    // receipt.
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
    // Only the first recipient and the survivor receive the message; the two destroyed ones are
    // skipped.
    EXPECT_EQ(s_Events, expected);
}

TEST_F(Queries, ComponentsAndAncestorsInAHierarchy)
{
    GameObject* root = Make("Root");
    GameObject* child = Make("Child", root);
    GameObject* leaf = Make("Leaf", child);
    GameObject* sibling = Make("Sibling", root);
    root->AddComponentInternal(Object::Produce<AudioSource>());
    // The child is self-active, but its inactive root keeps it inactive.
    child->SetSelfActive(true);
    leaf->AddComponentInternal(Object::Produce<AudioSource>());
    leaf->SetSelfActive(true);
    sibling->AddComponentInternal(Object::Produce<Rigidbody>());

    // The root is inactive, so nothing below it is active either.
    dynamic_array<Plenx::Component*> found(kMemTempAlloc);
    GetComponentsInChildren(*root, false, TypeOf<AudioBehaviour>(), found);
    EXPECT_TRUE(found.empty());
    // Including inactive objects finds the root's and the leaf's AudioSource through their base
    // type AudioBehaviour.
    GetComponentsInChildren(*root, true, TypeOf<AudioBehaviour>(), found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->GetGameObjectPtr(), root);
    EXPECT_EQ(found[1]->GetGameObjectPtr(), leaf);
    found.clear();
    // Four transforms in depth-first order, parent before children: root, child, leaf, sibling, so
    // index 2 is the leaf.
    GetComponentsInChildrenImpl<false>(*root, TypeOf<Transform>(), found);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[2]->GetGameObjectPtr(), leaf) << "depth first, parent before children";
    found.clear();
    GetComponentsInChildrenImpl<true>(*root, TypeOf<AudioBehaviour>(), found);
    EXPECT_TRUE(found.empty());

    // The ancestor search starts at the object itself: the leaf's own AudioSource at index 1,
    // after its transform.
    EXPECT_EQ(FindAncestorComponentImpl(*leaf, TypeOf<AudioSource>()), leaf->GetComponentPtrAtIndex(1));
    // The child has none, so the search climbs to the root's AudioSource, matched through its base
    // type.
    EXPECT_EQ(FindAncestorComponentImpl(*child, TypeOf<AudioBehaviour>()), root->GetComponentPtrAtIndex(1));
    // The exact-type search does not accept AudioSource for AudioBehaviour.
    EXPECT_EQ(FindAncestorComponentExactTypeImpl(*child, TypeOf<AudioBehaviour>()), nullptr);
    // The rigidbody lives on the sibling, which is not an ancestor of the leaf.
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

TEST_F(Queries, TagTextsOfScripts)
{
    ScriptingStringPtr respawn = scripting_string_new("Respawn");
    ScriptingStringPtr empty = scripting_string_new("");
    ScriptingStringPtr unknown = scripting_string_new("Nope");
    ICallString tag{respawn};
    // The built-in tag Respawn reads as 1 through both paths.
    EXPECT_EQ(ExtractTagThrowing(tag), 1u);
    EXPECT_EQ(ExtractTagErroringObject(tag, nullptr), 1u);

    // Null and empty text are refused alike: the throwing path raises an argument exception and
    // the other logs the same message and returns its error value.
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
    // An undefined tag name also throws.
    EXPECT_THROW(ExtractTagThrowing(undefined), Scripting::ManagedExceptionStandIn);
    GameObject* go = Make("G");
    EXPECT_LOG(kLogTypeError, "Tag: Nope is not defined.");
    EXPECT_EQ(ExtractTagErroringObject(undefined, go), 0xFFFFFFFFu);
    // The logged error is attributed to the game object passed in.
    EXPECT_EQ(plenxtest::GetCapturedLogs().back().instanceID, go->GetInstanceID());

    for (ScriptingStringPtr text : {respawn, empty, unknown})
        scripting_string_release_stand_in(text);
}
} // namespace
