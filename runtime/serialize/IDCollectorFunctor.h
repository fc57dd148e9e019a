#pragma once
// The remap functor behind CollectPPtrs: each object a strong reference reaches for the
// first time joins the set and the pending list, whose objects the caller transfers in
// turn; a work list rather than a nested transfer per reference, so a long chain of
// references cannot overflow the stack. Identifiers pass unchanged.

#include "runtime/containers/DynamicArray.h"
#include "runtime/serialize/RemapPPtrTransfer.h"

#include <set>

class Object;

class IDCollectorFunctor : public InstanceIDRemapFunctor
{
public:
    IDCollectorFunctor(std::set<int>& instanceIDs, dynamic_array<Object*>& pending)
        : m_IDs(instanceIDs), m_Pending(pending)
    {
    }

    int GenerateInstanceID(int instanceID, TransferMetaFlags metaFlags) override;

private:
    std::set<int>& m_IDs;
    dynamic_array<Object*>& m_Pending;
};
