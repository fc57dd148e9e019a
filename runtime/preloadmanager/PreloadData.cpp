/*
 * Implements the preload record's export of asset instance IDs and its serialization under class
 * ID 150.
 */
#include "runtime/preloadmanager/PreloadData.h"

#include "runtime/baseclasses/Attributes.h"
#include "runtime/serialize/RemapPPtrTransfer.h"

PreloadData::PreloadData(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode), m_Assets(label) {}

PreloadData::~PreloadData() = default;

void PreloadData::GetInstanceIDArray(dynamic_array<int>& out) const
{
    // Appends to out rather than replacing its contents, reserving room once for the added assets.
    out.reserve(out.size() + m_Assets.size());
    for (const PPtr<Object>& asset : m_Assets)
        out.push_back(asset.GetInstanceID());
}

template <class TransferFunction> void PreloadData::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Assets, "m_Assets");
    // The dependency names are strings, not object references, and are left out of remap
    // transfers.
    if constexpr (!std::is_same_v<TransferFunction, RemapPPtrTransfer>)
        transfer.Transfer(m_Dependencies, "m_Dependencies");
}

PLX_IMPLEMENT_SERIALIZE(PreloadData)
PLX_CLASS_ATTRIBUTES(PreloadData, HasNoReferencesAttribute)
PLX_IMPLEMENT_CLASS(PreloadData, 150, kClassNoFlags)
