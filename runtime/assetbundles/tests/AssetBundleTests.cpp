/*
 * Exercises the asset bundle runtime through gtest: path and name lookup in a bundle's container,
 * preload slices checked against the preload table, a round trip through a serialized file, and
 * scene registration and scene path resolution in the manager. It also covers the dependency
 * closure of preload data, archive prefixes of bundle file names, manifest queries, and a load
 * request that outlives its bundle. Tests build bundles with MakeBundle, which records them so
 * TearDown unloads and destroys them before the data-folder fixture cleans up. Tests that change
 * container entries, preload slices or path flags rebuild the lookup before querying.
 */
#include "runtime/assetbundles/AssetBundle.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/assetbundles/AssetBundleLoadAssetOperation.h"
#include "runtime/assetbundles/AssetBundleManager.h"
#include "runtime/assetbundles/AssetBundleManifest.h"
#include "runtime/assetbundles/AssetBundleUtility.h"
#include "runtime/assetbundles/tests/SceneLoadingClassesForTests.h"
#include "runtime/preloadmanager/PreloadManager.h"
#include "runtime/serialize/persistentmanager/tests/DataFolderTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/virtualfilesystem/ArchiveStorageCreator.h"
#include "runtime/virtualfilesystem/ArchiveStorageReader.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Registers the engine classes the tests need and keeps every bundle made by MakeBundle, so each
// can be released after the test even if an assertion ends it early.
class AssetBundleTest : public plenxtest::DataFolderTest
{
protected:
    // The classes up to scene loading, then the module table, as the engine start.
    void RegisterClasses() override
    {
        plenxtest::RegisterSceneLoadingClassesForTests();
        plenxtest::LoadModulesForTests();
    }
    // Creates a named AssetBundle whose container maps each path to a PPtr built from the given
    // instance ID; repeating a path adds a second entry, since the first test expects both IDs
    // back for one path.
    AssetBundle* MakeBundle(const char* name, std::initializer_list<std::pair<const char*, int>> entries)
    {
        AssetBundle* bundle = Object::Produce<AssetBundle>();
        bundle->m_AssetBundleName.assign(name, kMemString);
        for (const auto& entry : entries)
        {
            AssetBundle::AssetInfo info;
            info.asset = PPtr<Object>(entry.second);
            bundle->m_Container.emplace(entry.first, info);
        }
        // The lookup and name indexes are built here from the finished container; a test that
        // edits entries afterwards calls this again before querying.
        bundle->BuildLookupAndNameContainerFromPathContainer();
        m_Bundles.push_back(bundle);
        return bundle;
    }
    // Unloads each recorded bundle from the manager before destroying it, so a test that destroys
    // a bundle itself must first drop it from m_Bundles, as the unload-request test does.
    void TearDown() override
    {
        for (AssetBundle* bundle : m_Bundles)
        {
            GetAssetBundleManager().UnloadAssetBundle(bundle);
            DestroySingleObject(bundle);
        }
        DataFolderTest::TearDown();
    }

    // Turns a GetPathRange result into its entries' instance IDs in iteration order, so expected
    // hits can be written as integer lists; an empty range gives an empty vector.
    static std::vector<int> IDs(AssetBundle::range range)
    {
        std::vector<int> ids;
        for (auto it = range.first; it != range.second; ++it)
            ids.push_back(it->second.asset.GetInstanceID());
        return ids;
    }

    std::vector<AssetBundle*> m_Bundles;
};

// Copies engine strings into std::string so results compare directly against literal lists.
std::vector<std::string> Strings(const std::vector<core::string>& names)
{
    return std::vector<std::string>(names.begin(), names.end());
}
} // namespace

TEST_F(AssetBundleTest, PathsAndNamesFindTheirEntries)
{
    // Two entries share one path and two paths share the file name "icon.png", so every successful
    // lookup here returns two IDs.
    AssetBundle* bundle = MakeBundle(
        "art", {{"assets/art/hero.png", 10}, {"assets/art/hero.png", 11}, {"a/icon.png", 20}, {"b/icon.png", 21}});
    struct Case
    {
        const char* path;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {"Assets\\Art\\Hero.PNG", {10, 11}}, // backslashes and case
        {"hero", {10, 11}},                  // file name without extension
        {"hero.png", {10, 11}},              // with extension
        {"art/hero", {}},                    // a slash: never matched by name
        {"icon", {20, 21}},                  // both keys, in key order
        {"missing", {}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(IDs(bundle->GetPathRange(test.path)), test.ids) << test.path;

    // With explicit data layout the test expects paths matched exactly as stored, so the
    // mixed-case query finds nothing while the lowercase one finds both; the flag is reset so
    // later checks use the default matching.
    bundle->m_ExplicitDataLayout = true;
    EXPECT_TRUE(IDs(bundle->GetPathRange("Assets/Art/Hero.PNG")).empty()) << "explicit layout keeps the case";
    EXPECT_EQ(IDs(bundle->GetPathRange("assets/art/hero.png")), (std::vector<int>{10, 11}));
    bundle->m_ExplicitDataLayout = false;

    // Clearing the path flags and rebuilding removes lookup by bare file name, while the full
    // stored path still resolves.
    bundle->m_PathFlags = AssetBundle::kPathFlagsNone;
    bundle->BuildLookupAndNameContainerFromPathContainer();
    EXPECT_TRUE(IDs(bundle->GetPathRange("hero")).empty()) << "no name indexes without path flags";
    EXPECT_EQ(IDs(bundle->GetPathRange("assets/art/hero.png")), (std::vector<int>{10, 11}));
}

// Each container entry gets a slice (preloadIndex, preloadSize) into a three-entry preload table
// holding 7, 8 and 9; entries are visited in container order, so keys "a" to "f" take the slices
// in turn, which the expectations bear out.
TEST_F(AssetBundleTest, PreloadSlicesFromDataAreCheckedAgainstTheTable)
{
    AssetBundle* bundle = MakeBundle("data", {{"a", 100}, {"b", 101}, {"c", 102}, {"d", 103}, {"e", 104}, {"f", 105}});
    for (int id : {7, 8, 9})
        bundle->m_PreloadTable.push_back(PPtr<Object>(id));
    // {0,2} covers 7 and 8; {1,0} is empty but valid; {-1,1} starts before the table; {2,5} ends
    // past it, since 2+5 exceeds 3; {1,-3} has a negative size; the last pair overflows a 32-bit
    // sum. Each of the last four is expected to log an error, return true and add nothing.
    const std::pair<int, int> slices[] = {{0, 2}, {1, 0}, {-1, 1}, {2, 5}, {1, -3}, {2147483647, 2147483647}};
    int i = 0;
    for (auto& entry : bundle->m_Container)
    {
        entry.second.preloadIndex = slices[i].first;
        entry.second.preloadSize = slices[i].second;
        ++i;
    }
    bundle->BuildLookupAndNameContainerFromPathContainer();

    dynamic_array<int> out(kMemTempAlloc);
    EXPECT_TRUE(bundle->GetPreloadData(100, out));
    EXPECT_EQ(std::vector<int>(out.begin(), out.end()), (std::vector<int>{7, 8}));
    out.clear();
    EXPECT_TRUE(bundle->GetPreloadData(101, out)) << "an empty slice is still known";
    EXPECT_TRUE(out.empty());
    // An ID with no container entry returns false, unlike an entry with an empty slice.
    EXPECT_FALSE(bundle->GetPreloadData(999, out));
    for (int id : {102, 103, 104, 105})
    {
        EXPECT_LOG(kLogTypeError, "has a corrupt preload entry");
        EXPECT_TRUE(bundle->GetPreloadData(id, out));
        EXPECT_TRUE(out.empty()) << "a slice outside the table adds nothing";
    }
}

// Writes an AssetBundle at file ID 1 and a Material at file ID 2 into one serialized file, unloads
// everything, then reads the bundle back and checks that each field written comes through.
TEST_F(AssetBundleTest, TheBundleObjectRoundTripsThroughItsSerializedForm)
{
    const core::string path = AppendPathName(m_Folder, "CAB-0a1b");
    {
        SerializedFileWriter writer;
        AssetBundle* bundle = SerializedFileWriter::CreateObject<AssetBundle>(path, 1);
        Object* material = SerializedFileWriter::CreateObject(plenxtest::EngineType("Material"), path, 2);
        AssetBundle::AssetInfo info;
        info.asset = PPtr<Object>(material);
        info.preloadSize = 1;
        bundle->m_Container.emplace("assets/mat.mat", info);
        bundle->m_MainAsset = info;
        bundle->m_PreloadTable.push_back(PPtr<Object>(material));
        bundle->m_AssetBundleName.assign("materials", kMemString);
        bundle->m_Dependencies.emplace_back("textures");
        bundle->m_ExplicitDataLayout = true;
        // Only the with-extension name index is set, so the reloaded bundle is later expected to
        // find "mat.mat" but not "mat".
        bundle->m_PathFlags = AssetBundle::kIndexByFileNameWithExtension;
        bundle->m_SceneHashes.insert(core::string("Assets/Level.plenx"), core::string("c3d4"));
        writer.AddObject(*bundle, 1);
        writer.AddObject(*material, 2);
        ASSERT_TRUE(writer.WriteToFile(path));
        // Unloading all objects here means the checks below read what the written file holds.
        UnloadAllObjects();
    }
    // The instance ID for file ID 1 of the written file becomes an object through PPtr;
    // dynamic_cast gives null if it is not an AssetBundle, which the next assertion stops on.
    AssetBundle* read = dynamic_cast<AssetBundle*>(
        static_cast<Object*>(PPtr<Object>(GetPersistentManager().GetInstanceIDFromPathAndFileID(path, 1))));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::string(read->m_AssetBundleName.c_str()), "materials");
    ASSERT_EQ(read->m_Dependencies.size(), 1u);
    EXPECT_EQ(std::string(read->m_Dependencies[0].c_str()), "textures");
    EXPECT_TRUE(read->m_ExplicitDataLayout);
    EXPECT_EQ(read->m_PathFlags, AssetBundle::kIndexByFileNameWithExtension);
    // m_RuntimeCompatibility is never set before writing, yet the read bundle is expected to carry
    // 1.
    EXPECT_EQ(read->m_RuntimeCompatibility, 1u);
    core::string hash;
    EXPECT_TRUE(read->GetSceneHash("Assets/Level.plenx", hash));
    EXPECT_EQ(hash, "c3d4");
    // Scene hash keys are matched exactly, unlike container paths, which match regardless of case.
    EXPECT_FALSE(read->GetSceneHash("assets/level.plenx", hash)) << "scene paths are not normalised";
    const int materialID = GetPersistentManager().GetInstanceIDFromPathAndFileID(path, 2);
    EXPECT_EQ(read->GetAssetType(materialID), plenxtest::EngineType("Material"))
        << "types come from the file without loading";
    EXPECT_EQ(IDs(read->GetPathRange("mat.mat")), (std::vector<int>{materialID}));
    EXPECT_TRUE(IDs(read->GetPathRange("mat")).empty());
    Object* material = LoadMainObjectFromAssetBundle(*read);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetInstanceID(), materialID);
    std::vector<core::string> names;
    GetAllAssetNamesFromAssetBundle(*read, names);
    EXPECT_EQ(Strings(names), (std::vector<std::string>{"assets/mat.mat"}));
    core::string message;
    EXPECT_TRUE(TestAssetBundleCompatibility(*read, "materials", message));
    EXPECT_TRUE(TestAssetBundleCompatibility(path, "materials", message)) << "a file with type trees is compatible";
    // Zeroing the compatibility value makes the in-memory check fail with a message about a newer
    // version, while the same bundle passed just above.
    read->m_RuntimeCompatibility = 0;
    EXPECT_FALSE(TestAssetBundleCompatibility(*read, "materials", message));
    EXPECT_NE(message.find("not compatible with this newer version"), core::string::npos);
}

// Both streamed-scene bundles hold Level1; registering the second logs the quoted warning, and
// name lookups are expected to keep resolving Level1 to the first bundle. Names match by file name
// or by a trailing path without extension, but a full lowercase path matches nothing.
TEST_F(AssetBundleTest, SceneBundlesRegisterTheirScenesOnceAndUnloadOnlyTheirOwn)
{
    AssetBundleManager& manager = GetAssetBundleManager();
    AssetBundle* first = MakeBundle("first", {{"Assets/Scenes/Level1.plenx", 1}});
    AssetBundle* second = MakeBundle("second", {{"Assets/Scenes/Level1.plenx", 2}, {"Assets/Other/Level2.plenx", 3}});
    first->m_IsStreamedSceneAssetBundle = second->m_IsStreamedSceneAssetBundle = true;
    first->SetName("first");
    second->SetName("second");
    manager.RegisterAssetBundle(first);
    EXPECT_LOG(kLogTypeWarning, "Scene 'Assets/Scenes/Level1.plenx' from AssetBundle 'second' is already registered "
                                "with another AssetBundle 'first'.");
    manager.RegisterAssetBundle(second);
    EXPECT_EQ(manager.GetLoadedAssetBundleCount(), 0u) << "scene bundles are not listed by name";

    const struct
    {
        const char* name;
        AssetBundle* bundle;
        const char* path;
    } cases[] = {
        {"Level1", first, "Assets/Scenes/Level1.plenx"},
        {"Scenes/Level1", first, "Assets/Scenes/Level1.plenx"},
        {"assets/scenes/level1.plenx", nullptr, ""},
        {"Level2", second, "Assets/Other/Level2.plenx"},
    };
    for (const auto& test : cases)
    {
        AssetBundle* bundle = nullptr;
        core::string path;
        manager.GetAssetBundleAndScenePathBySceneName(test.name, bundle, path);
        EXPECT_EQ(bundle, test.bundle) << test.name;
        EXPECT_EQ(path, test.path) << test.name;
    }
    // Unloading the second bundle is expected to remove only its own scene entries; after the
    // first is unloaded too, Level1 resolves to no bundle and scene path lookup returns false.
    manager.UnloadAssetBundle(second);
    AssetBundle* bundle = nullptr;
    core::string path;
    manager.GetAssetBundleAndScenePathBySceneName("Level1", bundle, path);
    EXPECT_EQ(bundle, first) << "unloading the second leaves the first's entries";
    manager.UnloadAssetBundle(first);
    bundle = nullptr;
    manager.GetAssetBundleAndScenePathBySceneName("Level1", bundle, path);
    EXPECT_EQ(bundle, nullptr);
    core::string sceneFile, shared;
    EXPECT_FALSE(manager.GetAssetBundleScenePaths("Level1", path, sceneFile, shared));
}

TEST_F(AssetBundleTest, PreloadClosureFollowsDependenciesWithoutLooping)
{
    AssetBundleManager& manager = GetAssetBundleManager();
    // a holds 1 (needs 2, 3); b holds 3 (needs 4, 1); a depends on b, itself and b again.
    AssetBundle* a = MakeBundle("a", {{"one", 1}});
    AssetBundle* b = MakeBundle("b", {{"three", 3}});
    a->m_PreloadTable = dynamic_array<PPtr<Object>>(kMemDynamicArray);
    for (int id : {2, 3})
        a->m_PreloadTable.push_back(PPtr<Object>(id));
    // With the entry's preload index left at its default, a size of 2 covers both table entries,
    // which the expected result of the collection bears out.
    a->m_Container.begin()->second.preloadSize = 2;
    for (int id : {4, 1})
        b->m_PreloadTable.push_back(PPtr<Object>(id));
    b->m_Container.begin()->second.preloadSize = 2;
    a->BuildLookupAndNameContainerFromPathContainer();
    b->BuildLookupAndNameContainerFromPathContainer();
    for (const char* name : {"b", "a", "b"})
        a->m_Dependencies.emplace_back(name);
    b->m_Dependencies.emplace_back("a");
    manager.RegisterAssetBundle(a);
    manager.RegisterAssetBundle(b);
    dynamic_array<int> ids(kMemTempAlloc);
    ids.push_back(1);
    // Starting from ids holding 1, the collection is expected to add 2, 3 and 4 once each, in that
    // order, although b lists 1 again, a names b twice and itself, and b names a back.
    manager.CollectPreloadDataRecursively(a, a->m_Dependencies, ids, false);
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{1, 2, 3, 4}));

    dynamic_array<int> none(kMemTempAlloc);
    none.push_back(2);
    // Sorting with true on a list holding only a non-script ID is expected to leave it empty.
    AssetBundleManager::SortPreloadObjects(none, true);
    EXPECT_TRUE(none.empty()) << "a list without scripts has no scripts to keep";
}

// Names with a recognized prefix give the name without its extension plus a slash; "level0" and a
// lowercase "cab-" give an empty prefix, and IsAssetBundleFilename is expected true exactly when
// the prefix is not empty.
TEST_F(AssetBundleTest, BundleFileNamesGiveTheirArchivePrefix)
{
    const std::pair<const char*, const char*> cases[] = {
        {"CAB-0a1b", "CAB-0a1b/"},
        {"CAB-0a1b.resS", "CAB-0a1b/"},
        {"BuildPlayer-Level", "BuildPlayer-Level/"},
        {"level0", ""},
        {"cab-lower", ""},
    };
    for (const auto& test : cases)
    {
        EXPECT_EQ(GetAssetBundlePrefix(test.first), test.second) << test.first;
        EXPECT_EQ(IsAssetBundleFilename(test.first), *test.second != '\0') << test.first;
    }
    // The absolute form puts "archive:/" before the prefix, with the ".bin" extension dropped.
    EXPECT_EQ(GetAbsoluteAssetBundlePrefix("CustomAssetBundle-x.bin"), "archive:/CustomAssetBundle-x/");
}

TEST_F(AssetBundleTest, TheManifestAnswersInSortedNames)
{
    AssetBundleManifest* manifest = Object::Produce<AssetBundleManifest>();
    const char* names[] = {"a", "b", "c", "d", "env/forest", "a2", "a10"};
    for (int i = 0; i < 7; ++i)
        manifest->AssetBundleNames[i] = names[i];
    // Replaces a bundle's dependency set by index; indexes 0 to 6 are the names above in order.
    auto depends = [&](int from, std::set<int> to) { manifest->AssetBundleInfos[from].AssetBundleDependencies = to; };
    depends(0, {1, 2}); // a -> b, c
    depends(1, {3});    // b -> d
    depends(2, {3, 0}); // c -> d, and back to a
    const Hash128 forestHash("forest", 6);
    manifest->AssetBundleInfos[4].AssetBundleHash = forestHash;
    // Index 9 names no bundle, and the variant list is expected to report it as an empty string.
    manifest->AssetBundlesWithVariant = {4, 9};

    std::vector<core::string> out;
    manifest->CollectAllDependencies("a", out);
    EXPECT_EQ(Strings(out), (std::vector<std::string>{"b", "c", "d"})) << "a diamond and a cycle, each once";
    // "A" finds bundle a, so lookup by name ignores case; each call replaces the contents of out,
    // as the shorter result here shows.
    manifest->CollectDirectDependencies("A", out);
    EXPECT_EQ(Strings(out), (std::vector<std::string>{"b", "c"}));
    manifest->CollectAllDependencies("unknown", out);
    EXPECT_TRUE(out.empty());
    manifest->GetAllAssetBundles(out);
    // Names come back sorted by plain string comparison, so "a10" precedes "a2".
    EXPECT_EQ(Strings(out), (std::vector<std::string>{"a", "a10", "a2", "b", "c", "d", "env/forest"}));
    manifest->GetAllAssetBundlesWithVariant(out);
    EXPECT_EQ(Strings(out), (std::vector<std::string>{"", "env/forest"}));
    EXPECT_EQ(manifest->GetAssetBundleIndex("Env\\Forest"), 4);
    EXPECT_EQ(manifest->GetAssetBundleHash("env/forest"), forestHash);
    EXPECT_LOG(kLogTypeWarning, "AssetBundle with name \"nowhere\" doesn't exist in the AssetBundleManifest.");
    // An unknown name logs a warning and returns a default-constructed Hash128.
    EXPECT_EQ(manifest->GetAssetBundleHash("nowhere"), Hash128());
    DestroySingleObject(manifest);
}

// Builds a real one-file archive, mounts a reader under the bundle prefix of "CAB-0a1b" and
// attaches it to a scene bundle, then resolves scene names to files inside that archive.
TEST_F(AssetBundleTest, SceneFilesResolveInsideTheBundleArchiveAndNeverOutsideIt)
{
    // A real archive with one file, made by the project's archive creator.
    const core::string archivePath = AppendPathName(m_Folder, "scenes.bundle");
    {
        ArchiveStorageCreator creator;
        ASSERT_TRUE(creator.Initialize(archivePath.c_str()));
        ASSERT_TRUE(creator.BeginBlock(false, kCompressionNone, kCompressionLevelNone, 65536));
        const char data[] = "scene";
        ASSERT_TRUE(creator.AppendData(data, sizeof(data)));
        // The node spans all of data from offset 0, six bytes including the terminating zero.
        ASSERT_TRUE(creator.AppendRawNode("CAB-0a1b", ArchiveStorageHeader::kNodeSerializedFile, 0, sizeof(data)));
        ASSERT_TRUE(creator.Finalize(nullptr));
    }
    ArchiveStorageReader* reader = PLX_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
    // Initialize is expected to return 0 when the archive opens.
    ASSERT_EQ(reader->Initialize(FileSystemEntry(archivePath.c_str()), 0, true), 0);
    reader->SetMountPrefix(GetAssetBundlePrefix("CAB-0a1b"));

    AssetBundleManager& manager = GetAssetBundleManager();
    AssetBundle* bundle = MakeBundle(
        "scenes",
        {{"Assets/Scenes/Level1.plenx", 1}, {"Assets/Scenes/Level2.plenx", 2}, {"Assets/Scenes/Evil.plenx", 3}});
    bundle->m_IsStreamedSceneAssetBundle = true;
    bundle->m_SceneHashes.insert(core::string("Assets/Scenes/Level1.plenx"), core::string("c3d4"));
    bundle->m_SceneHashes.insert(core::string("Assets/Scenes/Evil.plenx"), core::string("../../etc/passwd"));
    bundle->SetArchiveReader(reader);
    manager.RegisterAssetBundle(bundle);

    core::string scene, file, shared;
    // The scene file is the mount prefix plus the scene's hash, and the shared-assets file is the
    // archive node's name plus ".sharedAssets".
    ASSERT_TRUE(manager.GetAssetBundleScenePaths("Level1", scene, file, shared));
    EXPECT_EQ(scene, "Assets/Scenes/Level1.plenx");
    EXPECT_EQ(file, "archive:/CAB-0a1b/c3d4");
    EXPECT_EQ(shared, "archive:/CAB-0a1b/CAB-0a1b.sharedAssets");
    ASSERT_TRUE(manager.GetAssetBundleScenePaths("Level2", scene, file, shared));
    EXPECT_EQ(file, "archive:/CAB-0a1b/BuildPlayer-Level2") << "a scene without a hash uses its name";
    EXPECT_EQ(shared, "archive:/CAB-0a1b/BuildPlayer-Level2.sharedAssets");
    // Evil's hash climbs out of the archive with "..", so resolving it is expected to log an error
    // and return false.
    EXPECT_LOG(kLogTypeError, "names a scene file outside its archive");
    EXPECT_FALSE(manager.GetAssetBundleScenePaths("Evil", scene, file, shared));

    manager.UnloadAssetBundle(bundle);
    // The reader is detached before it is released, so the bundle no longer refers to it when
    // TearDown later unloads and destroys the bundle.
    bundle->SetArchiveReader(nullptr);
    reader->Release();
}

// A load request is made and its bundle destroyed before the request is read; the bundle is
// dropped from m_Bundles first so TearDown does not destroy it again.
TEST_F(AssetBundleTest, ARequestWhoseBundleWasUnloadedCompletesEmpty)
{
    AssetBundle* bundle = MakeBundle("gone", {});
    AssetBundleLoadAssetOperation* request =
        AssetBundleLoadAssetOperation::LoadAsset(*bundle, core::string(), nullptr, true);
    m_Bundles.clear();
    DestroySingleObject(bundle);
    EXPECT_LOG(kLogTypeWarning, "Asset bundle was already unloaded.");
    // Reading the asset waits for the request, which finds the bundle gone, logs the quoted
    // warning and finishes with no asset.
    EXPECT_EQ(request->GetLoadedAsset(), nullptr) << "waits for the request, which finds nothing";
    EXPECT_TRUE(request->IsDone());
    dynamic_array<int> held(kMemTempAlloc);
    // Once done, the request is expected to leave no preload objects held by the manager.
    GetAssetBundleManager().CollectPreloadObjectsFromAssetBundleLoadAssetOperations(held);
    EXPECT_TRUE(held.empty());
    // The request and the preload manager are released by the test itself, since TearDown touches
    // neither.
    request->Release();
    ReleasePreloadManager();
}
