#pragma once
// The persistent manager: the one owner of the serialized files the player reads.
//
// Every file path gets a stable global index (its stream) when it is first named; the
// file behind a stream is opened the first time something needs it and may be closed and
// reopened later. The manager translates between the identifiers stored in files and the
// instance IDs of live objects (through its remapper), and loads an object on demand when
// a reference to it is dereferenced and it is not alive yet: the one manager of the process
// is the object model's loader of file objects (runtime/baseclasses/ObjectLoader.h) from its
// creation to its destruction.
//
// Loading has two steps that may run on different threads: reading (produce the object,
// fill it from its file, run its thread-safe load hook) runs on whichever thread asks, the
// loading thread for scenes and assets; integration (enter the object in the instance-ID
// map, then awaken it) always runs on the main thread. Between the two an object waits in
// the activation queue, invisible to other code's instance-ID lookups.
//
// Locks, always taken in this order: the manager mutex (streams, index maps, paths, the
// remapper, the active name spaces; held by a loading thread for a whole file load), the
// integration mutex (only the activation queue; held briefly so that the main thread's
// time-sliced integration can proceed with a try-lock), then the object-creation lock.
// Names ending in Internal expect the manager mutex held; names containing
// AndUnlockIntegrationMutex are entered with the integration mutex held and always leave it
// released; names ending in Threaded may run on the loading thread.

#include "runtime/allocator/MemLabelId.h"
#include "runtime/allocator/STLAllocator.h"
#include "runtime/baseclasses/ObjectDefines.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/HashMap.h"
#include "runtime/containers/String.h"
#include "runtime/containers/VectorMap.h"
#include "runtime/serialize/SerializationFlags.h"
#include "runtime/serialize/SerializedObjectIdentifier.h"
#include "runtime/serialize/persistentmanager/FileIdentifier.h"
#include "runtime/serialize/persistentmanager/LoadProgress.h"
#include "runtime/threads/Mutex.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class AwakeFromLoadQueue;
class Object;
class Remapper;
class SerializedFile;
class TypeTree;
struct RTTI;
namespace Plenx
{
typedef ::RTTI Type;
}

// One registered path.
struct StreamNameSpace
{
    // The open file, null while closed; the manager holds one reference.
    SerializedFile* stream = nullptr;
    // The highest local identifier seen in the file; never lowered.
    std::int64_t highestID = 0;
    // Objects destroyed together with their file entry; they count as absent from then on.
    dynamic_array<std::int64_t>* destroyedObjects = nullptr;
    // The result of the last attempt to open the file (SerializedFileLoadError).
    std::int32_t loadError = 0;
};

// An object produced for reading and not yet integrated.
struct ThreadedAwakeData
{
    std::int32_t instanceID = 0;
    const TypeTree* oldType = nullptr;
    Object* object = nullptr;
    bool didTypeTreeChange = false;
    // The read and the thread-safe load hook are done.
    bool completedThreadAwake = false;
    // A read was started or asked for; clear for an object only preallocated because a
    // reference to it was met.
    bool loadStarted = false;
};

// Lists of these are sorted by file and local identifier, so reads go forward through
// each file.
struct ObjectLoadData
{
    SerializedObjectIdentifier identifier;
    std::int32_t instanceID = 0;
    bool operator<(const ObjectLoadData& o) const { return identifier < o.identifier; }
};

enum ActiveNameSpaceType : std::int32_t
{
    kLoadingNameSpace = 0,
    kStoringNameSpace = 1,
    kActiveNameSpaceCount = 2,
};

// The loading functions report failure as true (their callers test "failed"); the named
// values keep call sites readable.
enum LoadFileResult : bool
{
    kLoadFileSucceeded = false,
    kLoadFileFailed = true,
};

// The callback an asset-bundle patch step sets to hand over managed objects for objects
// being produced.
typedef void* (*PreallocatedScriptingObjectCallback)(void* userData, int instanceID, const Plenx::Type* type,
                                                     Object* object);

class PersistentManager
{
public:
    explicit PersistentManager(MemLabelId label);
    virtual ~PersistentManager();
    PersistentManager(const PersistentManager&) = delete;
    PersistentManager& operator=(const PersistentManager&) = delete;

    // ---- Paths and streams (caller holds the lock where the name says Internal) -----------

    // The stream of a path, compared without regard to case; with create an unknown path
    // gets the next index, without it the result is -1.
    virtual int InsertPathNameInternal(const core::string& path, bool create) = 0;
    virtual int InsertFileIdentifierInternal(const FileIdentifier& identifier, bool create) = 0;
    // The path as first registered.
    virtual core::string PathIDToPathNameInternal(int index) = 0;
    // That path with a zero GUID and type 0.
    virtual FileIdentifier PathIDToFileIdentifierInternal(int index) = 0;

    // The stream's slot, its file opened first when it is closed and exists on disk.
    // Opening registers the file's external references, which grows the stream array:
    // the slot stays valid only until the next path is registered.
    StreamNameSpace& GetStreamNameSpaceInternal(int index);
    // Registers the path; its open file, or null when it cannot be opened.
    SerializedFile* GetSerializedFileInternal(const core::string& path);
    // The open file when it lists the object and the object was not destroyed from it.
    SerializedFile* GetSerializedFileInternalIfObjectAvailable(const SerializedObjectIdentifier& identifier);
    // Opens the stream of path from the byte window of filePath (a file inside a mounted
    // archive, for example); such files are never closed for being unused.
    [[nodiscard]] bool LoadFileStream(const core::string& path, const core::string& filePath,
                                      TransferInstructionFlags options, std::uint32_t readOffset,
                                      std::int64_t readEnd);
    // Closes the stream of a registered, open path; the remapped IDs stay.
    void UnloadStream(const core::string& path, bool unused = true);
    // Closes every open stream that is neither held in memory nor has destroyed objects.
    void UnloadNonDirtyStreams();
    bool IsStreamLoaded(const core::string& path);
    bool HasMemoryOrCachedSerializedFile(const core::string& path);
    // An empty target removes the remap; an existing remap of the path stays. No lock:
    // remaps are set during start-up.
    void SetPathRemap(const core::string& path, const core::string& absolutePath);
    core::string RemapToAbsolutePath(const core::string& path);
    // The message for the path's last failed open, empty when there is none to tell.
    core::string GetLoadErrorMessageFromPath(const core::string& path);

    // ---- Identifiers -------------------------------------------------------------------

    int SerializedObjectIdentifierToInstanceID(const SerializedObjectIdentifier& identifier);
    bool InstanceIDToSerializedObjectIdentifier(int instanceID, SerializedObjectIdentifier& identifier);
    // Registers the path when new and never opens the file.
    int GetInstanceIDFromPathAndFileID(const core::string& path, std::int64_t localIdentifierInFile);
    std::int64_t GetLocalFileID(int instanceID);
    void LocalSerializedObjectIdentifierToInstanceIDInternal(int streamIndex, const LocalSerializedObjectIdentifier& local,
                                                             int& instanceID);
    // Against the loading name space.
    void LocalSerializedObjectIdentifierToInstanceIDInternal(const LocalSerializedObjectIdentifier& local,
                                                             int& instanceID);
    // Against the storing name space.
    void InstanceIDToLocalSerializedObjectIdentifierInternal(int instanceID, LocalSerializedObjectIdentifier& local);
    int GlobalToLocalSerializedFileIndexInternal(const SerializedObjectIdentifier& identifier);
    // The forms the object model calls; they take the lock themselves.
    void LocalSerializedObjectIdentifierToInstanceID(const LocalSerializedObjectIdentifier& local, int& instanceID);
    void InstanceIDToLocalSerializedObjectIdentifier(int instanceID, LocalSerializedObjectIdentifier& local);
    // No lock: only the thread that holds the manager mutex sets them.
    void SetActiveNameSpace(int index, ActiveNameSpaceType type) { m_ActiveNameSpace[type] = index; }
    void ClearActiveNameSpace(ActiveNameSpaceType type) { m_ActiveNameSpace[type] = -1; }
    int GetActiveNameSpace(ActiveNameSpaceType type) const { return m_ActiveNameSpace[type]; }

    // ---- Writing references in file form (the project's data writer) -------------------

    // Starts a stream whose file is being written: it must be closed; its index maps are
    // emptied and know only the file itself. References to objects of other files met
    // while it is the storing name space become its external references in order.
    [[nodiscard]] bool BeginWritingStreamInternal(int index);
    // The external references recorded since (entry i is local file index i + 1); the
    // index maps are emptied again, so the next open rebuilds them from the file.
    void EndWritingStreamInternal(int index, std::vector<FileIdentifier>& externals);

    // ---- Queries -----------------------------------------------------------------------

    const Plenx::Type* GetSerializedType(int instanceID);
    void GetSerializedTypes(const dynamic_array<int>& instanceIDs, dynamic_array<const Plenx::Type*>& types);
    void GetSerializedTypesAndIdentifiers(const dynamic_array<int>& instanceIDs,
                                          dynamic_array<const Plenx::Type*>& types,
                                          dynamic_array<SerializedObjectIdentifier>& identifiers);
    const Plenx::Type* GetTypeFromPathAndFileID(const core::string& path, std::int64_t localIdentifierInFile);
    void GetAllFileIDs(const core::string& path, dynamic_array<std::int64_t>& identifiers);
    void GetAllFileIDsAndTypesFromPath(const core::string& path, dynamic_array<std::int64_t>& identifiers,
                                       dynamic_array<const Plenx::Type*>& types);
    void GetLoadedInstanceIDsAtPath(const core::string& path, std::set<int>& instanceIDs);
    bool IsObjectAvailable(int instanceID);

    // ---- Objects -----------------------------------------------------------------------

    // Loads an object on demand; loaded objects are always awakened with mode 3.
    Object* ReadObject(int instanceID, AwakeFromLoadMode unusedMode = kDidLoadFromDisk);
    [[nodiscard]] bool ReloadFromDisk(Object& object);
    void MakeObjectUnpersistent(int instanceID, UnpersistMode mode);
    bool RemoveObjectsFromPath(const core::string& path);
    void Lock() { m_Mutex.Lock(); }
    void Unlock() { m_Mutex.Unlock(); }

    // ---- The activation queue ----------------------------------------------------------

    ThreadedAwakeData* CreateThreadActivationQueueEntry(SerializedFile& file, int serializedFileIndex,
                                                        std::int64_t localIdentifierInFile, int instanceID,
                                                        bool loadStarted);
    // Called with the integration mutex held.
    Object* ProduceObjectInternal(SerializedFile& file, const SerializedObjectIdentifier& identifier, int instanceID,
                                  ObjectCreationMode mode);
    void PostReadActivationQueue(int instanceID, const TypeTree* oldType, bool didTypeTreeChange);
    Object* GetFromActivationQueue(int instanceID);
    // Only once the read and the thread-safe load hook are done.
    Object* GetPartiallyLoadedObject(int instanceID);
    // Sets to 0 every ID that is queued or alive.
    void CheckInstanceIDsLoaded(int* instanceIDs, int count);
    Object* IntegrateObjectAndUnlockIntegrationMutexInternal(int instanceID);
    Mutex& GetIntegrationMutex() { return m_IntegrationMutex; }
    std::size_t GetActivationQueueSize();

    // ---- Reading -----------------------------------------------------------------------

    Object* ReadObjectThreaded(int instanceID);
    // The caller holds the manager mutex.
    Object* ReadAndActivateObjectThreaded(int instanceID, const SerializedObjectIdentifier& identifier,
                                          SerializedFile* file, bool persistent);
    Object* PreallocateObjectThreaded(int instanceID);
    void LoadRemainingPreallocatedObjectsInternal();
    void LoadObjectsThreaded(const int* instanceIDs, int count, LoadProgress& progress, bool loadInFileOrder);
    // count -1: the whole file. With preallocateIDs the objects take IDs from one block
    // reserved for the file (a scene file).
    [[nodiscard]] LoadFileResult LoadFileCompletelyThreaded(const core::string& path, std::int64_t* localIdentifiers,
                                                            int* instanceIDs, int count, bool preallocateIDs,
                                                            LoadProgress& progress);
    // The whole file, then everything queued integrated; main thread.
    [[nodiscard]] LoadFileResult LoadFileCompletely(const core::string& path);

    // ---- Emptying the queue (main thread) ------------------------------------------------

    void IntegrateAllThreadedObjects();
    void ExtractAwakeFromLoadQueue(const int* instanceIDs, int count, AwakeFromLoadQueue& queue);
    // Appends the IDs of every queued object in the order of the awake queue's groups; the
    // objects stay queued.
    void GetActivationQueueInAwakeOrder(dynamic_array<int>& instanceIDs);
    // Every queued object as one plain entry of a load operation's time-sliced queue
    // (TimeSliceAwakeFromLoadQueue of runtime/preloadmanager, which the manager cannot
    // see: any queue with its SyncCommand and WriteCommand), in awake-group order.
    template <class TimeSliceQueue> void ExtractTimeSliceAwakeFromLoadQueue(TimeSliceQueue& timeSliceQueue)
    {
        dynamic_array<int> instanceIDs(kMemTempAlloc);
        GetActivationQueueInAwakeOrder(instanceIDs);
        for (int instanceID : instanceIDs)
            timeSliceQueue.WriteCommand(typename TimeSliceQueue::SyncCommand{instanceID});
    }

    // Set once when loading is cancelled; the loops stop before the next object.
    void SetAbortLoading() { m_AbortLoading = true; }
    bool IsAbortLoading() const { return m_AbortLoading; }
    void SetPreallocatedScriptingObjectCallback(PreallocatedScriptingObjectCallback callback, void* userData)
    {
        m_PreallocatedScriptingObjectCallback = callback;
        m_PreallocatedScriptingObjectCallbackUserData = userData;
    }

    Remapper& GetRemapper() { return *m_Remapper; }
    std::size_t GetStreamCount() const { return m_Streams.size(); }

protected:
    // Appends an empty stream and its two index maps.
    void AddStream();

private:
    typedef vector_map<std::int32_t, std::int32_t, std::less<std::int32_t>,
                       stl_allocator<std::pair<std::int32_t, std::int32_t>, kMemSerializationId>>
        IndexMap;
    typedef std::vector<IndexMap, stl_allocator<IndexMap, kMemSerializationId>> IndexMaps;
    typedef std::vector<std::pair<core::string, core::string>,
                        stl_allocator<std::pair<core::string, core::string>, kMemSerializationId>>
        PathRemaps;
    typedef std::set<core::string, std::less<core::string>, stl_allocator<core::string, kMemSerializationId>> PathSet;
    typedef core::hash_map<int, ThreadedAwakeData> ActivationQueue;

    // Registers the external references of the stream's newly opened file; grows the
    // stream array, so no slot reference may be held across it.
    void PostLoadStreamNameSpace(int index);
    void DestroyFromFileInternal(int instanceID);
    void CloseStreamInternal(int index);
    // Reads what was preallocated and integrates everything queued, until the queue is
    // empty; the caller holds the manager mutex.
    void LoadRemainingAndIntegrateAllInternal();
    bool IsDestroyedFromFile(const StreamNameSpace& nameSpace, std::int64_t localIdentifier) const;

    MemLabelId m_Label;
    dynamic_array<StreamNameSpace> m_Streams;
    IndexMaps m_GlobalToLocalNameSpace;
    IndexMaps m_LocalToGlobalNameSpace;
    Remapper* m_Remapper;
    PathRemaps m_PathRemaps;
    int m_ActiveNameSpace[kActiveNameSpaceCount];
    PathSet m_MemoryOrCachedFiles;
    Mutex m_Mutex;
    Mutex m_IntegrationMutex;
    Mutex m_MemoryOrCachedFilesMutex;
    ActivationQueue m_ThreadedObjectActivationQueue;
    bool m_AbortLoading;
    PreallocatedScriptingObjectCallback m_PreallocatedScriptingObjectCallback;
    void* m_PreallocatedScriptingObjectCallbackUserData;
};

// The manager with its registry of paths.
class PathNamePersistentManager : public PersistentManager
{
public:
    explicit PathNamePersistentManager(MemLabelId label);
    ~PathNamePersistentManager() override;

    int InsertPathNameInternal(const core::string& path, bool create) override;
    int InsertFileIdentifierInternal(const FileIdentifier& identifier, bool create) override;
    core::string PathIDToPathNameInternal(int index) override;
    FileIdentifier PathIDToFileIdentifierInternal(int index) override;

private:
    typedef std::map<core::string, int, std::less<core::string>,
                     stl_allocator<std::pair<const core::string, int>, kMemSerializationId>>
        PathToStream;
    PathToStream m_PathToStreamIndex;
    std::vector<core::string, stl_allocator<core::string, kMemSerializationId>> m_PathNames;
};

extern PersistentManager* gPersistentManager;

// Creates the one manager (label Manager) and the standard converters of the safe reader.
void InitPathNamePersistentManager();
void CleanupPersistentManager();
PersistentManager& GetPersistentManager();
PersistentManager* GetPersistentManagerPtr();
