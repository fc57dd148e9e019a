/*
 * Turns one fuzz input into a data folder and loads it as the player would. The input is split
 * into slot records and each slot's file is written. A fresh persistent manager maps the bare slot
 * names to those files and learns every external path they name. Then the managers and scene load
 * completely, the shared assets' objects are read one by one, and references are followed until no
 * new object appears. All objects and the manager are torn down before returning.
 */
#include "runtime/bootstrap/fuzz/DataFolderFuzzEntry.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/bootstrap/fuzz/FuzzImageUser.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/serialize/persistentmanager/SerializedFile.h"
#include "runtime/utilities/PathNameUtility.h"

#include <cstring>

namespace datafolderfuzz
{
namespace
{
const char* const kManagersFile = kSlotFiles[0];
const char* const kSceneFile = kSlotFiles[1];
const char* const kSharedAssetsFile = kSlotFiles[4];

// Slots 0, 1 and 4 are the serialized files; the others are written but never opened as serialized
// files here.
bool IsSerializedFileSlot(int slot)
{
    return slot == 0 || slot == 1 || slot == 4;
}

// Opening a file whose external files are not registered yet grows the manager's stream
// table while the slot being filled is still in use. Registering every path the files
// name first lets the fuzzer explore past that fault.
void RegisterExternalPaths(PersistentManager& manager, const char* name, const core::string& path)
{
    // Opened only for its table of external files, and released whether or not it opened.
    SerializedFile* file = new (PLX_MALLOC(kMemSerialization, sizeof(SerializedFile))) SerializedFile();
    ResourceImageGroup images;
    if (file->InitializeRead(path, images, 7168, false, kNoTransferInstructionFlags) == kSerializedFileLoadError_None)
    {
        manager.Lock();
        (void)manager.InsertPathNameInternal(core::string(name), true);
        const auto& externals = file->GetExternalRefs();
        for (std::size_t i = 0; i < externals.size(); ++i)
            (void)manager.InsertFileIdentifierInternal(externals[i], true);
        manager.Unlock();
    }
    file->Release();
}

// The live objects of the folder's files, found through their identifiers: walking the
// whole instance-ID map would cost more than loading the folder.
void CollectFolderObjects(PersistentManager& manager, dynamic_array<Object*>& objects)
{
    // Objects are looked up by bare slot names, which the remap sends into the folder; pointers
    // that come back null are skipped.
    objects.clear();
    dynamic_array<std::int64_t> identifiers(kMemTempAlloc);
    for (int slot = 0; slot < kSlotCount; ++slot)
    {
        if (!IsSerializedFileSlot(slot))
            continue;
        const core::string path(kSlotFiles[slot]);
        identifiers.clear();
        manager.GetAllFileIDs(path, identifiers);
        for (std::int64_t identifier : identifiers)
            if (Object* object = Object::IDToPointer(manager.GetInstanceIDFromPathAndFileID(path, identifier)))
                objects.push_back(object);
    }
}

void DestroyEveryObject(PersistentManager& manager)
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    CollectFolderObjects(manager, objects);
    for (Object* object : objects)
        UnloadObject(object);
    // References may have reached files outside the folder.
    if (Object::GetLoadedObjectCount() != 0)
    {
        objects.clear();
        Object::FindObjectsOfType(TypeOf<Object>(), objects);
        for (Object* object : objects)
            UnloadObject(object);
    }
}
} // namespace

void LoadOneFolder(const std::uint8_t* data, std::size_t size, const core::string& folder)
{
    const std::uint8_t* slotData[kSlotCount] = {};
    std::size_t slotSize[kSlotCount] = {};
    std::size_t at = 0;
    // A tail shorter than the 5 header bytes is ignored. Example: bytes 7, 3,0,0,0, a, b, c on a
    // little-endian host give slot 7 % 6 = 1 with length 3, taking a, b, c and ending at 8.
    while (size - at >= 5)
    {
        const int slot = data[at] % kSlotCount;
        std::uint32_t length;
        std::memcpy(&length, data + at + 1, 4);
        at += 5;
        // A length past the end is cut to what remains, so at never passes size.
        const std::size_t taken = std::min<std::size_t>(length, size - at);
        slotData[slot] = data + at;
        slotSize[slot] = taken;
        at += taken;
    }

    core::string paths[kSlotCount];
    for (int slot = 0; slot < kSlotCount; ++slot)
    {
        paths[slot] = AppendPathName(folder, kSlotFiles[slot]);
        (void)DeleteFileOrDirectoryIfExists(paths[slot], false);
        if (slotData[slot] != nullptr && !WriteBytesToFile(slotData[slot], slotSize[slot], paths[slot]))
            return;
    }

    InitPathNamePersistentManager();
    PersistentManager& manager = GetPersistentManager();
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (IsSerializedFileSlot(slot))
            manager.SetPathRemap(core::string(kSlotFiles[slot]), paths[slot]);
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (IsSerializedFileSlot(slot) && slotData[slot] != nullptr)
            RegisterExternalPaths(manager, kSlotFiles[slot], paths[slot]);

    (void)manager.LoadFileCompletely(core::string(kManagersFile));
    (void)manager.LoadFileCompletely(core::string(kSceneFile));
    const core::string shared(kSharedAssetsFile);
    dynamic_array<std::int64_t> identifiers(kMemTempAlloc);
    manager.GetAllFileIDs(shared, identifiers);
    for (std::int64_t identifier : identifiers)
        (void)manager.ReadObject(manager.GetInstanceIDFromPathAndFileID(shared, identifier));

    // Following a reference may load more objects: the list is taken again until it stays.
    dynamic_array<Object*> objects(kMemTempAlloc);
    // followed is the count of the last pass. For example, 5 objects whose references load 1 more
    // give 6 on the next pass, which is followed again, and a third pass that still finds 6 stops.
    std::size_t followed = 0;
    for (;;)
    {
        CollectFolderObjects(manager, objects);
        if (objects.size() == followed)
            break;
        followed = objects.size();
        // Converting the PPtr to a pointer resolves it, which may load its target from another
        // file.
        for (Object* object : objects)
            if (object->Is<FuzzImageUser>())
                (void)static_cast<Object*>(static_cast<FuzzImageUser*>(object)->m_Reference);
    }

    // Destroyed while the manager still exists, since finding the objects goes through it.
    DestroyEveryObject(manager);
    CleanupPersistentManager();
}

std::vector<std::uint8_t> MakeInput(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& files)
{
    // Each record is the slot as one byte, the length as a uint32's four bytes in host order, then
    // the bytes; {(1, {a, b})} on a little-endian host gives 1, 2,0,0,0, a, b.
    std::vector<std::uint8_t> input;
    for (const auto& [slot, bytes] : files)
    {
        input.push_back(static_cast<std::uint8_t>(slot));
        const std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
        const std::uint8_t* lengthBytes = reinterpret_cast<const std::uint8_t*>(&length);
        input.insert(input.end(), lengthBytes, lengthBytes + 4);
        input.insert(input.end(), bytes.begin(), bytes.end());
    }
    return input;
}
} // namespace datafolderfuzz
