#pragma once
// Tests of the queries over game objects: the component tests' classes, the tag manager with
// its default tags, and a broadcast whose receivers record their game objects and may
// destroy others first.

#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/baseclasses/TagManager.h"
#include "runtime/gamecode/GameObjectQueries.h"
#include "runtime/gamecode/tests/ComponentTestClasses.h"

#include <algorithm>
#include <string>
#include <vector>

namespace plenxtest
{
using namespace componenttest;

inline std::vector<GameObject*> s_DestroyOnReceipt;

// Receivers of the broadcast: each records its game object and may destroy others first.
inline void ReceiveBroadcast(void* receiver, int, MessageData&)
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

inline std::vector<std::string> NamesOf(const dynamic_array<GameObject*>& objects)
{
    std::vector<std::string> names;
    for (GameObject* go : objects)
        names.push_back(go->GetName());
    return names;
}
} // namespace plenxtest
