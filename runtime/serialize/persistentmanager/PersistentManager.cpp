/*
 * Keeps one slot per path name, opens a slot's serialized file on first use, and turns instance
 * IDs into (file index, local identifier) pairs and back through the remapper and per-file index
 * maps, where local file index 0 is the file itself and 1 onward are its external references.
 * Loading goes through an activation queue: an entry's object is produced, read and given its
 * threaded awake, and integration later registers its instance ID and awakes it. m_Mutex guards
 * slots, maps and remapper; m_IntegrationMutex guards the queue. While an object is read, its file
 * is the loading name space that local identifiers resolve against.
 */
#include "runtime/serialize/persistentmanager/PersistentManager.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/AwakeFromLoadQueue.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/baseclasses/ObjectLoader.h"
#include "runtime/baseclasses/RTTI.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/serialize/ResourceImage.h"
#include "runtime/serialize/SafeBinaryRead.h"
#include "runtime/serialize/persistentmanager/Remapper.h"
#include "runtime/serialize/persistentmanager/SerializedFile.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/StringUtilities.h"

#include <algorithm>

PersistentManager* gPersistentManager = nullptr;

namespace
{
constexpr std::size_t kCacheSize = 7168;
// Indexed by resource image slot; GetStreamNameSpaceInternal looks for the first
// kStreamingResourceImage of these beside a file it opens.
const char* const kResourceImageExtensions[kNbResourceImages] = {"resG", "res", "resS"};

// Room for the entries of a whole file at once: one table instead of a dozen doublings,
// each into memory touched for the first time. The queue is emptied by integration, which
// frees the table, so every load would start again from the smallest one.
template <class Queue>
void ReserveActivationQueue(Queue& queue, std::size_t extra)
{
    // Worked case: an empty queue with 64 buckets and extra 100 doubles from 64 (2/3 is 42) to 128
    // (85) to 256 (170 ≥ 100), then grows to (256 - 1) * kUnit. The count stops doubling at 2^26
    // however large the request is, and the queue never shrinks here.
    const std::size_t needed = queue.size() + extra;
    std::size_t buckets = std::max<std::size_t>(queue.bucket_count(), 64);
    while (buckets * 2 / 3 < needed && buckets < (std::size_t(1) << 26))
        buckets *= 2;
    if (buckets > queue.bucket_count())
        queue.grow(static_cast<std::uint32_t>((buckets - 1) * Queue::kUnit));
}

// Case-insensitive match against the two built-in resource paths; a match opens the file with
// kBuiltinResourceFile instead of no flags.
bool IsBuiltinResourcePath(const core::string& path)
{
    return StrICmp(path.c_str(), "library/plenx default resources") == 0 ||
           StrICmp(path.c_str(), "library/plenx editor resources") == 0;
}

// Awakens a loaded object with the marker of the behaviour being transferred cleared.
void AwakeLoadedObject(Object& object)
{
    // The caller's marker is saved, cleared for the length of AwakeFromLoad and then put back, so
    // the awake runs with no behaviour marked as being transferred.
    MonoBehaviour* transferred = ThreadAndSerializationSafeCheckGetMonoBehaviourBeingTransferred();
    ThreadAndSerializationSafeCheckSetMonoBehaviourBeingTransferred(nullptr);
    object.AwakeFromLoad(kDidLoadFromDisk);
    ThreadAndSerializationSafeCheckSetMonoBehaviourBeingTransferred(transferred);
}

// Orders m_PathRemaps by case-insensitive path, the order the lower_bound searches in SetPathRemap
// and RemapToAbsolutePath rely on; paths that differ only in case count as the same key.
struct PathRemapLess
{
    bool operator()(const std::pair<core::string, core::string>& a, const core::string& b) const
    {
        return StrICmp(a.first.c_str(), b.c_str()) < 0;
    }
};
} // namespace

// ---- Life cycle -----------------------------------------------------------------------------

PersistentManager::PersistentManager(MemLabelId label)
    : m_Label(label), m_Streams(label), m_Remapper(PLX_NEW(Remapper, kMemSerialization)()),
      m_ThreadedObjectActivationQueue(label), m_AbortLoading(false), m_PreallocatedScriptingObjectCallback(nullptr),
      m_PreallocatedScriptingObjectCallbackUserData(nullptr)
{
    // -1 means no file is active: ReadObject treats any other loading value as a recursive read,
    // and GlobalToLocalSerializedFileIndexInternal answers 0 while no storing file is set.
    m_ActiveNameSpace[kLoadingNameSpace] = -1;
    m_ActiveNameSpace[kStoringNameSpace] = -1;
}

PersistentManager::~PersistentManager()
{
    // Every open stream is released and every destroyed-object list freed under the lock; the
    // activation queue's table is dropped by swapping it with an empty queue.
    Mutex::AutoLock lock(m_Mutex);
    for (StreamNameSpace& nameSpace : m_Streams)
    {
        PLX_DELETE(nameSpace.destroyedObjects, kMemSerialization);
        nameSpace.destroyedObjects = nullptr;
        if (nameSpace.stream != nullptr)
            nameSpace.stream->Release();
        nameSpace.stream = nullptr;
    }
    PLX_DELETE(m_Remapper, kMemSerialization);
    m_Remapper = nullptr;
    ActivationQueue(m_Label).swap(m_ThreadedObjectActivationQueue);
}

namespace
{
// The object model loads objects of files through the one manager.
class GlobalManagerObjectLoader final : public ObjectLoader
{
public:
    // Each method forwards to gPersistentManager, which InitPathNamePersistentManager creates
    // before it installs this loader.
    Object* ReadObject(int instanceID, AwakeFromLoadMode mode) override
    {
        return gPersistentManager->ReadObject(instanceID, mode);
    }
    bool IsObjectAvailable(int instanceID) override { return gPersistentManager->IsObjectAvailable(instanceID); }
    Object* GetPartiallyLoadedObject(int instanceID) override
    {
        return gPersistentManager->GetPartiallyLoadedObject(instanceID);
    }
    Object* PreallocateObjectThreaded(int instanceID) override
    {
        return gPersistentManager->PreallocateObjectThreaded(instanceID);
    }
    void InstanceIDToLocalSerializedObjectIdentifier(int instanceID, LocalSerializedObjectIdentifier& local) override
    {
        gPersistentManager->InstanceIDToLocalSerializedObjectIdentifier(instanceID, local);
    }
    void LocalSerializedObjectIdentifierToInstanceID(const LocalSerializedObjectIdentifier& local,
                                                     int& instanceID) override
    {
        gPersistentManager->LocalSerializedObjectIdentifierToInstanceID(local, instanceID);
    }
    void MakeObjectUnpersistent(int instanceID, UnpersistMode mode) override
    {
        gPersistentManager->MakeObjectUnpersistent(instanceID, mode);
    }
};

GlobalManagerObjectLoader s_ObjectLoader;
} // namespace

void InitPathNamePersistentManager()
{
    // The manager exists before SetObjectLoader makes the loader reachable, since every loader
    // call dereferences gPersistentManager.
    gPersistentManager = PLX_NEW(PathNamePersistentManager, kMemManager)(kMemManager);
    SetObjectLoader(&s_ObjectLoader);
    InitializeStdConverters();
}

void CleanupPersistentManager()
{
    // The loader stays while the manager is destroyed, as the manager itself does.
    PLX_DELETE(gPersistentManager, kMemManager);
    gPersistentManager = nullptr;
    SetObjectLoader(nullptr);
}

// Precondition: InitPathNamePersistentManager has run and CleanupPersistentManager has not;
// GetPersistentManagerPtr is the variant that may return null.
PersistentManager& GetPersistentManager()
{
    return *gPersistentManager;
}

PersistentManager* GetPersistentManagerPtr()
{
    return gPersistentManager;
}

// ---- Streams ----------------------------------------------------------------------------------

void PersistentManager::AddStream()
{
    // The stream array and both index-map arrays grow together, so a slot index from
    // InsertPathNameInternal is valid in all three.
    m_Streams.push_back(StreamNameSpace());
    m_GlobalToLocalNameSpace.emplace_back();
    m_LocalToGlobalNameSpace.emplace_back();
}

StreamNameSpace& PersistentManager::GetStreamNameSpaceInternal(int index)
{
    // The slot is returned as it is, with a null stream, when it is already open, its index names
    // no path, or the file does not exist; in the last two cases loadError is left untouched.
    const std::size_t slot = static_cast<std::size_t>(index);
    if (m_Streams[slot].stream != nullptr)
        return m_Streams[slot];
    const core::string path = PathIDToPathNameInternal(index);
    if (path.empty())
        return m_Streams[slot];
    const core::string absolutePath = RemapToAbsolutePath(path);
    if (!IsFileCreated(absolutePath))
        return m_Streams[slot];

    // Files at the built-in resource paths are read with kBuiltinResourceFile; all others with no
    // flags.
    const TransferInstructionFlags options = IsBuiltinResourcePath(path) ? kBuiltinResourceFile
                                                                         : kNoTransferInstructionFlags;
    // Allocated under kMemSerialization and given back through Release(), as the failure path
    // below does.
    SerializedFile* file = new (malloc_internal(sizeof(SerializedFile), alignof(SerializedFile), kMemSerialization,
                                                kAllocateOptionNone, __FILE__, __LINE__)) SerializedFile(kMemSerialization);
    ResourceImageGroup images;
    // Only the resource images that exist beside the file are put in the group; missing ones stay
    // empty slots.
    for (int i = 0; i < kStreamingResourceImage; ++i)
    {
        const core::string imagePath = AppendPathNameExtension(absolutePath, kResourceImageExtensions[i]);
        if (IsFileCreated(imagePath))
            images.resourceImages[i] = PLX_NEW(ResourceImage, kMemFile)(imagePath);
    }
    const std::int32_t loadError = file->InitializeRead(absolutePath, images, kCacheSize, false, options, 0, -1);
    // The group's images are deleted right after InitializeRead, whether it succeeded or not.
    for (ResourceImage*& image : images.resourceImages)
        PLX_DELETE(image, kMemFile);
    // Recorded on success as well, so GetLoadErrorMessageFromPath reports the outcome of the
    // latest attempt.
    m_Streams[slot].loadError = loadError;
    if (loadError != kSerializedFileLoadError_None)
    {
        file->Release();
        return m_Streams[slot];
    }
    m_Streams[slot].stream = file;
    // Registering the file's external references grows the stream array: the slot is
    // looked up again afterwards.
    PostLoadStreamNameSpace(index);
    return m_Streams[slot];
}

void PersistentManager::PostLoadStreamNameSpace(int index)
{
    // Precondition: the slot's stream is set. The file is held through its own pointer, which
    // stays put while m_Streams grows.
    const std::size_t slot = static_cast<std::size_t>(index);
    SerializedFile& file = *m_Streams[slot].stream;
    // The higher of the slot's recorded ID and the file's is kept, so an ID recorded earlier is
    // never lowered.
    m_Streams[slot].highestID = std::max(m_Streams[slot].highestID, file.GetHighestID());
    // The file's list does not change while its references are registered; the stream
    // array and the index maps may grow with every one.
    const auto& externals = file.GetExternalRefs();
    for (std::size_t i = 0; i < externals.size(); ++i)
    {
        // External i gets local index i + 1, leaving 0 for the file itself. Example: the file in
        // slot 3 with externals A and B, registered as slots 7 and 8, gives 7↔1, 8↔2 and 3↔0.
        // Unknown paths get new slots but are not opened here.
        const int global = InsertFileIdentifierInternal(externals[i], true);
        const int local = static_cast<int>(i + 1);
        m_GlobalToLocalNameSpace[slot][global] = local;
        m_LocalToGlobalNameSpace[slot][local] = global;
    }
    m_GlobalToLocalNameSpace[slot][index] = 0;
    m_LocalToGlobalNameSpace[slot][0] = index;
}

SerializedFile* PersistentManager::GetSerializedFileInternal(const core::string& path)
{
    // An unknown path gets a slot; the file is opened lazily and null comes back when it cannot
    // be.
    const int index = InsertPathNameInternal(path, true);
    return index >= 0 ? GetStreamNameSpaceInternal(index).stream : nullptr;
}

bool PersistentManager::IsDestroyedFromFile(const StreamNameSpace& nameSpace, std::int64_t localIdentifier) const
{
    if (nameSpace.destroyedObjects == nullptr)
        return false;
    // Linear search of the file's destroyed local identifiers.
    const auto& destroyed = *nameSpace.destroyedObjects;
    return std::find(destroyed.begin(), destroyed.end(), localIdentifier) != destroyed.end();
}

SerializedFile* PersistentManager::GetSerializedFileInternalIfObjectAvailable(const SerializedObjectIdentifier& identifier)
{
    // Bounds are checked here because GetStreamNameSpaceInternal indexes m_Streams without a
    // check.
    if (identifier.serializedFileIndex < 0 || static_cast<std::size_t>(identifier.serializedFileIndex) >= m_Streams.size())
        return nullptr;
    StreamNameSpace& nameSpace = GetStreamNameSpaceInternal(identifier.serializedFileIndex);
    SerializedFile* file = nameSpace.stream;
    // Null unless the file opens, holds the object, and the object is not in the file's destroyed
    // list.
    if (file == nullptr || !file->IsAvailable(identifier.localIdentifierInFile) ||
        IsDestroyedFromFile(nameSpace, identifier.localIdentifierInFile))
        return nullptr;
    return file;
}

bool PersistentManager::LoadFileStream(const core::string& path, const core::string& filePath,
                                       TransferInstructionFlags options, std::uint32_t readOffset,
                                       std::int64_t readEnd)
{
    Mutex::AutoLock lock(m_Mutex);
    // path is the name the stream is registered under; filePath is where its bytes are read from,
    // between readOffset and readEnd.
    const int index = InsertPathNameInternal(path, true);
    StreamNameSpace& nameSpace = m_Streams[static_cast<std::size_t>(index)];
    if (nameSpace.stream != nullptr)
    {
        ErrorString("Tryng to load a stream which is already loaded.");
        return false;
    }
    // A missing file returns false without recording a load error.
    if (!IsFileCreated(filePath))
        return false;
    SerializedFile* file = new (malloc_internal(sizeof(SerializedFile), alignof(SerializedFile), kMemSerialization,
                                                kAllocateOptionNone, __FILE__, __LINE__)) SerializedFile(kMemSerialization);
    // Streams loaded this way get no resource images.
    ResourceImageGroup images;
    nameSpace.loadError = file->InitializeRead(filePath, images, kCacheSize, false, options, readOffset, readEnd);
    if (nameSpace.loadError != kSerializedFileLoadError_None)
    {
        file->Release();
        return false;
    }
    // Marked as memory or cached so UnloadNonDirtyStreams keeps the stream; nameSpace is not used
    // after PostLoadStreamNameSpace, which may grow m_Streams and move it.
    file->SetIsMemoryFileOrCached(true);
    nameSpace.stream = file;
    PostLoadStreamNameSpace(index);
    // The name set has its own mutex so HasMemoryOrCachedSerializedFile can query it without
    // m_Mutex.
    Mutex::AutoLock filesLock(m_MemoryOrCachedFilesMutex);
    m_MemoryOrCachedFiles.insert(path);
    return true;
}

void PersistentManager::CloseStreamInternal(int index)
{
    // Precondition: the slot's stream is open, since it is released without a check. The remapper
    // keeps its instance IDs for the file's objects; a later lazy open rebuilds the index maps.
    StreamNameSpace& nameSpace = m_Streams[static_cast<std::size_t>(index)];
    PLX_DELETE(nameSpace.destroyedObjects, kMemSerialization);
    nameSpace.destroyedObjects = nullptr;
    nameSpace.stream->Release();
    nameSpace.stream = nullptr;
    m_GlobalToLocalNameSpace[static_cast<std::size_t>(index)].clear();
    m_LocalToGlobalNameSpace[static_cast<std::size_t>(index)].clear();
}

void PersistentManager::UnloadStream(const core::string& path, bool)
{
    Mutex::AutoLock lock(m_Mutex);
    // create is false, so an unknown path does not gain a slot just to be found closed.
    const int index = InsertPathNameInternal(path, false);
    if (index < 0 || m_Streams[static_cast<std::size_t>(index)].stream == nullptr)
        return;
    CloseStreamInternal(index);
    Mutex::AutoLock filesLock(m_MemoryOrCachedFilesMutex);
    m_MemoryOrCachedFiles.erase(path);
}

void PersistentManager::UnloadNonDirtyStreams()
{
    Mutex::AutoLock lock(m_Mutex);
    int closed = 0;
    int kept = 0;
    for (std::size_t i = 0; i < m_Streams.size(); ++i)
    {
        StreamNameSpace& nameSpace = m_Streams[i];
        if (nameSpace.stream == nullptr)
            continue;
        // A stream is kept if it is memory or cached, or if objects are recorded as destroyed in
        // it, since closing frees that list.
        if (nameSpace.stream->IsMemoryFileOrCached() ||
            (nameSpace.destroyedObjects != nullptr && !nameSpace.destroyedObjects->empty()))
        {
            ++kept;
            continue;
        }
        CloseStreamInternal(static_cast<int>(i));
        ++closed;
    }
    // kept counts only streams skipped above, not ones that were already closed.
    printf_console("Unloading %d Unused Serialized files (Serialized files now loaded: %d)\n", closed, kept);
}

bool PersistentManager::IsStreamLoaded(const core::string& path)
{
    Mutex::AutoLock lock(m_Mutex);
    const int index = InsertPathNameInternal(path, false);
    return index >= 0 && m_Streams[static_cast<std::size_t>(index)].stream != nullptr;
}

bool PersistentManager::HasMemoryOrCachedSerializedFile(const core::string& path)
{
    Mutex::AutoLock lock(m_MemoryOrCachedFilesMutex);
    return m_MemoryOrCachedFiles.count(path) != 0;
}

void PersistentManager::SetPathRemap(const core::string& path, const core::string& absolutePath)
{
    // An empty absolutePath removes the remap. An existing entry is never overwritten: a second
    // call for the same path (any case) with a new target keeps the first.
    auto it = std::lower_bound(m_PathRemaps.begin(), m_PathRemaps.end(), path, PathRemapLess());
    const bool found = it != m_PathRemaps.end() && StrICmp(it->first.c_str(), path.c_str()) == 0;
    if (absolutePath.empty())
    {
        if (found)
            m_PathRemaps.erase(it);
        return;
    }
    if (!found)
        m_PathRemaps.insert(it, std::make_pair(path, absolutePath));
}

core::string PersistentManager::RemapToAbsolutePath(const core::string& path)
{
    // A remapped path wins; any other path goes through PathToAbsolutePath.
    auto it = std::lower_bound(m_PathRemaps.begin(), m_PathRemaps.end(), path, PathRemapLess());
    if (it != m_PathRemaps.end() && StrICmp(it->first.c_str(), path.c_str()) == 0)
        return it->second;
    return PathToAbsolutePath(path);
}

core::string PersistentManager::GetLoadErrorMessageFromPath(const core::string& path)
{
    Mutex::AutoLock lock(m_Mutex);
    // create is true, so an unknown path gains a slot and the index below is always valid.
    const int index = InsertPathNameInternal(path, true);
    const int error = m_Streams[static_cast<std::size_t>(index)].loadError;
    if (error == kSerializedFileLoadError_HigherSerializedFileVersion)
        return Format("Failed to load '%s' because its serialized file version is higher than what this version of "
                      "Plenx supports.",
                      path.c_str());
    if (error == kSerializedFileLoadError_Unknown)
        return Format("Unknown error occurred while loading '%s'.", path.c_str());
    // Any other code, none included, gives the empty string.
    return core::string();
}

// ---- Identifiers ------------------------------------------------------------------------------

int PersistentManager::SerializedObjectIdentifierToInstanceID(const SerializedObjectIdentifier& identifier)
{
    // File index -1 maps to instance ID 0 without touching the remapper.
    if (identifier.serializedFileIndex == -1)
        return 0;
    Mutex::AutoLock lock(m_Mutex);
    return m_Remapper->GetOrGenerateInstanceID(identifier);
}

bool PersistentManager::InstanceIDToSerializedObjectIdentifier(int instanceID, SerializedObjectIdentifier& identifier)
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceID, identifier);
}

int PersistentManager::GetInstanceIDFromPathAndFileID(const core::string& path, std::int64_t localIdentifierInFile)
{
    Mutex::AutoLock lock(m_Mutex);
    // The path gets a slot if it had none; the file itself is not opened.
    const int index = InsertPathNameInternal(path, true);
    return m_Remapper->GetOrGenerateInstanceID(SerializedObjectIdentifier(index, localIdentifierInFile));
}

std::int64_t PersistentManager::GetLocalFileID(int instanceID)
{
    SerializedObjectIdentifier identifier;
    // 0 when the instance ID has no mapping.
    return InstanceIDToSerializedObjectIdentifier(instanceID, identifier) ? identifier.localIdentifierInFile : 0;
}

void PersistentManager::LocalSerializedObjectIdentifierToInstanceIDInternal(int streamIndex,
                                                                             const LocalSerializedObjectIdentifier& local,
                                                                             int& instanceID)
{
    // The result is 0 for local identifier 0, a stream index out of range, or a local file index
    // missing from the stream's map.
    instanceID = 0;
    if (local.localIdentifierInFile == 0 || streamIndex < 0 ||
        static_cast<std::size_t>(streamIndex) >= m_LocalToGlobalNameSpace.size())
        return;
    int global = streamIndex;
    // Local file index 0 is the stream itself. Example: stream 3 with local (2, 40) and map entry
    // 2→8 yields the instance ID of (8, 40).
    if (local.localSerializedFileIndex != 0)
    {
        const IndexMap& map = m_LocalToGlobalNameSpace[static_cast<std::size_t>(streamIndex)];
        const auto it = map.find(local.localSerializedFileIndex);
        if (it == map.end())
            return;
        global = it->second;
    }
    instanceID = m_Remapper->GetOrGenerateInstanceID(SerializedObjectIdentifier(global, local.localIdentifierInFile));
}

void PersistentManager::LocalSerializedObjectIdentifierToInstanceIDInternal(const LocalSerializedObjectIdentifier& local,
                                                                             int& instanceID)
{
    // With no loading file the index is -1, which fails the range check and gives 0.
    LocalSerializedObjectIdentifierToInstanceIDInternal(m_ActiveNameSpace[kLoadingNameSpace], local, instanceID);
}

void PersistentManager::LocalSerializedObjectIdentifierToInstanceID(const LocalSerializedObjectIdentifier& local,
                                                                     int& instanceID)
{
    Mutex::AutoLock lock(m_Mutex);
    LocalSerializedObjectIdentifierToInstanceIDInternal(local, instanceID);
}

int PersistentManager::GlobalToLocalSerializedFileIndexInternal(const SerializedObjectIdentifier& identifier)
{
    const int storing = m_ActiveNameSpace[kStoringNameSpace];
    // With no storing file, or one out of range, the identifier is written as local file 0, the
    // stream itself.
    if (storing < 0 || static_cast<std::size_t>(storing) >= m_Streams.size())
        return 0;
    IndexMap& globalToLocal = m_GlobalToLocalNameSpace[static_cast<std::size_t>(storing)];
    const auto it = globalToLocal.find(identifier.serializedFileIndex);
    if (it != globalToLocal.end())
        return it->second;
    // A new external reference of the storing file: the file's list when it is open, else
    // only the index maps (a file being written keeps its list there).
    IndexMap& localToGlobal = m_LocalToGlobalNameSpace[static_cast<std::size_t>(storing)];
    // With the file open, local is the new length of its external list, which is 1-based. Without
    // it, local is one past the last key of the map or 1 at the least: keys {0, 1, 2} give 3, {0}
    // or none gives 1.
    int local;
    if (SerializedFile* file = m_Streams[static_cast<std::size_t>(storing)].stream)
    {
        file->AddExternalRef(PathIDToFileIdentifierInternal(identifier.serializedFileIndex));
        local = static_cast<int>(file->GetExternalRefs().size());
    }
    else
        local = localToGlobal.empty() ? 1 : std::max(1, localToGlobal.back().first + 1);
    globalToLocal[identifier.serializedFileIndex] = local;
    localToGlobal[local] = identifier.serializedFileIndex;
    return local;
}

void PersistentManager::InstanceIDToLocalSerializedObjectIdentifierInternal(int instanceID,
                                                                             LocalSerializedObjectIdentifier& local)
{
    // Cleared first, so an unmapped or zero instance ID leaves (0, 0).
    local = LocalSerializedObjectIdentifier();
    SerializedObjectIdentifier identifier;
    if (instanceID == 0 || !m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
        return;
    local.localSerializedFileIndex = GlobalToLocalSerializedFileIndexInternal(identifier);
    local.localIdentifierInFile = identifier.localIdentifierInFile;
}

void PersistentManager::InstanceIDToLocalSerializedObjectIdentifier(int instanceID, LocalSerializedObjectIdentifier& local)
{
    Mutex::AutoLock lock(m_Mutex);
    InstanceIDToLocalSerializedObjectIdentifierInternal(instanceID, local);
}

bool PersistentManager::BeginWritingStreamInternal(int index)
{
    // Refused for an index out of range or a stream that is open; otherwise the maps start over
    // with only the stream's own 0↔index pair.
    if (index < 0 || static_cast<std::size_t>(index) >= m_Streams.size() ||
        m_Streams[static_cast<std::size_t>(index)].stream != nullptr)
        return false;
    m_GlobalToLocalNameSpace[static_cast<std::size_t>(index)].clear();
    m_LocalToGlobalNameSpace[static_cast<std::size_t>(index)].clear();
    m_GlobalToLocalNameSpace[static_cast<std::size_t>(index)][index] = 0;
    m_LocalToGlobalNameSpace[static_cast<std::size_t>(index)][0] = index;
    return true;
}

void PersistentManager::EndWritingStreamInternal(int index, std::vector<FileIdentifier>& externals)
{
    // The list is rebuilt from the map in its iteration order, skipping local 0 (the stream
    // itself), and both maps are emptied afterwards.
    externals.clear();
    IndexMap& localToGlobal = m_LocalToGlobalNameSpace[static_cast<std::size_t>(index)];
    for (const auto& pair : localToGlobal)
        if (pair.first > 0)
            externals.push_back(PathIDToFileIdentifierInternal(pair.second));
    localToGlobal.clear();
    m_GlobalToLocalNameSpace[static_cast<std::size_t>(index)].clear();
}

// ---- Queries ----------------------------------------------------------------------------------

const Plenx::Type* PersistentManager::GetSerializedType(int instanceID)
{
    Mutex::AutoLock lock(m_Mutex);
    SerializedObjectIdentifier identifier;
    // Null when the ID is unmapped, the file cannot be opened, or the object is not available in
    // it.
    if (!m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
        return nullptr;
    SerializedFile* file = GetSerializedFileInternalIfObjectAvailable(identifier);
    return file != nullptr ? file->GetTypeIfExists(identifier.localIdentifierInFile) : nullptr;
}

void PersistentManager::GetSerializedTypes(const dynamic_array<int>& instanceIDs,
                                           dynamic_array<const Plenx::Type*>& types)
{
    Mutex::AutoLock lock(m_Mutex);
    // GetSerializedType locks m_Mutex again on the same thread, so m_Mutex must be one a thread
    // can lock more than once, as many methods here need.
    for (int instanceID : instanceIDs)
        types.push_back(GetSerializedType(instanceID));
}

void PersistentManager::GetSerializedTypesAndIdentifiers(const dynamic_array<int>& instanceIDs,
                                                         dynamic_array<const Plenx::Type*>& types,
                                                         dynamic_array<SerializedObjectIdentifier>& identifiers)
{
    Mutex::AutoLock lock(m_Mutex);
    for (int instanceID : instanceIDs)
    {
        SerializedObjectIdentifier identifier;
        // The result is not checked: an unmapped ID still pushes a default identifier and a null
        // type, keeping both arrays parallel to instanceIDs.
        m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceID, identifier);
        types.push_back(GetSerializedType(instanceID));
        identifiers.push_back(identifier);
    }
}

const Plenx::Type* PersistentManager::GetTypeFromPathAndFileID(const core::string& path,
                                                              std::int64_t localIdentifierInFile)
{
    Mutex::AutoLock lock(m_Mutex);
    SerializedFile* file = GetSerializedFileInternal(path);
    return file != nullptr ? file->GetTypeIfExists(localIdentifierInFile) : nullptr;
}

void PersistentManager::GetAllFileIDs(const core::string& path, dynamic_array<std::int64_t>& identifiers)
{
    Mutex::AutoLock lock(m_Mutex);
    const int index = InsertPathNameInternal(path, true);
    StreamNameSpace& nameSpace = GetStreamNameSpaceInternal(index);
    if (nameSpace.stream == nullptr)
        return;
    // Results are appended; only the newly appended range is filtered against the destroyed list.
    const std::size_t first = identifiers.size();
    nameSpace.stream->GetAllFileIDs(identifiers);
    if (nameSpace.destroyedObjects == nullptr)
        return;
    auto end = std::remove_if(identifiers.begin() + first, identifiers.end(),
                              [&](std::int64_t id) { return IsDestroyedFromFile(nameSpace, id); });
    identifiers.resize_uninitialized(static_cast<std::size_t>(end - identifiers.begin()));
}

void PersistentManager::GetAllFileIDsAndTypesFromPath(const core::string& path, dynamic_array<std::int64_t>& identifiers,
                                                      dynamic_array<const Plenx::Type*>& types)
{
    Mutex::AutoLock lock(m_Mutex);
    const std::size_t first = identifiers.size();
    GetAllFileIDs(path, identifiers);
    SerializedFile* file = GetSerializedFileInternal(path);
    // One type per identifier that GetAllFileIDs appended, parallel to it.
    for (std::size_t i = first; i < identifiers.size(); ++i)
        types.push_back(file->GetType(identifiers[i]));
}

void PersistentManager::GetLoadedInstanceIDsAtPath(const core::string& path, std::set<int>& instanceIDs)
{
    Mutex::AutoLock lock(m_Mutex);
    const int index = InsertPathNameInternal(path, false);
    if (index >= 0)
        m_Remapper->GetAllLoadedObjectsForSerializedFileIndex(index, instanceIDs);
}

bool PersistentManager::IsObjectAvailable(int instanceID)
{
    Mutex::AutoLock lock(m_Mutex);
    SerializedObjectIdentifier identifier;
    if (!m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
        return false;
    SerializedFile* file = GetSerializedFileInternalIfObjectAvailable(identifier);
    if (file == nullptr)
        return false;
    const Plenx::Type* type = file->GetType(identifier.localIdentifierInFile);
    // Abstract types count as unavailable, since they cannot be produced.
    return type != nullptr && !type->IsAbstract();
}

// ---- Objects ----------------------------------------------------------------------------------

void PersistentManager::LoadRemainingAndIntegrateAllInternal()
{
    // Integration awakens objects, whose awake may read further objects; go on until
    // nothing is left queued.
    for (;;)
    {
        {
            // Emptiness is checked under the integration mutex, which is released before loading
            // and integration, as both take it themselves.
            Mutex::AutoLock integration(m_IntegrationMutex);
            if (m_ThreadedObjectActivationQueue.empty())
                return;
        }
        LoadRemainingPreallocatedObjectsInternal();
        IntegrateAllThreadedObjects();
    }
}

Object* PersistentManager::ReadObject(int instanceID, AwakeFromLoadMode)
{
    // IntegrateObjectAndUnlockIntegrationMutexInternal unlocks on every path; an entry whose
    // threaded awake is complete is integrated and returned at once.
    m_IntegrationMutex.Lock();
    if (Object* integrated = IntegrateObjectAndUnlockIntegrationMutexInternal(instanceID))
        return integrated;

    Mutex::AutoLock lock(m_Mutex);
    // A set loading name space means a read is in progress on this path; reading again would
    // overwrite the active name space.
    if (m_ActiveNameSpace[kLoadingNameSpace] != -1)
    {
        ErrorString("Recursive Serialization is not supported. You can't dereference a PPtr while loading. "
                    "(Constructors of C# classes may not load objects either. See stacktrace.)");
        return nullptr;
    }
    Object* object = ReadObjectThreaded(instanceID);
    // Everything queued, not only this object, is loaded and integrated before returning.
    if (object != nullptr)
        LoadRemainingAndIntegrateAllInternal();
    return object;
}

bool PersistentManager::ReloadFromDisk(Object& object)
{
    Mutex::AutoLock lock(m_Mutex);
    SerializedObjectIdentifier identifier;
    if (!m_Remapper->InstanceIDToSerializedObjectIdentifier(object.GetInstanceID(), identifier))
    {
        DebugStringToFile("Trying to reload asset from disk that is not stored on disk", 0, __FILE__, __LINE__,
                          kLogFlagError, object.GetInstanceID());
        return false;
    }
    SerializedFile* file = GetSerializedFileInternalIfObjectAvailable(identifier);
    if (file == nullptr)
    {
        DebugStringToFile("Trying to reload asset but can't find object on disk", 0, __FILE__, __LINE__, kLogFlagError,
                          object.GetInstanceID());
        return false;
    }
    // The data is read into the existing object; the loading name space is cleared before the
    // awake so objects the awake loads are not refused as recursive reads.
    SetActiveNameSpace(identifier.serializedFileIndex, kLoadingNameSpace);
    file->ReadObject(identifier.localIdentifierInFile, kProduceOnLoadingThread, true, nullptr, nullptr, object);
    object.AwakeFromLoadThreaded();
    ClearActiveNameSpace(kLoadingNameSpace);
    AwakeLoadedObject(object);
    LoadRemainingAndIntegrateAllInternal();
    return true;
}

void PersistentManager::DestroyFromFileInternal(int instanceID)
{
    SerializedObjectIdentifier identifier;
    if (!m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceID, identifier) || identifier.serializedFileIndex < 0 ||
        static_cast<std::size_t>(identifier.serializedFileIndex) >= m_Streams.size())
        return;
    // Opens the file if needed; when it cannot be opened, nothing is recorded.
    StreamNameSpace& nameSpace = GetStreamNameSpaceInternal(identifier.serializedFileIndex);
    if (nameSpace.stream == nullptr)
        return;
    if (nameSpace.destroyedObjects == nullptr)
        nameSpace.destroyedObjects = PLX_NEW(dynamic_array<std::int64_t>, kMemSerialization)(kMemSerialization);
    nameSpace.destroyedObjects->push_back(identifier.localIdentifierInFile);
}

void PersistentManager::MakeObjectUnpersistent(int instanceID, UnpersistMode mode)
{
    Object* object = Object::IDToPointerThreadSafe(instanceID);
    // A live object that is not persistent has nothing to undo; an object not in memory still has
    // its mapping removed.
    if (object != nullptr && !object->IsPersistent())
        return;
    Mutex::AutoLock lock(m_Mutex);
    if (mode == kDestroyFromFile)
        DestroyFromFileInternal(instanceID);
    m_Remapper->Remove(instanceID);
    if (object != nullptr && object->IsPersistent())
        object->SetIsPersistent(false);
}

bool PersistentManager::RemoveObjectsFromPath(const core::string& path)
{
    Mutex::AutoLock lock(m_Mutex);
    const int index = InsertPathNameInternal(path, false);
    if (index < 0)
        return false;
    dynamic_array<int> removed(kMemTempAlloc);
    // The removed IDs are collected but not used further.
    m_Remapper->RemoveCompleteSerializedFileIndex(index, removed);
    return true;
}

// ---- The activation queue --------------------------------------------------------------------

ThreadedAwakeData* PersistentManager::CreateThreadActivationQueueEntry(SerializedFile& file, int serializedFileIndex,
                                                                        std::int64_t localIdentifierInFile,
                                                                        int instanceID, bool loadStarted)
{
    Mutex::AutoLock integration(m_IntegrationMutex);
    // An existing entry is reused; loadStarted can be raised here but never cleared.
    auto found = m_ThreadedObjectActivationQueue.find(instanceID);
    if (found != m_ThreadedObjectActivationQueue.end())
    {
        if (loadStarted)
            found->second.loadStarted = true;
        return &found->second;
    }
    // The object is produced while the integration mutex is held, so the queue cannot change in
    // between.
    Object* object = ProduceObjectInternal(file, SerializedObjectIdentifier(serializedFileIndex, localIdentifierInFile),
                                           instanceID, kProduceOnLoadingThread);
    if (object == nullptr)
        return nullptr;
    ThreadedAwakeData data;
    data.instanceID = instanceID;
    data.object = object;
    data.loadStarted = loadStarted;
    // The returned pointer is into the queue and is valid only until the queue next changes.
    return &m_ThreadedObjectActivationQueue.insert(instanceID, data).first->second;
}

Object* PersistentManager::ProduceObjectInternal(SerializedFile& file, const SerializedObjectIdentifier& identifier,
                                                 int instanceID, ObjectCreationMode mode)
{
    const Plenx::Type* type = nullptr;
    LocalSerializedObjectIdentifier script;
    MemLabelId label = kMemBaseObject;
    // label starts as kMemBaseObject and is whatever GetProduceData leaves there; no produce data
    // gives null.
    if (!file.GetProduceData(identifier.localIdentifierInFile, type, script, label))
        return nullptr;
    Object* object = Object::Produce(TypeOf<Object>(), type, instanceID, label, mode);
    if (object == nullptr)
    {
        if (type != nullptr)
            ErrorString(Format("Could not produce class with ID %d.", type->GetPersistentTypeID()));
        else
            ErrorString("Could not produce class with NULL type.");
        return nullptr;
    }
    // Script behaviours and scripted objects are bound to their script by the scripting
    // runtime; until it is there only the preallocated managed object is handed over.
    if (script.localIdentifierInFile == 0 && m_PreallocatedScriptingObjectCallback != nullptr)
        if (void* managed = m_PreallocatedScriptingObjectCallback(m_PreallocatedScriptingObjectCallbackUserData,
                                                                   instanceID, type, object))
            object->SetCachedScriptingObject(static_cast<ScriptingObjectPtr>(managed));
    return object;
}

void PersistentManager::PostReadActivationQueue(int instanceID, const TypeTree* oldType, bool didTypeTreeChange)
{
    Mutex::AutoLock integration(m_IntegrationMutex);
    auto found = m_ThreadedObjectActivationQueue.find(instanceID);
    if (found == m_ThreadedObjectActivationQueue.end())
        return;
    // The threaded awake runs under the integration mutex. completedThreadAwake is set last; it is
    // what integration and GetPartiallyLoadedObject wait for.
    found->second.object->AwakeFromLoadThreaded();
    found->second.oldType = oldType;
    found->second.didTypeTreeChange = didTypeTreeChange;
    found->second.completedThreadAwake = true;
}

Object* PersistentManager::GetFromActivationQueue(int instanceID)
{
    Mutex::AutoLock integration(m_IntegrationMutex);
    auto found = m_ThreadedObjectActivationQueue.find(instanceID);
    return found != m_ThreadedObjectActivationQueue.end() ? found->second.object : nullptr;
}

Object* PersistentManager::GetPartiallyLoadedObject(int instanceID)
{
    Mutex::AutoLock integration(m_IntegrationMutex);
    auto found = m_ThreadedObjectActivationQueue.find(instanceID);
    // Only entries whose threaded awake has run are handed out.
    return found != m_ThreadedObjectActivationQueue.end() && found->second.completedThreadAwake ? found->second.object
                                                                                                 : nullptr;
}

std::size_t PersistentManager::GetActivationQueueSize()
{
    Mutex::AutoLock integration(m_IntegrationMutex);
    return m_ThreadedObjectActivationQueue.size();
}

void PersistentManager::CheckInstanceIDsLoaded(int* instanceIDs, int count)
{
    {
        Mutex::AutoLock integration(m_IntegrationMutex);
        // IDs already in the activation queue are zeroed so callers skip them; the rest go to
        // Object::CheckInstanceIDsLoaded under the creation mutex.
        for (int i = 0; i < count; ++i)
            if (instanceIDs[i] != 0 && m_ThreadedObjectActivationQueue.contains(instanceIDs[i]))
                instanceIDs[i] = 0;
    }
    Mutex::AutoLock creation(gCreateObjectMutex);
    Object::CheckInstanceIDsLoaded(instanceIDs, count);
}

Object* PersistentManager::IntegrateObjectAndUnlockIntegrationMutexInternal(int instanceID)
{
    // Precondition: the caller holds m_IntegrationMutex, which is unlocked on both paths.
    auto found = m_ThreadedObjectActivationQueue.find(instanceID);
    if (found == m_ThreadedObjectActivationQueue.end() || !found->second.completedThreadAwake)
    {
        m_IntegrationMutex.Unlock();
        return nullptr;
    }
    Object* object = found->second.object;
    // The entry is erased and the ID registered while the mutex is held; the awake runs after the
    // unlock, so it may load further objects.
    m_ThreadedObjectActivationQueue.erase(found);
    Object::RegisterInstanceID(object);
    m_IntegrationMutex.Unlock();
    AwakeLoadedObject(*object);
    return object;
}

// ---- Reading ----------------------------------------------------------------------------------

Object* PersistentManager::ReadAndActivateObjectThreaded(int instanceID, const SerializedObjectIdentifier& identifier,
                                                         SerializedFile* file, bool persistent)
{
    // A null file is looked up from the identifier, which also checks that the object exists and
    // is not destroyed.
    if (file == nullptr)
        file = GetSerializedFileInternalIfObjectAvailable(identifier);
    if (file == nullptr)
        return nullptr;
    ThreadedAwakeData* entry = CreateThreadActivationQueueEntry(*file, identifier.serializedFileIndex,
                                                                identifier.localIdentifierInFile, instanceID, true);
    if (entry == nullptr)
        return nullptr;
    // The entry's address may move when a read preallocates further objects.
    Object* object = entry->object;
    const TypeTree* oldType = nullptr;
    bool changed = false;
    // The previous loading name space is restored instead of cleared, so a read started inside
    // another file's read leaves that file's name space in place.
    const int previousNameSpace = m_ActiveNameSpace[kLoadingNameSpace];
    SetActiveNameSpace(identifier.serializedFileIndex, kLoadingNameSpace);
    file->ReadObject(identifier.localIdentifierInFile, kProduceOnLoadingThread, persistent, &oldType, &changed, *object);
    m_ActiveNameSpace[kLoadingNameSpace] = previousNameSpace;
    PostReadActivationQueue(instanceID, oldType, changed);
    return object;
}

Object* PersistentManager::ReadObjectThreaded(int instanceID)
{
    Mutex::AutoLock lock(m_Mutex);
    {
        Mutex::AutoLock integration(m_IntegrationMutex);
        auto found = m_ThreadedObjectActivationQueue.find(instanceID);
        // A read already started returns its object, whose threaded awake may not have run yet.
        if (found != m_ThreadedObjectActivationQueue.end() && found->second.loadStarted)
            return found->second.object;
    }
    SerializedObjectIdentifier identifier;
    if (!m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
        return nullptr;
    return ReadAndActivateObjectThreaded(instanceID, identifier, nullptr, true);
}

Object* PersistentManager::PreallocateObjectThreaded(int instanceID)
{
    Mutex::AutoLock integration(m_IntegrationMutex);
    // A live object, then a queued one, is returned without reading; otherwise an entry is made
    // with loadStarted false, and LoadRemainingPreallocatedObjectsInternal reads it later.
    if (Object* alive = Object::IDToPointerThreadSafe(instanceID))
        return alive;
    auto found = m_ThreadedObjectActivationQueue.find(instanceID);
    if (found != m_ThreadedObjectActivationQueue.end())
        return found->second.object;

    Mutex::AutoLock lock(m_Mutex);
    SerializedObjectIdentifier identifier;
    if (!m_Remapper->InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
        return nullptr;
    SerializedFile* file = GetSerializedFileInternalIfObjectAvailable(identifier);
    if (file == nullptr)
        return nullptr;
    ThreadedAwakeData* entry = CreateThreadActivationQueueEntry(*file, identifier.serializedFileIndex,
                                                                identifier.localIdentifierInFile, instanceID, false);
    return entry != nullptr ? entry->object : nullptr;
}

void PersistentManager::LoadRemainingPreallocatedObjectsInternal()
{
    Mutex::AutoLock lock(m_Mutex);
    dynamic_array<ObjectLoadData> pending(kMemTempAlloc);
    pending.reserve(100);
    // Reading objects can preallocate more, so the queue is scanned again until no entry is left
    // unstarted or loading is aborted.
    while (!m_AbortLoading)
    {
        pending.resize_uninitialized(0);
        {
            Mutex::AutoLock integration(m_IntegrationMutex);
            for (const auto& entry : m_ThreadedObjectActivationQueue)
                if (!entry.second.loadStarted)
                {
                    ObjectLoadData data;
                    data.instanceID = entry.first;
                    pending.push_back(data);
                }
        }
        if (pending.empty())
            return;
        for (ObjectLoadData& data : pending)
            if (!m_Remapper->InstanceIDToSerializedObjectIdentifier(data.instanceID, data.identifier))
                data.instanceID = 0;
        // Sorted by ObjectLoadData's own ordering before reading; unmapped entries carry instance
        // ID 0 and are skipped.
        std::sort(pending.begin(), pending.end());
        bool readAny = false;
        for (const ObjectLoadData& data : pending)
        {
            if (m_AbortLoading)
                break;
            if (data.instanceID == 0)
                continue;
            ReadAndActivateObjectThreaded(data.instanceID, data.identifier, nullptr, true);
            readAny = true;
        }
        if (!readAny)
        {
            // Entries that cannot be read any more (their mapping is gone) are marked so the
            // loop ends; they are integrated empty.
            Mutex::AutoLock integration(m_IntegrationMutex);
            for (auto& entry : m_ThreadedObjectActivationQueue)
                if (!entry.second.loadStarted)
                {
                    entry.second.loadStarted = true;
                    entry.second.completedThreadAwake = true;
                }
        }
    }
}

void PersistentManager::LoadObjectsThreaded(const int* instanceIDs, int count, LoadProgress& progress,
                                            bool loadInFileOrder)
{
    if (count <= 0)
        return;
    Mutex::AutoLock lock(m_Mutex);
    dynamic_array<int> ids(kMemTempAlloc);
    ids.assign(instanceIDs, instanceIDs + count);
    // IDs already queued are zeroed, then skipped like unmapped ones, but each still advances
    // progress.
    CheckInstanceIDsLoaded(ids.data(), count);
    dynamic_array<ObjectLoadData> load(kMemTempAlloc);
    load.resize_uninitialized(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        load[static_cast<std::size_t>(i)] = ObjectLoadData();
        load[static_cast<std::size_t>(i)].instanceID = ids[static_cast<std::size_t>(i)];
        if (!m_Remapper->InstanceIDToSerializedObjectIdentifier(ids[static_cast<std::size_t>(i)],
                                                                load[static_cast<std::size_t>(i)].identifier))
            load[static_cast<std::size_t>(i)].instanceID = 0;
    }
    // loadInFileOrder sorts by ObjectLoadData's ordering; otherwise the caller's order is kept.
    if (loadInFileOrder)
        std::sort(load.begin(), load.end());
    for (const ObjectLoadData& data : load)
    {
        if (m_AbortLoading)
            break;
        // Step runs before the skip checks, so the fraction reaches its total even when entries
        // are skipped.
        progress.Step();
        if (data.instanceID == 0)
            continue;
        if (Object* object = ReadAndActivateObjectThreaded(data.instanceID, data.identifier, nullptr, true))
            progress.ObjectLoaded(object);
    }
    LoadRemainingPreallocatedObjectsInternal();
}

LoadFileResult PersistentManager::LoadFileCompletelyThreaded(const core::string& path, std::int64_t* localIdentifiers,
                                                             int* instanceIDs, int count, bool preallocateIDs,
                                                             LoadProgress& progress)
{
    Mutex::AutoLock lock(m_Mutex);
    const int index = InsertPathNameInternal(path, true);
    SerializedFile* file = GetStreamNameSpaceInternal(index).stream;
    if (file == nullptr)
        return kLoadFileFailed;

    dynamic_array<std::int64_t> ownIdentifiers(kMemTempAlloc);
    dynamic_array<int> ownIDs(kMemTempAlloc);
    // count -1 loads every object of the file into local arrays and adds their number to
    // progress.totalItems.
    if (count == -1)
    {
        GetAllFileIDs(path, ownIdentifiers);
        count = static_cast<int>(ownIdentifiers.size());
        progress.totalItems += static_cast<float>(count);
        ownIDs.resize_initialized(ownIdentifiers.size(), 0);
        localIdentifiers = ownIdentifiers.data();
        instanceIDs = ownIDs.data();
    }

    if (preallocateIDs)
    {
        // IDs are reserved in the remapper up to the highest identifier and computed as base + 2 ×
        // local identifier: base 1000 with identifier 5 gives 1010. Queued IDs are not zeroed on
        // this path.
        std::int64_t highest = 0;
        for (int i = 0; i < count; ++i)
            highest = std::max(highest, localIdentifiers[i]);
        int base = 0;
        int end = 0;
        m_Remapper->PreallocateIDs(highest, index, base, end);
        for (int i = 0; i < count; ++i)
            instanceIDs[i] = static_cast<int>(static_cast<std::uint32_t>(base) +
                                              2u * static_cast<std::uint32_t>(localIdentifiers[i]));
    }
    else
    {
        // Otherwise IDs come from the remapper one by one, and those already queued are zeroed and
        // skipped below.
        for (int i = 0; i < count; ++i)
            instanceIDs[i] = m_Remapper->GetOrGenerateInstanceID(SerializedObjectIdentifier(index, localIdentifiers[i]));
        CheckInstanceIDsLoaded(instanceIDs, count);
    }

    {
        Mutex::AutoLock integration(m_IntegrationMutex);
        // Room for every object of the load at once; see ReserveActivationQueue.
        ReserveActivationQueue(m_ThreadedObjectActivationQueue, static_cast<std::size_t>(std::max(count, 0)));
    }
    for (int i = 0; i < count; ++i)
    {
        if (m_AbortLoading)
            break;
        progress.Step();
        const int instanceID = instanceIDs[i];
        if (instanceID == 0)
            continue;
        ThreadedAwakeData* entry = CreateThreadActivationQueueEntry(*file, index, localIdentifiers[i], instanceID, true);
        if (entry == nullptr)
            continue;
        Object* object = entry->object;
        const TypeTree* oldType = nullptr;
        bool changed = false;
        SetActiveNameSpace(index, kLoadingNameSpace);
        // The persistent flag is false when IDs were preallocated.
        file->ReadObject(localIdentifiers[i], kProduceOnLoadingThread, !preallocateIDs, &oldType, &changed, *object);
        ClearActiveNameSpace(kLoadingNameSpace);
        PostReadActivationQueue(instanceID, oldType, changed);
        progress.ObjectLoaded(object);
    }

    LoadRemainingPreallocatedObjectsInternal();
    // The reserved range is released only after the preallocated objects have also been read.
    if (preallocateIDs)
        m_Remapper->ClearPreallocateIDs();
    return kLoadFileSucceeded;
}

LoadFileResult PersistentManager::LoadFileCompletely(const core::string& path)
{
    Mutex::AutoLock lock(m_Mutex);
    LoadProgress progress;
    // Integration afterwards awakes everything in the queue, not only this file's objects.
    const LoadFileResult result = LoadFileCompletelyThreaded(path, nullptr, nullptr, -1, false, progress);
    IntegrateAllThreadedObjects();
    return result;
}

// ---- Emptying the queue -------------------------------------------------------------------------

void PersistentManager::IntegrateAllThreadedObjects()
{
    AwakeFromLoadQueue queue(kMemTempAlloc);
    {
        Mutex::AutoLock integration(m_IntegrationMutex);
        // Entries are copied out and the queue is swapped with an empty one, which frees its
        // table; entries whose threaded awake has not run are taken too.
        queue.Reserve(m_ThreadedObjectActivationQueue.size());
        for (const auto& entry : m_ThreadedObjectActivationQueue)
            queue.Add(*entry.second.object, entry.second.oldType, entry.second.didTypeTreeChange);
        ActivationQueue(m_Label).swap(m_ThreadedObjectActivationQueue);
    }
    {
        // All IDs are registered under the creation mutex before any awake runs, so awakes can
        // find every object of the batch.
        Mutex::AutoLock creation(gCreateObjectMutex);
        for (int group = 0; group < AwakeFromLoadQueue::kMaxQueues; ++group)
            for (const AwakeFromLoadQueue::Item& item : queue.GetItemArray(group))
                Object::RegisterInstanceIDNoLock(item.object);
    }
    // The awakes run with neither manager mutex held.
    queue.PersistentManagerAwakeFromLoad();
}

void PersistentManager::ExtractAwakeFromLoadQueue(const int* instanceIDs, int count, AwakeFromLoadQueue& queue)
{
    Mutex::AutoLock integration(m_IntegrationMutex);
    // Listed entries move into the caller's queue and leave the activation queue; their IDs are
    // not registered here, and unlisted IDs are ignored.
    queue.Reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
    {
        auto found = m_ThreadedObjectActivationQueue.find(instanceIDs[i]);
        if (found == m_ThreadedObjectActivationQueue.end())
            continue;
        queue.Add(*found->second.object, found->second.oldType, found->second.didTypeTreeChange);
        m_ThreadedObjectActivationQueue.erase(found);
    }
}

void PersistentManager::GetActivationQueueInAwakeOrder(dynamic_array<int>& instanceIDs)
{
    AwakeFromLoadQueue queue(kMemTempAlloc);
    {
        Mutex::AutoLock integration(m_IntegrationMutex);
        for (const auto& entry : m_ThreadedObjectActivationQueue)
            queue.Add(*entry.second.object, entry.second.oldType, entry.second.didTypeTreeChange);
    }
    // The activation queue is left unchanged; IDs come out in AwakeFromLoadQueue's group order.
    for (int group = 0; group < AwakeFromLoadQueue::kMaxQueues; ++group)
        for (const AwakeFromLoadQueue::Item& item : queue.GetItemArray(group))
            instanceIDs.push_back(item.object->GetInstanceID());
}

// ---- PathNamePersistentManager --------------------------------------------------------------------

PathNamePersistentManager::PathNamePersistentManager(MemLabelId label) : PersistentManager(label) {}

PathNamePersistentManager::~PathNamePersistentManager() = default;

int PathNamePersistentManager::InsertPathNameInternal(const core::string& path, bool create)
{
    // Keys are lowercased, so "Assets/A.asset" and "assets/a.asset" share one slot; m_PathNames
    // keeps the spelling first inserted.
    const core::string lower = ToLower(path);
    const auto found = m_PathToStreamIndex.find(lower);
    if (found != m_PathToStreamIndex.end())
        return found->second;
    if (!create)
        return -1;
    // The new index equals the number of names, and AddStream keeps the stream and map arrays the
    // same length.
    const int index = static_cast<int>(m_PathNames.size());
    // The table outlives the caller's string: a copy under a temporary label (a loading
    // thread's, or a frame's) would be freed into an allocator that is gone by then.
    m_PathToStreamIndex.emplace(core::string(lower, kMemSerialization), index);
    m_PathNames.push_back(core::string(path, kMemSerialization));
    AddStream();
    return index;
}

int PathNamePersistentManager::InsertFileIdentifierInternal(const FileIdentifier& identifier, bool create)
{
    // Only the path counts; the GUID and type are ignored.
    return InsertPathNameInternal(identifier.pathName, create);
}

core::string PathNamePersistentManager::PathIDToPathNameInternal(int index)
{
    // An index out of range gives the empty string, which GetStreamNameSpaceInternal treats as no
    // file.
    return index >= 0 && static_cast<std::size_t>(index) < m_PathNames.size() ? m_PathNames[static_cast<std::size_t>(index)]
                                                                             : core::string();
}

FileIdentifier PathNamePersistentManager::PathIDToFileIdentifierInternal(int index)
{
    // Carries the path name only, with a default GUID and type 0.
    return FileIdentifier(PathIDToPathNameInternal(index), PlenxGUID(), 0);
}
