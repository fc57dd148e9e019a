/*
 * Writes the input to one file and opens it directly as a SerializedFile, outside the persistent
 * manager. For each listed identifier it produces an object of the recorded class, reads the
 * stored data into it and destroys it at once, so no object outlives its own read.
 */
#include "runtime/bootstrap/fuzz/SerializedFileFuzzEntry.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/graphics/mesh/Mesh.h"
#include "runtime/serialize/persistentmanager/SerializedFile.h"

namespace serializedfilefuzz
{
void ReadOneFile(const std::uint8_t* data, std::size_t size, const core::string& path)
{
    if (!WriteBytesToFile(data, size, path))
        return;
    SerializedFile* file = new (PLX_MALLOC(kMemSerialization, sizeof(SerializedFile))) SerializedFile();
    ResourceImageGroup images;
    // A result of 0 means the file opened; otherwise no object is read, and the file is released
    // either way.
    if (file->InitializeRead(path, images, 7168, false, kNoTransferInstructionFlags, 0, -1) == 0)
    {
        dynamic_array<std::int64_t> ids(kMemTempAlloc);
        file->GetAllFileIDs(ids);
        for (std::int64_t id : ids)
        {
            const Plenx::Type* type = nullptr;
            LocalSerializedObjectIdentifier script;
            MemLabelId label = kMemBaseObject;
            // An identifier without produce data, or whose object cannot be produced, is skipped.
            if (!file->GetProduceData(id, type, script, label))
                continue;
            Object* object = Object::Produce(type, type, 0, kMemBaseObject, kProduceOnMainThread);
            if (object == nullptr)
                continue;
            const TypeTree* oldType = nullptr;
            bool changed = false;
            file->ReadObject(id, kProduceOnLoadingThread, false, &oldType, &changed, *object);
            // A mesh checks the geometry it read when it is awakened (with no device here,
            // nothing is uploaded).
            if (object->GetType() == TypeOf<Mesh>())
                object->AwakeFromLoad(kDidLoadFromDisk);
            DestroySingleObject(object);
        }
    }
    file->Release();
}
} // namespace serializedfilefuzz
