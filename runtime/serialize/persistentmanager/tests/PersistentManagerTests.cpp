// The persistent manager over files of the project's writer: the path registry, instance
// IDs and the remapper, on-demand loading through references, files cut loose from their
// objects, and the threaded loading with its integration on the main thread.
#include "runtime/serialize/persistentmanager/PersistentManager.h"

#include "runtime/baseclasses/AwakeFromLoadQueue.h"
#include "runtime/serialize/StreamedBinaryRead.h"
#include "runtime/serialize/persistentmanager/Remapper.h"
#include "runtime/serialize/persistentmanager/SerializedFile.h"
#include "runtime/serialize/persistentmanager/tests/PersistentManagerTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/utilities/Format.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <type_traits>
#include <vector>

namespace
{
using plenxtest::PersistentManagerTest;

TEST(Remapper, HandsOutEvenIDsAndReservesBlocks)
{
    Remapper remapper;
    // IDs are handed out in steps of 2, and asking again for a known identifier returns its
    // existing ID.
    EXPECT_EQ(remapper.GetOrGenerateInstanceID(SerializedObjectIdentifier(0, 7)), 2);
    EXPECT_EQ(remapper.GetOrGenerateInstanceID(SerializedObjectIdentifier(0, 8)), 4);
    EXPECT_EQ(remapper.GetOrGenerateInstanceID(SerializedObjectIdentifier(0, 7)), 2);
    // A negative file index maps to 0, the null ID, and uses up no ID.
    EXPECT_EQ(remapper.GetOrGenerateInstanceID(SerializedObjectIdentifier(-1, 7)), 0);
    for (int i = 0; i < 3; ++i)
        remapper.GetOrGenerateInstanceID(SerializedObjectIdentifier(1, i));
    // File 1's three identifiers took 6, 8 and 10, so 10 is the highest ID handed out so far.
    ASSERT_EQ(remapper.GetHighestMappedInstanceID(), 10);

    int base = 0;
    int end = 0;
    // Reserves a block of 5 IDs for file index 3, starting just above the highest ID: base 12, end
    // 12 + 2 * 5 = 22. Identifier n of that file maps to base + 2n, so (3,3) gives 12 + 6 = 18.
    remapper.PreallocateIDs(5, 3, base, end);
    EXPECT_EQ(base, 12);
    EXPECT_EQ(end, 22);
    EXPECT_EQ(remapper.GetHighestMappedInstanceID(), 22);
    EXPECT_EQ(remapper.GetOrGenerateInstanceID(SerializedObjectIdentifier(3, 3)), 18);
    SerializedObjectIdentifier identifier;
    ASSERT_TRUE(remapper.InstanceIDToSerializedObjectIdentifier(18, identifier));
    EXPECT_EQ(identifier, SerializedObjectIdentifier(3, 3));
    // Clearing the block drops its mappings, so the reverse lookup fails and resets the identifier
    // to (-1, 0); asking for (3,3) again hands out a fresh 24.
    remapper.ClearPreallocateIDs();
    EXPECT_FALSE(remapper.InstanceIDToSerializedObjectIdentifier(18, identifier));
    EXPECT_EQ(identifier, SerializedObjectIdentifier(-1, 0));
    EXPECT_EQ(remapper.GetOrGenerateInstanceID(SerializedObjectIdentifier(3, 3)), 24);

    // Removing an ID that was never mapped is expected to change nothing, and removing an unknown
    // file index reports no IDs.
    remapper.Remove(1000);
    dynamic_array<int> removed;
    remapper.RemoveCompleteSerializedFileIndex(9, removed);
    EXPECT_TRUE(removed.empty());
    remapper.RemoveCompleteSerializedFileIndex(1, removed);
    // All IDs of file 1 are removed together and reported in the order checked here.
    EXPECT_EQ(std::vector<int>(removed.begin(), removed.end()), (std::vector<int>{6, 8, 10}));
    EXPECT_FALSE(remapper.InstanceIDToSerializedObjectIdentifier(8, identifier));
    remapper.Remove(2);
    // After Remove(2), identifier (0,7) no longer has an ID and gets a new one, 26; what stays
    // mapped is 4, 24 and 26, hence the count of 3.
    EXPECT_EQ(remapper.GetOrGenerateInstanceID(SerializedObjectIdentifier(0, 7)), 26);
    EXPECT_EQ(remapper.GetMappedCount(), 3u);
}

TEST_F(PersistentManagerTest, PathsAreOneStreamWhateverTheirCase)
{
    PersistentManager& manager = GetPersistentManager();
    // Registering a path and local identifier yields a positive, even instance ID, as the remapper
    // hands out.
    const int id = manager.GetInstanceIDFromPathAndFileID("Assets/Level.File", 5);
    EXPECT_GT(id, 0);
    EXPECT_EQ(id % 2, 0);
    // Path lookups ignore case, so a differently cased spelling reaches the same ID.
    EXPECT_EQ(manager.GetInstanceIDFromPathAndFileID("assets/LEVEL.file", 5), id);
    manager.Lock();
    // With the create flag false, an existing path returns its stream index and an unknown one
    // returns -1 instead of being added; the stored name keeps the spelling it was first
    // registered with.
    EXPECT_EQ(manager.InsertPathNameInternal("ASSETS/level.FILE", false), 0);
    EXPECT_EQ(manager.InsertPathNameInternal("other", false), -1);
    EXPECT_STREQ(manager.PathIDToPathNameInternal(0).c_str(), "Assets/Level.File");
    manager.Unlock();
    EXPECT_EQ(manager.GetStreamCount(), 1u);
    // Not on disk: the ID stays, nothing is available and no error is reported.
    EXPECT_FALSE(manager.IsObjectAvailable(id));
    EXPECT_EQ(static_cast<Object*>(PPtr<Object>(id)), nullptr);
    EXPECT_TRUE(manager.GetLoadErrorMessageFromPath("Assets/Level.File").empty());
    EXPECT_FALSE(manager.IsStreamLoaded("Assets/Level.File"));

    manager.SetPathRemap("Remapped", "/first");
    // A remap for a path already remapped under other casing leaves the first target in place.
    manager.SetPathRemap("REMAPPED", "/second");
    EXPECT_STREQ(manager.RemapToAbsolutePath("remapped").c_str(), "/first");
    // An empty target removes the remap, so the path no longer resolves to the old target.
    manager.SetPathRemap("remapped", "");
    EXPECT_STRNE(manager.RemapToAbsolutePath("remapped").c_str(), "/first");
}

TEST_F(PersistentManagerTest, LoadErrorsAreReportedPerPath)
{
    PersistentManager& manager = GetPersistentManager();
    const core::string newer = PathOf("newer");
    std::vector<std::uint8_t> bytes;
    SerializedFileWriter writer;
    ASSERT_TRUE(writer.WriteToMemory(newer, bytes));
    // Writing 18 into this byte of an otherwise valid file is expected to produce the
    // version-too-high message below; writing 1 at the same place gives the generic unknown error.
    bytes[11] = 18;
    ASSERT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), newer));
    // A file that fails to open yields no type, and its error message is kept under its path.
    EXPECT_EQ(manager.GetTypeFromPathAndFileID(newer, 1), nullptr);
    EXPECT_STREQ(manager.GetLoadErrorMessageFromPath(newer).c_str(),
                 ("Failed to load '" + newer + "' because its serialized file version is higher than what this "
                                               "version of Plenx supports.")
                     .c_str());
    const core::string broken = PathOf("broken");
    bytes[11] = 1;
    ASSERT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), broken));
    EXPECT_EQ(manager.GetTypeFromPathAndFileID(broken, 1), nullptr);
    EXPECT_STREQ(manager.GetLoadErrorMessageFromPath(broken).c_str(),
                 ("Unknown error occurred while loading '" + broken + "'.").c_str());
}
} // namespace

namespace
{
using plenxtest::PersistentManagerTest;

// The plain entries of a load operation's time-sliced queue, as the manager writes them.
struct SliceQueue
{
    // One command per object still to be integrated, named only by its instance ID.
    struct SyncCommand
    {
        std::int32_t instanceID;
    };
    void WriteCommand(const SyncCommand& command) { commands.push_back(command); }
    bool HasCommand() const { return next < commands.size(); }
    // Does no bounds check; callers test HasCommand first.
    SyncCommand ReadCommand() { return commands[next++]; }
    std::size_t GetPendingCount() const { return commands.size() - next; }

    std::vector<SyncCommand> commands;
    // Index of the next command to read; commands before it have already been consumed.
    std::size_t next = 0;
};

// Three files: "a" holds objects 1 and 2 (1 refers to 2 and to "b":1), "b" holds object 1
// (which refers to "c":1), "c" holds object 1.
class LoadingTest : public PersistentManagerTest
{
protected:
    void SetUp() override
    {
        PersistentManagerTest::SetUp();
        m_A = PathOf("a");
        m_B = PathOf("b");
        m_C = PathOf("c");
        // c and b are made and written before a, so the files a refers to exist on disk when a is
        // read.
        PersistTestObject* c1 = Make<PersistTestObject>(m_C, 1);
        PersistTestObject* b1 = Make<PersistTestObject>(m_B, 1);
        PersistTestObject* a1 = Make<PersistTestObject>(m_A, 1);
        PersistTestObject* a2 = Make<PersistTestObject>(m_A, 2);
        c1->m_Value = 3;
        b1->m_Value = 2;
        b1->m_Other = PPtr<Object>(c1);
        a1->m_Value = 1;
        a1->m_Reference = PPtr<Object>(a2);
        a1->m_Other = PPtr<Object>(b1);
        a2->m_Value = 12;
        Write(m_C, {c1});
        Write(m_B, {b1});
        SerializedFileWriter writer = Write(m_A, {a1, a2});
        // a names only b as an external: c is reached through b, not directly from a.
        ASSERT_EQ(writer.GetExternals().size(), 1u);
        EXPECT_STREQ(writer.GetExternals()[0].pathName.c_str(), m_B.c_str());
        m_A1 = a1->GetInstanceID();
        m_A2 = a2->GetInstanceID();
        m_B1 = b1->GetInstanceID();
        m_C1 = c1->GetInstanceID();
        // Destroying the objects keeps the manager's path and ID mappings, so each test starts
        // with four known IDs whose objects must be loaded from disk.
        DestroyAll();
    }
    SerializedFileWriter Write(const core::string& path, std::initializer_list<PersistTestObject*> objects)
    {
        SerializedFileWriter writer;
        for (PersistTestObject* object : objects)
            writer.AddObject(*object, GetPersistentManager().GetLocalFileID(object->GetInstanceID()));
        EXPECT_TRUE(writer.WriteToFile(path));
        return writer;
    }
    static PersistTestObject* Queued(int instanceID)
    {
        // Objects read on a loading thread wait in the activation queue and are not yet found by
        // ID.
        return static_cast<PersistTestObject*>(GetPersistentManager().GetFromActivationQueue(instanceID));
    }
    static PersistTestObject* Alive(int instanceID)
    {
        return static_cast<PersistTestObject*>(Object::IDToPointer(instanceID));
    }

    core::string m_A, m_B, m_C;
    int m_A1 = 0, m_A2 = 0, m_B1 = 0, m_C1 = 0;
};

TEST_F(LoadingTest, ReferencesLoadOnDemandAcrossFiles)
{
    // Dereferencing the ID loads "a" from disk on demand.
    PersistTestObject* a1 = PPtr<PersistTestObject>(m_A1);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1->m_Reference.GetInstanceID(), m_A2);
    EXPECT_EQ(a1->m_Other.GetInstanceID(), m_B1);
    // Plain references stay IDs until they are used; the immediate one (and what it holds
    // in turn) was loaded with the object.
    EXPECT_EQ(Alive(m_A2), nullptr);
    EXPECT_NE(Alive(m_B1), nullptr);
    EXPECT_NE(Alive(m_C1), nullptr);
    PersistTestObject* b1 = dynamic_cast<PersistTestObject*>(static_cast<Object*>(a1->m_Other));
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(b1->m_Value, 2);
    EXPECT_EQ(b1->m_Other.GetInstanceID(), m_C1);

    // The local file indices of "a": 0 itself, 1 its external "b", 2 nothing.
    PersistentManager& manager = GetPersistentManager();
    manager.Lock();
    const int streamA = manager.InsertPathNameInternal(m_A, false);
    struct Case
    {
        std::int32_t file;
        std::int64_t identifier;
        int expected;
    };
    // Index 0 is "a" itself and 1 its only external "b"; index 2 names no file and identifier 0 is
    // the null object, so those cases yield 0.
    const Case cases[] = {{0, 2, m_A2}, {1, 1, m_B1}, {2, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases)
    {
        int id = -1;
        LocalSerializedObjectIdentifier local;
        local.localSerializedFileIndex = c.file;
        local.localIdentifierInFile = c.identifier;
        // Called with the manager locked, as every Internal call in these tests is.
        manager.LocalSerializedObjectIdentifierToInstanceIDInternal(streamA, local, id);
        EXPECT_EQ(id, c.expected) << c.file << ":" << c.identifier;
    }
    manager.Unlock();
}

TEST_F(LoadingTest, ObjectsCutLooseFromTheirFile)
{
    PersistentManager& manager = GetPersistentManager();
    ASSERT_NE(static_cast<Object*>(PPtr<Object>(m_A2)), nullptr);
    ASSERT_NE(static_cast<Object*>(PPtr<Object>(m_C1)), nullptr);
    // The object stays alive but is no longer persistent, no longer available from the file and no
    // longer listed among its identifiers.
    manager.MakeObjectUnpersistent(m_A2, kDestroyFromFile);
    EXPECT_FALSE(Alive(m_A2)->IsPersistent());
    EXPECT_FALSE(manager.IsObjectAvailable(m_A2));
    dynamic_array<std::int64_t> ids;
    manager.GetAllFileIDs(m_A, ids);
    EXPECT_EQ(std::vector<std::int64_t>(ids.begin(), ids.end()), (std::vector<std::int64_t>{1}));
    // "a" has a destroyed object and stays open; "c" is closed and opens again when needed.
    manager.UnloadNonDirtyStreams();
    EXPECT_TRUE(manager.IsStreamLoaded(m_A));
    EXPECT_FALSE(manager.IsStreamLoaded(m_C));
    // After the object is unloaded, dereferencing its ID reopens "c".
    UnloadObject(Alive(m_C1));
    ASSERT_NE(static_cast<Object*>(PPtr<Object>(m_C1)), nullptr);
    EXPECT_TRUE(manager.IsStreamLoaded(m_C));

    // Returns true only for a path the manager knows; afterwards b1's ID no longer resolves to a
    // local identifier.
    EXPECT_TRUE(manager.RemoveObjectsFromPath(m_B));
    EXPECT_FALSE(manager.RemoveObjectsFromPath(PathOf("never registered")));
    EXPECT_EQ(manager.GetLocalFileID(m_B1), 0);
}

TEST_F(LoadingTest, ReloadingReadsTheFileAgain)
{
    PersistTestObject* a2 = PPtr<PersistTestObject>(m_A2);
    ASSERT_NE(a2, nullptr);
    a2->m_Value = 1000;
    // Reloading overwrites the in-memory change with the value on disk and awakens the object a
    // second time, after the first load.
    ASSERT_TRUE(GetPersistentManager().ReloadFromDisk(*a2));
    EXPECT_EQ(a2->m_Value, 12);
    EXPECT_EQ(a2->m_AwakeCount, 2);

    PersistTestObject* unsaved = Object::Produce<PersistTestObject>();
    // An object that was never saved is refused with an error and left alone.
    EXPECT_LOG(kLogTypeError, "Trying to reload asset from disk that is not stored on disk");
    EXPECT_FALSE(GetPersistentManager().ReloadFromDisk(*unsaved));
    DestroySingleObject(unsaved);
}

// A class whose read dereferences what it just read: a load inside a load.
TEST_F(LoadingTest, DereferencingWhileReadingIsRefused)
{
    // Reset right after the load so no other read in the test runs the hook.
    PersistTestObject::s_DereferenceOtherWhileReading = true;
    EXPECT_LOG(kLogTypeError, "Recursive Serialization is not supported.");
    PersistTestObject* b1 = PPtr<PersistTestObject>(m_B1);
    PersistTestObject::s_DereferenceOtherWhileReading = false;
    ASSERT_NE(b1, nullptr);
    // The reference was still read, and loads once the read is over.
    EXPECT_NE(static_cast<Object*>(b1->m_Other), nullptr);
}

TEST_F(LoadingTest, AWholeFileLoadsOnAnotherThreadAndIntegratesOnTheMainThread)
{
    PersistentManager& manager = GetPersistentManager();
    LoadFileResult result = kLoadFileFailed;
    std::atomic<float> progressValue{-1.0f};
    std::vector<Object*> reported;
    LoadProgress progress;
    progress.progress = &progressValue;
    // The callback receives each object of "a" itself, which is why two objects are reported
    // although four are read.
    progress.callbacks.push_back(std::make_pair(
        [](Object* object, void* user) { static_cast<std::vector<Object*>*>(user)->push_back(object); },
        static_cast<void*>(&reported)));
    // The whole load runs on a separate thread and is joined before any result is checked.
    std::thread loader([&] { result = manager.LoadFileCompletelyThreaded(m_A, nullptr, nullptr, -1, false, progress); });
    loader.join();
    EXPECT_EQ(result, kLoadFileSucceeded);
    EXPECT_EQ(progressValue.load(), 1.0f);
    EXPECT_EQ(reported.size(), 2u);

    // Read, including what "a" refers to in other files and what that refers to in turn,
    // but not yet visible by ID.
    for (int id : {m_A1, m_A2, m_B1, m_C1})
    {
        ASSERT_NE(Queued(id), nullptr) << id;
        EXPECT_EQ(Alive(id), nullptr);
        // Only the threaded awake has run so far; the main-thread awake waits for integration.
        EXPECT_EQ(Queued(id)->m_ThreadedAwakeCount, 1);
        EXPECT_EQ(Queued(id)->m_AwakeCount, 0);
        EXPECT_EQ(manager.GetPartiallyLoadedObject(id), Queued(id));
    }
    EXPECT_EQ(Queued(m_C1)->m_Value, 3);

    std::vector<int> order;
    PersistTestObject::s_AwakeOrder = &order;
    // Integration empties the queue and awakens every queued object on the main thread as one
    // group in ascending instance ID order; c1 was made first, so it holds the lowest ID.
    manager.IntegrateAllThreadedObjects();
    PersistTestObject::s_AwakeOrder = nullptr;
    EXPECT_EQ(manager.GetActivationQueueSize(), 0u);
    EXPECT_EQ(order, (std::vector<int>{m_C1, m_B1, m_A1, m_A2})) << "one group, by instance ID";
    for (int id : {m_A1, m_A2, m_B1, m_C1})
    {
        ASSERT_NE(Alive(id), nullptr);
        EXPECT_EQ(Alive(id)->m_LastAwake, kDidLoadFromDisk);
        EXPECT_TRUE(Alive(id)->IsPersistent());
    }

    // Already alive: a list naming them reads nothing again.
    LoadProgress again;
    const int ids[] = {m_A1, m_B1};
    // IDs already alive are skipped, so nothing is queued and no threaded awake runs again.
    manager.LoadObjectsThreaded(ids, 2, again, true);
    EXPECT_EQ(manager.GetActivationQueueSize(), 0u);
    EXPECT_EQ(Alive(m_A1)->m_ThreadedAwakeCount, 1);
    // A path with no file on disk fails to load.
    EXPECT_EQ(manager.LoadFileCompletely(PathOf("missing")), kLoadFileFailed);
}

TEST_F(LoadingTest, ObjectListsLoadInFileOrderAndSkipWhatIsQueued)
{
    PersistentManager& manager = GetPersistentManager();
    LoadProgress progress;
    progress.totalItems = 3;
    // The list is given out of file order and contains the null ID 0, which is skipped.
    const int ids[] = {m_A2, m_A1, 0};
    manager.LoadObjectsThreaded(ids, 3, progress, true);
    ASSERT_NE(Queued(m_A1), nullptr);
    ASSERT_NE(Queued(m_A2), nullptr);
    // c1 is queued as well: a1 holds b1 as an immediate reference and b1 holds c1 the same way.
    ASSERT_NE(Queued(m_C1), nullptr);
    const int again[] = {m_A1};
    // An ID already in the activation queue is not read a second time, so the threaded awake count
    // stays at 1.
    manager.LoadObjectsThreaded(again, 1, progress, false);
    EXPECT_EQ(Queued(m_A1)->m_ThreadedAwakeCount, 1);
    // Counted across both calls against the three total items set above.
    EXPECT_EQ(progress.processedItems, 3.0f);
    manager.IntegrateAllThreadedObjects();
    EXPECT_EQ(Alive(m_A1)->m_AwakeCount, 1);
}

TEST_F(LoadingTest, ASceneFileTakesItsIDsFromOneBlock)
{
    PersistentManager& manager = GetPersistentManager();
    const int counter = manager.GetRemapper().GetHighestMappedInstanceID();
    std::int64_t locals[] = {1, 2};
    int ids[] = {0, 0};
    LoadProgress progress;
    // With the scene flag set, the two locals take IDs from a block starting just above the
    // previous highest ID at counter + 2, local n taking base + 2n: locals 1 and 2 get counter + 4
    // and counter + 6, which is then the highest mapped ID.
    ASSERT_EQ(manager.LoadFileCompletelyThreaded(m_A, locals, ids, 2, true, progress), kLoadFileSucceeded);
    EXPECT_EQ(ids[0], counter + 2 + 2);
    EXPECT_EQ(ids[1], counter + 2 + 4);
    EXPECT_EQ(manager.GetRemapper().GetHighestMappedInstanceID(), counter + 2 + 4);
    // The scene's objects are fresh objects, not persistent, and no longer tied to the file.
    ASSERT_NE(Queued(ids[0]), nullptr);
    EXPECT_FALSE(Queued(ids[0])->IsPersistent());
    // The reference between the two scene objects points at the scene ID, not at a2's usual one.
    EXPECT_EQ(Queued(ids[0])->m_Reference.GetInstanceID(), ids[1]);
    EXPECT_EQ(manager.GetLocalFileID(ids[0]), 0);
    // What the scene refers to elsewhere was read as persistent under its usual ID.
    ASSERT_NE(Queued(m_B1), nullptr);
    EXPECT_TRUE(Queued(m_B1)->IsPersistent());

    // The scene's objects by ID, everything else one at a time.
    AwakeFromLoadQueue awake(kMemTempAlloc);
    // The scene's objects are taken out by their IDs; what remains, b1 and c1, goes into the slice
    // queue one command each.
    manager.ExtractAwakeFromLoadQueue(ids, 2, awake);
    SliceQueue slices;
    manager.ExtractTimeSliceAwakeFromLoadQueue(slices);
    EXPECT_EQ(slices.GetPendingCount(), 2u);
    // The scene objects are registered by ID before they are awakened, so they are found by ID
    // during the awake.
    awake.RegisterObjectInstanceIDs();
    awake.PersistentManagerAwakeFromLoad();
    EXPECT_EQ(Alive(ids[1])->m_LastAwake, kDidLoadFromDisk);
    while (slices.HasCommand())
    {
        // The integration call unlocks this mutex itself, so it has to be locked again before
        // every command.
        ASSERT_TRUE(manager.GetIntegrationMutex().TryLock());
        EXPECT_NE(manager.IntegrateObjectAndUnlockIntegrationMutexInternal(slices.ReadCommand().instanceID), nullptr);
    }
    EXPECT_EQ(manager.GetActivationQueueSize(), 0u);
    ASSERT_NE(Alive(m_C1), nullptr);
    EXPECT_EQ(Alive(m_C1)->m_AwakeCount, 1);
}

TEST_F(LoadingTest, APreallocatedObjectIsIntegratedOnlyOnceRead)
{
    PersistentManager& manager = GetPersistentManager();
    manager.Lock();
    // Preallocation makes the object without reading it, so it is not yet reported as partially
    // loaded.
    Object* preallocated = manager.PreallocateObjectThreaded(m_C1);
    ASSERT_NE(preallocated, nullptr);
    EXPECT_EQ(manager.GetPartiallyLoadedObject(m_C1), nullptr);
    manager.GetIntegrationMutex().Lock();
    // An object not yet read is not integrated: the call returns null and leaves it in the queue.
    EXPECT_EQ(manager.IntegrateObjectAndUnlockIntegrationMutexInternal(m_C1), nullptr);
    EXPECT_EQ(manager.GetActivationQueueSize(), 1u);
    // Reads every preallocated object still waiting; only after that does integration return the
    // same object and make it reachable by ID.
    manager.LoadRemainingPreallocatedObjectsInternal();
    EXPECT_EQ(Queued(m_C1)->m_Value, 3);
    manager.GetIntegrationMutex().Lock();
    EXPECT_EQ(manager.IntegrateObjectAndUnlockIntegrationMutexInternal(m_C1), preallocated);
    manager.Unlock();
    EXPECT_EQ(Alive(m_C1), preallocated);
}

// A player starts with no path registered: the files a file names are registered only
// when it opens, which grows the stream array under the one being opened. Each case
// starts from a fresh manager that knows only "a", through one of the ways that open it.
TEST_F(LoadingTest, FilesReachedOnlyThroughTheirReferencesOpenInAFreshManager)
{
    struct Case
    {
        const char* name;
        // Captureless lambdas, so they convert to this function pointer.
        void (*run)(const core::string& a, const core::string& c);
        // "a" and "b", and "c" once "b" was opened too.
        std::size_t streams;
    };
    // Only the cases that open "b" reach "c" through b1's immediate reference and end with three
    // streams; the others open "a" alone.
    const Case cases[] = {
        {"dereference",
         [](const core::string& a, const core::string& c)
         {
             PersistTestObject* a1 =
                 PPtr<PersistTestObject>(GetPersistentManager().GetInstanceIDFromPathAndFileID(a, 1));
             ASSERT_NE(a1, nullptr);
             EXPECT_EQ(a1->m_Value, 1);
             PersistTestObject* a2 = PPtr<PersistTestObject>(a1->m_Reference.GetInstanceID());
             ASSERT_NE(a2, nullptr);
             EXPECT_EQ(a2->m_Value, 12);
             PersistTestObject* b1 = Alive(a1->m_Other.GetInstanceID());
             ASSERT_NE(b1, nullptr);
             EXPECT_EQ(b1->m_Value, 2);
             ASSERT_NE(Alive(b1->m_Other.GetInstanceID()), nullptr);
             EXPECT_EQ(Alive(b1->m_Other.GetInstanceID())->m_Value, 3);
         },
         3},
        {"type query",
         [](const core::string& a, const core::string& c)
         {
             const int id = GetPersistentManager().GetInstanceIDFromPathAndFileID(a, 2);
             EXPECT_EQ(GetPersistentManager().GetSerializedType(id), TypeOf<PersistTestObject>());
             EXPECT_TRUE(GetPersistentManager().IsObjectAvailable(id));
         },
         2},
        {"identifier list",
         [](const core::string& a, const core::string& c)
         {
             dynamic_array<std::int64_t> ids;
             GetPersistentManager().GetAllFileIDs(a, ids);
             EXPECT_EQ(std::vector<std::int64_t>(ids.begin(), ids.end()), (std::vector<std::int64_t>{1, 2}));
         },
         2},
        {"destroyed from its file",
         [](const core::string& a, const core::string& c)
         {
             PersistentManager& manager = GetPersistentManager();
             manager.MakeObjectUnpersistent(manager.GetInstanceIDFromPathAndFileID(a, 2), kDestroyFromFile);
             dynamic_array<std::int64_t> ids;
             manager.GetAllFileIDs(a, ids);
             EXPECT_EQ(std::vector<std::int64_t>(ids.begin(), ids.end()), (std::vector<std::int64_t>{1}));
         },
         2},
        {"whole file",
         [](const core::string& a, const core::string& c)
         {
             ASSERT_EQ(GetPersistentManager().LoadFileCompletely(a), kLoadFileSucceeded);
             PersistentManager& manager = GetPersistentManager();
             for (std::int64_t local : {1, 2})
                 EXPECT_NE(Alive(manager.GetInstanceIDFromPathAndFileID(a, local)), nullptr) << local;
             EXPECT_NE(Alive(manager.GetInstanceIDFromPathAndFileID(c, 1)), nullptr);
         },
         3},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Each case starts from a new manager that knows no path until the case registers "a".
        DestroyAll();
        CleanupPersistentManager();
        InitPathNamePersistentManager();
        test.run(m_A, m_C);
        EXPECT_EQ(GetPersistentManager().GetStreamCount(), test.streams);
    }
}

TEST_F(LoadingTest, AbortedLoadingReadsNothingFurther)
{
    PersistentManager& manager = GetPersistentManager();
    // With loading aborted, the threaded load still reports success but queues nothing.
    manager.SetAbortLoading();
    LoadProgress progress;
    EXPECT_EQ(manager.LoadFileCompletelyThreaded(m_A, nullptr, nullptr, -1, false, progress), kLoadFileSucceeded);
    EXPECT_EQ(manager.GetActivationQueueSize(), 0u);
}
} // namespace

namespace
{
using plenxtest::PersistentManagerTest;

// A stream opened from a byte range of another file, as an archive's member is.
TEST_F(PersistentManagerTest, StreamsLoadFromARangeOfAnotherFile)
{
    PersistentManager& manager = GetPersistentManager();
    const core::string member("archive:/member");
    PersistTestObject* object = Make<PersistTestObject>(member, 4);
    object->m_Value = 41;
    object->m_Name = "inside";
    const int id = object->GetInstanceID();
    SerializedFileWriter writer;
    writer.AddObject(*object, 4);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(writer.WriteToMemory(member, bytes));
    DestroyAll();
    // The member's bytes sit at offset 100 of a larger file, padded with 0xEE before and after, so
    // the stream is read from the range [100, end).
    std::vector<std::uint8_t> archive(100 + bytes.size() + 50, 0xEE);
    std::memcpy(archive.data() + 100, bytes.data(), bytes.size());
    const core::string archivePath = PathOf("archive");
    ASSERT_TRUE(WriteBytesToFile(archive.data(), archive.size(), archivePath));
    const std::int64_t end = 100 + static_cast<std::int64_t>(bytes.size());

    // Failures leave the stream closed: no such file, and a range that cuts the file.
    EXPECT_FALSE(manager.LoadFileStream(member, PathOf("missing"), kNoTransferInstructionFlags, 100, end));
    // A range one byte short cuts the member and fails with the generic error; neither failure
    // leaves the stream open or held.
    EXPECT_FALSE(manager.LoadFileStream(member, archivePath, kNoTransferInstructionFlags, 100, end - 1));
    EXPECT_STREQ(manager.GetLoadErrorMessageFromPath(member).c_str(),
                 ("Unknown error occurred while loading '" + member + "'.").c_str());
    EXPECT_FALSE(manager.IsStreamLoaded(member));
    EXPECT_FALSE(manager.HasMemoryOrCachedSerializedFile(member));

    ASSERT_TRUE(manager.LoadFileStream(member, archivePath, kNoTransferInstructionFlags, 100, end));
    EXPECT_TRUE(manager.IsStreamLoaded(member));
    EXPECT_TRUE(manager.HasMemoryOrCachedSerializedFile(member));
    // The held-file lookup matches the exact name, unlike the case-insensitive path registry.
    EXPECT_FALSE(manager.HasMemoryOrCachedSerializedFile("ARCHIVE:/member")) << "the exact name only";
    EXPECT_LOG(kLogTypeError, "Tryng to load a stream which is already loaded.");
    // A second open of a stream already loaded is refused with an error.
    EXPECT_FALSE(manager.LoadFileStream(member, archivePath, kNoTransferInstructionFlags, 100, end));

    PersistTestObject* loaded = dynamic_cast<PersistTestObject*>(static_cast<Object*>(PPtr<Object>(id)));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_Value, 41);
    EXPECT_STREQ(loaded->m_Name.c_str(), "inside");
    DestroyAll();

    // Held in memory: unloading unused streams keeps it; unloading it by name does not.
    manager.UnloadNonDirtyStreams();
    EXPECT_TRUE(manager.IsStreamLoaded(member));
    manager.UnloadStream(member);
    EXPECT_FALSE(manager.IsStreamLoaded(member));
    EXPECT_FALSE(manager.HasMemoryOrCachedSerializedFile(member));
}

// The engine remaps its built-in resource files to where the player keeps them; their
// objects are hidden and kept.
TEST_F(PersistentManagerTest, RemappedBuiltinResourceFilesHideTheirObjects)
{
    struct Case
    {
        const char* path;
        bool builtin;
    };
    const Case cases[] = {
        {"Library/Plenx Default Resources", true},
        {"library/plenx editor resources", true},
        {"library/plenx default resources.assets", false},
        {"Resources/plenx default resources", false},
    };
    PersistentManager& manager = GetPersistentManager();
    int n = 0;
    for (const Case& c : cases)
    {
        const core::string path(c.path);
        // The counter is bumped here, so each object's m_Value below is its 1-based case number.
        const core::string target = PathOf(Format("remapped%d", n++).c_str());
        manager.SetPathRemap(path, target);
        EXPECT_STREQ(manager.RemapToAbsolutePath(path).c_str(), target.c_str()) << c.path;
        PersistTestObject* object = Make<PersistTestObject>(path, 1);
        object->m_Value = n;
        const int id = object->GetInstanceID();
        SerializedFileWriter writer;
        writer.AddObject(*object, 1);
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(writer.WriteToMemory(path, bytes));
        // The file is written at the remap target, so loading the original path reads it from
        // there.
        ASSERT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), target));
        DestroyAll();

        Object* loaded = PPtr<Object>(id);
        ASSERT_NE(loaded, nullptr) << c.path;
        EXPECT_EQ(static_cast<PersistTestObject*>(loaded)->m_Value, n) << c.path;
        // Only the exact built-in names, in any case, give the built-in hide flags (63); a suffix
        // or another folder gives 0.
        EXPECT_EQ(loaded->GetHideFlags(), c.builtin ? static_cast<HideFlags>(63) : static_cast<HideFlags>(0)) << c.path;
    }
}

// Side files of a serialized file ("<file>.resG", "<file>.res") are loaded with it and
// handed to the streamed reads of its objects; "resS" is never loaded this way.
TEST_F(PersistentManagerTest, ResourceImagesBesideAFileReachItsObjects)
{
    PersistentManager& manager = GetPersistentManager();
    const core::string path = PathOf("textures");
    PersistTestObject* object = Make<PersistTestObject>(path, 1);
    const int id = object->GetInstanceID();
    SerializedFileWriter writer;
    writer.AddObject(*object, 1);
    ASSERT_TRUE(writer.WriteToFile(path));
    DestroyAll();
    const char gpu[] = "..GPU!..";
    const char streaming[] = "..STRM..";
    ASSERT_TRUE(WriteBytesToFile(gpu, 8, path + ".resG"));
    // The .resS file is on disk, yet the expectations below show it is not handed to the read.
    ASSERT_TRUE(WriteBytesToFile(streaming, 8, path + ".resS"));

    PersistTestObject::s_FetchResourceImagesWhileReading = true;
    const std::string missing = "Resource image for '" + std::string(path.c_str()) + "' couldn't be loaded!";
    // One error is expected for each image whose fetch returns null: the regular and the streaming
    // one here, only the streaming one in the second load.
    EXPECT_LOG(kLogTypeError, missing.c_str());
    EXPECT_LOG(kLogTypeError, missing.c_str());
    PersistTestObject* loaded = dynamic_cast<PersistTestObject*>(static_cast<Object*>(PPtr<Object>(id)));
    PersistTestObject::s_FetchResourceImagesWhileReading = false;
    ASSERT_NE(loaded, nullptr);
    std::int32_t word = 0;
    // Bytes 2 to 5 of "..GPU!.." are "GPU!", the word the fetch at offset 2 copies out.
    std::memcpy(&word, "GPU!", 4);
    EXPECT_EQ(loaded->m_ImageWords[kResourceImageGPU], word);
    EXPECT_EQ(loaded->m_ImageWords[kResourceImageRegular], -1) << "no .res file";
    EXPECT_EQ(loaded->m_ImageWords[kStreamingResourceImage], -1) << "resS is streamed, not loaded with the file";

    // The images go with the file: closed and opened again, a new .res is found.
    DestroyAll();
    // Closing the stream drops its images, so the next open looks for the side files again and
    // finds the new .res.
    manager.UnloadStream(path);
    ASSERT_TRUE(WriteBytesToFile("..RES0..", 8, path + ".res"));
    PersistTestObject::s_FetchResourceImagesWhileReading = true;
    EXPECT_LOG(kLogTypeError, missing.c_str());
    loaded = dynamic_cast<PersistTestObject*>(static_cast<Object*>(PPtr<Object>(id)));
    PersistTestObject::s_FetchResourceImagesWhileReading = false;
    ASSERT_NE(loaded, nullptr);
    std::memcpy(&word, "RES0", 4);
    EXPECT_EQ(loaded->m_ImageWords[kResourceImageRegular], word);
}
} // namespace
