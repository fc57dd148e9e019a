/*
 * Names an object and serializes that name. SetName changes the stored text only when it differs.
 * Transfer writes the base fields first, then the name under "m_Name" as a hidden field, going
 * through a temporary core::string in both directions.
 */
#include "runtime/baseclasses/NamedObject.h"

#include "runtime/containers/String.h"

#include <cstring>

void NamedObject::SetName(const char* name)
{
    // If the new text equals the current name, nothing is assigned and the existing storage stays
    // untouched.
    if (std::strcmp(m_Name.c_str(), name) != 0)
        m_Name.assign(name, GetMemoryLabel());
}

template <class TransferFunction> void NamedObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // ConstantString is not handed to the transfer directly. It is copied out before writing and
    // assigned back after reading.
    core::string name(kMemString);
    if (!transfer.IsReading())
        name = m_Name.c_str();
    transfer.Transfer(name, "m_Name", kHiddenFieldMeta);
    // A name that is read back is stored under kMemString, not under the object's own label that
    // SetName uses.
    if (transfer.IsReading())
        m_Name.assign(name.c_str(), kMemString);
}

PLX_IMPLEMENT_SERIALIZE(NamedObject)
// Subclasses in other files call this transfer first.
template void NamedObject::Transfer(StreamedBinaryWrite<false>& transfer);
template void NamedObject::Transfer(StreamedBinaryRead<false>& transfer);
template void NamedObject::Transfer(RemapPPtrTransfer& transfer);
template void NamedObject::Transfer(GenerateTypeTreeTransfer& transfer);
template void NamedObject::Transfer(SafeBinaryRead& transfer);
PLX_IMPLEMENT_CLASS(NamedObject, 130, kClassIsAbstract)
