/*
 * Tests the screen manager: picking the closest resolution from a list, turning pending requests
 * into mode changes, the cursor's visibility and lock rules, the inside-window check against the
 * input manager's mouse position, the display's sorted resolution list and DPI, batch mode, and
 * the lifetime of the blit texture and material used when presenting. Most tests call UseNoDisplay
 * and drive a FakeScreenManager, which counts mode changes. The display test needs a virtual X
 * server and skips without one. The blit tests hand a heap-allocated manager to SetScreenManager
 * and check that ReleaseScreenManager destroys the objects it made.
 */
#include "platformdependent/osx/tests/ScreenTestFixture.h"

#include "platform/appkit/ToolkitScreen.h"
#include "platformdependent/osx/DisplayManager.h"
#include "platformdependent/osx/ScreenManagerOSX.h"
#include "platformdependent/osx/tests/FakeScreenManager.h"
#include "runtime/application/FrameRendering.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/gfxdevice/GfxDeviceNull.h"
#include "runtime/gfxdevice/ShaderServicesStandIn.h"
#include "runtime/graphics/LowerResBlitTexture.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/input/InputManager.h"
#include "runtime/shaders/Material.h"
#include "runtime/testing/LogCapture.h"
#include "runtime/shaders/ScriptMapper.h"
#include "runtime/shaders/tests/ShaderTestBuilder.h"

#include <vector>

namespace
{
using plenxtest::ScreenTest;

// Copies the braced entries into a dynamic_array, so each row of a case table can hold its list
// inline.
dynamic_array<Resolution> MakeList(std::initializer_list<Resolution> entries)
{
    dynamic_array<Resolution> list;
    for (const Resolution& r : entries)
        list.push_back(r);
    return list;
}
} // namespace

TEST(ScreenManagerResolutions, TheClosestResolutionIsTheFirstOfTheSmallestDistance)
{
    struct Case
    {
        const char* name;
        dynamic_array<Resolution> list;
        int width, height, index, outWidth, outHeight;
    };
    // The first name gives the summed width and height differences for 1100x700: 800x600 is
    // 300+100=400, 1024x768 is 76+68=144 and 1280x720 is 180+20=200, so index 1 wins. In the tie,
    // 900x600 is 100 away from both entries and the earlier one is kept. An empty list yields -1
    // and zero sizes.
    const Case cases[] = {
        {"distances 400, 144, 200", MakeList({{800, 600, 60}, {1024, 768, 60}, {1280, 720, 0}}), 1100, 700, 1, 1024,
         768},
        {"a tie keeps the earlier", MakeList({{800, 600, 60}, {1000, 600, 75}}), 900, 600, 0, 800, 600},
        {"refresh rates play no part", MakeList({{640, 480, 30}, {640, 480, 120}}), 640, 480, 0, 640, 480},
        {"an empty list", MakeList({}), 640, 480, -1, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Seeded with -5 so the checks prove the out parameters are written, including the 0, 0
        // for an empty list.
        int w = -5;
        int h = -5;
        EXPECT_EQ(ScreenManager::FindClosestResolution(c.list, c.width, c.height, w, h), c.index);
        EXPECT_EQ(w, c.outWidth);
        EXPECT_EQ(h, c.outHeight);
        // The overload without out parameters must pick the same index.
        EXPECT_EQ(ScreenManager::FindClosestResolution(c.list, c.width, c.height), c.index);
    }
}

TEST_F(ScreenTest, RequestsAreAppliedOnceFilledFromTheCurrentMode)
{
    UseNoDisplay();
    FakeScreenManager screen;
    screen.SetSize(1024, 768);
    screen.refreshRate = 75;
    // With no request queued, nothing is applied and false is returned.
    EXPECT_FALSE(screen.SetRequestedResolution()) << "nothing pending";

    // A full screen request alone keeps the current 1024x768, taken from the current mode when it
    // is applied.
    screen.RequestSetFullscreen(true);
    EXPECT_TRUE(screen.HasFullscreenRequested());
    EXPECT_TRUE(screen.SetRequestedResolution());
    EXPECT_EQ(screen.modeChanges, 1);
    EXPECT_EQ(screen.GetWidth(), 1024);
    EXPECT_EQ(screen.GetHeight(), 768);
    EXPECT_TRUE(screen.IsFullScreen());
    // An applied request is consumed, so a second call has nothing to do.
    EXPECT_FALSE(screen.SetRequestedResolution());

    // Two requests before one apply are merged: the last one (640x480, full screen) wins and costs
    // a single mode change.
    screen.RequestResolution(800, 600, false, 60);
    screen.RequestResolution(640, 480, true, 60);
    EXPECT_TRUE(screen.SetRequestedResolution());
    EXPECT_EQ(screen.modeChanges, 2) << "two requests, one mode change";
    EXPECT_EQ(screen.GetWidth(), 640);

    // Re-queues the last applied request, so the next apply returns true with the same size and
    // mode.
    screen.ReapplyRequestedResolution();
    EXPECT_TRUE(screen.SetRequestedResolution());
    EXPECT_EQ(screen.GetWidth(), 640);
    EXPECT_TRUE(screen.IsFullScreen());

    screen.SetIsFullScreenImmediate(true);
    // The count of 3 includes the reapplied request; per the message, switching to the state
    // already held adds no change, while leaving full screen adds the fourth.
    EXPECT_EQ(screen.modeChanges, 3) << "already full screen";
    screen.SetIsFullScreenImmediate(false);
    EXPECT_EQ(screen.modeChanges, 4);
    EXPECT_FALSE(screen.IsFullScreen());
}

TEST_F(ScreenTest, ALockedCursorStaysHiddenAcrossTheWindowEdgeAndTheScriptsRequestSurvives)
{
    UseNoDisplay();
    FakeScreenManager screen;
    screen.SetSize(800, 600);
    screen.SetCursorInsideWindow(true);
    EXPECT_TRUE(screen.IsCursorShownOnSystem());
    // Leaving and re-entering the window while locked must not bring the cursor back.
    screen.SetLockCursor(kCursorLockLocked);
    screen.SetCursorInsideWindow(false);
    screen.SetCursorInsideWindow(true);
    EXPECT_FALSE(screen.IsCursorShownOnSystem()) << "locked: hidden inside the window";
    EXPECT_TRUE(screen.GetShowCursor()) << "the scripts' request is kept";
    screen.SetLockCursor(kCursorLockNone);
    EXPECT_TRUE(screen.IsCursorShownOnSystem());

    // A script-hidden cursor is hidden only while inside the window. SetAllowCursorHide(false)
    // overrides the hide until it is allowed again.
    screen.SetShowCursor(false);
    EXPECT_FALSE(screen.IsCursorShownOnSystem());
    screen.SetCursorInsideWindow(false);
    EXPECT_TRUE(screen.IsCursorShownOnSystem()) << "a hidden cursor shows outside a window";
    screen.SetCursorInsideWindow(true);
    screen.SetAllowCursorHide(false);
    EXPECT_TRUE(screen.IsCursorShownOnSystem());
    screen.SetAllowCursorHide(true);

    screen.SetLockCursor(kCursorLockLocked);
    // Forbidding the lock releases a lock already held, and later lock requests are ignored while
    // it stays forbidden.
    screen.SetAllowCursorLock(false);
    EXPECT_EQ(screen.GetLockCursor(), kCursorLockNone) << "forbidding the lock releases it";
    screen.SetLockCursor(kCursorLockLocked);
    EXPECT_EQ(screen.GetLockCursor(), kCursorLockNone);
}

TEST_F(ScreenTest, TheCursorIsInsideExactlyWithinTheDrawingArea)
{
    UseNoDisplay();
    // The manager is put into the context so UpdateCursorInsideWindowFromInputManager can read its
    // mouse position.
    InputManager* input = Object::Produce<InputManager>();
    SetManagerPtrInContext(ManagerContext::kInputManager, input);
    FakeScreenManager screen;
    screen.SetSize(800, 600);
    const struct
    {
        Vector2f position;
        bool inside;
    } cases[] = {{{0, 0}, true}, {{799.5f, 599.5f}, true}, {{800, 10}, false}, {{10, -0.5f}, false}};
    for (const auto& c : cases)
    {
        input->m_MousePosition = c.position;
        screen.UpdateCursorInsideWindowFromInputManager();
        EXPECT_EQ(screen.GetCursorInsideWindow(), c.inside) << c.position.x << ", " << c.position.y;
    }
    // Removed from the context before it is destroyed, so no later lookup gets a dangling pointer.
    SetManagerPtrInContext(ManagerContext::kInputManager, nullptr);
    DestroySingleObject(input);
}

TEST_F(ScreenTest, TheDisplaysResolutionsAreSortedWithItsOwnSizeAndItsDPI)
{
    PLENX_START_SERVER_OR_SKIP("1280x1024x24");
    ScreenManagerOSX screen;
    EXPECT_NE(screen.GetDisplayID(), 0u);
    const Resolution current = screen.GetCurrentResolution();
    EXPECT_EQ(current.m_Width, 1280);
    EXPECT_EQ(current.m_Height, 1024);
    dynamic_array<Resolution> list;
    screen.GetResolutions(list);
    ASSERT_FALSE(list.empty());
    // A strict order by width, then height, also rules out duplicate entries.
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_TRUE(list[i - 1].m_Width < list[i].m_Width ||
                    (list[i - 1].m_Width == list[i].m_Width && list[i - 1].m_Height < list[i].m_Height));
    bool own = false;
    for (const Resolution& r : list)
    {
        own = own || (r.m_Width == 1280 && r.m_Height == 1024);
        EXPECT_LE(r.m_Width, 1280) << "without high-density support nothing above the display's size";
    }
    EXPECT_TRUE(own);
    ToolkitScreen display;
    ASSERT_TRUE(ToolkitGetScreenByNumber(screen.GetDisplayID(), display));
    ASSERT_GT(display.widthMM, 0);
    // DPI is the display's pixel width over its physical width in millimetres, times 25.4
    // millimetres per inch.
    EXPECT_FLOAT_EQ(screen.GetDPI(), 1280.0f / static_cast<float>(display.widthMM) * 25.4f);
}

// Keeps the last arguments of the resolution-changed callback in statics, because the callback is
// a plain function. fullscreen starts true so the test proves the callback reported windowed.
struct Recorder
{
    static void OnChange(int w, int h, bool fs)
    {
        width = w;
        height = h;
        fullscreen = fs;
    }
    static inline int width = 0;
    static inline int height = 0;
    static inline bool fullscreen = true;
};

TEST_F(ScreenTest, BatchModeIsAFixedWindowlessMode)
{
    UseNoDisplay();
    (void)GlobalCallbacks::Get().screenResolutionChanged.Register(Recorder::OnChange);
    ScreenManagerOSX screen;
    // Before batch mode, the manager with no display reports a width of 64.
    EXPECT_EQ(screen.GetWidth(), 64);
    EXPECT_TRUE(screen.SwitchToBatchmode());
    EXPECT_EQ(screen.GetWidth(), 640);
    EXPECT_EQ(screen.GetHeight(), 480);
    EXPECT_EQ(Recorder::width, 640);
    EXPECT_EQ(Recorder::height, 480);
    EXPECT_FALSE(Recorder::fullscreen);
    // Unregistered before the test ends so later tests do not write into Recorder.
    GlobalCallbacks::Get().screenResolutionChanged.Unregister(Recorder::OnChange);
    // With no display, display 0 reports the default resolution.
    EXPECT_EQ(ScreenManagerOSX::GetDisplayResolution(0), ScreenManagerOSX::DefaultResolution());
}

TEST_F(ScreenTest, TheBlitTextureIsMadeOnceHiddenAndSizedToTheScreenWhenTheMaterialIsSet)
{
    // Ownership passes to SetScreenManager; ReleaseScreenManager destroys it at the end.
    FakeScreenManager* screen = new FakeScreenManager();
    SetScreenManager(screen);
    screen->SetSize(640, 400);
    EXPECT_FALSE(screen->HasBlitTexture());
    // The texture is made on the first GetBlitTexture call and the same object is returned
    // afterwards.
    LowerResBlitTexture* texture = screen->GetBlitTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(screen->HasBlitTexture());
    EXPECT_EQ(screen->GetBlitTexture(), texture);
    EXPECT_NE(texture->GetInstanceID(), 0);
    EXPECT_EQ(texture->GetHideFlags(), kHideAndDontSave);

    // Without the shader "Hidden/BlitCopy" no material is made, the texture is still sized,
    // and the present falls back to every channel.
    EXPECT_FALSE(screen->SetBlitMaterial());
    EXPECT_EQ(texture->GetDataWidth(), 640);
    EXPECT_EQ(texture->GetDataHeight(), 400);
    EXPECT_FLOAT_EQ(texture->GetTexelSizeX(), 1.0f / 640);
    EXPECT_FLOAT_EQ(texture->GetTexelSizeY(), 1.0f / 400);
    // The channel mask comes back as all channels when no material could be made.
    EXPECT_EQ(ScreenManagerSetBlitMaterial(), kShaderChannelMaskAll);

    const int textureID = texture->GetInstanceID();
    ReleaseScreenManager();
    EXPECT_EQ(Object::IDToPointer(textureID), nullptr) << "it lives as long as the screen manager";
}

TEST_F(ScreenTest, TheBlitMaterialDrawsTheBlitTextureWithTheBlitCopyShadersFirstPass)
{
    // Passes are applied to a device: the null one runs every program.
    GfxDeviceNull device(kMemGfxDevice);
    // Registering the mapper lets the blit code find the shader by its name once AddShader has
    // run.
    SetGfxDevice(&device);
    ScriptMapper* mapper = Object::Produce<ScriptMapper>();
    SetManagerPtrInContext(ManagerContext::kScriptMapper, mapper);
    Shader* shader = Object::Produce<Shader>();
    // The single pass is built with mask 0x9, which ScreenManagerSetBlitMaterial must hand back
    // unchanged.
    Quellform::SerializedShader description = shadertest::OnePassShader("Hidden/BlitCopy", 0x9);
    Quellform::SerializedProperty mainTex;
    mainTex.m_Name = "_MainTex";
    mainTex.m_Type = Quellform::SerializedProperty::kTexture;
    description.m_PropInfo.m_Props.push_back(mainTex);
    shadertest::BuildShader(*shader, description);
    mapper->AddShader(*shader);
    FakeScreenManager* screen = new FakeScreenManager();
    SetScreenManager(screen);
    screen->SetSize(320, 200);

    EXPECT_EQ(ScreenManagerSetBlitMaterial(), 0x9u);
    // Growing the screen between uses shows the texture is resized every time the material is set.
    screen->SetSize(800, 600);
    ASSERT_TRUE(screen->SetBlitMaterial());
    EXPECT_EQ(screen->GetBlitTexture()->GetDataWidth(), 800) << "resized at every use";
    std::vector<Material*> materials;
    // Scanning every live object proves that exactly one material exists after two uses.
    for (const auto& [id, object] : Object::GetIDToPointerMap())
        if (object != nullptr && object->Is<Material>())
            materials.push_back(static_cast<Material*>(object));
    ASSERT_EQ(materials.size(), 1u) << "made once";
    Material* material = materials[0];
    EXPECT_EQ(material->GetShader(), shader);
    EXPECT_EQ(material->GetHideFlags(), kHideAndDontSave);
    EXPECT_STREQ(material->GetName(), "Hidden/BlitCopy");
    EXPECT_EQ(material->GetTexture(Quellform::FastPropertyName("_MainTex")), screen->GetBlitTexture());
    // Two set-pass calls: one for each successful use of the material above.
    EXPECT_EQ(device.GetFrameStats().GetDrawStats().setPassCalls, 2u);

    // Without its shader (and no error shader to fall back on) the material draws nothing: the
    // present uses every channel.
    DestroySingleObject(shader);
    // The two identical errors are expected while the material is used without its shader and no
    // error shader can be loaded.
    EXPECT_LOG(kLogTypeError, "The resource Internal-ErrorShader.shader could not be loaded from the resource file!");
    EXPECT_LOG(kLogTypeError, "The resource Internal-ErrorShader.shader could not be loaded from the resource file!");
    EXPECT_FALSE(screen->SetBlitMaterial());
    EXPECT_EQ(ScreenManagerSetBlitMaterial(), kShaderChannelMaskAll);

    const int materialID = material->GetInstanceID();
    // Releasing the manager destroys its material. The mapper and device are then taken out of the
    // context in reverse order of setup.
    ReleaseScreenManager();
    EXPECT_EQ(Object::IDToPointer(materialID), nullptr);
    SetManagerPtrInContext(ManagerContext::kScriptMapper, nullptr);
    DestroySingleObject(mapper);
    SetGfxDevice(nullptr);
}
