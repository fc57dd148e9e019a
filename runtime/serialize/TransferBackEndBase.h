#pragma once
// The state every transfer back end starts with, and the answers a back end gives when it
// has nothing of its own to say. A class describes its serialized fields once, in one
// templated Transfer function; each back end instantiates it and decides what visiting a
// field means (reading, writing, describing, remapping). The questions below let a Transfer
// function read older layouts (only the safe reader answers them from stored data) and
// learn the direction of the transfer.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/serialize/SerializationFlags.h"

#include <cstdint>

struct RTTI;
// The "Type*" field's stored form (TypePointerTransfer.h): the persistent type ID, -1 for
// none; unknown IDs read back as their placeholder types.
const RTTI* PersistentTypeIDToType(std::int32_t persistentTypeID);
std::int32_t TypeToPersistentTypeID(const RTTI* type);

class TransferBackEndBase
{
public:
    TransferBackEndBase() : m_Flags(kNoTransferInstructionFlags), m_UserData(nullptr), m_MemLabel(kMemDefault) {}

    TransferInstructionFlags GetFlags() const { return m_Flags; }
    void SetFlags(TransferInstructionFlags flags) { m_Flags = flags; }
    bool HasFlag(TransferInstructionFlags flag) const { return (m_Flags & flag) != 0; }
    // References move as (file index, local identifier) rather than as instance IDs.
    bool NeedsInstanceIDRemapping() const { return HasFlag(kSerializedFileReferences); }
    bool ConvertEndianess() const { return HasFlag(kSwapByteOrder); }

    void* GetUserData() const { return m_UserData; }
    void SetUserData(void* userData) { m_UserData = userData; }
    // What a reader allocates while reading goes under this label.
    MemLabelId GetMemoryLabel() const { return m_MemLabel; }
    void SetMemoryLabel(MemLabelId label) { m_MemLabel = label; }

    bool IsReading() const { return false; }
    bool IsWriting() const { return false; }
    bool IsReadingPPtr() const { return false; }
    bool IsWritingPPtr() const { return false; }
    // Only the safe reader sees stored layouts other than the current one.
    bool IsOldVersion(int) const { return false; }
    bool IsCurrentVersion() const { return true; }
    bool IsVersionSmallerOrEqual(int) const { return false; }
    void SetVersion(int) {}
    void AddMetaFlag(TransferMetaFlags) {}
    void Align() {}
    // True after a visit that found its field in the data (only the safe reader can miss).
    bool DidReadLastProperty() const { return false; }

protected:
    TransferInstructionFlags m_Flags;
    void* m_UserData;
    MemLabelId m_MemLabel;
};
