/*
 * Drives asset bundle loading end to end against archives built in memory: from files, memory,
 * managed streams and the download cache, plus unloading, patching and a concurrent preload walk.
 * The fixture builds a serialized file holding an AssetBundle object and a material, records its
 * CRC, and wraps it in chunked or LZMA stream archives on demand. LoadFile and the stream helper
 * run an operation, read the bundle back by instance ID and release the operation. TearDown
 * unloads any bundle a test left behind before resetting the preload and caching managers.
 */
#include "runtime/assetbundles/AssetBundleLoadFromFileAsyncOperation.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/assetbundles/AssetBundle.h"
#include "runtime/assetbundles/AssetBundleLoadFromCacheAsyncOperation.h"
#include "runtime/assetbundles/AssetBundleLoadFromManagedStreamAsyncOperation.h"
#include "runtime/assetbundles/AssetBundleLoadFromMemoryAsyncOperation.h"
#include "runtime/assetbundles/AssetBundleManager.h"
#include "runtime/assetbundles/AssetBundleUtility.h"
#include "runtime/assetbundles/BundlePatchInfo.h"
#include "runtime/assetbundles/Cache.h"
#include "runtime/assetbundles/CachingManager.h"
#include "runtime/assetbundles/tests/CacheTestFixture.h"
#include "runtime/assetbundles/tests/SceneLoadingClassesForTests.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/file/tests/FakeManagedStream.h"
#include "runtime/misc/ApplicationInfo.h"
#include "runtime/preloadmanager/PreloadManager.h"
#include "runtime/serialize/persistentmanager/tests/DataFolderTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/TempFolder.h"
#include "runtime/utilities/CRC32.h"
#include "runtime/virtualfilesystem/ArchiveStorageCreator.h"
#include "runtime/virtualfilesystem/ArchiveStorageReader.h"
#include "runtime/virtualfilesystem/tests/ArchiveTestWriter.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr const char* kFileName = "CAB-hero";

class AssetBundleLoadTest : public plenxtest::DataFolderTest
{
protected:
    // The classes up to scene loading, then the module table, as the engine start.
    void RegisterClasses() override
    {
        plenxtest::RegisterSceneLoadingClassesForTests();
        plenxtest::LoadModulesForTests();
    }
    void SetUp() override
    {
        // The private home is entered before the data-folder setup and left after its teardown, so
        // everything in between runs inside it.
        m_Home.Enter();
        DataFolderTest::SetUp();
        GetApplicationInfo()->GetApplicationIdentifier();
        GetApplicationInfo()->m_ApplicationIdentifier = "com.plenx.bundletest";
        // The caching manager is reset after the identifier is set, and the loop then waits up to
        // 5000 sleeps of one millisecond, about five seconds, for the current cache to be ready.
        GetCachingManager()->Reset();
        Cache* cache = GetCachingManager()->GetCurrentCache();
        ASSERT_NE(cache, nullptr);
        for (int i = 0; i < 5000 && !cache->IsReady(); ++i)
            usleep(1000);
        m_Content = BuildSerializedFile("Hero", "heroes");
        // The CRC is taken over the uncompressed serialized file, not over any archive, so one
        // value checks every compression form.
        m_Crc = CRCDone(CRCFeed(CRCBegin(), m_Content.data(), m_Content.size()));
    }
    void TearDown() override
    {
        // Bundles that a failed test left loaded are unloaded before the managers they use are
        // torn down.
        for (const auto& [name, bundle] : Loaded())
            UnloadAssetBundle(bundle, true, true);
        ReleasePreloadManager();
        GetCachingManager()->Dispose();
        DataFolderTest::TearDown();
        m_Home.Leave();
    }

    static AssetBundleManager::AssetBundleMap Loaded()
    {
        AssetBundleManager::AssetBundleMap bundles;
        GetAssetBundleManager().GetAllLoadedAssetBundles(bundles);
        return bundles;
    }

    // The bundle's one serialized file: the bundle object and a material named "Hero".
    static archivetest::Bytes BuildSerializedFile(const char* materialName, const char* internalName,
                                                  bool gameObjectInstead = false)
    {
        // The node path the loaders mount the file at, archive:/CAB-hero/CAB-hero, which the
        // broken-file test checks no longer resolves.
        const core::string path = core::string("archive:/") + kFileName + "/" + kFileName;
        SerializedFileWriter writer;
        // The bundle is local identifier 1 and its one asset is 2; the patch test relies on
        // identifier 2 keeping or changing its type.
        AssetBundle* bundle = SerializedFileWriter::CreateObject<AssetBundle>(path, 1);
        NamedObject* material = nullptr;
        GameObject* gameObject = nullptr;
        if (gameObjectInstead)
            gameObject = SerializedFileWriter::CreateObject<GameObject>(path, 2);
        else
            material = static_cast<NamedObject*>(
                SerializedFileWriter::CreateObject(plenxtest::EngineType("Material"), path, 2));
        Object* asset = gameObjectInstead ? static_cast<Object*>(gameObject) : material;
        if (material != nullptr)
            material->SetName(materialName);
        bundle->SetName(internalName);
        AssetBundle::AssetInfo info;
        info.asset = PPtr<Object>(asset);
        // The container maps assets/hero.mat to the asset, which is the path Hero looks up after
        // loading.
        bundle->m_Container.emplace("assets/hero.mat", info);
        bundle->m_AssetBundleName.assign("heroes", kMemString);
        writer.AddObject(*bundle, 1);
        writer.AddObject(*asset, 2);
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToMemory(path, bytes));
        // The objects made for writing are unloaded, so later loads start with only what the
        // bundle brings.
        UnloadAllObjects();
        return archivetest::Bytes(bytes.begin(), bytes.end());
    }

    // The archive forms the tests load: LZ4 chunks (read in place) or LZMA stream blocks
    // (converted).
    archivetest::Bytes Archive(bool lzmaStream, std::uint32_t nodeFlags = ArchiveStorageHeader::kNodeSerializedFile,
                               const archivetest::Bytes* content = nullptr)
    {
        // content replaces the fixture's file when given; nodeFlags 0 yields a node not marked as
        // a serialized file, which the memory test expects to fail as not a valid bundle.
        const archivetest::Bytes& data = content != nullptr ? *content : m_Content;
        archivetest::ArchiveLayout layout;
        layout.data = data;
        // Stream archives pass 1 << 20 and chunked ones 4096 to the block layout, with a single
        // node spanning the whole file.
        layout.blocks =
            archivetest::EvenBlocks(data.size(), lzmaStream ? 1 << 20 : 4096, lzmaStream ? 1 : 2, lzmaStream);
        layout.nodes.push_back({kFileName, 0, data.size(), nodeFlags});
        return archivetest::BuildArchive(layout).file;
    }
    core::string WriteArchive(const char* name, const archivetest::Bytes& bytes)
    {
        const core::string path = AppendPathName(m_Folder, name);
        EXPECT_TRUE(archivetest::WriteFile(path.c_str(), bytes));
        return path;
    }

    // The loaded material, read out of the bundle.
    static Object* Hero(const AssetBundle& bundle)
    {
        // An empty range means the path is not in the container, which yields null.
        AssetBundle::range found = bundle.GetPathRange("assets/hero.mat");
        if (found.first == found.second)
            return nullptr;
        return found.first->second.asset;
    }

    static AssetBundle* LoadFile(const core::string& path, std::uint32_t crc, AssetBundleLoadResult expected)
    {
        AssetBundleLoadFromFileAsyncOperation* operation =
            PLX_NEW(AssetBundleLoadFromFileAsyncOperation, kMemTempAlloc)(kMemTempAlloc);
        operation->SetPath(path);
        operation->SetCrc(crc);
        // Runs to completion on this thread; a wrong result shows the operation's result string in
        // the failure.
        operation->ExecuteSynchronously();
        EXPECT_EQ(operation->GetResult(), expected) << operation->GetResultStr().c_str();
        EXPECT_TRUE(operation->IsDone());
        // The bundle is found by instance ID before the operation is released; a failed load
        // leaves nothing under that ID, so null comes back.
        AssetBundle* bundle = dynamic_cast<AssetBundle*>(Object::IDToPointer(operation->GetAssetBundleInstanceID()));
        operation->Release();
        return bundle;
    }

    archivetest::Bytes m_Content;
    std::uint32_t m_Crc = 0;
    cachetest::PrivateHome m_Home;
};

TEST_F(AssetBundleLoadTest, FileBundlesLoadInPlaceOrConvertedAndUnloadCleanly)
{
    // The first pass loads chunks.bundle in place with an empty archive path; the second loads
    // stream.bundle, converted into a mem:/ archive that must vanish on unload.
    for (bool lzma : {false, true})
    {
        const core::string path = WriteArchive(lzma ? "stream.bundle" : "chunks.bundle", Archive(lzma));
        AssetBundle* bundle = LoadFile(path, m_Crc, kAssetBundleLoadSuccess);
        ASSERT_NE(bundle, nullptr) << lzma;
        EXPECT_EQ(std::string(bundle->m_AssetBundleName.c_str()), "heroes");
        Object* hero = Hero(*bundle);
        ASSERT_NE(hero, nullptr);
        EXPECT_STREQ(static_cast<NamedObject*>(hero)->GetName(), "Hero");
        const core::string folder = bundle->GetArchivePath();
        if (lzma)
        {
            EXPECT_EQ(folder.find("mem:/CAB-hero"), 0u) << "converted into the memory file system: " << folder.c_str();
        }
        else
        {
            EXPECT_TRUE(folder.empty()) << "read in place";
        }

        // Loading the same files again is refused and leaves the first bundle loaded.
        EXPECT_LOG(kLogTypeError, "The AssetBundle 'chunks.bundle' can't be loaded because another AssetBundle with "
                                  "the same files is already loaded.");
        // The repeat is always of chunks.bundle, hence one expected message: the same path in the
        // first pass, a freshly written copy with the same node name in the second.
        const core::string again = lzma ? WriteArchive("chunks.bundle", Archive(false)) : path;
        // CRC 0 is passed wherever the CRC isn't under test; here the refusal comes from the
        // duplicate files.
        EXPECT_EQ(LoadFile(again, 0, kAssetBundleLoadAlreadyLoaded), nullptr);
        EXPECT_EQ(Loaded().size(), 1u);

        UnloadAssetBundle(bundle, true, true);
        EXPECT_TRUE(Loaded().empty());
        if (lzma)
        {
            EXPECT_FALSE(IsPathCreated(folder)) << "the converted archive goes with the bundle";
        }
    }
}

TEST_F(AssetBundleLoadTest, ABundleWhoseFileCannotBeReadLetsGoOfItsArchive)
{
    // The node is a serialized file in name only: the archive mounts, the file fails.
    const archivetest::Bytes zeroed(m_Content.size(), 0);
    const core::string broken =
        WriteArchive("broken.bundle", Archive(false, ArchiveStorageHeader::kNodeSerializedFile, &zeroed));
    EXPECT_LOG(kLogTypeError, "broken.bundle");
    EXPECT_EQ(LoadFile(broken, 0, kAssetBundleLoadNotCompatible), nullptr);
    EXPECT_TRUE(Loaded().empty());
    // Its archive is gone again: its node no longer resolves, and a bundle with the same
    // prefix loads and reads its own file.
    EXPECT_FALSE(IsFileCreated(core::string("archive:/") + kFileName + "/" + kFileName));
    // good.bundle uses the same node name and must read its own data, the material named Hero.
    AssetBundle* bundle = LoadFile(WriteArchive("good.bundle", Archive(false)), m_Crc, kAssetBundleLoadSuccess);
    ASSERT_NE(bundle, nullptr);
    ASSERT_NE(Hero(*bundle), nullptr);
    EXPECT_STREQ(static_cast<NamedObject*>(Hero(*bundle))->GetName(), "Hero");
    UnloadAssetBundle(bundle, true, true);
}

TEST_F(AssetBundleLoadTest, AFileWithoutABundleObjectGetsANewHiddenEmptyBundle)
{
    archivetest::Bytes content;
    {
        const core::string path = core::string("archive:/") + kFileName + "/" + kFileName;
        SerializedFileWriter writer;
        // Only a material at identifier 5 and no AssetBundle object, so the loader has to make
        // one.
        Object* material = SerializedFileWriter::CreateObject(plenxtest::EngineType("Material"), path, 5);
        writer.AddObject(*material, 5);
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(writer.WriteToMemory(path, bytes));
        UnloadAllObjects();
        content.assign(bytes.begin(), bytes.end());
    }
    AssetBundle* bundle = LoadFile(WriteArchive("plain.bundle", Archive(false, ArchiveStorageHeader::kNodeSerializedFile,
                                                                         &content)),
                                   0, kAssetBundleLoadSuccess);
    ASSERT_NE(bundle, nullptr);
    // Hidden and never saved (kHideAndDontSave), like the bundles that files hold.
    EXPECT_EQ(bundle->GetHideFlags(), 61u);
    // The made bundle's container is empty: the material can't be reached by path.
    EXPECT_EQ(bundle->GetPathRange("assets/hero.mat").first, bundle->GetPathRange("assets/hero.mat").second);
    UnloadAssetBundle(bundle, true, true);
}

TEST_F(AssetBundleLoadTest, CrcIsCheckedOverTheContentWhateverTheCompression)
{
    for (bool lzma : {false, true})
    {
        const core::string path = WriteArchive("crc.bundle", Archive(lzma));
        char expected[200];
        // The wrong CRC flips the lowest bit, e.g. 0x1a2b becomes 0x1a2a; the message prints the
        // provided value first and the calculated one second.
        std::snprintf(expected, sizeof(expected),
                      "CRC Mismatch. Provided %x, calculated %x from data. Will not load AssetBundle 'crc.bundle'",
                      m_Crc ^ 1u, m_Crc);
        EXPECT_LOG(kLogTypeError, expected);
        // The mismatch loads nothing; the same file then loads with the right CRC, for in-place
        // and converted archives alike.
        EXPECT_EQ(LoadFile(path, m_Crc ^ 1u, kAssetBundleLoadInvalidCrc), nullptr) << lzma;
        EXPECT_TRUE(Loaded().empty());
        AssetBundle* bundle = LoadFile(path, m_Crc, kAssetBundleLoadSuccess);
        ASSERT_NE(bundle, nullptr) << lzma;
        UnloadAssetBundle(bundle, true, true);
    }
}

TEST_F(AssetBundleLoadTest, MemoryBundlesAndTheirFailures)
{
    const archivetest::Bytes good = Archive(true);
    // Flags 0: the archive itself is well formed, but its node isn't a serialized file.
    const archivetest::Bytes noFile = Archive(true, 0);
    // truncated keeps the first half; garbage is a same-size buffer of one repeated byte and no
    // archive at all.
    archivetest::Bytes truncated(good.begin(), good.begin() + good.size() / 2);
    archivetest::Bytes garbage(good.size(), 0x5a);
    struct Case
    {
        const char* name;
        const archivetest::Bytes* bytes;
        AssetBundleLoadResult result;
        const char* message;
    };
    const Case cases[] = {
        {"whole", &good, kAssetBundleLoadSuccess, nullptr},
        {"no serialized file", &noFile, kAssetBundleLoadNotValidAssetBundle,
         "The 'Memory' file is not a valid AssetBundle."},
        {"truncated", &truncated, kAssetBundleLoadDecompressionFailed,
         "Failed to decompress data for the AssetBundle 'Memory'."},
        {"not an archive", &garbage, kAssetBundleLoadDecompressionFailed,
         "Failed to decompress data for the AssetBundle 'Memory'."},
    };
    for (const Case& c : cases)
    {
        // Only failing cases expect a logged error; every memory load is named 'Memory' in its
        // messages.
        if (c.message != nullptr)
            EXPECT_LOG(kLogTypeError, c.message);
        AssetBundleLoadFromMemoryAsyncOperation* operation =
            PLX_NEW(AssetBundleLoadFromMemoryAsyncOperation, kMemTempAlloc)(kMemTempAlloc);
        operation->SetCrc(m_Crc);
        operation->ExecuteSynchronously(c.bytes->data(), static_cast<unsigned long>(c.bytes->size()));
        EXPECT_EQ(operation->GetResult(), c.result) << c.name;
        AssetBundle* bundle = dynamic_cast<AssetBundle*>(Object::IDToPointer(operation->GetAssetBundleInstanceID()));
        operation->Release();
        // A bundle exists exactly when the case expects success.
        EXPECT_EQ(bundle != nullptr, c.result == kAssetBundleLoadSuccess) << c.name;
        if (bundle != nullptr)
        {
            EXPECT_NE(Hero(*bundle), nullptr);
            UnloadAssetBundle(bundle, true, true);
        }
    }
}

using filetest::FakeManagedStream;

class AssetBundleManagedStreamTest : public AssetBundleLoadTest
{
protected:
    void SetUp() override
    {
        AssetBundleLoadTest::SetUp();
        // Installed after the base setup, so each test starts with the fake stream in place.
        FakeManagedStream::Install();
    }
    void TearDown() override
    {
        // The base teardown unloads every bundle before the fake is removed, so the final count of
        // zero also covers handles held by bundles read in place.
        AssetBundleLoadTest::TearDown();
        FakeManagedStream::Remove();
        EXPECT_EQ(FakeManagedStream::Object().strongHandles, 0) << "every handle on the stream is released";
    }

    static AssetBundleLoadFromManagedStreamAsyncOperation* Operation(const archivetest::Bytes& bytes, std::uint32_t crc)
    {
        // Installed again for each operation and given the case's bytes, with a read buffer of 256
        // bytes.
        FakeManagedStream::Install();
        FakeManagedStream::Get().bytes.assign(bytes.begin(), bytes.end());
        auto* operation = PLX_NEW(AssetBundleLoadFromManagedStreamAsyncOperation, kMemTempAlloc)(kMemTempAlloc);
        operation->SetManagedStream(&FakeManagedStream::Object());
        operation->SetManagedReadBufferSize(256);
        operation->SetCrc(crc);
        return operation;
    }
};

TEST_F(AssetBundleManagedStreamTest, StreamBundlesLoadInPlaceOrConvertedAndFailWithTheirMessages)
{
    const archivetest::Bytes chunks = Archive(false);
    const archivetest::Bytes lzma = Archive(true);
    char crcMessage[200];
    std::snprintf(crcMessage, sizeof(crcMessage),
                  "CRC Mismatch. Provided %x, calculated %x from data. Will not load AssetBundle 'IO.Stream'",
                  m_Crc ^ 1u, m_Crc);
    // A stream cut short while read in place yields a calculated value the test can't know ahead,
    // so only the message up to 'calculated ' is matched.
    char truncatedCrc[100];
    std::snprintf(truncatedCrc, sizeof(truncatedCrc), "CRC Mismatch. Provided %x, calculated ", m_Crc);
    const char* decompress = "Failed to decompress data for the AssetBundle 'IO.Stream'.";
    struct Case
    {
        const char* name;
        const archivetest::Bytes* bytes;
        std::size_t length;  // 0: the whole archive
        // -1 for no failing read; the one failing case sets it to half the LZMA archive's size.
        std::int64_t throwFrom;
        // 1 flips the lowest bit of the CRC handed to the operation to force a mismatch; 0 keeps
        // it.
        std::uint32_t crcXor;
        AssetBundleLoadResult result;
        const char* message;
        const char* exception;
    };
    const Case cases[] = {
        {"in place", &chunks, 0, -1, 0, kAssetBundleLoadSuccess, nullptr, nullptr},
        {"converted", &lzma, 0, -1, 0, kAssetBundleLoadSuccess, nullptr, nullptr},
        {"CRC mismatch in place", &chunks, 0, -1, 1, kAssetBundleLoadInvalidCrc, crcMessage, nullptr},
        {"CRC mismatch converted", &lzma, 0, -1, 1, kAssetBundleLoadInvalidCrc, crcMessage, nullptr},
        {"ends early", &lzma, lzma.size() / 2, -1, 0, kAssetBundleLoadDecompressionFailed, decompress, nullptr},
        // Read in place, only the CRC check can tell that the data is missing.
        {"ends early in place", &chunks, chunks.size() / 2, -1, 0, kAssetBundleLoadInvalidCrc, truncatedCrc, nullptr},
        {"read fails", &lzma, 0, static_cast<std::int64_t>(lzma.size() / 2), 0, kAssetBundleLoadDecompressionFailed,
         decompress, "IOException: the stream broke"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // length 0 copies the whole archive; otherwise only its first length bytes, e.g. half the
        // LZMA archive for 'ends early'.
        const archivetest::Bytes bytes(c.bytes->begin(), c.bytes->begin() + (c.length != 0 ? c.length : c.bytes->size()));
        AssetBundleLoadFromManagedStreamAsyncOperation* operation = Operation(bytes, m_Crc ^ c.crcXor);
        FakeManagedStream::Get().throwFrom = c.throwFrom;
        if (c.message != nullptr)
            EXPECT_LOG(kLogTypeError, c.message);
        // The read that meets the failure keeps the bytes before it; the next one fails whole.
        if (c.exception != nullptr)
            for (int i = 0; i < 2; ++i)
                EXPECT_LOG(kLogTypeException, c.exception);
        operation->ExecuteSynchronously();
        EXPECT_EQ(operation->GetResult(), c.result) << operation->GetResultStr().c_str();
        AssetBundle* bundle = dynamic_cast<AssetBundle*>(Object::IDToPointer(operation->GetAssetBundleInstanceID()));
        operation->Release();
        // A bundle exists exactly for the success cases, and a failure must already have let go of
        // every strong handle.
        ASSERT_EQ(bundle != nullptr, c.result == kAssetBundleLoadSuccess);
        if (bundle == nullptr)
        {
            EXPECT_EQ(FakeManagedStream::Object().strongHandles, 0) << "a failed load lets the stream go";
            continue;
        }
        Object* hero = Hero(*bundle);
        ASSERT_NE(hero, nullptr);
        EXPECT_STREQ(static_cast<NamedObject*>(hero)->GetName(), "Hero");
        // The source archive tells the expected form: chunked bytes are read in place with an
        // empty archive path and keep one handle on the stream; LZMA bytes are converted and keep
        // none.
        const bool inPlace = c.bytes == &chunks;
        EXPECT_EQ(bundle->GetArchivePath().empty(), inPlace) << bundle->GetArchivePath().c_str();
        EXPECT_EQ(FakeManagedStream::Object().strongHandles, inPlace ? 1 : 0)
            << "a bundle read in place keeps its stream; a converted one needs it no more";
        UnloadAssetBundle(bundle, true, true);
        // Unloading an in-place bundle drops the handle it held.
        EXPECT_EQ(FakeManagedStream::Object().strongHandles, 0);
    }
}

TEST_F(AssetBundleManagedStreamTest, AsynchronousStreamLoadsRunTheFileJobChain)
{
    for (bool lzma : {false, true})
    {
        AssetBundleLoadFromManagedStreamAsyncOperation* operation = Operation(Archive(lzma), m_Crc);
        // Execute queues the file jobs; waiting on the preload manager drives them to completion
        // before results are read.
        operation->Execute();
        GetPreloadManager().WaitForAllAsyncOperationsToComplete();
        EXPECT_TRUE(operation->IsDone());
        EXPECT_EQ(operation->GetResult(), kAssetBundleLoadSuccess) << operation->GetResultStr().c_str();
        AssetBundle* bundle = dynamic_cast<AssetBundle*>(Object::IDToPointer(operation->GetAssetBundleInstanceID()));
        operation->Release();
        ASSERT_NE(bundle, nullptr) << lzma;
        EXPECT_NE(Hero(*bundle), nullptr);
        UnloadAssetBundle(bundle, true, true);
    }
}

TEST_F(AssetBundleLoadTest, APreloadWalkNeverSeesAHalfUnloadedBundle)
{
    AssetBundle* loaded = LoadFile(WriteArchive("walked.bundle", Archive(false)), 0, kAssetBundleLoadSuccess);
    ASSERT_NE(loaded, nullptr);
    AssetBundle* other = Object::Produce<AssetBundle>();
    other->m_AssetBundleName.assign("walker", kMemString);
    // A chain of preload entries that alternates between the two bundles: each id needs the
    // next, so every step looks the other bundle up by name. A walk finds all of the chain,
    // or (once the loaded bundle is gone) its first two ids; never a part in between.
    constexpr int kFirst = 1 << 24;
    // Entry i sits in other for even i and in loaded for odd i, with asset kFirst + i and one
    // preload entry kFirst + i + 1; e.g. entry 0 in other points to kFirst + 1, which entry 1 in
    // loaded carries on.
    constexpr int kChain = 4000;
    for (int i = 0; i < kChain; ++i)
    {
        AssetBundle* holder = i % 2 == 0 ? other : loaded;
        AssetBundle::AssetInfo info;
        info.asset = PPtr<Object>(kFirst + i);
        info.preloadIndex = static_cast<std::int32_t>(holder->m_PreloadTable.size());
        info.preloadSize = 1;
        holder->m_PreloadTable.push_back(PPtr<Object>(kFirst + i + 1));
        holder->m_Container.emplace(("chain/" + std::to_string(i)).c_str(), info);
    }
    for (AssetBundle* bundle : {loaded, other})
        bundle->BuildLookupAndNameContainerFromPathContainer();
    // The name dependencies link the bundles both ways: other to heroes, the loaded bundle's name,
    // and loaded to walker.
    other->m_Dependencies.emplace_back("heroes");
    loaded->m_Dependencies.emplace_back("walker");
    AssetBundleManager& manager = GetAssetBundleManager();
    // Only other needs registering here; loaded is already among the loaded bundles.
    manager.RegisterAssetBundle(other);

    std::atomic<int> whole{0};
    std::atomic<int> partial{0};
    std::atomic<bool> stop{false};
    // The walker seeds kFirst and collects from other: a full walk yields kChain + 1 = 4001 ids, a
    // walk after the unload yields 2, the seed and other's entry 0, and any other count is a torn
    // walk.
    std::thread walker([&] {
        dynamic_array<int> ids(kMemTempAlloc);
        while (!stop.load())
        {
            ids.clear();
            ids.push_back(kFirst);
            manager.CollectPreloadDataRecursively(other, other->m_Dependencies, ids, false);
            if (ids.size() == static_cast<std::size_t>(kChain + 1))
                whole.fetch_add(1);
            else if (ids.size() != 2)
                partial.fetch_add(1);
        }
    });
    // Waits up to about five seconds for one full walk, unloads while the walker runs, then lets
    // it go on about 20 ms longer so it also walks the state after the unload.
    for (int i = 0; i < 5000 && whole.load() == 0; ++i)
        usleep(1000);
    UnloadAssetBundle(loaded, true, true);
    for (int i = 0; i < 20; ++i)
        usleep(1000);
    stop.store(true);
    walker.join();
    EXPECT_GT(whole.load(), 0);
    EXPECT_EQ(partial.load(), 0) << "a walk saw the bundle leave halfway";
    // other was registered by hand, so it is unregistered and destroyed by hand before the final
    // check.
    manager.UnloadAssetBundle(other);
    DestroySingleObject(other);
    EXPECT_TRUE(Loaded().empty());
}

TEST_F(AssetBundleLoadTest, AsynchronousFileLoadIntegratesThroughThePreloadManager)
{
    const core::string path = WriteArchive("async.bundle", Archive(true));
    AssetBundleLoadFromFileAsyncOperation* operation =
        PLX_NEW(AssetBundleLoadFromFileAsyncOperation, kMemTempAlloc)(kMemTempAlloc);
    operation->SetPath(path);
    operation->Execute();
    GetPreloadManager().WaitForAllAsyncOperationsToComplete();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(operation->GetResult(), kAssetBundleLoadSuccess);
    EXPECT_NE(operation->GetAssetBundleInstanceID(), 0);
    EXPECT_FLOAT_EQ(operation->GetProgress(), 1.0f);
    operation->Release();
    EXPECT_EQ(Loaded().size(), 1u);

    // A cancelled load ends silently without a bundle.
    AssetBundleLoadFromFileAsyncOperation* cancelled =
        PLX_NEW(AssetBundleLoadFromFileAsyncOperation, kMemTempAlloc)(kMemTempAlloc);
    cancelled->SetPath(path);
    // Cancelled before Execute, so it ends cancelled with its message and no new bundle; the count
    // stays at the one loaded above, which TearDown unloads.
    cancelled->Cancel();
    cancelled->Execute();
    GetPreloadManager().WaitForAllAsyncOperationsToComplete();
    EXPECT_TRUE(cancelled->IsDone());
    EXPECT_EQ(cancelled->GetResult(), kAssetBundleLoadCancelled);
    EXPECT_EQ(cancelled->GetResultStr(), "Cancelled loading AssetBundle 'async.bundle'.");
    cancelled->Release();
    EXPECT_EQ(Loaded().size(), 1u);
}

TEST_F(AssetBundleLoadTest, StreamedIntoTheCacheInRandomChunksThenLoadedFromIt)
{
    const archivetest::Bytes source = Archive(true);
    const core::string url = "http://127.0.0.1/bundles/heroes.bundle?v=3";
    Hash128 version;
    version.hashData.u64[0] = 0x0123456789abcdefULL;
    version.hashData.u64[1] = 42;
    Cache* cache = GetCachingManager()->GetCurrentCache();
    ASSERT_NE(cache, nullptr);

    // The same LZMA download is stored as LZ4 blocks with compression on and as uncompressed
    // blocks with it off.
    for (bool compress : {true, false})
    {
        GetCachingManager()->SetCompressionEnabled(compress);
        AssetBundleLoadFromCacheAsyncOperation* download =
            PLX_NEW(AssetBundleLoadFromCacheAsyncOperation, kMemTempAlloc)(kMemTempAlloc, url, core::string(), version);
        download->SetCrc(m_Crc);
        // In the second pass the item is missing again because the bad-CRC step of the first pass
        // deleted it.
        ASSERT_FALSE(download->LoadCachedArchive()) << "not cached yet";
        bool fed = true;
        // A feeder thread sends the archive in pieces of 1 to 3000 bytes from a seeded generator,
        // so each run splits it the same way; it stops at the first refused piece and finalizes
        // only if every piece was taken.
        std::thread feeder([&] {
            std::mt19937 random(compress ? 7 : 11);
            std::size_t at = 0;
            while (at < source.size() && fed)
            {
                const std::size_t piece = std::min<std::size_t>(source.size() - at, 1 + random() % 3000);
                fed = download->FeedStream(source.data() + at, static_cast<unsigned long>(piece));
                at += piece;
            }
            fed = fed && download->FinalizeStream();
        });
        feeder.join();
        ASSERT_TRUE(fed) << download->GetResultStr().c_str();
        // The item path is the cache's path, then heroes, then the version hash as a string.
        const core::string item = AppendPathName(cache->GetPath(), "heroes/" + Hash128ToString(version));
        // Integrating makes the bundle from the stored item, whose path becomes the bundle's
        // archive path.
        download->IntegrateImmediately();
        AssetBundle* bundle = dynamic_cast<AssetBundle*>(Object::IDToPointer(download->GetAssetBundleInstanceID()));
        download->Release();
        ASSERT_NE(bundle, nullptr);
        EXPECT_EQ(bundle->GetArchivePath(), item);
        EXPECT_TRUE(bundle->IsStoredInCache());
        EXPECT_TRUE(cache->IsLoadedAssetBundle(item));
        const auto& blocks = bundle->GetArchiveReader()->GetBlocksInfo().blocks;
        ASSERT_FALSE(blocks.empty());
        // The first block's compression flag shows the form the item was stored in.
        EXPECT_EQ(blocks[0].flags & ArchiveStorageHeader::kBlockCompressionMask,
                  compress ? kCompressionLz4 : kCompressionNone);
        EXPECT_NE(Hero(*bundle), nullptr);
        UnloadAssetBundle(bundle, true, true);
        // The cache counts the item as loaded only while its bundle is.
        EXPECT_FALSE(cache->IsLoadedAssetBundle(item));

        // From the cache, without any bytes.
        AssetBundleLoadFromCacheAsyncOperation* hit =
            PLX_NEW(AssetBundleLoadFromCacheAsyncOperation, kMemTempAlloc)(kMemTempAlloc, url, core::string(), version);
        hit->SetCrc(m_Crc);
        // A cache hit loads from the stored item without being fed any bytes.
        hit->ExecuteSynchronously();
        bundle = dynamic_cast<AssetBundle*>(Object::IDToPointer(hit->GetAssetBundleInstanceID()));
        hit->Release();
        ASSERT_NE(bundle, nullptr);
        EXPECT_NE(Hero(*bundle), nullptr);
        UnloadAssetBundle(bundle, true, true);

        // A cached item whose data fails its CRC is deleted and the request fails.
        AssetBundleLoadFromCacheAsyncOperation* bad =
            PLX_NEW(AssetBundleLoadFromCacheAsyncOperation, kMemTempAlloc)(kMemTempAlloc, url, core::string(), version);
        bad->SetCrc(m_Crc ^ 1u);
        EXPECT_FALSE(bad->LoadCachedArchive());
        EXPECT_EQ(bad->GetResult(), kAssetBundleLoadInvalidCrc);
        EXPECT_FALSE(bad->FeedStream(source.data(), 1)) << "a recorded result refuses further bytes";
        EXPECT_FALSE(bad->FinalizeStream());
        bad->Release();
        // The CRC failure deletes the item, so its folder is gone.
        EXPECT_FALSE(IsPathCreated(item));
    }
    // The Temp folder under the caching root must be empty after both passes, the failed CRC check
    // included.
    EXPECT_TRUE(std::filesystem::is_empty(std::string(GetCachingManagerPath("Temp", false).c_str())))
        << "no temporary folder is left behind";
}

TEST_F(AssetBundleLoadTest, ACorruptDownloadLeavesTheCacheAsItWas)
{
    archivetest::Bytes source = Archive(true);
    // One byte near the end of the LZMA stream is inverted so decompression fails.
    source[source.size() - 10] ^= 0xff;
    Cache* cache = GetCachingManager()->GetCurrentCache();
    const std::size_t before = cache->GetIndexSnapshot().size();
    AssetBundleLoadFromCacheAsyncOperation* download = PLX_NEW(AssetBundleLoadFromCacheAsyncOperation, kMemTempAlloc)(
        kMemTempAlloc, "http://127.0.0.1/broken.bundle", core::string(), Hash128());
    // The whole archive goes in one piece; FinalizeStream runs only if feeding succeeded.
    const bool fed = download->FeedStream(source.data(), static_cast<unsigned long>(source.size())) &&
                     download->FinalizeStream();
    EXPECT_FALSE(fed);
    EXPECT_EQ(download->GetResult(), kAssetBundleLoadDecompressionFailed);
    EXPECT_LOG(kLogTypeError, "Failed to decompress data for the AssetBundle 'http://127.0.0.1/broken.bundle'.");
    // Integrating after the failure must add nothing: the index size and the absence of a broken
    // folder are checked after release.
    download->IntegrateImmediately();
    download->Release();
    EXPECT_EQ(cache->GetIndexSnapshot().size(), before);
    EXPECT_FALSE(IsPathCreated(AppendPathName(cache->GetPath(), "broken")));
}
TEST_F(AssetBundleLoadTest, PatchingReplacesContentInPlaceKeepingInstanceIDs)
{
    // The rebuilds are written first: a file cannot be written while its bundle is loaded.
    const archivetest::Bytes champion = BuildSerializedFile("Champion", "heroes");
    const archivetest::Bytes other = BuildSerializedFile("Villain", "villains");
    const archivetest::Bytes retyped = BuildSerializedFile("", "heroes", true);
    AssetBundle* bundle = LoadFile(WriteArchive("v1.bundle", Archive(false)), 0, kAssetBundleLoadSuccess);
    ASSERT_NE(bundle, nullptr);
    Object* hero = Hero(*bundle);
    ASSERT_NE(hero, nullptr);
    const int heroID = hero->GetInstanceID();
    const int bundleID = bundle->GetInstanceID();

    dynamic_array<AssetBundle*> bundles(kMemTempAlloc);
    bundles.push_back(bundle);
    // One bundle with two patch paths is refused before anything is unloaded.
    EXPECT_LOG(kLogTypeError, "Incorrect number of patch bundles. 1 asset bundles were provided, but 2 patch bundles were");
    PatchAssetBundles(bundles, {core::string("a"), core::string("b")});
    EXPECT_EQ(Object::IDToPointer(bundleID), bundle) << "nothing was unloaded";

    // The patch is an LZMA archive of the Champion rebuild; the bundle and its material keep their
    // instance IDs, and the material now reads Champion.
    PatchAssetBundles(bundles, {WriteArchive("v2.bundle", Archive(true, ArchiveStorageHeader::kNodeSerializedFile, &champion))});
    AssetBundle* patched = dynamic_cast<AssetBundle*>(Object::IDToPointer(bundleID));
    ASSERT_NE(patched, nullptr) << "the patch bundle takes the bundle's instance ID";
    Object* reloaded = Object::IDToPointer(heroID);
    ASSERT_NE(reloaded, nullptr) << "objects that were loaded are loaded again";
    EXPECT_STREQ(static_cast<NamedObject*>(reloaded)->GetName(), "Champion");
    EXPECT_EQ(Loaded().size(), 1u);

    // An object that changed its type at the same identifier keeps no managed object.
    bundles[0] = patched;
    EXPECT_LOG(kLogTypeError, "Object at local file identifier 2 in asset bundle with internal name 'heroes' was of "
                              "type 'Material', but in the patch asset bundle is of type 'GameObject'");
    PatchAssetBundles(bundles, {WriteArchive("v2b.bundle", Archive(false, ArchiveStorageHeader::kNodeSerializedFile, &retyped))});
    patched = dynamic_cast<AssetBundle*>(Object::IDToPointer(bundleID));
    ASSERT_NE(patched, nullptr);
    // The retyped object is still reached by its old ID, now as a GameObject.
    EXPECT_NE(dynamic_cast<GameObject*>(Object::IDToPointer(heroID)), nullptr);

    // The array takes the object now under the bundle's instance ID before each further patch.
    bundles[0] = patched;
    EXPECT_LOG(kLogTypeError, "Bundle at index 0 has internal name 'heroes', but patch bundle has internal name 'villains'");
    // A patch whose internal name differs is refused, and the bundle ends up unloaded.
    PatchAssetBundles(bundles, {WriteArchive("v3.bundle", Archive(false, ArchiveStorageHeader::kNodeSerializedFile, &other))});
    EXPECT_TRUE(Loaded().empty()) << "a patch bundle of another name is unloaded again";
}
} // namespace
