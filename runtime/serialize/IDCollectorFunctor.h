#pragma once
// The remap functor behind CollectPPtrs: follows strong references, adding each object it
// reaches to the set and transferring that object in turn. Identifiers pass unchanged.

#include "runtime/serialize/RemapPPtrTransfer.h"

#include <set>

class IDCollectorFunctor : public InstanceIDRemapFunctor
{
public:
    explicit IDCollectorFunctor(std::set<int>& instanceIDs) : m_IDs(instanceIDs) {}

    int GenerateInstanceID(int instanceID, TransferMetaFlags metaFlags) override;

private:
    std::set<int>& m_IDs;
};
