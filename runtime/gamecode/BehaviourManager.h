#pragma once
// The update managers: one per update phase (update, fixed update, late update). Each
// keeps the participating behaviours in lists ordered by execution order and calls them
// once per run of its phase. Behaviours may add and remove themselves and others while a
// phase runs: a removed behaviour is not called again in that run; an added one waits in
// a pending list and is first called in the next run. Lists are intrusive (each behaviour
// owns one node per manager) and a run allocates nothing. Main thread only.

#include "runtime/allocator/STLAllocator.h"
#include "runtime/containers/List.h"
#include "runtime/containers/ListNode.h"

#include <functional>
#include <map>
#include <utility>

class Behaviour;

typedef ListNode<Behaviour> BehaviourListNode;

class BaseBehaviourManager
{
public:
    typedef List<BehaviourListNode> BehaviourList;

    BaseBehaviourManager() = default;
    // Unlinks every listed node and frees the lists.
    virtual ~BaseBehaviourManager();
    BaseBehaviourManager(const BaseBehaviourManager&) = delete;
    BaseBehaviourManager& operator=(const BaseBehaviourManager&) = delete;

    virtual void Update() = 0;

    // Unlinks the node from whatever list holds it and appends it to the pending list of
    // its execution order (made with the active list on first use).
    void AddBehaviour(BehaviourListNode& node, int executionOrder);
    // Unlinks the node; nothing when it is in no list.
    void RemoveBehaviour(BehaviourListNode& node) { node.RemoveFromList(); }
    // Moves each pending list, in ascending execution order, to the end of its active list.
    void IntegrateLists();

protected:
    // One run of the phase: integrate, then per execution order call every active node.
    template <class Call> void CommonUpdate(Call call);

private:
    struct Lists
    {
        BehaviourList* activeList;
        BehaviourList* pendingList;
    };
    typedef std::map<int, Lists, std::less<int>, stl_allocator<std::pair<const int, Lists>, kMemManagerId>> ListMap;

    ListMap m_Lists;
};

class BehaviourManager : public BaseBehaviourManager
{
public:
    void Update() override;
};

class FixedBehaviourManager : public BaseBehaviourManager
{
public:
    void Update() override;
};

class LateBehaviourManager : public BaseBehaviourManager
{
public:
    void Update() override;
};

BaseBehaviourManager& GetBehaviourManager();
BaseBehaviourManager& GetFixedBehaviourManager();
BaseBehaviourManager& GetLateBehaviourManager();
// Made by Behaviour::InitializeClass and freed by Behaviour::CleanupClass.
void CreateBehaviourManagers();
void DestroyBehaviourManagers();
