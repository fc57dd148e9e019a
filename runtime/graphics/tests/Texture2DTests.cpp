// 2D textures: initialisation, the stored form with its checks, the CPU block's lives, and
// what their uploads hand the device (sizes, skipped levels, scaled and padded copies, flags).
#include "runtime/graphics/tests/TextureTestFixture.h"

#include "runtime/file/File.h"
#include "runtime/file/FileUtilities.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/graphics/FileAssetUploadInstruction.h"
#include "runtime/graphics/ImageMipMap.h"
#include "runtime/graphics/SharedTextureData.h"
#include "runtime/graphics/TextureUpload.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/serialize/persistentmanager/TransferUtility.h"

#include <cstring>
#include <fstream>

namespace texturetest
{
namespace
{
// The stored form of a 2D texture written field by field, as a file holds it.
struct StoredTexture
{
    // The defaults describe a 4×4 RGBA32 texture with one level: 4 × 4 × 4 = 64 bytes, matching
    // the image data.
    std::int32_t width = 4, height = 4, imageSize = 64, format = kTextureFormatRGBA32, mipCount = 1;
    bool readable = true;
    std::int32_t imageCount = 1, dimension = 2;
    std::int32_t usageMode = 0, colorSpace = 0;
    std::vector<std::uint8_t> imageData = PatternBytes(64);
    // A zero offset, a zero size and an empty path mean no resource file, so the pixels are stored
    // inline.
    std::uint32_t streamOffset = 0, streamSize = 0;
    std::string streamPath;

    // Serialises the fields as the reader expects them: 32-bit words low byte first, single bytes
    // for flags, and zero padding to a multiple of four after each flag, byte array and string.
    // The name and fall-back take 8 bytes, the flag pads to 12, the five size words end at 32,
    // readable pads to 36, two words reach 44, six reach 68, and usage and colour space reach 76,
    // where the image length sits.
    dynamic_array<std::uint8_t> Bytes() const
    {
        dynamic_array<std::uint8_t> out(kMemTempAlloc);
        auto word = [&](std::uint32_t value) {
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        };
        auto align = [&] {
            while (out.size() % 4 != 0)
                out.push_back(0);
        };
        word(0); // the name
        word(kTextureFormatRGBA32);
        out.push_back(0); // downscale fallback
        align();
        for (std::int32_t value : {width, height, imageSize, format, mipCount})
            word(static_cast<std::uint32_t>(value));
        out.push_back(readable ? 1 : 0);
        align();
        word(static_cast<std::uint32_t>(imageCount));
        word(static_cast<std::uint32_t>(dimension));
        for (std::int32_t value : {1, 1, 0, 0, 0, 0}) // filter, aniso, bias (0.0f), wraps
            word(static_cast<std::uint32_t>(value));
        word(static_cast<std::uint32_t>(usageMode));
        word(static_cast<std::uint32_t>(colorSpace));
        // The length comes from the vector, not from imageSize, so tests can make the two
        // disagree.
        word(static_cast<std::uint32_t>(imageData.size()));
        for (std::uint8_t b : imageData)
            out.push_back(b);
        align();
        word(streamOffset);
        word(streamSize);
        word(static_cast<std::uint32_t>(streamPath.size()));
        for (char c : streamPath)
            out.push_back(static_cast<std::uint8_t>(c));
        align();
        return out;
    }
};

class Texture2DTest : public TextureTest
{
protected:
    // Reads the stored form without awakening it, so a test can check what the read alone
    // accepted.
    Texture2D* Read(const StoredTexture& stored)
    {
        Texture2D* texture = Object::Produce<Texture2D>();
        ReadObjectFromVector(*texture, stored.Bytes());
        return texture;
    }
    // As the loader does: the threaded then the main-thread awakening.
    static void Awaken(Texture2D& texture)
    {
        // The threaded step runs first; a test below shows it starts a file upload that the
        // main-thread step waits for.
        texture.AwakeFromLoadThreaded();
        texture.AwakeFromLoad(kDidLoadFromDisk);
    }
};

TEST_F(Texture2DTest, InitialisationRefusesWhatNoTextureCanBe)
{
    Texture2D* texture = Object::Produce<Texture2D>();
    EXPECT_LOG(kLogTypeError, "Texture has out of range width / height");
    // 16385 is one past the largest side accepted; the last call shows 16384 by 1 still passes.
    EXPECT_FALSE(texture->InitTexture(16385, 4, kTextureFormatRGBA32, Texture2D::kNoMipmap));
    EXPECT_LOG(kLogTypeError, "Texture has out of range width / height");
    EXPECT_FALSE(texture->InitTexture(4, -1, kTextureFormatRGBA32, Texture2D::kNoMipmap));
    EXPECT_LOG(kLogTypeError, "TextureFormat is invalid!");
    EXPECT_FALSE(texture->InitTexture(4, 4, static_cast<TextureFormat>(38), Texture2D::kNoMipmap));
    // A known format that the caps mark unsupported is refused with its number in the message.
    Caps().supportsTextureFormat[kTextureFormatRGBAHalf] = false;
    EXPECT_LOG(kLogTypeError, "TextureFormat 17 is not supported on this platform");
    EXPECT_FALSE(texture->InitTexture(4, 4, kTextureFormatRGBAHalf, Texture2D::kNoMipmap));
    // None of the four refused calls replaced the CPU block, which is still null.
    EXPECT_EQ(texture->GetSharedTextureData(), nullptr) << "refusals leave the texture as it was";
    EXPECT_TRUE(texture->InitTexture(16384, 1, kTextureFormatAlpha8, Texture2D::kNoMipmap));
}

TEST_F(Texture2DTest, TheMipCountFollowsTheFlagAndTheBlockHoldsEveryLevel)
{
    Texture2D* texture = Object::Produce<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(100, 60, kTextureFormatRGBA32, Texture2D::kMipmapMask));
    // For 100×60, the longer side halves as 100, 50, 25, 12, 6, 3, 1, which is seven levels.
    EXPECT_EQ(texture->GetMipmapCount(), 7);
    ASSERT_TRUE(texture->InitTexture(100, 60, kTextureFormatRGBA32, Texture2D::kNoMipmap));
    EXPECT_EQ(texture->GetMipmapCount(), 1);
    // A 16×16 chain has five levels (16, 8, 4, 2, 1); asking for six falls back to a single level.
    ASSERT_TRUE(texture->InitTexture(16, 16, kTextureFormatRGBA32, Texture2D::kMipmapMask, 1, 6));
    EXPECT_EQ(texture->GetMipmapCount(), 1) << "more levels than the chain has";
    // Three levels without the flag: the block is sized for all three, not for level 0.
    ASSERT_TRUE(texture->InitTexture(16, 16, kTextureFormatRGBA32, Texture2D::kNoMipmap, 1, 3));
    EXPECT_EQ(texture->GetMipmapCount(), 3);
    // Levels of 16×16, 8×8 and 4×4 at 4 bytes per pixel: (256 + 64 + 16) × 4 = 1344 bytes.
    EXPECT_EQ(texture->GetSharedTextureData()->GetImageSize(), (256u + 64u + 16u) * 4u);
    const SharedTextureData* block = texture->GetSharedTextureData();
    EXPECT_EQ(block->GetDataSize(), block->GetImageSize() + 4) << "one pixel behind the images";
    // The first byte holds 0xCD after initialisation, so new pixels are not left zeroed.
    EXPECT_EQ(block->GetData()[0], 0xCD);
}

TEST_F(Texture2DTest, TheStoredFormReadsBackThroughAFile)
{
    Texture2D* texture = MakeTexture(16, 8, kTextureFormatRGBA32, true);
    texture->SetName("Stripes");
    texture->GetSettings().m_WrapU = kTextureWrapClamp;
    // A copy of every level's bytes before the round trip, compared against both the reloaded
    // block and the upload.
    const std::vector<std::uint8_t> pixels(texture->GetSharedTextureData()->GetData(),
                                           texture->GetSharedTextureData()->GetData() +
                                               texture->GetSharedTextureData()->GetImageSize());
    Texture2D* loaded = WriteAndReload(texture, "stripes.assets");
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->GetName(), "Stripes");
    EXPECT_EQ(loaded->GetDataWidth(), 16);
    // The 16×8 chain of 16, 8, 4, 2, 1 survives the file as five levels.
    EXPECT_EQ(loaded->GetMipmapCount(), 5);
    EXPECT_EQ(loaded->GetSettings().m_WrapU, kTextureWrapClamp);
    ASSERT_NE(loaded->GetSharedTextureData(), nullptr) << "a readable texture keeps its pixels";
    EXPECT_EQ(std::memcmp(loaded->GetSharedTextureData()->GetData(), pixels.data(), pixels.size()), 0);
    const std::vector<const Upload*> uploads = Device().UploadsOf(loaded->GetTextureID());
    ASSERT_EQ(uploads.size(), 1u) << "awakening uploads";
    EXPECT_EQ(uploads[0]->bytes, pixels);
    // The flags mark data sent as stored from a texture that stays readable.
    EXPECT_EQ(uploads[0]->flags, kUploadTextureDataAsStored | kUploadTextureReadable);
    EXPECT_EQ(Texture::FindTextureByID(loaded->GetTextureID()), loaded);
}

TEST_F(Texture2DTest, ATextureThatIsNotReadableGivesUpItsPixelsAfterTheUpload)
{
    Texture2D* texture = MakeTexture(8, 8, kTextureFormatRGB24, false, false);
    // Uploading a texture that is not readable frees its CPU block and sends no readable flag.
    texture->UploadTexture(0);
    EXPECT_EQ(texture->GetSharedTextureData(), nullptr);
    EXPECT_EQ(Device().uploads.back().flags, kUploadTextureDataAsStored);
    // A second upload has no pixels left and only logs.
    EXPECT_LOG(kLogTypeError, "No texture data available to upload");
    texture->UploadTexture(0);
    // With reloading ruled out, an unforced unload keeps the device texture; only a forced one
    // deletes it.
    texture->SetCannotReload(true);
    texture->UnloadFromGfxDevice(false);
    EXPECT_TRUE(Device().deletedTextures.empty()) << "given up for good: kept unless forced";
    texture->UnloadFromGfxDevice(true);
    EXPECT_EQ(Device().deletedTextures.size(), 1u);
}

TEST_F(Texture2DTest, StoredDataThatDisagreesWithItselfIsRefusedBeforeAnythingIsAllocated)
{
    struct Case
    {
        const char* what;
        void (*corrupt)(StoredTexture&);
    };
    // Each case breaks one agreement of the stored form. Image data of 60 or 68 bytes against
    // imageSize 64. An imageSize of 32 below the 64 that one 4×4 level needs. Sides out of range.
    // mipCount 4 for a 4×4 whose chain is 4, 2, 1. And mipCount 0.
    const Case cases[] = {
        {"image data shorter than the image", [](StoredTexture& t) { t.imageData.resize(60); }},
        {"image data longer than the image", [](StoredTexture& t) { t.imageData.resize(68); }},
        {"an image size below the levels'", [](StoredTexture& t) { t.imageSize = 32, t.imageData.resize(32); }},
        {"a width above 16384", [](StoredTexture& t) { t.width = 16385; }},
        {"a negative height", [](StoredTexture& t) { t.height = -4; }},
        {"a reserved format", [](StoredTexture& t) { t.format = 38; }},
        {"more mips than the size has", [](StoredTexture& t) { t.mipCount = 4; }},
        {"no mips at all", [](StoredTexture& t) { t.mipCount = 0; }},
        {"a huge image count", [](StoredTexture& t) { t.imageCount = 0x40000000; }},
    };
    for (const Case& c : cases)
    {
        StoredTexture stored;
        c.corrupt(stored);
        EXPECT_LOG(kLogTypeError, "has corrupt data");
        Texture2D* texture = Read(stored);
        // The read itself refuses: no block is made and the width stays 0.
        EXPECT_EQ(texture->GetSharedTextureData(), nullptr) << c.what;
        EXPECT_EQ(texture->GetDataWidth(), 0) << c.what;
        // Awakening after a refused read must send nothing to the device.
        Awaken(*texture);
        EXPECT_TRUE(Device().uploads.empty()) << c.what << ": nothing reaches the device";
        plenxtest::VerifyCapturedLogs();
        DestroySingleObject(texture);
    }
    // A length field larger than the bytes that follow is the reader's own corruption.
    StoredTexture stored;
    dynamic_array<std::uint8_t> bytes = stored.Bytes();
    // Offset 76 from the layout worked out in Bytes; the assert stops the test if it no longer
    // holds the length 64.
    const std::size_t lengthAt = 76;
    ASSERT_EQ(bytes[lengthAt], 64) << "the layout of the stored form moved";
    // The bytes FF FF FF 7F, low first, read as 0x7FFFFFFF, far more than the bytes that follow.
    bytes[lengthAt] = bytes[lengthAt + 1] = bytes[lengthAt + 2] = 0xFF;
    bytes[lengthAt + 3] = 0x7F;
    Texture2D* texture = Object::Produce<Texture2D>();
    EXPECT_LOG(kLogTypeError, "[Position out of bounds!]");
    EXPECT_LOG(kLogTypeError, "Error while reading serialized data.");
    ReadObjectFromVector(*texture, bytes);
    // Either no block or an empty one is accepted, since the reader may have made a block before
    // failing.
    EXPECT_TRUE(texture->GetSharedTextureData() == nullptr || !texture->GetSharedTextureData()->HasData());
}

TEST(Texture2DEndianness, DataOfTheOtherByteOrderSwapsItsSixteenAndThirtyTwoBitUnits)
{
    std::uint8_t rgb16[4] = {1, 2, 3, 4};
    // RGB16 data is swapped in 16-bit units, so each pair flips: 1 2 3 4 becomes 2 1 4 3.
    Texture2D::ConvertTextureEndianessRead(kTextureFormatRGB16, rgb16, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(rgb16, rgb16 + 4), (std::vector<std::uint8_t>{2, 1, 4, 3}));
    std::uint8_t argbFloat[4] = {1, 2, 3, 4};
    // ARGBFloat is swapped in whole 32-bit units, reversing all four bytes. RGBA32 below is single
    // bytes and stays as it was.
    Texture2D::ConvertTextureEndianessRead(kTextureFormatARGBFloat, argbFloat, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(argbFloat, argbFloat + 4), (std::vector<std::uint8_t>{4, 3, 2, 1}));
    std::uint8_t rgba32[4] = {1, 2, 3, 4};
    Texture2D::ConvertTextureEndianessRead(kTextureFormatRGBA32, rgba32, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(rgba32, rgba32 + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(Texture2DTest, MasterLimitAndDeviceSizeSkipTopLevels)
{
    struct Case
    {
        int size, limit, maxSize;
        bool mips;
        int uploadedSize, uploadedMips;
    };
    // Worked rows: 256 with limit 2 drops two levels to 64, keeping 9 − 2 = 7. 16 drops one, to 8
    // with 4 of its 5 levels. 4 keeps all 3. Without mips, 64 ignores the limit. 4096 on a 2048
    // device drops one level, keeping 12 of 13. Without mips it cannot shrink and sends the 1×1
    // pixel.
    const Case cases[] = {
        {256, 2, 4096, true, 64, 7}, {16, 2, 4096, true, 8, 4},     {4, 2, 4096, true, 4, 3},
        {64, 2, 4096, false, 64, 1}, {4096, 0, 2048, true, 2048, 12}, {4096, 0, 2048, false, 1, 1},
    };
    for (const Case& c : cases)
    {
        Caps().maxTextureSize = c.maxSize;
        Texture::SetMasterTextureLimit(c.limit, false);
        Texture2D* texture = MakeTexture(c.size, c.size, kTextureFormatAlpha8, c.mips);
        // Uploads made while building the texture are cleared, so only the explicit upload below
        // is checked.
        Device().uploads.clear();
        texture->UploadTexture(0);
        ASSERT_EQ(Device().uploads.size(), 1u) << c.size;
        const Upload& upload = Device().uploads[0];
        EXPECT_EQ(upload.width, c.uploadedSize) << c.size;
        EXPECT_EQ(upload.mipCount, c.uploadedMips) << c.size;
        if (c.uploadedSize == 1)
            EXPECT_EQ(upload.bytes, (std::vector<std::uint8_t>{255, 128, 128, 255})) << "the dummy pixel";
        else
        {
            // The skipped levels are not sent: the data starts at the first level kept.
            const std::size_t skipped = CalculateImageSizeWithMipCount(c.size, c.size, kTextureFormatAlpha8,
                                                                       texture->GetMipmapCount() - c.uploadedMips);
            // This relies on the source byte at offset n being n mod 251, so the first byte sent
            // shows where the upload began.
            EXPECT_EQ(upload.bytes.front(), static_cast<std::uint8_t>(skipped % 251)) << c.size;
            EXPECT_EQ(upload.bytes.size(), CalculateImageSizeWithMipCount(c.uploadedSize, c.uploadedSize,
                                                                          kTextureFormatAlpha8, c.uploadedMips));
        }
        DestroySingleObject(texture);
    }
    // The limit is global, so it is reset to 0 for the tests that follow.
    Texture::SetMasterTextureLimit(0, false);
}

TEST_F(Texture2DTest, WithoutNonPowerOfTwoSupportA300By200TextureGetsScaledAndPaddedCopies)
{
    Caps().npotSupport = 0;
    Texture2D* texture = MakeTexture(300, 200, kTextureFormatRGBA32, false);
    // A horizontal ramp: red grows with x, green with y.
    std::uint8_t* pixels = const_cast<std::uint8_t*>(texture->GetSharedTextureData()->GetData());
    // Red rises from 0 at x 0 to 255 at x 299; green does the same over y.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
        {
            std::uint8_t* p = pixels + (y * 300 + x) * 4;
            p[0] = static_cast<std::uint8_t>(x * 255 / 299);
            p[1] = static_cast<std::uint8_t>(y * 255 / 199);
            p[2] = 7;
            p[3] = 255;
        }
    texture->UploadTexture(0);
    // Without non-power-of-two support, 300 and 200 rise to the next powers of two, 512 and 256.
    EXPECT_EQ(texture->GetGPUWidth(), 512);
    EXPECT_EQ(texture->GetGPUHeight(), 256);
    // Two device textures result: the main one scaled to 512×256, and a second that keeps the
    // pixels unscaled inside the padded size.
    ASSERT_NE(texture->GetUnscaledTextureID(), texture->GetTextureID());
    const std::vector<const Upload*> scaled = Device().UploadsOf(texture->GetTextureID());
    const std::vector<const Upload*> padded = Device().UploadsOf(texture->GetUnscaledTextureID());
    ASSERT_EQ(scaled.size(), 1u);
    ASSERT_EQ(padded.size(), 1u);
    EXPECT_EQ(scaled[0]->width, 512);
    EXPECT_EQ(padded[0]->width, 512);
    EXPECT_EQ(padded[0]->flags, kUploadTextureDataAsStored) << "the unscaled copy is never readable";
    // Both copies have rows of 512 texels at 4 bytes each.
    auto pixel = [](const Upload& upload, int x, int y) { return upload.bytes.data() + (y * 512 + x) * 4; };
    // The scaled copy spans the whole ramp; the padded one holds the pixels unscaled and
    // repeats the edge beyond them.
    EXPECT_NEAR(pixel(*scaled[0], 511, 0)[0], 255, 1);
    // Texel 256 of 512 sits mid-ramp, so red is about 255 / 2.
    EXPECT_NEAR(pixel(*scaled[0], 256, 0)[0], 128, 2);
    EXPECT_EQ(std::memcmp(pixel(*padded[0], 100, 50), pixels + (50 * 300 + 100) * 4, 4), 0);
    // Column 400 lies past the 300 source columns and repeats column 299.
    EXPECT_EQ(std::memcmp(pixel(*padded[0], 400, 50), pixels + (50 * 300 + 299) * 4, 4), 0);
    float tx = 0, ty = 0;
    texture->GetNpotTexelSize(tx, ty);
    // The texel size follows the 300-wide source, not the 512-wide upload.
    EXPECT_FLOAT_EQ(tx, 1.0f / 300);
    EXPECT_EQ(Texture::FindTextureByID(texture->GetUnscaledTextureID()), texture);
}

TEST_F(Texture2DTest, ABlockFormatWhoseSizeIsNoBlockMultipleIsDecodedForTheMainCopy)
{
    Caps().npotSupport = 2;
    // 30 is not a multiple of the 4-texel DXT1 block.
    Texture2D* texture = MakeTexture(30, 30, kTextureFormatDXT1, false);
    texture->UploadTexture(0);
    const std::vector<const Upload*> main = Device().UploadsOf(texture->GetTextureID());
    const std::vector<const Upload*> unscaled = Device().UploadsOf(texture->GetUnscaledTextureID());
    ASSERT_EQ(main.size(), 1u);
    ASSERT_EQ(unscaled.size(), 1u);
    EXPECT_EQ(main[0]->width, 30);
    EXPECT_EQ(main[0]->format, GetGraphicsFormat(kTextureFormatRGBA32, kTexColorSpaceLinear));
    // Both 30 and 32 span 8 blocks of 8 bytes, so the first block row is 64 bytes in both the
    // source and the padded copy.
    EXPECT_EQ(unscaled[0]->width, 32);
    EXPECT_EQ(unscaled[0]->format, GetGraphicsFormat(kTextureFormatDXT1, kTexColorSpaceLinear));
    // Block rows are copied whole: the first block row of the source is the padded one's.
    EXPECT_EQ(std::memcmp(unscaled[0]->bytes.data(), texture->GetSharedTextureData()->GetData(), 8 * 8), 0);
}

TEST_F(Texture2DTest, RestrictedSupportRaisesOnlyTexturesWithMips)
{
    // With this setting, only textures with mips are raised: 100×60 becomes 128×64, while the
    // plain one keeps 100.
    Caps().npotSupport = 1;
    Texture2D* plain = MakeTexture(100, 60, kTextureFormatRGBA32, false);
    Texture2D* mipped = MakeTexture(100, 60, kTextureFormatRGBA32, true);
    EXPECT_EQ(plain->GetGPUWidth(), 100);
    EXPECT_EQ(mipped->GetGPUWidth(), 128);
    EXPECT_EQ(mipped->GetGPUHeight(), 64);
}

TEST_F(Texture2DTest, CrunchedPixelsAreRefusedAtUpload)
{
    Texture2D* texture = Object::Produce<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(8, 8, kTextureFormatCrunchedDXT1, Texture2D::kNoMipmap));
    // The block from InitTexture is dropped first, then a 40-byte crunched block is swapped in; it
    // is only decoded, and refused, at upload.
    ASSERT_TRUE(texture->SetSharedTextureData(nullptr));
    SharedTextureData* crunched = SharedTextureData::Create(kMemTexture, 8, 8, kTextureFormatCrunchedDXT1, 40, 1, 1,
                                                            true, true);
    ASSERT_TRUE(texture->SetSharedTextureData(crunched));
    // The texture holds its own reference after the swap, so the local one is released.
    crunched->Release();
    EXPECT_LOG(kLogTypeError, "Failed to decompress Crunch texture data (size 8x8 format 28 mips 1)");
    texture->UploadTexture(0);
    EXPECT_TRUE(Device().uploads.empty());
}

TEST_F(Texture2DTest, AnUploadShorterThanItsLevelsNeedIsRefused)
{
    // 8×8 RGBA32 with two levels needs 256 + 64 = 320 bytes, and only 100 are given.
    const std::vector<std::uint8_t> bytes(100);
    UploadTextureDataParams params;
    params.textureID = TextureID(3);
    params.data = bytes.data();
    params.dataSize = bytes.size();
    params.width = params.height = 8;
    params.mipCount = 2;
    params.format = kTextureFormatRGBA32;
    params.device = &Device();
    EXPECT_LOG(kLogTypeError, "does not hold the 2 mip levels of a 8x8");
    EXPECT_FALSE(UploadTexture2DData(params));
    EXPECT_TRUE(Device().uploads.empty());
}

TEST_F(Texture2DTest, SharedBlocksAreCopiedBeforeAWriteAndMatchedBeforeASwap)
{
    Texture2D* texture = MakeTexture(4, 4, kTextureFormatRGBA32, false);
    // A second holder makes the block shared, so the next write must copy it first.
    SharedTextureData* held = texture->AcquireSharedTextureData();
    ImageReference write;
    ASSERT_TRUE(texture->GetWriteImageReference(&write, 0, 0));
    write.GetImageData()[0] = 99;
    EXPECT_EQ(held->GetData()[0], 0) << "the other holder's bytes stay";
    // The write moved the texture to its own copy, leaving the held block behind.
    EXPECT_NE(texture->GetSharedTextureData(), held);
    // An 8×8 block cannot replace the 4×4 one, so the swap is refused.
    SharedTextureData* other = SharedTextureData::Create(kMemTexture, 8, 8, kTextureFormatRGBA32, 256, 1, 1, true, true);
    EXPECT_FALSE(texture->SetSharedTextureData(other)) << "another size";
    other->Release();
    held->Release();
    // DXT5 8×8 is 4 blocks of 16 bytes, which is 64. No write reference is given for compressed
    // data.
    SharedTextureData* compressed = SharedTextureData::Create(kMemTexture, 8, 8, kTextureFormatDXT5, 64, 1, 1, true, true);
    EXPECT_FALSE(compressed->GetImageReference(&write, 0, 0));
    EXPECT_EQ(compressed->GetDataSize(), 64u) << "no pixel behind compressed images";
    compressed->Release();
    // A 16×8 chain has 5 levels; level 2 is 4×2 with rows of 4 × 4 = 16 bytes.
    SharedTextureData* sixteen = SharedTextureData::Create(kMemTexture, 16, 8, kTextureFormatRGBA32,
                                                           CalculateImageMipMapSize(16, 8, kTextureFormatRGBA32), 1, 5,
                                                           true, true);
    ASSERT_TRUE(sixteen->GetImageReference(&write, 0, 2));
    EXPECT_EQ(write.GetWidth(), 4);
    EXPECT_EQ(write.GetHeight(), 2);
    EXPECT_EQ(write.GetRowBytes(), 16);
    sixteen->Release();
}

TEST_F(Texture2DTest, PixelsThatStayInTheResourceFileUploadFromIt)
{
    const std::vector<std::uint8_t> pixels = PatternBytes(16 * 16 * 4);
    {
        // Twelve filler bytes come before the pixels, matching streamOffset 12.
        std::ofstream file(m_Folder.Path("shared.resS"), std::ios::binary);
        const std::vector<std::uint8_t> before(12, 0xEE);
        file.write(reinterpret_cast<const char*>(before.data()), 12);
        file.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    }
    // The stored path is relative, so the current directory is moved to the folder that holds the
    // file.
    File::SetCurrentDirectory(core::string(m_Folder.Path().c_str()));
    StoredTexture stored;
    stored.width = stored.height = 16;
    stored.imageSize = 16 * 16 * 4;
    stored.readable = false;
    stored.imageData.clear();
    stored.streamOffset = 12;
    stored.streamSize = 16 * 16 * 4;
    stored.streamPath = "shared.resS";
    Texture2D* texture = Read(stored);
    ASSERT_NE(texture->GetSharedTextureData(), nullptr);
    EXPECT_FALSE(texture->GetSharedTextureData()->HasData()) << "no CPU bytes for pixels kept in the file";
    texture->AwakeFromLoadThreaded();
    // The threaded awakening only starts the upload from the file.
    EXPECT_FALSE(GetAsyncUploadManager().HasCompleted(texture->GetUploadFence()));
    texture->AwakeFromLoad(kDidLoadFromDisk);
    EXPECT_TRUE(GetAsyncUploadManager().HasCompleted(texture->GetUploadFence())) << "the awakening waits for it";
    ASSERT_EQ(Device().UploadsOf(texture->GetTextureID()).size(), 1u);
    EXPECT_EQ(Device().UploadsOf(texture->GetTextureID())[0]->bytes, pixels);
    EXPECT_EQ(texture->GetSharedTextureData(), nullptr) << "a streamed texture keeps no CPU copy";
    EXPECT_EQ(Texture::FindTextureByID(texture->GetTextureID()), texture);
    // Readable or not, a texture that keeps no CPU copy is read again (it is not persistent
    // here, so only its settings are applied) instead of uploading pixels it does not have.
    texture->SetIsReadable(true);
    // With no CPU copy, the reupload reads the object again instead of sending pixels, so the
    // upload count stays at 1.
    EXPECT_FALSE(texture->CanReuploadDataToGfxDevice());
    texture->UploadToGfxDevice();
    EXPECT_EQ(Device().UploadsOf(texture->GetTextureID()).size(), 1u);
}

TEST_F(Texture2DTest, AResourceFileThatDoesNotHoldThePixelsOrLiesOutsideIsNotRead)
{
    {
        std::ofstream file(m_Folder.Path("short.resS"), std::ios::binary);
        // The file holds 10 bytes, while 64 are asked for from offset 0.
        file.write("0123456789", 10);
    }
    File::SetCurrentDirectory(core::string(m_Folder.Path().c_str()));
    StoredTexture stored;
    stored.readable = false;
    stored.imageData.clear();
    stored.streamSize = 64;
    stored.streamPath = "short.resS";
    Texture2D* texture = Read(stored);
    EXPECT_LOG(kLogTypeError, "is not in");
    Awaken(*texture);
    EXPECT_TRUE(Device().uploads.empty());
    EXPECT_TRUE(GetAsyncUploadManager().HasCompleted(texture->GetUploadFence())) << "a failed upload still ends";

    // A parent-relative path, an absolute path and one that climbs out through a subfolder are
    // each refused at read time. The stream path is cleared, so awakening finds no data.
    for (const char* path : {"../outside.resS", "/etc/passwd", "folder/../../up.resS"})
    {
        stored.streamPath = path;
        EXPECT_LOG(kLogTypeError, "lies outside the data folder");
        EXPECT_LOG(kLogTypeError, "No texture data available to upload");
        Texture2D* outside = Read(stored);
        EXPECT_TRUE(outside->GetStreamData().path.empty()) << path;
        Awaken(*outside);
        plenxtest::VerifyCapturedLogs();
    }
    EXPECT_TRUE(Device().uploads.empty());
}

TEST_F(Texture2DTest, AnUploadFenceEndsWithItsUploadAndStaysEndedWhenTheRecordIsReused)
{
    AsyncUploadManager& manager = GetAsyncUploadManager();
    EXPECT_TRUE(manager.HasCompleted(AsyncFence())) << "the null fence never waits";
    FileAssetUploadInstruction* instruction = manager.CreateInstruction();
    instruction->filePath = "missing.resS";
    instruction->dataSize = 16;
    // The file is missing. The fence stays open until AsyncResourceUpload runs, which logs the
    // failure and still ends the fence.
    const AsyncFence first = manager.UploadStreamingTexture(instruction);
    EXPECT_FALSE(manager.HasCompleted(first));
    EXPECT_LOG(kLogTypeError, "is not in");
    manager.AsyncResourceUpload(&Device(), 2, 4, TextureID());
    EXPECT_TRUE(manager.HasCompleted(first));
    FileAssetUploadInstruction* reused = manager.CreateInstruction();
    EXPECT_EQ(reused, instruction) << "records are pooled";
    reused->filePath = "missing.resS";
    reused->dataSize = 16;
    const AsyncFence second = manager.UploadStreamingTexture(reused);
    // Reusing the pooled record does not reopen the first fence; it stays completed while the
    // second one waits.
    EXPECT_TRUE(manager.HasCompleted(first));
    EXPECT_FALSE(manager.HasCompleted(second));
    EXPECT_LOG(kLogTypeError, "is not in");
    manager.AsyncResourceUpload(&Device(), 2, 4, TextureID());
    EXPECT_TRUE(manager.HasCompleted(second));
}
} // namespace
} // namespace texturetest
