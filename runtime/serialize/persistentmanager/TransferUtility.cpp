/*
 * Runs whole objects through the in-memory transfer back ends. WriteObjectToVector and
 * ReadObjectFromVector stream an object's fields into a byte buffer and back with the streamed
 * binary writer and reader. IsSerializedDataEqual and CopySerialized are built on that pair, so
 * comparing and copying both work on in-memory-copy bytes. CollectPPtrs walks references with a
 * remapping transfer whose ID functor queues each newly met target. GenerateTypeTree records a
 * layout by running the type-tree transfer over the object.
 */
#include "runtime/serialize/persistentmanager/TransferUtility.h"

#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/GenerateTypeTreeTransfer.h"
#include "runtime/serialize/IDCollectorFunctor.h"
#include "runtime/serialize/MemoryCacheReader.h"
#include "runtime/serialize/MemoryCacheWriter.h"
#include "runtime/serialize/RemapPPtrTransfer.h"
#include "runtime/serialize/StreamedBinaryRead.h"
#include "runtime/serialize/StreamedBinaryWrite.h"
#include "runtime/serialize/TypeTree.h"

#include <cstring>

void WriteObjectToVector(const Object& object, dynamic_array<std::uint8_t>& buffer, TransferInstructionFlags flags)
{
    // The buffer is emptied first, so the size check below compares against this object's bytes
    // alone.
    buffer.clear();
    MemoryCacheWriter cacher(buffer);
    StreamedBinaryWrite<false> writer;
    writer.Init(flags, BuildTargetSelection::NoTarget()).InitWrite(cacher);
    // VirtualRedirectTransfer is not const, hence the cast; the write transfer takes the values
    // out of the object's fields.
    const_cast<Object&>(object).VirtualRedirectTransfer(writer);
    CachedWriter& cache = writer.GetCachedWriter();
    // The position is taken before CompleteWriting finishes the output; afterwards the buffer must
    // be exactly that long, otherwise an error is logged and the buffer is left as written.
    const std::size_t position = cache.GetPosition();
    if (!cache.CompleteWriting() || position != buffer.size())
        ErrorString("Error while writing serialized data.");
}

void ReadObjectFromVector(Object& object, const dynamic_array<std::uint8_t>& buffer, TransferInstructionFlags flags)
{
    MemoryCacheReader cacher(buffer);
    StreamedBinaryRead<false> reader;
    CachedReader& cache = reader.Init(flags);
    reader.SetUserData(nullptr);
    // Memory the object allocates while its fields are read goes under the object's own label.
    reader.SetMemoryLabel(object.GetMemoryLabel());
    cache.InitRead(cacher, 0, buffer.size());
    object.VirtualRedirectTransfer(reader);
    // A read that ran out of data stops at the end; the reader has logged where.
    const bool outOfBounds = cache.OutOfBoundsRead();
    // An end past the buffer or an out-of-bounds read only logs; fields already read stay in the
    // object.
    if (cache.End() > buffer.size() || outOfBounds)
        ErrorString("Error while reading serialized data.");
}

bool IsSerializedDataEqual(const Object& a, const Object& b)
{
    dynamic_array<std::uint8_t> bytesA(kMemTempAlloc);
    dynamic_array<std::uint8_t> bytesB(kMemTempAlloc);
    WriteObjectToVector(a, bytesA, kInMemoryCopy);
    WriteObjectToVector(b, bytesB, kInMemoryCopy);
    // Sizes are compared first; two empty buffers count as equal without calling memcmp.
    return bytesA.size() == bytesB.size() &&
           (bytesA.empty() || std::memcmp(bytesA.data(), bytesB.data(), bytesA.size()) == 0);
}

void CopySerialized(const Object& source, Object& destination)
{
    // On a type mismatch the destination is left untouched.
    if (source.GetType() != destination.GetType())
    {
        ErrorString("Source and Destination Types do not match");
        return;
    }
    // For objects that need a per-object type tree, equal types do not mean equal layouts, so both
    // trees are generated and must be streamed-binary compatible before any bytes move.
    if (source.GetNeedsPerObjectTypeTree())
    {
        TypeTree sourceTree(kMemTempAlloc);
        TypeTree destinationTree(kMemTempAlloc);
        GenerateTypeTree(source, sourceTree, kInMemoryCopy);
        GenerateTypeTree(destination, destinationTree, kInMemoryCopy);
        if (!IsStreamedBinaryCompatible(sourceTree, destinationTree))
        {
            ErrorString("Source and Destination Types do not match");
            return;
        }
    }
    dynamic_array<std::uint8_t> buffer(kMemTempAlloc);
    WriteObjectToVector(source, buffer, kInMemoryCopy);
    ReadObjectFromVector(destination, buffer, kInMemoryCopy);
    // Consistency check and awake run only after every field has been read.
    destination.CheckConsistency();
    destination.AwakeFromLoad(kDefaultAwakeFromLoad);
}

int IDCollectorFunctor::GenerateInstanceID(int instanceID, TransferMetaFlags metaFlags)
{
    // Only nonzero IDs under a strong-reference flag are followed; every ID is returned unchanged,
    // so the remap transfer alters nothing.
    if ((metaFlags & kStrongReferenceMeta) == 0 || instanceID == 0)
        return instanceID;
    Object* target = PPtr<Object>(instanceID);
    // insert().second is false for an ID already in the set, so each object is queued at most once
    // and reference cycles end. A target resolving to null is never queued.
    if (target != nullptr && m_IDs.insert(instanceID).second)
        m_Pending.push_back(target);
    return instanceID;
}

void CollectPPtrs(const Object& object, std::set<int>& instanceIDs)
{
    // When the object resolves to null its ID is not added, because the || stops before the
    // insert.
    Object* target = PPtr<Object>(object.GetInstanceID());
    if (target == nullptr || !instanceIDs.insert(object.GetInstanceID()).second)
        return;
    dynamic_array<Object*> pending(kMemTempAlloc);
    pending.push_back(target);
    IDCollectorFunctor collector(instanceIDs, pending);
    // Works as a stack: each popped object gets a fresh remap transfer, and the functor pushes the
    // targets it has not seen yet, until no new ID turns up.
    while (!pending.empty())
    {
        Object* next = pending.back();
        pending.pop_back();
        RemapPPtrTransfer transfer(kNoTransferInstructionFlags, false);
        transfer.SetGenerateIDFunctor(&collector);
        next->VirtualRedirectTransfer(transfer);
    }
}

void GenerateTypeTree(const Object& object, TypeTree& tree, TransferInstructionFlags flags)
{
    // Without the reset the fields would be added to whatever the tree held before.
    tree.Reset();
    Object& mutableObject = const_cast<Object&>(object);
    GenerateTypeTreeTransfer generator(tree, flags, &mutableObject, object.GetType()->GetSize());
    const Plenx::Type* type = object.GetType();
    if (std::strcmp(type->GetName(), "MonoBehaviour") == 0)
    {
        // The managed instance's fields get offsets once the scripting runtime reports the
        // instance sizes of managed classes; until then it is recorded with size 0.
        const ScriptingGCHandle& handle = object.GetScriptingHandle();
        ScriptingObjectPtr instance =
            handle.IsEmpty() ? nullptr : ScriptingGCHandle::ResolveBackendNativeGCHandle(handle.GetHandle());
        generator.SetScriptingObject(instance, 0);
    }
    mutableObject.VirtualRedirectTransfer(generator);
}
