/*
 * Tests how unloading asset bundles treats the bundle, its archive and the objects loaded from it.
 * SetUp writes a game object and its transform into an in-memory serialized file and packs it as
 * the single node of an archive on disk. It then mounts a reader for that archive in the asset
 * bundle file system and gives the reader to a registered bundle. A MonoBehaviour is added only
 * after the file is written, as the component added at run time. Each test counts the reader's
 * references and the upload manager's closed files around the unload.
 */
#include "runtime/assetbundles/AssetBundleUtility.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/assetbundles/AssetBundle.h"
#include "runtime/assetbundles/AssetBundleManager.h"
#include "runtime/baseclasses/GameObject.h"
#include "runtime/bootstrap/RegisterAllClasses.h"
#include "runtime/graphics/TextureServices.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/scripting/ScriptingStandIn.h"
#include "runtime/serialize/persistentmanager/tests/DataFolderTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/transform/Transform.h"
#include "runtime/virtualfilesystem/ArchiveStorageCreator.h"
#include "runtime/virtualfilesystem/ArchiveStorageReader.h"
#include "runtime/virtualfilesystem/AssetBundleFileSystem.h"
#include "runtime/virtualfilesystem/FileSystemEntry.h"
#include "tools/serializedfilewriter/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// A loaded bundle as the bundle load leaves it: its archive (a real one, holding one
// serialized file "CAB-0a1b") mounted under "archive:/CAB-0a1b/", and a game object with its
// transform loaded from that file, which got a component at run time.
class AssetBundleUnloadTest : public plenxtest::DataFolderTest
{
protected:
    // The engine's whole list of classes, as the engine start registers them.
    void RegisterClasses() override { RegisterAllClasses(); }
    // The mount prefix "CAB-0a1b/" plus the node name "CAB-0a1b" gives this path, which is where
    // the created objects say they come from.
    static constexpr const char* kNodePath = "archive:/CAB-0a1b/CAB-0a1b";

    void SetUp() override
    {
        DataFolderTest::SetUp();
        // The textures' upload manager, as the engine start connects it.
        RegisterTextureServices();
        const core::string node(kNodePath);
        // The local IDs 1 and 2 given here are the ones the writer records with AddObject below.
        m_GameObject = SerializedFileWriter::CreateObject<GameObject>(node, 1);
        Transform* transform = SerializedFileWriter::CreateObject<Transform>(node, 2);
        GameObject::AddComponentInternal(*m_GameObject, *transform);
        SerializedFileWriter writer;
        writer.AddObject(*m_GameObject, 1);
        writer.AddObject(*transform, 2);
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(writer.WriteToMemory(node, bytes));
        m_TransformID = transform->GetInstanceID();
        // Added after WriteToMemory, so the file bytes hold only the game object and the
        // transform.
        MonoBehaviour* added = Object::Produce<MonoBehaviour>();
        GameObject::AddComponentInternal(*m_GameObject, *added);
        m_AddedID = added->GetInstanceID();
        m_GameObjectID = m_GameObject->GetInstanceID();

        const core::string archivePath = AppendPathName(m_Folder, "assets.bundle");
        {
            ArchiveStorageCreator creator;
            ASSERT_TRUE(creator.Initialize(archivePath.c_str()));
            // One uncompressed block of 65536 bytes holds the whole serialized file, which the raw
            // node then spans from offset 0 to its full size.
            ASSERT_TRUE(creator.BeginBlock(false, kCompressionNone, kCompressionLevelNone, 65536));
            ASSERT_TRUE(creator.AppendData(bytes.data(), bytes.size()));
            ASSERT_TRUE(creator.AppendRawNode("CAB-0a1b", ArchiveStorageHeader::kNodeSerializedFile, 0, bytes.size()));
            ASSERT_TRUE(creator.Finalize(nullptr));
        }
        // Initialize returns 0 on success, as the assertion below expects.
        m_Reader = PLX_NEW(ArchiveStorageReader, kMemFile)(kMemFile);
        ASSERT_EQ(m_Reader->Initialize(FileSystemEntry(archivePath.c_str()), 0, true), 0);
        m_Reader->SetMountPrefix(core::string("CAB-0a1b/"));
        ASSERT_TRUE(GetAssetBundleFileSystem().AddArchive(m_Reader));
        // The test's own reference shows that the unload dropped the bundle's.
        m_Reader->AddRef();

        m_Bundle = Object::Produce<AssetBundle>();
        m_Bundle->SetName("assets");
        m_Bundle->m_AssetBundleName.assign("assets", kMemString);
        // The bundle holds the reader that the unload hands back; registering the bundle makes
        // GetAllAssetBundles and the loaded count see it.
        m_Bundle->SetArchiveReader(m_Reader);
        m_BundleID = m_Bundle->GetInstanceID();
        GetAssetBundleManager().RegisterAssetBundle(m_Bundle);
    }
    void TearDown() override
    {
        // Drops only the test's own reference taken in SetUp; the null check covers a SetUp that
        // stopped before the reader was made.
        if (m_Reader != nullptr)
            m_Reader->Release();
        DataFolderTest::TearDown();
    }

    GameObject* m_GameObject = nullptr;
    int m_GameObjectID = 0;
    int m_TransformID = 0;
    int m_AddedID = 0;
    AssetBundle* m_Bundle = nullptr;
    int m_BundleID = 0;
    ArchiveStorageReader* m_Reader = nullptr;
};

TEST_F(AssetBundleUnloadTest, UnloadingAllWithObjectsDestroysWhatCameFromTheBundleAndDropsItsArchive)
{
    std::map<core::string, AssetBundle*> bundles;
    GetAllAssetBundles(bundles);
    ASSERT_EQ(bundles.size(), 1u);
    EXPECT_EQ(bundles.begin()->second, m_Bundle);
    // Closed files and references are read before the unload, so each later check compares by
    // difference.
    const int closedBefore = GetAsyncUploadManager().m_ClosedFiles;
    const int references = m_Reader->GetRefCount();

    // true asks for the objects loaded from the bundle to be unloaded too.
    UnloadAllAssetBundles(true);
    EXPECT_EQ(Object::IDToPointer(m_GameObjectID), nullptr);
    EXPECT_EQ(Object::IDToPointer(m_TransformID), nullptr);
    EXPECT_EQ(Object::IDToPointer(m_AddedID), nullptr) << "the component added at run time dies with its object";
    EXPECT_EQ(Object::IDToPointer(m_BundleID), nullptr);
    EXPECT_EQ(GetAssetBundleManager().GetLoadedAssetBundleCount(), 0u);
    EXPECT_EQ(GetAsyncUploadManager().m_ClosedFiles, closedBefore + 1) << "every node's file is closed";
    EXPECT_EQ(m_Reader->GetRefCount(), references - 1);
    EXPECT_FALSE(GetAssetBundleFileSystem().IsMountedInFileSystem()) << "the last bundle's archive is unmounted";
}

TEST_F(AssetBundleUnloadTest, WithoutObjectsTheLoadedObjectsStayAndASecondUnloadOnlyLogs)
{
    const int references = m_Reader->GetRefCount();
    // What a second unload meets: the bundle's archive already handed back.
    AssetBundle* unloaded = Object::Produce<AssetBundle>();
    EXPECT_LOG(kLogTypeError, "Resource file has already been unloaded.");
    UnloadAssetBundle(*unloaded, true, true);
    EXPECT_NE(Object::IDToPointer(unloaded->GetInstanceID()), nullptr) << "nothing else happens";
    // The refused unload leaves the bundle alive, so the test destroys it itself.
    DestroySingleObject(unloaded);

    // With the objects flag false the loaded objects stay, while the bundle itself is still
    // destroyed and its reference to the reader dropped.
    UnloadAssetBundle(*m_Bundle, false, false);
    EXPECT_NE(Object::IDToPointer(m_GameObjectID), nullptr);
    EXPECT_NE(Object::IDToPointer(m_TransformID), nullptr);
    EXPECT_NE(Object::IDToPointer(m_AddedID), nullptr);
    EXPECT_EQ(Object::IDToPointer(m_BundleID), nullptr);
    EXPECT_EQ(m_Reader->GetRefCount(), references - 1) << "the files are closed either way";
    EXPECT_EQ(GetAssetBundleManager().GetLoadedAssetBundleCount(), 0u);
}
} // namespace
