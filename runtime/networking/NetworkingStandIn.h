#pragma once
// Stand-in for the older high-level networking until it lands: the registered classes of the
// network view, the network manager and the master-server client, each the least the type
// registry needs (the view joins no update manager). The sockets beneath them are the
// foundation's (runtime/network). Replaced when the networking lands; the classes keep their
// names and registration data.

#include "runtime/baseclasses/GameManager.h"
#include "runtime/gamecode/Behaviour.h"

class NetworkView : public Behaviour
{
    PLX_DECLARE_OBJECT(NetworkView, Behaviour)
    NetworkView(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}
    void AddToManager() override {}
    void RemoveFromManager() override {}
};

class NetworkManager : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(NetworkManager, GlobalGameManager)
    NetworkManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
};

class MasterServerInterface : public GlobalGameManager
{
    PLX_DECLARE_OBJECT(MasterServerInterface, GlobalGameManager)
    MasterServerInterface(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
};
