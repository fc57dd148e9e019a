#pragma once
// The settings and services that exist once per game (GlobalGameManager) or once per
// loaded scene (LevelGameManager). They are engine objects serialized like any other and
// are found through the manager context (ManagerContext.h). A manager is named after its
// class; destroying one takes it out of every context slot that holds it.

#include "runtime/baseclasses/Object.h"

class GameManager : public Object
{
    PLX_DECLARE_OBJECT(GameManager, Object)
    GameManager(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}

    // Clears every context slot that holds this manager.
    void MainThreadCleanup() override;
    // The class name of the manager's own type.
    const char* GetName() const override;
    void SetName(const char*) override {}

    virtual bool ShouldWriteForBuild() const { return true; }
    virtual void NetworkOnApplicationQuit() {}
    virtual void NetworkUpdate() {}
};

class GlobalGameManager : public GameManager
{
    PLX_DECLARE_OBJECT(GlobalGameManager, GameManager)
    GlobalGameManager(MemLabelId label, ObjectCreationMode mode) : GameManager(label, mode) {}
};

class LevelGameManager : public GameManager
{
    PLX_DECLARE_OBJECT(LevelGameManager, GameManager)
    LevelGameManager(MemLabelId label, ObjectCreationMode mode) : GameManager(label, mode) {}
};
