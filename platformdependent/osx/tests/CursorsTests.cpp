/*
 * Tests the cursor code: MakeCursorImage turns a texture and hot spot into a top-down RGBA image,
 * and SetCursor caches one entry per texture and chooses between a hardware and a software cursor.
 * When the hot spot lies outside the texture, the image grows with transparent pixels to reach it,
 * with the growth clamped. Most tests run without a display. Tear-down frees the cursors before
 * destroying the textures they were made from.
 */
#include "platformdependent/osx/tests/ScreenTestFixture.h"

#include "runtime/graphics/TextureImageStandIn.h"
#include "runtime/graphics/TexturesStandIn.h"

namespace
{
class CursorsTest : public plenxtest::ScreenTest
{
protected:
    void SetUp() override
    {
        plenxtest::ScreenTest::SetUp();
        // The image and cache logic needs no window server.
        UseNoDisplay();
    }
    void TearDown() override
    {
        // The cursor cache holds the textures, so it is cleared before they are destroyed.
        Cursors::CleanupCursors();
        for (Texture2D* texture : m_Textures)
            DestroySingleObject(texture);
        plenxtest::ScreenTest::TearDown();
    }
    // A texture of the size whose pixel (x, y) from the bottom-left holds red x, green y.
    Texture2D* MakeTexture(int width, int height)
    {
        Texture2D* texture = Object::Produce<Texture2D>();
        (void)texture->InitTexture(width, height, kTextureFormatRGBA32, Texture2D::kNoMipmap);
        RGBAImageStandIn image;
        image.width = width;
        image.height = height;
        // Rows are written from the bottom row up. Red is the column and green the row, so a pixel
        // in the resulting image reveals which texel it came from.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (std::uint8_t value : {std::uint8_t(x), std::uint8_t(y), std::uint8_t(0), std::uint8_t(255)})
                    image.pixels.push_back(value);
        SetTextureImageStandIn(texture, image);
        m_Textures.push_back(texture);
        return texture;
    }
    static const std::uint8_t* Pixel(const Cursors::CursorImage& image, int x, int yFromTop)
    {
        // Four bytes per pixel, rows counted from the top. For example, (4, 0) in a 36-wide image
        // starts at byte 16.
        return image.pixels.data() + (static_cast<std::size_t>(yFromTop) * image.width + x) * 4;
    }
    std::vector<Texture2D*> m_Textures;
};
} // namespace

TEST_F(CursorsTest, AHotspotOutsideTheTextureGrowsTheImageToReachIt)
{
    Texture2D* texture = MakeTexture(32, 32);
    Cursors::CursorImage image;
    // Trace for a 32 by 32 texture: x −4 adds 4 columns on the left, giving 36, and the hot spot's
    // x moves to 0. y 40 lies 9 rows past the last row (31), giving 41 rows, and y stays 40.
    ASSERT_TRUE(Cursors::MakeCursorImage(texture, Vector2f(-4, 40), image));
    EXPECT_EQ(image.width, 36);
    EXPECT_EQ(image.height, 41);
    EXPECT_EQ(image.hotspot, Vector2f(0, 40));
    // The texture's top row (y 31 from the bottom) is the image's first, 4 columns in.
    EXPECT_EQ(Pixel(image, 4, 0)[0], 0);
    EXPECT_EQ(Pixel(image, 4, 0)[1], 31);
    EXPECT_EQ(Pixel(image, 4, 0)[3], 255);
    EXPECT_EQ(Pixel(image, 3, 0)[3], 0) << "transparent columns on the left";
    // Column 35 is texture column 31, and row 31 from the top is the texture's bottom row, so
    // green is 0.
    EXPECT_EQ(Pixel(image, 35, 31)[1], 0);
    EXPECT_EQ(Pixel(image, 10, 32)[3], 0) << "9 transparent rows below";
    EXPECT_EQ(Pixel(image, 10, 40)[3], 0);

    ASSERT_TRUE(Cursors::MakeCursorImage(texture, Vector2f(5, 6), image));
    EXPECT_EQ(image.width, 32) << "a hot spot inside changes nothing";
    EXPECT_EQ(image.height, 32);
    EXPECT_EQ(image.hotspot, Vector2f(5, 6));
}

TEST_F(CursorsTest, AWildHotspotIsClampedInsteadOfGrowingTheImageWithoutBound)
{
    Texture2D* texture = MakeTexture(16, 16);
    Cursors::CursorImage image;
    // Each direction grows by at most 256. Width becomes 16+256 and the hot spot's x becomes
    // 15+256. The huge negative y adds 256 rows above, and the hot spot's y becomes 0.
    ASSERT_TRUE(Cursors::MakeCursorImage(texture, Vector2f(1e9f, -1e9f), image));
    EXPECT_EQ(image.width, 16 + 256);
    EXPECT_EQ(image.height, 16 + 256);
    EXPECT_EQ(image.hotspot, Vector2f(16 - 1 + 256, 0));
    // A NaN coordinate is treated as 0.
    ASSERT_TRUE(Cursors::MakeCursorImage(texture, Vector2f(std::nanf(""), 3), image));
    EXPECT_EQ(image.hotspot, Vector2f(0, 3));
}

TEST_F(CursorsTest, CursorsAreCachedPerTextureAndHotspot)
{
    Texture2D* texture = MakeTexture(8, 8);
    Cursors::SetCursor(texture, Vector2f(1, 1), kCursorModeAuto);
    Cursors::SetCursor(texture, Vector2f(1, 1), kCursorModeAuto);
    EXPECT_EQ(Cursors::GetCachedCursorCount(), 1u);
    EXPECT_EQ(Cursors::GetSoftwareCursor(), nullptr) << "a hardware cursor";
    // The entry is keyed on the texture, so a moved hot spot replaces the entry rather than adding
    // one.
    Cursors::SetCursor(texture, Vector2f(1.5f, 1), kCursorModeAuto);
    EXPECT_EQ(Cursors::GetCachedCursorCount(), 1u) << "the moved hot spot replaced the entry";
    EXPECT_EQ(Cursors::GetCursorHotspot(), Vector2f(1.5f, 1));

    Cursors::SetCursor(texture, Vector2f(2, 2), kCursorModeForceSoftware);
    EXPECT_EQ(Cursors::GetSoftwareCursor(), texture);
    EXPECT_EQ(Cursors::GetCursorHotspot(), Vector2f(2, 2));
    Cursors::SetCursor(texture, Vector2f(2, 2), kCursorModeAuto);
    EXPECT_EQ(Cursors::GetSoftwareCursor(), texture) << "an entry made in software mode is reused";

    // After reinitialising, a null texture selects the default cursor and no software cursor is
    // shown.
    Cursors::InitializeCursors(nullptr, Vector2f(0, 0));
    Cursors::SetCursor(nullptr, Vector2f(0, 0), kCursorModeAuto);
    EXPECT_EQ(Cursors::GetSoftwareCursor(), nullptr) << "no texture: the default cursor";
}

TEST_F(CursorsTest, HardwareCursorsReachTheWindowServer)
{
    // Skips unless a window server can be started, because handles are made only there.
    PLENX_START_SERVER_OR_SKIP();
    Texture2D* texture = MakeTexture(16, 16);
    Cursors::InitializeCursors(nullptr, Vector2f(0, 0));
    EXPECT_NE(Cursors::GetHardwareCursor(), 0u) << "the arrow";
    Cursors::SetCursor(texture, Vector2f(3, 3), kCursorModeAuto);
    const unsigned long hardware = Cursors::GetHardwareCursor();
    EXPECT_NE(hardware, 0u);
    Cursors::SetCursor(texture, Vector2f(3, 3), kCursorModeForceSoftware);
    // In software mode the system cursor is made transparent, which is a different handle from the
    // texture's hardware cursor.
    EXPECT_NE(Cursors::GetHardwareCursor(), 0u) << "a transparent system cursor";
    EXPECT_NE(Cursors::GetHardwareCursor(), hardware);
}
