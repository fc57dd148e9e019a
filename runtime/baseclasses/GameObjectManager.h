#pragma once
// The game objects that are active in the hierarchy, in two lists: tagged (tag not 0) and
// untagged, for the searches by tag and by path. New members are appended. Created and
// freed with the GameObject class; main thread only.

#include "runtime/containers/List.h"
#include "runtime/containers/ListNode.h"

class GameObject;

class GameObjectManager
{
public:
    typedef List<ListNode<GameObject>> GameObjectList;

    GameObjectManager() = default;
    ~GameObjectManager();

    GameObjectList m_TaggedList;
    GameObjectList m_UntaggedList;
};

GameObjectManager& GetGameObjectManager();
GameObjectManager* GetGameObjectManagerPtr();
void CreateGameObjectManager();
void DestroyGameObjectManager();
