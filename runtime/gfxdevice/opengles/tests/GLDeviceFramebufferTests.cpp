// Clears, render targets, uploads, copies, grabs, resolves and read-back of the OpenGL device
// on Mesa, through the engine's device of each threading mode: what the device was asked to
// draw is read back and compared with bytes the test computes (format conversions against
// numpy).
#include "runtime/gfxdevice/opengles/tests/GLDeviceFixture.h"

#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/graphics/ImageReference.h"
#include "runtime/math/ColorRGBAf.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
typedef std::array<std::uint8_t, 4> RGBA;

std::uint8_t Byte(float value)
{
    return static_cast<std::uint8_t>(value * 255.0f + 0.5f);
}

RGBA Bytes(const ColorRGBAf& color)
{
    return {Byte(color.r), Byte(color.g), Byte(color.b), Byte(color.a)};
}

// Indexes a tightly packed RGBA8 image row by row, with width * 4 bytes per row and no bounds
// check. For example, (9, 5) in a 32-wide read starts at (5 * 32 + 9) * 4 = 676.
RGBA PixelAt(const std::vector<std::uint8_t>& pixels, int width, int x, int y)
{
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

// Every pixel of an RGBA8 read equals the colour.
::testing::AssertionResult AllPixels(const std::vector<std::uint8_t>& pixels, const RGBA& expected)
{
    // Walks the read four bytes at a time and reports only the first channel that differs. An
    // empty read passes.
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        for (int c = 0; c < 4; ++c)
            if (pixels[i + c] != expected[c])
                return ::testing::AssertionFailure() << "pixel " << i / 4 << " channel " << c << " is "
                                                     << int(pixels[i + c]) << ", not " << int(expected[c]);
    return ::testing::AssertionSuccess();
}

// A width x height RGBA8 image whose pixel (x, y) is (x * 16 + seed, y * 32, seed, 255 - x).
std::vector<std::uint8_t> Pattern(int width, int height, int seed)
{
    // The size is computed in std::size_t so that width * height * 4 is not done in int.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            // The casts wrap modulo 256, so patterns of width 16 and height 8 never repeat a value
            // within a channel. With seed 5, pixel (15, 7) is (245, 224, 5, 240). Different seeds
            // keep mips, faces and layers apart.
            p[0] = static_cast<std::uint8_t>(x * 16 + seed);
            p[1] = static_cast<std::uint8_t>(y * 32);
            p[2] = static_cast<std::uint8_t>(seed);
            p[3] = static_cast<std::uint8_t>(255 - x);
        }
    return pixels;
}

// Copies the w x h rectangle at (x, y) of a tightly packed RGBA8 image into rows of w * 4 bytes,
// with no clipping. For (4, 2, 8, 4) in a 16-wide image, the first row starts at byte (2 * 16 + 4)
// * 4 = 144 and takes 32 bytes.
std::vector<std::uint8_t> Region(const std::vector<std::uint8_t>& pixels, int width, int x, int y, int w, int h)
{
    std::vector<std::uint8_t> out;
    for (int row = y; row < y + h; ++row)
        out.insert(out.end(), pixels.begin() + (static_cast<std::ptrdiff_t>(row) * width + x) * 4,
                   pixels.begin() + (static_cast<std::ptrdiff_t>(row) * width + x + w) * 4);
    return out;
}

bool HasNumpy()
{
    // Both the interpreter and an importable numpy are needed. std::system gives 0 only when the
    // import exits with status 0.
    return access("/usr/bin/python3", X_OK) == 0 &&
           std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0;
}

// The reference conversions: each case's bytes are what the device wrote into an image of
// that texture format from a region of the RGBA8 source.
const char* kConversionPeer = R"PY(
import sys, numpy as np
source = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(int(sys.argv[3]), int(sys.argv[2]), 4)
failures = 0
for line in open(sys.argv[4]):
    name, path, fmt, width, height, row_bytes, dx, dy, x, y, w, h = line.split()
    fmt, width, height, row_bytes, dx, dy, x, y, w, h = map(int, (fmt, width, height, row_bytes, dx, dy, x, y, w, h))
    got = np.fromfile(path, dtype=np.uint8)
    src = source[y:y + h, x:x + w].astype(np.float64)
    norm = src / 255.0
    if fmt == 20:   want, kind = norm.astype(np.float32), np.float32
    elif fmt == 17: want, kind = norm.astype(np.float16), np.float16
    elif fmt == 18: want, kind = norm[..., 0:1].astype(np.float32), np.float32
    elif fmt == 3:  want, kind = src[..., 0:3].astype(np.uint8), np.uint8
    elif fmt == 1:  want, kind = src[..., 3:4].astype(np.uint8), np.uint8
    elif fmt == 5:  want, kind = src[..., [3, 0, 1, 2]].astype(np.uint8), np.uint8
    elif fmt == 14: want, kind = src[..., [2, 1, 0, 3]].astype(np.uint8), np.uint8
    elif fmt == 4:  want, kind = src.astype(np.uint8), np.uint8
    else:
        print(name, 'unknown format', fmt); failures += 1; continue
    pixel = want.shape[2] * np.dtype(kind).itemsize
    rows = [got[(dy + r) * row_bytes + dx * pixel:(dy + r) * row_bytes + (dx + w) * pixel].view(kind) for r in range(h)]
    have = np.stack(rows).reshape(want.shape)
    if kind == np.float16:
        bad = np.abs(have.view(np.int16).astype(int) - want.view(np.int16).astype(int)) > 1
    elif kind == np.float32:
        bad = np.abs(have - want) > 1e-6
    else:
        bad = have != want
    if bad.any():
        failures += 1
        where = tuple(np.argwhere(bad)[0])
        print(name, 'differs at', np.argwhere(bad)[:3].tolist(), 'have', have[where], 'want', want[where])
print('failures', failures)
sys.exit(1 if failures else 0)
)PY";

void Write(const std::string& path, const void* data, std::size_t size)
{
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the peer reads it. A failed open is not reported here and shows up as a failure in the peer.
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
} // namespace

TEST_P(GLDeviceModesTest, TheBackBufferAndRenderTexturesClearToTheirColours)
{
    const ColorRGBAf window(0.25f, 0.5f, 0.75f, 1.0f);
    // The window's clear is read back as (64, 128, 191, 255), each channel rounded by Byte.
    Device().Clear(kGfxClearAll, window, 1.0f, 0);
    EXPECT_TRUE(AllPixels(ReadRGBA8(gldevice::kWindowWidth, gldevice::kWindowHeight), Bytes(window)));

    RenderSurfaceHandle color = MakeColor(32, 16, kRTFormatARGB32);
    RenderSurfaceHandle depth = MakeDepth(32, 16);
    Bind(color, depth);
    // In an 8-bit target this colour reads back as (255, 0, 51, 153): 0.2 * 255 + 0.5 = 51.5 and
    // 0.6 * 255 + 0.5 = 153.5.
    const ColorRGBAf target(1.0f, 0.0f, 0.2f, 0.6f);
    Device().Clear(kGfxClearAll, target, 1.0f, 0);
    EXPECT_TRUE(AllPixels(ReadRGBA8(32, 16), Bytes(target)));
    // A scissored clear touches its rectangle only.
    Device().SetScissorRect(RectInt(8, 4, 4, 2));
    Device().Clear(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
    // The scissor is turned off again so that it does not limit the steps that follow.
    Device().DisableScissor();
    const std::vector<std::uint8_t> pixels = ReadRGBA8(32, 16);
    EXPECT_EQ(PixelAt(pixels, 32, 9, 5), (RGBA{0, 255, 0, 255}));
    EXPECT_EQ(PixelAt(pixels, 32, 12, 5), Bytes(target));

    BindBackBuffer();
    EXPECT_TRUE(AllPixels(ReadRGBA8(gldevice::kWindowWidth, gldevice::kWindowHeight), Bytes(window)))
        << "the render texture's clear stayed in it";
}

TEST_P(GLDeviceModesTest, AFourTimesMultisampledTargetClearsAndResolvesIntoATexture)
{
    if (GetGraphicsCaps().gles.maxSamples < 4)
        GTEST_SKIP() << "the driver offers fewer than 4 samples";
    // This is a four-sample colour surface, made like the surfaces the grab test uses as
    // renderbuffers. The check below confirms the driver granted 4 samples and not fewer.
    RenderSurfaceHandle multisampled = MakeColor(16, 16, kRTFormatARGB32, 4, kTexDim2D, 1, 0, false);
    RenderSurfaceHandle depth = MakeDepth(16, 16, 4);
    RenderSurfaceHandle resolved = MakeColor(16, 16, kRTFormatARGB32);
    EXPECT_EQ(multisampled.object->samples, 4);
    Bind(multisampled, depth);
    const ColorRGBAf color(0.2f, 0.4f, 0.6f, 0.8f);
    Device().Clear(kGfxClearAll, color, 1.0f, 0);
    // The single-sampled texture receives the resolve and is then bound for the read. The bytes
    // expected are (51, 102, 153, 204), the clear colour rounded by Byte.
    Device().ResolveColorSurface(multisampled, resolved);
    Bind(resolved);
    EXPECT_TRUE(AllPixels(ReadRGBA8(16, 16), Bytes(color)));

    // Each expected log is declared before the call that prints it. Here the depth surface as a
    // destination gives one error, and a single-sampled source resolved onto the multisampled
    // surface gives the other.
    EXPECT_LOG(kLogTypeError, "RenderTexture: Resolving non-color surfaces.");
    Device().ResolveColorSurface(multisampled, depth);
    EXPECT_LOG(kLogTypeError, "RenderTexture: Resolving NULL buffers.");
    Device().ResolveColorSurface(resolved, multisampled);
}

// Read-back into images of other formats converts as numpy does, after the main thread took
// the device and gave it back; the rectangle and destination are clipped so that nothing is
// written outside the image.
TEST_P(GLDeviceModesTest, ReadBackIntoImagesConvertsLikeNumpyAndStaysInsideTheImage)
{
    if (!HasNumpy())
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed (python3-numpy)";
    constexpr int kWidth = 16;
    constexpr int kHeight = 8;
    RenderSurfaceHandle source = MakeColor(kWidth, kHeight, kRTFormatARGB32);
    const std::vector<std::uint8_t> pattern = Pattern(kWidth, kHeight, 3);
    // The pattern is uploaded straight into the render texture's own texture. source.bin below
    // holds the same bytes, so the peer's source array matches the surface.
    Device().UploadTexture2D(source.object->textureID, kTexDim2D, pattern.data(), static_cast<int>(pattern.size()),
                             kWidth, kHeight, kFormatRGBA8_UNorm, 1, static_cast<TextureUploadFlags>(0),
                             static_cast<TextureUsageMode>(0));
    Bind(source);
    Device().AcquireThreadOwnership();
    Device().ReleaseThreadOwnership();

    plenxtest::TempFolder folder;
    Write(folder.Path() + "/source.bin", pattern.data(), pattern.size());
    std::ostringstream cases;
    struct Case
    {
        TextureFormat format;
        int pixelBytes;
        int extraRowBytes; // rows longer than the image's width
    };
    // pixelBytes is the image's bytes per pixel. extraRowBytes pads each row past width *
    // pixelBytes, so the device must honour the image's row pitch. RGB24, for instance, gets 10 *
    // 3 + 5 = 35 bytes per row.
    const Case kCases[] = {{kTextureFormatRGBAFloat, 16, 0}, {kTextureFormatRGBAHalf, 8, 0}, {kTextureFormatRFloat, 4, 0},
                           {kTextureFormatRGB24, 3, 5},      {kTextureFormatAlpha8, 1, 3},
                           {kTextureFormatARGB32, 4, 0},     {kTextureFormatBGRA32, 4, 0},   {kTextureFormatRGBA32, 4, 12}};
    constexpr int kImageWidth = 10;
    constexpr int kImageHeight = 6;
    // Every byte starts as the guard, so any byte the read-back does not write still holds it.
    constexpr std::uint8_t kGuard = 0xA5;
    int index = 0;
    for (const Case& c : kCases)
    {
        const int rowBytes = kImageWidth * c.pixelBytes + c.extraRowBytes;
        // The 64 extra bytes after the image's last row catch writes past its end.
        std::vector<std::uint8_t> memory(static_cast<std::size_t>(rowBytes) * kImageHeight + 64, kGuard);
        ImageReference image(kImageWidth, kImageHeight, rowBytes, c.format, memory.data());
        // (2, 1) to (14, 7) of the surface at (1, 1) of the image: the image cuts it at 9 x 5.
        ASSERT_TRUE(Device().ReadbackImage(image, 2, 1, 12, 6, 1, 1));
        for (std::size_t i = static_cast<std::size_t>(rowBytes) * kImageHeight; i < memory.size(); ++i)
            ASSERT_EQ(memory[i], kGuard) << "written past the image, format " << c.format;
        // The destination starts at row 1, so the image's whole row 0 must still be guard bytes.
        for (int x = 0; x < kImageWidth * c.pixelBytes; ++x)
            ASSERT_EQ(memory[x], kGuard) << "row 0 lies outside the destination, format " << c.format;
        const std::string path = folder.Path() + "/case" + std::to_string(index++) + ".bin";
        Write(path, memory.data(), memory.size());
        // The fields follow the peer's split: name, path, format, width, height, row bytes, dx,
        // dy, x, y, w, h. The format goes in as its integer value, which is what the peer's format
        // table is keyed on.
        cases << "format" << c.format << " " << path << " " << c.format << " " << kImageWidth << " " << kImageHeight
              << " " << rowBytes << " 1 1 2 1 9 5\n";
    }
    std::ofstream(folder.Path() + "/cases.txt") << cases.str();
    std::ofstream(folder.Path() + "/peer.py") << kConversionPeer;
    // Standard error is merged into the output, so a Python traceback appears in the failure
    // messages below.
    const std::string command = "/usr/bin/python3 " + folder.Path() + "/peer.py " + folder.Path() + "/source.bin " +
                                std::to_string(kWidth) + " " + std::to_string(kHeight) + " " + folder.Path() +
                                "/cases.txt 2>&1";
    std::string output;
    // If the pipe cannot be opened, the output stays empty and the check for "failures 0" fails.
    if (std::FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[512];
        while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
            output += buffer;
        // The peer exits with 1 when any case differs, which makes pclose return non-zero.
        EXPECT_EQ(pclose(pipe), 0) << output;
    }
    EXPECT_NE(output.find("failures 0"), std::string::npos) << output;

    // Entirely outside the surface or the image: refused, nothing written.
    std::vector<std::uint8_t> memory(4 * 4 * 4, kGuard);
    // The image is 4 x 4 with 16-byte rows. It is tightly packed, so any stray write lands inside
    // memory and is caught by the guard check.
    ImageReference image(4, 4, 16, kTextureFormatRGBA32, memory.data());
    // x = 16 is the surface's width, so the rectangle lies wholly outside the surface. In the next
    // pair, a destination x of 4 equals the image's width.
    EXPECT_LOG(kLogTypeError, "ReadbackImage: the 4x4 rectangle at (16, 0)");
    EXPECT_FALSE(Device().ReadbackImage(image, 16, 0, 4, 4, 0, 0));
    EXPECT_LOG(kLogTypeError, "ReadbackImage: the 4x4 rectangle at (0, 0) into (4, 0)");
    EXPECT_FALSE(Device().ReadbackImage(image, 0, 0, 4, 4, 4, 0));
    EXPECT_TRUE(std::all_of(memory.begin(), memory.end(), [](std::uint8_t b) { return b == kGuard; }));
}

// A half-float surface reads into a float image directly; a float surface into a half image
// goes through the float temporary.
TEST_P(GLDeviceModesTest, FloatSurfacesReadIntoFloatAndHalfImages)
{
    RenderSurfaceHandle half = MakeColor(4, 4, kRTFormatARGBHalf);
    Bind(half);
    // Channels above 1 and below 0 are cleared into the half-float target to show that nothing
    // clamps them on the way to the float image.
    Device().Clear(kGfxClearColor, ColorRGBAf(0.25f, 0.5f, 2.0f, -1.0f), 1.0f, 0);
    float floats[4 * 4 * 4] = {};
    // Each row is 64 bytes, which is 4 pixels of four 4-byte floats.
    ImageReference asFloat(4, 4, 64, kTextureFormatRGBAFloat, floats);
    ASSERT_TRUE(Device().ReadbackImage(asFloat, 0, 0, 4, 4, 0, 0));
    EXPECT_EQ(floats[0], 0.25f);
    EXPECT_EQ(floats[1], 0.5f);
    EXPECT_EQ(floats[2], 2.0f) << "a float target keeps values above 1";
    EXPECT_EQ(floats[3], -1.0f);

    RenderSurfaceHandle full = MakeColor(4, 4, static_cast<RenderTextureFormat>(11));
    Bind(full);
    Device().Clear(kGfxClearColor, ColorRGBAf(0.1f, 3.0f, 0.0f, 1.0f), 1.0f, 0);
    std::uint16_t halves[4 * 4 * 4] = {};
    // Each row is 32 bytes, which is 4 pixels of four 2-byte halves. The halves are compared as
    // raw bit patterns.
    ImageReference asHalf(4, 4, 32, kTextureFormatRGBAHalf, halves);
    ASSERT_TRUE(Device().ReadbackImage(asHalf, 0, 0, 4, 4, 0, 0));
    EXPECT_EQ(halves[1], 0x4200u) << "3.0 as a half";
    EXPECT_EQ(halves[3], 0x3C00u) << "1.0 as a half";
    EXPECT_EQ(halves[0], 0x2E66u) << "0.1 rounded to the nearest half";
}

// Uploads of every dimension, each image a pattern of its own, copied element by element
// (3D textures whole, read through a layered target) into 2D targets and read back.
TEST_P(GLDeviceModesTest, UploadsOfEveryDimensionCopyIntoTargetsAndReadBack)
{
    const TextureUploadFlags flags = static_cast<TextureUploadFlags>(0);
    // Makes a fresh 2D target of the element's size for each read. It copies one element (a face
    // or a layer) at one mip of the texture into the target, then binds the target and reads it
    // back. A single-mip target therefore takes any mip of the source.
    auto readElement = [&](TextureID texture, int element, int mip, int width, int height) {
        RenderSurfaceHandle target = MakeColor(width, height, kRTFormatARGB32);
        Device().CopyTexture(texture, element, mip, 1, target.object->textureID, 0, 0, 1);
        Bind(target);
        return ReadRGBA8(width, height);
    };

    // 2D with three mips.
    const TextureID flat = Device().CreateTextureID();
    // The three levels are laid end to end, largest first: 16x8, 8x4 and 4x2, giving 512 + 128 +
    // 32 = 672 bytes. The upload below is given only the base size and the level count.
    std::vector<std::uint8_t> mips;
    for (int mip = 0; mip < 3; ++mip)
    {
        const std::vector<std::uint8_t> level = Pattern(16 >> mip, 8 >> mip, 10 * mip);
        mips.insert(mips.end(), level.begin(), level.end());
    }
    Device().UploadTexture2D(flat, kTexDim2D, mips.data(), static_cast<int>(mips.size()), 16, 8, kFormatRGBA8_UNorm, 3,
                             flags, static_cast<TextureUsageMode>(0));
    for (int mip = 0; mip < 3; ++mip)
        EXPECT_EQ(readElement(flat, 0, mip, 16 >> mip, 8 >> mip), Pattern(16 >> mip, 8 >> mip, 10 * mip)) << "mip " << mip;

    // Cube, 2D array and cube array: one pattern per face or layer.
    auto images = [](int count, int size) {
        std::vector<std::uint8_t> all;
        for (int i = 0; i < count; ++i)
        {
            const std::vector<std::uint8_t> one = Pattern(size, size, 40 + 7 * i);
            all.insert(all.end(), one.begin(), one.end());
        }
        return all;
    };
    const std::size_t faceBytes = 8 * 8 * 4;
    const TextureID cube = Device().CreateTextureID();
    const std::vector<std::uint8_t> faces = images(6, 8);
    // Each face is faceBytes (256) long, and the last argument is the total of 6 * 256 bytes.
    Device().UploadTextureCube(cube, faces.data(), static_cast<int>(faceBytes), 8, 1, kFormatRGBA8_UNorm,
                               static_cast<int>(faces.size()), flags);
    const TextureID array = Device().CreateTextureID();
    const std::vector<std::uint8_t> layers = images(3, 8);
    Device().UploadTexture2DArray(array, layers.data(), faceBytes, 8, 8, 3, kFormatRGBA8_UNorm, 1, flags);
    const TextureID cubeArray = Device().CreateTextureID();
    const std::vector<std::uint8_t> cubeFaces = images(12, 8);
    // Two cubes of six faces each make 12 images. Face 11, read below, is the second cube's last
    // face, with seed 40 + 77 = 117.
    Device().UploadTextureCubeArray(cubeArray, cubeFaces.data(), faceBytes, 8, 2, kFormatRGBA8_UNorm, 1, flags);
    for (int face : {0, 3, 5})
        EXPECT_EQ(readElement(cube, face, 0, 8, 8), Pattern(8, 8, 40 + 7 * face)) << "cube face " << face;
    for (int layer : {0, 2})
        EXPECT_EQ(readElement(array, layer, 0, 8, 8), Pattern(8, 8, 40 + 7 * layer)) << "layer " << layer;
    for (int face : {1, 11})
        EXPECT_EQ(readElement(cubeArray, face, 0, 8, 8), Pattern(8, 8, 40 + 7 * face)) << "cube array face " << face;

    // 3D: copied whole into a 3D target, whose slices are bound one at a time.
    const TextureID volume = Device().CreateTextureID();
    const std::vector<std::uint8_t> slices = images(4, 8);
    Device().UploadTexture3D(volume, slices.data(), static_cast<int>(slices.size()), 8, 8, 4, kFormatRGBA8_UNorm, 1,
                             flags);
    RenderSurfaceHandle target = MakeColor(8, 8, kRTFormatARGB32, 1, kTexDim3D, 4);
    // This overload copies the whole volume, all four slices, into the 3D target.
    Device().CopyTexture(volume, target.object->textureID);
    for (int slice : {0, 3})
    {
        // The surface is bound with no face given and the slice as the last argument, so each read
        // sees one slice.
        Bind(target, RenderSurfaceHandle(), 0, -1, slice);
        EXPECT_EQ(ReadRGBA8(8, 8), Pattern(8, 8, 40 + 7 * slice)) << "slice " << slice;
    }
    // A cube target renders into the face it is given.
    RenderSurfaceHandle cubeTarget = MakeColor(8, 8, kRTFormatARGB32, 1, kTexDimCube, 1);
    // The same argument order as the slice binding is used here, with face 2 given. The clear
    // should then appear only in element 2, which readElement copies out.
    Bind(cubeTarget, RenderSurfaceHandle(), 0, 2, 0);
    Device().Clear(kGfxClearColor, ColorRGBAf(0, 0, 1, 1), 1.0f, 0);
    EXPECT_TRUE(AllPixels(readElement(cubeTarget.object->textureID, 2, 0, 8, 8), RGBA{0, 0, 255, 255}));
    for (TextureID texture : {flat, cube, array, cubeArray, volume})
        Device().DeleteTexture(texture);
}

// Each way a grab takes, by the formats and storage of its source and destination: drawn
// through the blit quad (a texture source), copied (a renderbuffer of the same format, or of
// a format of the same kind), through the CPU (an integer source), and a whole multisampled
// source resolved straight into the destination.
TEST_P(GLDeviceModesTest, GrabsTakeEveryRouteAndCopyTheRectangle)
{
    constexpr int kWidth = 16;
    constexpr int kHeight = 8;
    const std::vector<std::uint8_t> pattern = Pattern(kWidth, kHeight, 5);
    // The grab rectangle is 8 x 4 at (4, 2), so the expected bytes are that part of the pattern.
    const std::vector<std::uint8_t> expected = Region(pattern, kWidth, 4, 2, 8, 4);
    // Each call makes a fresh 8 x 4 destination of the given format. It binds the source as the
    // current target, grabs (4, 2, 8, 4) from it, then binds the destination and reads it as
    // RGBA8.
    auto grabInto = [&](RenderSurfaceHandle source, RenderTextureFormat destinationFormat) {
        RenderSurfaceHandle destination = MakeColor(8, 4, destinationFormat);
        Bind(source);
        Device().GrabIntoRenderTexture(destination, RenderSurfaceHandle(), 4, 2, 8, 4);
        Bind(destination);
        return ReadRGBA8(8, 4);
    };
    RenderSurfaceHandle textured = MakeColor(kWidth, kHeight, kRTFormatARGB32);
    Device().UploadTexture2D(textured.object->textureID, kTexDim2D, pattern.data(), static_cast<int>(pattern.size()),
                             kWidth, kHeight, kFormatRGBA8_UNorm, 1, static_cast<TextureUploadFlags>(0),
                             static_cast<TextureUsageMode>(0));
    EXPECT_EQ(grabInto(textured, kRTFormatARGB32), expected) << "through the blit quad";
    // Bytes are compared exactly even through half floats. A half keeps enough precision for every
    // v / 255 to round back to the same byte.
    EXPECT_EQ(grabInto(textured, kRTFormatARGBHalf), expected) << "through the blit quad into half floats";

    RenderSurfaceHandle renderbuffer = MakeColor(kWidth, kHeight, kRTFormatARGB32, 1, kTexDim2D, 1, 0, false);
    Bind(renderbuffer);
    // The three scissored clears paint the surface: columns 0 to 7 of rows 0 to 3 red, columns 8
    // to 15 of those rows green, and rows 4 to 7 blue.
    Device().SetScissorRect(RectInt(0, 0, 8, 4));
    Device().Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1.0f, 0);
    Device().SetScissorRect(RectInt(8, 0, 8, 4));
    Device().Clear(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1.0f, 0);
    Device().SetScissorRect(RectInt(0, 4, 16, 4));
    Device().Clear(kGfxClearColor, ColorRGBAf(0, 0, 1, 1), 1.0f, 0);
    Device().DisableScissor();
    // In the 8 x 4 grab taken from (4, 2), destination pixel (0, 0) is source (4, 2), which is
    // red. (7, 1) is source (11, 3), which is green. (2, 2) and (7, 3) are sources (6, 4) and (11,
    // 5), both blue.
    auto checkQuadrants = [](const std::vector<std::uint8_t>& pixels, const char* route) {
        EXPECT_EQ(PixelAt(pixels, 8, 0, 0), (RGBA{255, 0, 0, 255})) << route;
        EXPECT_EQ(PixelAt(pixels, 8, 7, 1), (RGBA{0, 255, 0, 255})) << route;
        EXPECT_EQ(PixelAt(pixels, 8, 2, 2), (RGBA{0, 0, 255, 255})) << route;
        EXPECT_EQ(PixelAt(pixels, 8, 7, 3), (RGBA{0, 0, 255, 255})) << route;
    };
    checkQuadrants(grabInto(renderbuffer, kRTFormatARGB32), "copied from a renderbuffer of the same format");
    checkQuadrants(grabInto(renderbuffer, kRTFormatARGBHalf), "copied into another format of the same kind");

    // An integer source goes through the CPU, its values clamped to 8 bits.
    RenderSurfaceHandle integer = MakeColor(kWidth, kHeight, static_cast<RenderTextureFormat>(17));
    std::vector<std::int32_t> values(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int32_t>(i % 4 == 0 ? 300 : i % 4 == 1 ? -5 : 77);
    // The byte count is values.size() * 4, that is 16 * 8 * 4 * 4 = 2048 bytes of 32-bit integers.
    Device().UploadTexture2D(integer.object->textureID, kTexDim2D, reinterpret_cast<const std::uint8_t*>(values.data()),
                             static_cast<int>(values.size() * 4), kWidth, kHeight, kFormatRGBA32_SInt, 1,
                             static_cast<TextureUploadFlags>(0), static_cast<TextureUsageMode>(0));
    EXPECT_TRUE(AllPixels(grabInto(integer, kRTFormatARGB32), RGBA{255, 0, 77, 77})) << "through the CPU";

    if (GetGraphicsCaps().gles.maxSamples >= 4)
    {
        RenderSurfaceHandle multisampled = MakeColor(8, 4, kRTFormatARGB32, 4, kTexDim2D, 1, 0, false);
        Bind(multisampled);
        Device().Clear(kGfxClearColor, ColorRGBAf(1, 1, 0, 1), 1.0f, 0);
        RenderSurfaceHandle destination = MakeColor(8, 4, kRTFormatARGB32);
        // The source is the same size as the destination and the rectangle takes all of it.
        Device().GrabIntoRenderTexture(destination, RenderSurfaceHandle(), 0, 0, 8, 4);
        Bind(destination);
        EXPECT_TRUE(AllPixels(ReadRGBA8(8, 4), RGBA{255, 255, 0, 255})) << "a whole multisampled source resolved";
    }
}

// Every TEST_P above runs once for each of the modes 0, 1 and 2, each named by gldevice::ModeName.
INSTANTIATE_TEST_SUITE_P(Modes, GLDeviceModesTest, ::testing::Values(0, 1, 2), gldevice::ModeName);
