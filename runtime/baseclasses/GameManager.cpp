/*
 * Registers the three abstract manager classes and keeps destroyed managers out of the manager
 * context.
 */
#include "runtime/baseclasses/GameManager.h"

#include "runtime/baseclasses/ManagerContext.h"

PLX_IMPLEMENT_CLASS(GameManager, 9, kClassIsAbstract)
PLX_IMPLEMENT_CLASS(LevelGameManager, 3, kClassIsAbstract)
PLX_IMPLEMENT_CLASS(GlobalGameManager, 6, kClassIsAbstract)

void GameManager::MainThreadCleanup()
{
    ManagerContext& context = GetManagerContext();
    // A manager may fill several slots; each one holding it is cleared before the base clean-up
    // runs.
    for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot)
        if (context.m_Managers[slot] == this)
            context.m_Managers[slot] = nullptr;
    Super::MainThreadCleanup();
}

const char* GameManager::GetName() const
{
    return GetType()->GetName();
}
