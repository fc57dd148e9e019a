/*
 * Keeps one game object manager in a file-local pointer: the create call makes it once, the
 * getters hand it out and the destroy call frees it.
 */
#include "runtime/baseclasses/GameObjectManager.h"

#include "runtime/allocator/Allocation.h"

namespace
{
GameObjectManager* s_GameObjectManager = nullptr;
}

GameObjectManager::~GameObjectManager()
{
    // The members outlive the manager at shut-down; only the heads are cleared.
    m_TaggedList.clear();
    m_UntaggedList.clear();
}

GameObjectManager& GetGameObjectManager()
{
    // Dereferences without a check, so callers need the manager to have been created first.
    return *s_GameObjectManager;
}

GameObjectManager* GetGameObjectManagerPtr()
{
    return s_GameObjectManager;
}

void CreateGameObjectManager()
{
    // A repeated call keeps the existing manager.
    if (s_GameObjectManager == nullptr)
        s_GameObjectManager = PLX_NEW(GameObjectManager, kMemBaseObject)();
}

void DestroyGameObjectManager()
{
    PLX_DELETE(s_GameObjectManager, kMemBaseObject);
}
