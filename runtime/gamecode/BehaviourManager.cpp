/*
 * Implements the three update-phase managers on one base. AddBehaviour puts nodes in a pending
 * list per execution order, and IntegrateLists appends them to the active lists at the start of
 * each run. CommonUpdate then walks the active lists in ascending order and calls each behaviour's
 * phase method. The managers are process-wide singletons reached through getters that dereference
 * them unchecked.
 */
#include "runtime/gamecode/BehaviourManager.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/gamecode/Behaviour.h"

namespace
{
BehaviourManager* s_BehaviourManager = nullptr;
FixedBehaviourManager* s_FixedBehaviourManager = nullptr;
LateBehaviourManager* s_LateBehaviourManager = nullptr;

// Moves every node of from to the end of to, in order.
void MoveAllNodes(BaseBehaviourManager::BehaviourList& from, BaseBehaviourManager::BehaviourList& to)
{
    // The loop ends only because push_back unlinks the node from its current list, so from shrinks
    // by one node each pass.
    while (!from.empty())
        to.push_back(from.front());
}
} // namespace

BaseBehaviourManager::~BaseBehaviourManager()
{
    for (ListMap::value_type& entry : m_Lists)
    {
        // Nodes are unlinked before their lists are freed, so that no behaviour's node keeps
        // pointing into a freed list.
        entry.second.activeList->clear();
        entry.second.pendingList->clear();
        PLX_DELETE(entry.second.activeList, kMemManager);
        PLX_DELETE(entry.second.pendingList, kMemManager);
    }
}

void BaseBehaviourManager::AddBehaviour(BehaviourListNode& node, int executionOrder)
{
    ListMap::iterator it = m_Lists.find(executionOrder);
    if (it == m_Lists.end())
    {
        Lists lists{PLX_NEW(BehaviourList, kMemManager)(), PLX_NEW(BehaviourList, kMemManager)()};
        it = m_Lists.insert(std::make_pair(executionOrder, lists)).first;
    }
    // Unlinking first turns the re-adding of a node already in an active or pending list into a
    // move.
    node.RemoveFromList();
    it->second.pendingList->push_back(node);
}

void BaseBehaviourManager::IntegrateLists()
{
    for (ListMap::value_type& entry : m_Lists)
        MoveAllNodes(*entry.second.pendingList, *entry.second.activeList);
}

template <class Call> void BaseBehaviourManager::CommonUpdate(Call call)
{
    IntegrateLists();
    // Entries made during the run (by behaviours added with a new order) are reached too;
    // their nodes wait in the pending lists.
    for (ListMap::iterator it = m_Lists.begin(); it != m_Lists.end(); ++it)
    {
        BehaviourList& active = *it->second.activeList;
        // The nodes still to call this run; a node removed meanwhile has left it.
        BehaviourList remaining;
        // Example: active holds {A, B, C}, and while A is called it removes B. B has then left
        // remaining, so C is called next, and A and C end up back in active.
        MoveAllNodes(active, remaining);
        while (!remaining.empty())
        {
            BehaviourListNode& node = remaining.front();
            active.push_back(node);
            call(*node.GetData());
        }
    }
}

void BehaviourManager::Update()
{
    CommonUpdate([](Behaviour& behaviour) { behaviour.Update(); });
}

void FixedBehaviourManager::Update()
{
    CommonUpdate([](Behaviour& behaviour) { behaviour.FixedUpdate(); });
}

void LateBehaviourManager::Update()
{
    CommonUpdate([](Behaviour& behaviour) { behaviour.LateUpdate(); });
}

BaseBehaviourManager& GetBehaviourManager()
{
    return *s_BehaviourManager;
}

BaseBehaviourManager& GetFixedBehaviourManager()
{
    return *s_FixedBehaviourManager;
}

BaseBehaviourManager& GetLateBehaviourManager()
{
    return *s_LateBehaviourManager;
}

void CreateBehaviourManagers()
{
    if (s_BehaviourManager != nullptr)
        return;
    s_BehaviourManager = PLX_NEW(BehaviourManager, kMemManager)();
    s_FixedBehaviourManager = PLX_NEW(FixedBehaviourManager, kMemManager)();
    s_LateBehaviourManager = PLX_NEW(LateBehaviourManager, kMemManager)();
}

void DestroyBehaviourManagers()
{
    PLX_DELETE(s_BehaviourManager, kMemManager);
    PLX_DELETE(s_FixedBehaviourManager, kMemManager);
    PLX_DELETE(s_LateBehaviourManager, kMemManager);
}
