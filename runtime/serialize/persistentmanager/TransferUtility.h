#pragma once
// Whole objects through the transfer back ends, in memory: an object's streamed bytes in
// a buffer and back, comparison and copying by serialized state, the objects an object
// reaches through strong references, and the type tree of an object's class. Main thread:
// these transfer live objects and may load referenced objects.

#include "runtime/containers/DynamicArray.h"
#include "runtime/serialize/SerializationFlags.h"

#include <cstdint>
#include <set>

class Object;
class TypeTree;

// The buffer afterwards holds exactly the object's streamed bytes.
void WriteObjectToVector(const Object& object, dynamic_array<std::uint8_t>& buffer,
                         TransferInstructionFlags flags = kNoTransferInstructionFlags);
// Reads the object's fields from the buffer with the streamed reader; no consistency check
// and no awake.
void ReadObjectFromVector(Object& object, const dynamic_array<std::uint8_t>& buffer,
                          TransferInstructionFlags flags = kNoTransferInstructionFlags);
// Equal exactly when both objects stream the same bytes as in-memory copies.
bool IsSerializedDataEqual(const Object& a, const Object& b);
// The destination takes every serialized field of the source (owner links and component
// lists stay), then is checked and awakened with mode 0. Objects of different types (or
// of incompatible per-object layouts) are refused with an error and left untouched.
void CopySerialized(const Object& source, Object& destination);
// Adds the object's ID and those of everything it reaches through strong references.
void CollectPPtrs(const Object& object, std::set<int>& instanceIDs);
// Resets the tree and fills it from the object's transfer, with its fields' byte offsets.
void GenerateTypeTree(const Object& object, TypeTree& tree, TransferInstructionFlags flags = kNoTransferInstructionFlags);
