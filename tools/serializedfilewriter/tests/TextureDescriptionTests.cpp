// Textures described for the data writer: pixels from PNGs (decoded by Pillow as the peer),
// listed or raw bytes, generated mips, pixels kept in the resource file, render textures,
// read back as the player reads them.
#include "tools/serializedfilewriter/DataFolderWriter.h"

#include "runtime/baseclasses/PPtr.h"
#include "runtime/bootstrap/RegisterAllClasses.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/graphics/ImageMipMap.h"
#include "runtime/graphics/RenderTexture.h"
#include "runtime/graphics/SharedTextureData.h"
#include "runtime/graphics/Texture2D.h"
#include "runtime/serialize/persistentmanager/PersistentManager.h"
#include "runtime/serialize/persistentmanager/tests/DataFolderTestFixture.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/utilities/PathNameUtility.h"
#include "runtime/utilities/tests/PeerProcess.h"
#include "tools/serializedfilewriter/DataFolderManifest.h"
#include "tools/serializedfilewriter/TextureObjectDescription.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Fixture that writes described files into a Data subfolder of the test folder and loads them
// through the persistent manager.
class TextureDescriptionTest : public plenxtest::DataFolderTest
{
protected:
    // Every class is registered so the loaded files can make Texture2D and RenderTexture objects.
    void RegisterClasses() override { RegisterAllClasses(); }
    void SetUp() override
    {
        DataFolderTest::SetUp();
        // The original folder becomes the description source, where the peer writes its PNG, while
        // m_Folder is moved to its Data subfolder for the written files.
        m_Source = m_Folder;
        m_Folder = AppendPathName(m_Folder, "Data");
        // Registered in SetUp, so every Build in these tests runs with the texture description
        // handlers in place.
        RegisterTextureDescriptionHandlers();
    }
    // Parses, writes, then remaps each written name; it returns false with error at the first
    // failing step, and in that case nothing is remapped.
    bool Build(const core::string& text, core::string& error)
    {
        DataFolderManifest manifest;
        if (!manifest.Parse(text, error))
            return false;
        DataFolderWriter writer;
        // This is the folder relative image paths resolve against, so image = "pattern.png" finds
        // the PNG made in m_Source.
        writer.SetDescriptionFolder(m_Source);
        if (!writer.Write(manifest, m_Folder, error))
            return false;
        // The remap lets Load find a file by its bare name, such as "level0", instead of its full
        // path.
        for (const core::string& name : writer.GetWrittenFiles())
            GetPersistentManager().SetPathRemap(name, AppendPathName(m_Folder, name));
        return true;
    }
    // Looks the object up by file name and local identifier, resolves the PPtr, and returns null
    // when it is missing or is not a T.
    template <class T> static T* Load(const char* file, std::int64_t localIdentifier)
    {
        return dynamic_cast<T*>(static_cast<Object*>(
            PPtr<Object>(GetPersistentManager().GetInstanceIDFromPathAndFileID(file, localIdentifier))));
    }
    core::string m_Source;
};

TEST_F(TextureDescriptionTest, APngBecomesTheTexturesPixelsBottomRowFirst)
{
    // Without Pillow the peer cannot make the reference PNG, so the test is skipped instead of
    // failed.
    if (!peertest::PeerPythonHasModule("PIL"))
        GTEST_SKIP() << "Pillow (python3-pil) is not installed for " << peertest::kPeerPython;
    const std::string png = std::string(m_Source.c_str()) + "/pattern.png";
    std::string output;
    // The peer writes a 7 x 5 RGBA PNG and a raw .rgba dump of its decoded pixels, top row first,
    // as the reference.
    ASSERT_EQ(peertest::RunPeerScript("image_peer.py", {"png-make", png, "7", "5", "RGBA"}, &output), 0) << output;
    const std::vector<std::uint8_t> decoded = peertest::ReadWholeFile(png + ".rgba");
    // 7 wide, 5 high, 4 bytes each: 140 bytes.
    ASSERT_EQ(decoded.size(), 7u * 5u * 4u);

    core::string error;
    ASSERT_TRUE(Build("file sharedassets0.assets\n"
                      "object 2 Texture2D\n"
                      "  m_Name = \"Pattern\"\n"
                      "  image = \"pattern.png\"\n"
                      "  m_TextureSettings = {m_FilterMode: 0, m_WrapU: 1}\n"
                      "object 3 Texture2D\n"
                      "  image = \"pattern.png\"\n"
                      "  m_TextureFormat = 3\n"
                      "  mipmaps = true\n"
                      "  stream = true\n"
                      "  m_IsReadable = false\n",
                      error))
        << error.c_str();

    // Object 2 keeps the PNG's RGBA32 format; filter mode 0 reads back as point and wrap 1 as
    // clamp.
    Texture2D* texture = Load<Texture2D>("sharedassets0.assets", 2);
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->GetName(), "Pattern");
    EXPECT_EQ(texture->GetDataWidth(), 7);
    EXPECT_EQ(texture->GetDataFormat(), kTextureFormatRGBA32);
    EXPECT_EQ(texture->GetSettings().m_FilterMode, kTextureFilterPoint);
    EXPECT_EQ(texture->GetSettings().m_WrapU, kTextureWrapClamp);
    ASSERT_NE(texture->GetSharedTextureData(), nullptr);
    const std::uint8_t* pixels = texture->GetSharedTextureData()->GetData();
    // Each row is 7 * 4 = 28 bytes; texture row 0 must equal decoded row 4, row 1 decoded row 3,
    // and so on.
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(std::memcmp(pixels + row * 28, decoded.data() + (4 - row) * 28, 28), 0) << "row " << row;

    // The second keeps its pixels (RGB, with mips) in the resource file beside its file.
    Texture2D* streamed = Load<Texture2D>("sharedassets0.assets", 3);
    ASSERT_NE(streamed, nullptr);
    // The full chain is that of the size a device allows (8 x 8 here, without a device).
    EXPECT_EQ(streamed->GetMipmapCount(), 4);
    const StreamingInfo& info = streamed->GetStreamData();
    EXPECT_STREQ(info.path.c_str(), "sharedassets0.assets.resS");
    // The streamed size covers all 4 RGB24 levels computed from the 7 x 5 base, so the resource
    // holds the whole chain.
    EXPECT_EQ(info.size, CalculateImageSizeWithMipCount(7, 5, kTextureFormatRGB24, 4));
    const std::vector<std::uint8_t> resource =
        peertest::ReadWholeFile(std::string(AppendPathName(m_Folder, info.path).c_str()));
    // The resource must hold the full range the streaming info names before its bytes are read.
    ASSERT_GE(resource.size(), info.offset + info.size);
    const std::uint8_t* first = resource.data() + info.offset;
    // The first level's row 0 must be the PNG's bottom row: decoded row 4 starts at pixel 4 * 7 =
    // 28, and only the first 3 of its 4 RGBA bytes are compared with each 3-byte RGB24 pixel.
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(std::memcmp(first + x * 3, decoded.data() + (4 * 7 + x) * 4, 3), 0) << "the bottom row first";
}

TEST_F(TextureDescriptionTest, ListedPixelsAndRenderTexturesReadBackAsDescribed)
{
    core::string error;
    // Format 1 at 2 x 1 is matched with exactly two listed bytes here.
    ASSERT_TRUE(Build("file level0\n"
                      "object 1 Texture2D\n"
                      "  m_Width = 2\n"
                      "  m_Height = 1\n"
                      "  m_TextureFormat = 1\n"
                      "  pixels = [10, 250]\n"
                      "object 2 RenderTexture\n"
                      "  m_Width = 128\n"
                      "  m_Height = 64\n"
                      "  m_AntiAliasing = 4\n"
                      "  m_DepthFormat = 0\n"
                      "  m_ColorFormat = 2\n"
                      "  m_MipMap = true\n"
                      "  m_Dimension = 5\n"
                      "  m_VolumeDepth = 3\n",
                      error))
        << error.c_str();
    Texture2D* texture = Load<Texture2D>("level0", 1);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->GetSharedTextureData(), nullptr);
    // Index 1 is the second listed byte, 250.
    EXPECT_EQ(texture->GetSharedTextureData()->GetData()[1], 250);
    RenderTexture* target = Load<RenderTexture>("level0", 2);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetDataWidth(), 128);
    EXPECT_EQ(target->GetAntiAliasing(), 4);
    // Numeric description values come back as enums: depth 0 as kDepthFormatNone, color 2 as
    // kRTFormatARGBHalf, dimension 5 as kTexDim2DArray.
    EXPECT_EQ(target->GetDepthFormat(), kDepthFormatNone);
    EXPECT_EQ(target->GetColorFormat(), kRTFormatARGBHalf);
    EXPECT_TRUE(target->GetMipMap());
    EXPECT_TRUE(target->GetAutoGenerateMips()) << "a flag not given keeps its default";
    EXPECT_EQ(target->GetDimension(), kTexDim2DArray);
    EXPECT_EQ(target->GetVolumeDepth(), 3);
}

TEST_F(TextureDescriptionTest, DescriptionsThatMakeNoTextureAreFaultsWithTheirLine)
{
    struct Case
    {
        const char* text;
        const char* fault;
    };
    // Each fault is matched as a substring of the error, so a case gives only the telling part of
    // its message.
    const Case cases[] = {
        {"file f\nobject 1 Texture2D\n  m_Width = 2\n  m_Height = 2\n  pixels = [1, 2, 3]\n", "holds 3 bytes"},
        {"file f\nobject 1 Texture2D\n  image = \"missing.png\"\n", "line 3:"},
        {"file f\nobject 1 Texture2D\n  image = \"a.png\"\n  pixels = \"b\"\n", "either an image or its pixels"},
        {"file f\nobject 1 Texture2D\n  stream = true\n", "need the texture's image or pixels"},
        {"file f\nobject 1 Texture2D\n  pixels = [300]\n  m_Width = 1\n  m_Height = 1\n  m_TextureFormat = 1\n",
         "listed pixels are bytes, 0 to 255"},
        {"file f\nobject 1 Texture2D\n  pixels = [1]\n  m_CompleteImageSize = 1\n", "'m_CompleteImageSize' is made from"},
    };
    for (const Case& c : cases)
    {
        core::string error;
        EXPECT_FALSE(Build(c.text, error)) << c.text;
        EXPECT_NE(std::strstr(error.c_str(), c.fault), nullptr) << error.c_str();
        // No object may stay loaded after a failed Build, so each case starts again from zero
        // loaded objects.
        EXPECT_EQ(Object::GetLoadedObjectCount(), 0u) << "the writer destroys what it made";
    }
}
} // namespace
