/*
 * Checks a single-pass stereo extension by installing a platform implementation and a device
 * subclass that both append one text line per call to a shared Trace. Each test then compares
 * those lines, and the captured buffer bytes, with expected values. The fixture rebuilds the
 * device and implementation, stores both eyes' viewports, scissor rects, projections and views,
 * then empties the trace, so an expectation lists only what the step under test sends. Matrix
 * writes are tagged as all-zero or equal to the extension's cache, which lets restores be checked
 * in the trace itself. Other tests read the cached buffers' bytes directly.
 */
#include "runtime/gfxdevice/SinglePassStereoSupportExt.h"

#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/GfxPluginEventHook.h"
#include "runtime/gfxdevice/GraphicsCaps.h"
#include "runtime/gfxdevice/GlobalConstantBufferKeys.h"
#include "runtime/gfxdevice/tests/GfxDeviceTestHelpers.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using gfxtest::GfxDeviceTest;

// Gives x,y,width,height, for example "50,0,50,100" for the right viewport. Expected lines are
// built with this same function, so the formatting always matches.
std::string RectText(const RectInt& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

std::string NameText(int id)
{
    // Maps a buffer name ID back to a readable label by linear search over the keys the extension
    // uses. An ID missing from the table is printed as its number, so an unexpected buffer still
    // shows up legibly in a failing trace.
    const std::pair<CbKey, const char*> known[] = {
        {StereoGlobalsConstantBuffer::kCbKey, "PlenxStereoGlobals"},
        {StereoGlobalsConstantBuffer::kInternalStereoCbKey, "PlenxStereoGlobals_LeftRight"},
        {StereoEyeIndexConstantBuffer::kCbKey, "PlenxStereoEyeIndex"},
        {StereoEyeIndexConstantBuffer::kInternalStereoCbKeys[0], "PlenxEyeIndex_Left"},
        {StereoEyeIndexConstantBuffer::kInternalStereoCbKeys[1], "PlenxEyeIndex_Right"},
        {StereoEyeIndicesConstantBuffer::kCbKey, "PlenxStereoEyeIndices"},
        {StereoEyeIndicesConstantBuffer::kInternalStereoCbKey, "PlenxStereoEyeIndices_LeftRight"},
    };
    for (const auto& [key, name] : known)
        if (key.GetNameID() == id)
            return name;
    return std::to_string(id);
}

// Copies the bytes at call time, so a payload keeps what was sent even if the source changes
// later. The vector form lets gtest compare contents and print both sides when they differ.
std::vector<std::uint8_t> Bytes(const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(p, p + size);
}

// Every call that reaches the platform or the device, one line each. A matrix sent to a buffer
// reads "zero" when it is all zeros and "=cache" when it equals what the extension keeps at
// that offset, so restores and writes show their bytes in the trace itself.
struct Trace
{
    std::vector<std::string> lines;
    std::vector<std::vector<std::uint8_t>> payloads; // buffer contents sent whole or uploaded
};

// Stands in for the platform layer. Each override appends a line, and buffer uploads also push
// their bytes to payloads, in call order.
class RecordingStereoImpl : public ISinglePassStereoImpl
{
public:
    // The settings byte is handed on to SetPlatformSettings. The initialisation test uses 0 and 1
    // to get the two eye index layouts.
    explicit RecordingStereoImpl(Trace& trace, std::uint8_t settings = 0) : m_Trace(trace)
    {
        SetPlatformSettings(settings);
    }
    // Set only after initialisation has run. While it is null, a nonzero constant write is
    // recorded with no suffix, because there is no cache to compare against.
    const SinglePassStereoSupportExt* ext = nullptr;

    void SetViewportPlatform(const RectInt& rect) override { Add("Viewport " + RectText(rect)); }
    void EnableScissorRectsPlatform() override { Add("EnableScissor"); }
    void SetScissorRectPlatform(const RectInt& rect) override { Add("Scissor " + RectText(rect)); }
    // The eye is printed as its number. The expectations show 0 for the left eye, 1 for the right
    // and 2 for mono.
    void UpdateActiveConstantBuffersPlatform(MonoOrStereoscopicEye eye, bool secondDraw) override
    {
        Add("Buffers eye" + std::to_string(eye) + (secondDraw ? " second" : ""));
    }
    // The index tells the two globals buffers apart, 0 mono and 1 per-eye, as the Init lines in
    // the initialisation test show.
    void InitStereoGlobalsBuffersPlatform(int index, int name, std::size_t size, const void* data) override
    {
        Add("Init " + std::to_string(index) + " " + NameText(name) + " " + std::to_string(size));
        m_Trace.payloads.push_back(Bytes(data, size));
    }
    void SetStereoGlobalsBufferPlatform(int index, const void* data) override
    {
        Add("Globals " + std::to_string(index));
        m_Trace.payloads.push_back(Bytes(data, sizeof(StereoGlobalsConstantBuffer)));
    }
    void SetStereoConstantPlatform(int index, unsigned offset, const Matrix4x4f& value) override
    {
        AddConstant("Matrix", index, offset, &value, sizeof(value));
    }
    void SetStereoConstantPlatform(int index, unsigned offset, const Vector4f& value) override
    {
        AddConstant("Vector", index, offset, &value, sizeof(value));
    }
    // Checks that the arguments from the fixture's Draw() arrive unchanged, then records only
    // whether the instance count was doubled.
    void DrawBufferRangesPlatform(GfxBuffer*, int indexStride, const VertexStreamSource*, int streamCount,
                                  const DrawBuffersRange*, int rangeCount, VertexDeclaration*, ShaderChannelMask,
                                  std::size_t backEndValue, bool doubleInstances) override
    {
        EXPECT_EQ(indexStride, 2);
        EXPECT_EQ(streamCount, 1);
        EXPECT_EQ(rangeCount, 1);
        EXPECT_EQ(backEndValue, 77u) << "the back end's value passes through";
        Add(doubleInstances ? "Draw doubled" : "Draw");
    }

private:
    void Add(std::string line) { m_Trace.lines.push_back(std::move(line)); }
    // A write reads "zero" when every byte is zero. Otherwise it reads "=cache" when the bytes
    // equal the cache for that buffer index at that offset. The bounds check keeps the comparison
    // inside one StereoGlobalsConstantBuffer. The zero test runs first, so a zeroing write never
    // reads as =cache.
    void AddConstant(const char* kind, int index, unsigned offset, const void* value, std::size_t size)
    {
        std::string text = std::string(kind) + " " + std::to_string(index) + "@" + std::to_string(offset);
        std::vector<std::uint8_t> zeros(size, 0);
        if (std::memcmp(value, zeros.data(), size) == 0)
            text += " zero";
        else if (ext != nullptr && offset + size <= sizeof(StereoGlobalsConstantBuffer) &&
                 std::memcmp(value, reinterpret_cast<const std::uint8_t*>(&ext->GetStereoGlobalsCache(index)) + offset,
                             size) == 0)
            text += " =cache";
        Add(text);
    }
    Trace& m_Trace;
};

// The device side the extension asks: viewport, scissor state, constant buffers and bindings.
class StereoDevice : public GfxDeviceNull
{
public:
    explicit StereoDevice(Trace& trace) : GfxDeviceNull(kMemGfxDevice), m_Trace(trace) {}
    // Returned by GetViewport. The mode-switch case sets 640x480 here to show that leaving mode 1
    // applies the device's own viewport.
    RectInt viewport{0, 0, 100, 100};
    // When false, the side-by-side expectations contain no Scissor line at all.
    bool scissor = true;

    RectInt GetViewport() const override { return viewport; }
    bool IsScissorEnabled() const override { return scissor; }
    // Logs the key's declared size and the uploaded size separately, so any mismatch between the
    // two shows in the trace.
    void UpdateConstantBuffer(CbKey key, const void* data, std::size_t size) override
    {
        m_Trace.lines.push_back("UpdateCB " + NameText(key.GetNameID()) + " " + std::to_string(key.GetSize()) + " " +
                                std::to_string(size));
        m_Trace.payloads.push_back(Bytes(data, size));
    }
    // Logs the left, right and public names. The expectations show the same internal buffer in
    // both eye slots for the globals and the eye indices forms.
    void SetStereoConstantBuffers(int left, int right, int publicName, std::size_t size) override
    {
        m_Trace.lines.push_back("Bind " + NameText(left) + " " + NameText(right) + " " + NameText(publicName) + " " +
                                std::to_string(size));
    }

private:
    Trace& m_Trace;
};

// The two eyes split the 100x100 device viewport into halves. The scissor rects are distinct, so
// the trace shows which eye's rect was applied.
const RectInt kLeftViewport(0, 0, 50, 100);
const RectInt kRightViewport(50, 0, 50, 100);
const RectInt kScissors[2] = {RectInt(1, 2, 3, 4), RectInt(5, 6, 7, 8)};
const std::string L = RectText(kLeftViewport);
const std::string R = RectText(kRightViewport);
const std::string SL = RectText(kScissors[0]);
const std::string SR = RectText(kScissors[1]);

// Identity with the translation in elements 12 to 14. The camera-to-world test reads these back as
// the position's x, y and z.
Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetIdentity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Every caller gets the same projection, so the view matrices alone tell the eyes apart.
Matrix4x4f Perspective()
{
    Matrix4x4f m;
    m.SetPerspective(60.0f, 1.0f, 0.1f, 100.0f);
    return m;
}

// A device with the recording implementation installed, the eyes' viewports and scissor rects
// stored and both eyes' projections set, then the trace emptied.
class SinglePassStereoTest : public GfxDeviceTest
{
public: // the case table's steps reach in
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        MakeDevice();
    }
    // Clears the plug-in query first, so a hook installed by a case is gone before the next test
    // starts.
    void TearDown() override
    {
        SetGfxPluginRenderingExtQuery(nullptr);
        device.reset();
        GfxDeviceTest::TearDown();
    }
    // The old device is destroyed before the implementation it was given is replaced. The
    // extension pointer is set once initialisation has run. The viewport, scissor and matrix setup
    // then sends its own platform calls, which Clear drops, so each case starts from an empty
    // trace with both eyes fully set.
    void MakeDevice()
    {
        SetGfxPluginRenderingExtQuery(nullptr);
        device.reset();
        device = std::make_unique<StereoDevice>(trace);
        impl = std::make_unique<RecordingStereoImpl>(trace);
        Ext().InitSinglePassStereoSupport(impl.get(), device.get());
        impl->ext = &Ext();
        device->SetStereoViewport(kStereoscopicEyeLeft, kLeftViewport);
        device->SetStereoViewport(kStereoscopicEyeRight, kRightViewport);
        Ext().SetStereoScissorRects(kScissors);
        device->SetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatProj, Perspective());
        device->SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatProj, Perspective());
        device->SetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatView, Translation(-0.03f, 0, -5));
        device->SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatView, Translation(0.03f, 0, -5));
        Clear();
    }

    // The extension belongs to the device, so a reference held across MakeDevice would be stale.
    // Callers fetch it again every time.
    SinglePassStereoSupportExt& Ext() { return device->GetStereoSupport(); }
    void Clear()
    {
        trace.lines.clear();
        trace.payloads.clear();
    }
    // One draw as a back end issues it.
    void Draw()
    {
        VertexStreamSource stream;
        DrawBuffersRange range;
        // Before, draw and after wrap a single back-end draw. The arguments match
        // RecordingStereoImpl's checks: index stride 2, one stream, one range and back-end value
        // 77.
        Ext().BeforeDrawCallStereo();
        Ext().DrawBuffersStereo(nullptr, 2, &stream, 1, &range, 1, nullptr, 0, 77);
        Ext().AfterDrawCallStereo();
    }

    Trace trace;
    std::unique_ptr<StereoDevice> device;
    std::unique_ptr<RecordingStereoImpl> impl;
};

// A plug-in rendering query hook that answers only query 8. The table installs it to show that
// side-by-side then keeps one plain draw per call.
bool AnswersSinglePassDraw(int query)
{
    return query == 8;
}

// Each case rebuilds the device, runs prepare, empties the trace and then runs act. As a result,
// calls made in prepare never appear in expected.
TEST_F(SinglePassStereoTest, PlatformCallsOfEachStereoStep)
{
    struct Case
    {
        const char* name;
        std::function<void(SinglePassStereoTest&)> prepare; // before the trace is emptied
        std::function<void(SinglePassStereoTest&)> act;
        std::vector<std::string> expected;
    };
    // Builds a prepare step that sets the stereo mode first and the eye mask second.
    auto mode = [](SinglePassStereo m, TargetEyeMask mask)
    {
        return [m, mask](SinglePassStereoTest& t)
        {
            t.device->SetSinglePassStereo(m);
            t.device->SetSinglePassStereoEyeMask(mask);
        };
    };
    auto draw = [](SinglePassStereoTest& t) { t.Draw(); };
    auto drawTwice = [](SinglePassStereoTest& t)
    {
        t.Draw();
        t.Draw();
    };
    const Case cases[] = {
        {"mode 0: one plain draw for the mono eye",
         mode(kSinglePassStereoNone, kTargetEyeMaskBoth),
         draw,
         {"Buffers eye2", "Draw"}},
        {"mode 1 both eyes: two draws, then the next call starts with the right eye",
         mode(kSinglePassStereoSideBySide, kTargetEyeMaskBoth),
         drawTwice,
         {"Buffers eye0", "Draw", "Viewport " + R, "Scissor " + SR, "Buffers eye1 second", "Draw", //
          "Buffers eye1", "Draw", "Viewport " + L, "Scissor " + SL, "Buffers eye0 second", "Draw"}},
        {"mode 1 both eyes without scissoring: no rect is applied",
         [&](SinglePassStereoTest& t)
         {
             mode(kSinglePassStereoSideBySide, kTargetEyeMaskBoth)(t);
             t.device->scissor = false;
         },
         draw,
         {"Buffers eye0", "Draw", "Viewport " + R, "Buffers eye1 second", "Draw"}},
        {"mode 1 left only, right eye active: switched to the left eye before its one draw",
         [&](SinglePassStereoTest& t)
         {
             // The first draw leaves the right eye active, so the left-only mask is taken while
             // the right eye is current, and a switch is needed.
             mode(kSinglePassStereoSideBySide, kTargetEyeMaskBoth)(t);
             t.Draw();
             t.device->SetSinglePassStereoEyeMask(kTargetEyeMaskLeft);
         },
         draw,
         {"Buffers eye1", "Viewport " + L, "Scissor " + SL, "Buffers eye0 second", "Draw"}},
        {"mode 1 left only, left eye active: one draw, no switch",
         mode(kSinglePassStereoSideBySide, kTargetEyeMaskLeft),
         draw,
         {"Buffers eye0", "Draw"}},
        {"mode 1 right only: switched to the right eye",
         mode(kSinglePassStereoSideBySide, kTargetEyeMaskRight),
         draw,
         {"Buffers eye0", "Viewport " + R, "Scissor " + SR, "Buffers eye1 second", "Draw"}},
        {"mode 1 both eyes with a plug-in answering query 8: one plain draw, no switch",
         [&](SinglePassStereoTest& t)
         {
             mode(kSinglePassStereoSideBySide, kTargetEyeMaskBoth)(t);
             // Installed after the mode is set. With it, both draws stay on the left eye's
             // buffers.
             SetGfxPluginRenderingExtQuery(AnswersSinglePassDraw);
         },
         drawTwice,
         {"Buffers eye0", "Draw", "Buffers eye0", "Draw"}},
        {"mode 2 both eyes: one doubled draw",
         mode(kSinglePassStereoInstancing, kTargetEyeMaskBoth),
         draw,
         {"Buffers eye0", "Draw doubled"}},
        {"mode 2 right only: left eye zeroed and doubled, then restored with the left viewport",
         mode(kSinglePassStereoInstancing, kTargetEyeMaskRight),
         draw,
         {"Matrix 1@0 zero", "Matrix 1@384 zero", "Viewport " + R, "Scissor " + SR, "Buffers eye0", "Draw doubled",
          "Matrix 1@0 =cache", "Matrix 1@384 =cache", "Viewport " + L, "Scissor " + SL}},
        {"mode 2 left only: right eye zeroed, no doubling",
         mode(kSinglePassStereoInstancing, kTargetEyeMaskLeft),
         draw,
         {"Matrix 1@64 zero", "Matrix 1@448 zero", "Buffers eye0", "Draw", "Matrix 1@64 =cache",
          "Matrix 1@448 =cache"}},
        {"mode 3 left only: like mode 2 but never doubled",
         mode(kSinglePassStereoMultiview, kTargetEyeMaskLeft),
         draw,
         {"Matrix 1@64 zero", "Matrix 1@448 zero", "Buffers eye0", "Draw", "Matrix 1@64 =cache",
          "Matrix 1@448 =cache"}},
        {"mode 3 right only: one plain draw",
         mode(kSinglePassStereoMultiview, kTargetEyeMaskRight),
         draw,
         {"Matrix 1@0 zero", "Matrix 1@384 zero", "Viewport " + R, "Scissor " + SR, "Buffers eye0", "Draw",
          "Matrix 1@0 =cache", "Matrix 1@384 =cache", "Viewport " + L, "Scissor " + SL}},
        {"second eye issued by the draw path itself",
         mode(kSinglePassStereoSideBySide, kTargetEyeMaskBoth),
         [](SinglePassStereoTest& t)
         {
             // Called twice to show that each second-eye step flips the eye: right first, then
             // back to left.
             t.Ext().BeforeSecondEyeDrawCall();
             t.Ext().BeforeSecondEyeDrawCall();
         },
         {"Viewport " + R, "Scissor " + SR, "Buffers eye1 second", "Viewport " + L, "Scissor " + SL,
          "Buffers eye0 second"}},
        {"switching to mode 1 applies the left viewport, back to 0 the device's",
         [](SinglePassStereoTest& t) { t.device->viewport = RectInt(0, 0, 640, 480); },
         [](SinglePassStereoTest& t)
         {
             // The repeated switch to side-by-side adds no second Viewport line. Returning to mode
             // 0 applies the viewport stored in prepare.
             t.device->SetSinglePassStereo(kSinglePassStereoSideBySide);
             t.device->SetSinglePassStereo(kSinglePassStereoSideBySide);
             t.device->SetSinglePassStereo(kSinglePassStereoNone);
         },
         {"Viewport " + L, "Viewport 0,0,640,480"}},
        {"modes 2 and 3 set no viewport on the way in or out",
         nullptr,
         [](SinglePassStereoTest& t)
         {
             // Instancing and multiview switch in and out with no viewport call, so the expected
             // list is empty.
             t.device->SetSinglePassStereo(kSinglePassStereoInstancing);
             t.device->SetSinglePassStereo(kSinglePassStereoMultiview);
             t.device->SetSinglePassStereo(kSinglePassStereoNone);
         },
         {}},
        {"a stereo viewport is applied only for the active eye in mode 1 and not when only stored",
         mode(kSinglePassStereoSideBySide, kTargetEyeMaskBoth),
         [](SinglePassStereoTest& t)
         {
             // Without a draw the left eye is active, so the right viewport is only stored. The
             // left one is applied, and the extension call passing true stores without applying.
             t.device->SetStereoViewport(kStereoscopicEyeRight, RectInt(9, 9, 9, 9));
             t.device->SetStereoViewport(kStereoscopicEyeLeft, RectInt(1, 1, 1, 1));
             t.Ext().SetStereoViewport(kStereoscopicEyeLeft, RectInt(2, 2, 2, 2), true);
         },
         {"Viewport 1,1,1,1"}},
        {"scissor rects enable scissoring and apply the active eye's",
         mode(kSinglePassStereoSideBySide, kTargetEyeMaskBoth),
         [](SinglePassStereoTest& t) { t.device->SetStereoScissorRects(kScissors); },
         {"EnableScissor", "Scissor " + SL}},
        {"scissor rects outside stereo: no eye to apply",
         nullptr,
         [](SinglePassStereoTest& t) { t.device->SetStereoScissorRects(kScissors); },
         {"EnableScissor"}},
        {"plenx_MatrixV for the right eye: view, inverse view, view-projection",
         nullptr,
         [](SinglePassStereoTest& t)
         { t.device->SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatView, Translation(1, 2, 3)); },
         {"Matrix 1@192 =cache", "Matrix 1@320 =cache", "Matrix 1@448 =cache"}},
        {"plenx_CameraToWorld for the left eye: matrix and camera position",
         nullptr,
         [](SinglePassStereoTest& t)
         { t.device->SetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatCameraToWorld, Translation(4, 5, 6)); },
         {"Matrix 1@896 =cache", "Vector 1@1024 =cache"}},
        {"the remaining matrices of the right eye",
         nullptr,
         [](SinglePassStereoTest& t)
         {
             // Each write lands at its own offset in the per-eye buffer, one matrix per call.
             t.device->SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatProj, Perspective());
             t.device->SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatCameraProjection, Perspective());
             t.device->SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatCameraInvProjection,
                                       Translation(1, 0, 0));
             t.device->SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatWorldToCamera, Translation(0, 1, 0));
         },
         {"Matrix 1@64 =cache", "Matrix 1@576 =cache", "Matrix 1@704 =cache", "Matrix 1@832 =cache"}},
        {"the mono eye writes the mono buffer's left entries",
         [](SinglePassStereoTest& t)
         { t.device->SetStereoMatrix(kMonoOrStereoscopicEyeMono, kShaderMatProj, Perspective()); },
         [](SinglePassStereoTest& t)
         { t.device->SetStereoMatrix(kMonoOrStereoscopicEyeMono, kShaderMatView, Translation(0, 0, -2)); },
         {"Matrix 0@128 =cache", "Matrix 0@256 =cache", "Matrix 0@384 =cache"}},
        {"mono view with copy-mono-to-stereo also refreshes both per-eye view-projections",
         [](SinglePassStereoTest& t) { t.Ext().SetCopyMonoTransformsToStereo(true); },
         [](SinglePassStereoTest& t)
         { t.Ext().SetupStereoMatrixParams(kMonoOrStereoscopicEyeMono, kShaderMatView, Translation(0, 0, -2)); },
         {"Matrix 1@384 =cache", "Matrix 1@448 =cache"}},
        {"view-projection recomputed for the buffer unless only kept",
         nullptr,
         [](SinglePassStereoTest& t)
         {
             // The device call sends the right eye's view-projection. The extension call passing
             // true keeps the left one without sending it.
             t.device->UpdateStereoViewProjectionMatrix(kMonoOrStereoscopicEyeRight);
             t.Ext().UpdateStereoViewProjectionMatrix(kMonoOrStereoscopicEyeLeft, true);
         },
         {"Matrix 1@448 =cache"}},
        {"mono mirroring after the device changed its matrices",
         [](SinglePassStereoTest& t)
         {
             // Changed in prepare, so the After calls below mirror these new matrices into the
             // mono buffer.
             t.device->SetProjectionMatrix(Perspective());
             t.device->SetViewMatrix(Translation(0, 1, -4));
         },
         [](SinglePassStereoTest& t)
         {
             // Four calls produce seven writes in the mono buffer, some of them to the same
             // offset.
             t.Ext().AfterSetProjectionMatrix();
             t.Ext().AfterSetInvertProjectionMatrix();
             t.Ext().AfterSetViewMatrix();
             t.Ext().AfterUpdateViewProjectionMatrix();
         },
         {"Matrix 0@0 =cache", "Matrix 0@0 =cache", "Matrix 0@384 =cache", "Matrix 0@128 =cache", "Matrix 0@256 =cache",
          "Matrix 0@384 =cache", "Matrix 0@384 =cache"}},
        {"save then restore sends the per-eye buffer whole",
         nullptr,
         [](SinglePassStereoTest& t)
         {
             // The first restore sends the saved per-eye buffer whole. The second finds nothing
             // saved and sends nothing.
             t.device->SaveStereoConstants();
             t.device->RestoreStereoConstants();
             t.device->RestoreStereoConstants();
         },
         {"Globals 1"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh device for every case, which also clears any plug-in hook left by a previous
        // case.
        MakeDevice();
        if (c.prepare)
            c.prepare(*this);
        Clear();
        c.act(*this);
        EXPECT_EQ(trace.lines, c.expected);
    }
}

// Compares the per-eye cache with matrices recomputed here. The projection is stored in its
// device-adjusted form and the view as given. The inverse view and view-projection are derived
// from these two.
TEST_F(SinglePassStereoTest, BufferBytesOfTheMatrixWrites)
{
    const Matrix4x4f view = Translation(1, 2, 3);
    device->SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatView, view);
    const StereoGlobalsConstantBuffer& perEye = Ext().GetStereoGlobalsCache(1);
    Matrix4x4f deviceProjection = Perspective();
    // Adjusts the projection the way the device does for the current caps, so the expected bytes
    // match what the extension stored.
    device->CalculateDeviceProjectionMatrix(deviceProjection, GetGraphicsCaps().usesOpenGLTextureCoords, false);
    Matrix4x4f inverse, viewProjection;
    InvertMatrix4x4_General3D(view.GetPtr(), inverse.GetPtr());
    // The view-projection is the device projection times the view, in that order.
    MultiplyMatrices4x4(&deviceProjection, &view, &viewProjection);
    EXPECT_EQ(Bytes(&perEye.projection[1], 64), Bytes(&deviceProjection, 64));
    EXPECT_EQ(Bytes(reinterpret_cast<const std::uint8_t*>(&perEye) + 192, 64), Bytes(&view, 64));
    EXPECT_EQ(Bytes(reinterpret_cast<const std::uint8_t*>(&perEye) + 320, 64), Bytes(&inverse, 64));
    EXPECT_EQ(Bytes(reinterpret_cast<const std::uint8_t*>(&perEye) + 448, 64), Bytes(&viewProjection, 64));
    Matrix4x4f kept;
    // The kept view-projection can be queried. A projection query answers the adjusted form, not
    // the matrix that was passed in.
    device->GetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatViewProj, kept);
    EXPECT_EQ(Bytes(&kept, 64), Bytes(&viewProjection, 64));
    device->GetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatProj, kept);
    EXPECT_EQ(Bytes(&kept, 64), Bytes(&deviceProjection, 64)) << "queries answer the device projection";

    Matrix4x4f cameraToWorld = Translation(4, 5, 6);
    cameraToWorld[15] = 3.0f; // w of the position is 1 whatever the matrix holds
    device->SetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatCameraToWorld, cameraToWorld);
    // The expected camera position is the translation column with w forced to 1.
    const float position[4] = {4, 5, 6, 1};
    EXPECT_EQ(Bytes(reinterpret_cast<const std::uint8_t*>(&perEye) + 1024, 16), Bytes(position, 16));
    // The matrix itself is kept unchanged, including its w element of 3.
    EXPECT_EQ(Bytes(&perEye.cameraToWorld[0], 64), Bytes(&cameraToWorld, 64));

    // The mono buffer's left entries hold the mono eye; the per-eye buffer is untouched by it.
    const StereoGlobalsConstantBuffer before = perEye;
    device->SetStereoMatrix(kMonoOrStereoscopicEyeMono, kShaderMatWorldToCamera, view);
    EXPECT_EQ(Bytes(&Ext().GetStereoGlobalsCache(0).worldToCamera[0], 64), Bytes(&view, 64));
    // Compared byte by byte against the copy taken before the mono write.
    EXPECT_EQ(Bytes(&perEye, sizeof(perEye)), Bytes(&before, sizeof(before)));
}

// Save snapshots the per-eye cache. After two later changes, restore must upload exactly that
// snapshot once, put it back in the cache and clear the saved flag.
TEST_F(SinglePassStereoTest, RestoreBringsBackTheSavedPerEyeContents)
{
    device->SaveStereoConstants();
    const StereoGlobalsConstantBuffer saved = Ext().GetStereoGlobalsCache(1);
    device->SetStereoMatrix(kMonoOrStereoscopicEyeLeft, kShaderMatView, Translation(7, 7, 7));
    device->SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatCameraProjection, Translation(8, 8, 8));
    // Emptied, so payloads holds only what the restore uploads.
    Clear();
    device->RestoreStereoConstants();
    ASSERT_EQ(trace.payloads.size(), 1u);
    EXPECT_EQ(trace.payloads[0], Bytes(&saved, sizeof(saved)));
    EXPECT_EQ(Bytes(&Ext().GetStereoGlobalsCache(1), sizeof(saved)), Bytes(&saved, sizeof(saved)));
    EXPECT_FALSE(Ext().AreStereoConstantsSaved());
}

// The buffers' start contents, bindings and eye indices in both forms.
TEST_F(SinglePassStereoTest, InitialisationUploadsBothEyeIndexForms)
{
    // Eight floats expected at byte 1056 of the mono globals upload and of the per-eye globals
    // upload respectively.
    const float mono[8] = {1, 1, 0, 0, 1, 1, 0, 0};
    const float perEye[8] = {0.5f, 1, 0, 0, 0.5f, 1, 0.5f, 0};
    // Setting 1 uploads a 32-byte eye indices buffer and its per-eye copy. Setting 0 uploads a
    // 16-byte index buffer and one buffer for each eye.
    for (std::uint8_t settings : {0, 1})
    {
        SCOPED_TRACE(static_cast<int>(settings));
        Trace local;
        // Local objects with their own trace, so the fixture's device plays no part here.
        StereoDevice stereoDevice(local);
        RecordingStereoImpl recording(local, settings);
        // Cleared after construction, so only the uploads from InitSinglePassStereoSupport are
        // compared.
        local.lines.clear();
        local.payloads.clear();
        stereoDevice.GetStereoSupport().InitSinglePassStereoSupport(&recording, &stereoDevice);
        std::vector<std::string> expected = {"Init 0 PlenxStereoGlobals 1088",
                                             "Init 1 PlenxStereoGlobals_LeftRight 1088",
                                             "Bind PlenxStereoGlobals_LeftRight PlenxStereoGlobals_LeftRight "
                                             "PlenxStereoGlobals 1088"};
        std::vector<std::vector<std::uint8_t>> indexPayloads;
        if (settings != 0)
        {
            const float zeros[8] = {};
            const float indices[8] = {0, 0, 0, 0, 1, 1, 1, 1};
            expected.insert(expected.end(),
                            {"UpdateCB PlenxStereoEyeIndices 32 32", "UpdateCB PlenxStereoEyeIndices_LeftRight 32 32",
                             "Bind PlenxStereoEyeIndices_LeftRight PlenxStereoEyeIndices_LeftRight "
                             "PlenxStereoEyeIndices 32"});
            indexPayloads = {Bytes(zeros, 32), Bytes(indices, 32)};
        }
        else
        {
            const std::int32_t zero[4] = {};
            const std::int32_t one[4] = {1, 0, 0, 0};
            expected.insert(expected.end(), {"UpdateCB PlenxStereoEyeIndex 16 16", "UpdateCB PlenxEyeIndex_Left 16 16",
                                             "UpdateCB PlenxEyeIndex_Right 16 16",
                                             "Bind PlenxEyeIndex_Left PlenxEyeIndex_Right PlenxStereoEyeIndex 16"});
            // In the 16-byte form, the public and left buffers hold zeros and the right buffer
            // holds 1 in its first int.
            indexPayloads = {Bytes(zero, 16), Bytes(zero, 16), Bytes(one, 16)};
        }
        EXPECT_EQ(local.lines, expected);
        // The two globals uploads come first, followed by the index uploads in the order expected
        // lists them.
        ASSERT_EQ(local.payloads.size(), 2 + indexPayloads.size());
        EXPECT_EQ(Bytes(local.payloads[0].data() + 1056, 32), Bytes(mono, 32));
        EXPECT_EQ(Bytes(local.payloads[1].data() + 1056, 32), Bytes(perEye, 32));
        for (std::size_t i = 0; i < indexPayloads.size(); ++i)
            EXPECT_EQ(local.payloads[2 + i], indexPayloads[i]);
        // After initialisation the mode is none, the mask covers both eyes and the active eye is
        // mono.
        EXPECT_EQ(stereoDevice.GetSinglePassStereoMode(), kSinglePassStereoNone);
        EXPECT_EQ(stereoDevice.GetSinglePassStereoEyeMask(), kTargetEyeMaskBoth);
        EXPECT_EQ(stereoDevice.GetStereoSupport().GetActiveMonoOrStereoscopicEye(), kMonoOrStereoscopicEyeMono);
    }
}

// For each refused pair, SetStereoMatrix logs two errors and GetStereoMatrix logs one. Neither the
// output matrix nor the per-eye cache changes.
TEST_F(SinglePassStereoTest, OutOfRangeEyesAndParametersAreRefusedWithoutChanges)
{
    const StereoGlobalsConstantBuffer before = Ext().GetStereoGlobalsCache(1);
    struct Case
    {
        int eye;
        int param;
    };
    // Inverse view and view-projection are refused as set targets, and so are the parameter count,
    // a negative parameter and eyes outside the range.
    const Case refused[] = {
        {kMonoOrStereoscopicEyeLeft, kShaderMatInvView},
        {kMonoOrStereoscopicEyeRight, kShaderMatViewProj},
        {kMonoOrStereoscopicEyeLeft, kShaderMatBuiltinCount},
        {kMonoOrStereoscopicEyeRight, -1},
        {3, kShaderMatView},
        {-1, kShaderMatProj},
    };
    for (const Case& c : refused)
    {
        SCOPED_TRACE(std::to_string(c.eye) + " " + std::to_string(c.param));
        EXPECT_LOG(kLogTypeError, "Trying to set an unsupported stereo matrix.");
        EXPECT_LOG(kLogTypeError, "Invalid param to SetStereoMatrix()");
        device->SetStereoMatrix(static_cast<MonoOrStereoscopicEye>(c.eye),
                                static_cast<BuiltinShaderMatrixParam>(c.param), Translation(9, 9, 9));
        EXPECT_LOG(kLogTypeError, "Trying to get an unsupported stereo matrix.");
        Matrix4x4f untouched = Translation(5, 5, 5);
        // The get uses eye 7 instead of 3 and inverse view instead of view-projection.
        // View-projection can be read back, so these substitutions keep every get an unsupported
        // request.
        device->GetStereoMatrix(static_cast<MonoOrStereoscopicEye>(c.eye == 3 ? 7 : c.eye),
                                c.param == kShaderMatViewProj ? kShaderMatInvView
                                                              : static_cast<BuiltinShaderMatrixParam>(c.param),
                                untouched);
        const Matrix4x4f original = Translation(5, 5, 5);
        EXPECT_EQ(Bytes(&untouched, 64), Bytes(&original, 64));
    }
    // Eye 2 lies outside the two stored viewports. Nothing is stored, and the getter returns an
    // empty rect.
    EXPECT_LOG(kLogTypeError, "Invalid eye 2 to SetStereoViewport()");
    device->SetStereoViewport(static_cast<StereoscopicEye>(2), RectInt(1, 1, 1, 1));
    EXPECT_EQ(device->GetStereoViewport(static_cast<StereoscopicEye>(2)), RectInt());
    // None of the refused calls reaches the platform or the device.
    EXPECT_TRUE(trace.lines.empty());
    EXPECT_EQ(Bytes(&Ext().GetStereoGlobalsCache(1), sizeof(before)), Bytes(&before, sizeof(before)));
}

// Devices that do not render stereo: nothing reaches a GPU, the state follows every call.
TEST_F(GfxDeviceTest, TheNullDeviceTracksStereoStateWithTheDefaultImplementation)
{
    // Uses the plain null device instead of the fixture's, so the extension runs with its default
    // implementation.
    std::unique_ptr<GfxDevice> device(CreateNullGfxDevice());
    SinglePassStereoSupportExt& stereo = device->GetStereoSupport();
    EXPECT_EQ(stereo.GetImplementation(), &DefaultGfxDeviceImpl::Get());

    device->SetStereoViewport(kStereoscopicEyeRight, kRightViewport);
    device->SetSinglePassStereo(kSinglePassStereoSideBySide);
    // Entering side-by-side makes the left eye active.
    EXPECT_EQ(stereo.GetActiveMonoOrStereoscopicEye(), kMonoOrStereoscopicEyeLeft);
    device->SetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatView, Translation(1, 2, 3));
    Matrix4x4f out;
    device->GetStereoMatrix(kMonoOrStereoscopicEyeRight, kShaderMatView, out);
    const Matrix4x4f view = Translation(1, 2, 3);
    EXPECT_EQ(Bytes(&out, 64), Bytes(&view, 64));
    EXPECT_EQ(Bytes(&stereo.GetStereoGlobalsCache(1).view[1], 64), Bytes(&view, 64));
    EXPECT_EQ(device->GetStereoViewport(kStereoscopicEyeRight), kRightViewport);

    VertexStreamSource stream;
    DrawBuffersRange range;
    stereo.BeforeDrawCallStereo();
    // The same draw sequence as the fixture's Draw(), here with a back-end value of 0.
    stereo.DrawBuffersStereo(nullptr, 2, &stream, 1, &range, 1, nullptr, 0, 0);
    stereo.AfterDrawCallStereo();
    EXPECT_EQ(stereo.GetActiveMonoOrStereoscopicEye(), kMonoOrStereoscopicEyeRight) << "the eye still alternates";

    // Leaving stereo returns the active eye to mono.
    device->SetSinglePassStereo(kSinglePassStereoNone);
    EXPECT_EQ(stereo.GetActiveMonoOrStereoscopicEye(), kMonoOrStereoscopicEyeMono);
    EXPECT_EQ(device->GetSinglePassStereoMode(), kSinglePassStereoNone);
}
} // namespace
