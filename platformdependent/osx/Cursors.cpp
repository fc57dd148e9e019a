/*
 * Turns cursor textures into system cursors and remembers the current one. MakeCursorImage flips a
 * texture's RGBA rows and pads them so the hot spot lies on the image, and CreateNSCursor hands
 * that image to the toolkit. SetCursor keys a cache by texture ID, reuses an entry only while it
 * suits the mode and the hot spot, and makes the entry current; the getters read that current
 * entry for the window and the engine. The manager is created on first use and deleted by
 * CleanupCursors; ShellCursors forwards the engine's interface to these functions.
 */
#include "platformdependent/osx/Cursors.h"

#include "platform/appkit/ToolkitCursor.h"
#include "platformdependent/osx/PlayerWindowView.h"
#include "platformdependent/osx/ScreenManagerOSXStandalone.h"
#include "runtime/baseclasses/PPtr.h"
#include "runtime/gfxdevice/GfxDeviceAccess.h"
#include "runtime/graphics/TextureImageStandIn.h"
#include "runtime/graphics/TexturesStandIn.h"
#include "runtime/misc/ICursors.h"
#include "runtime/misc/PlayerSettings.h"

#include <cmath>
#include <cstring>
#include <map>

namespace Cursors
{
namespace
{
struct CursorManager
{
    PlenxCursor defaultCursor;
    PlenxCursor currentCursor;
    std::map<std::uint32_t, PlenxCursor> cache;
};

CursorManager* s_Manager = nullptr;

// Created lazily; any call after CleanupCursors makes a fresh, empty manager.
CursorManager& GetManager()
{
    if (s_Manager == nullptr)
        s_Manager = new CursorManager();
    return *s_Manager;
}

void RefreshView()
{
    // Only a standalone screen manager that has a view is refreshed; otherwise nothing happens.
    if (ScreenManagerOSXStandalone* screen = dynamic_cast<ScreenManagerOSXStandalone*>(GetScreenManagerPtr()))
        if (PlayerWindowView* view = screen->GetView())
            view->UpdateTrackingAreas();
}

// A hot spot further outside than the limit (or not a number) is clamped, so a wild value
// cannot grow the cursor image without bound.
float ClampHotspot(float value, int size)
{
    if (std::isnan(value))
        return 0;
    const float low = -kMaxHotspotOutside;
    // For a 32-pixel side, the hot spot is kept within -256 to 287.
    const float high = static_cast<float>(size) - 1.0f + kMaxHotspotOutside;
    return value < low ? low : value > high ? high : value;
}

std::shared_ptr<SystemCursor> TransparentCursor()
{
    // The cursor is 4 × 4 pixels, all zero and so fully transparent, with the hot spot at 0,0; the
    // system shows it while the engine draws the software cursor.
    const std::uint8_t pixels[4 * 4 * 4] = {};
    const unsigned long handle = ToolkitCreateCursor(pixels, 4, 4, 0, 0);
    return std::make_shared<SystemCursor>(handle);
}
} // namespace

// Cache entries and the current cursor share this object, so the handle is released once, when the
// last shared_ptr goes.
SystemCursor::~SystemCursor()
{
    ToolkitReleaseCursor(handle);
}

bool MakeCursorImage(const Texture2D* texture, Vector2f hotspot, CursorImage& out)
{
    RGBAImageStandIn source;
    if (!ExtractTextureImageStandIn(texture, source) || source.width <= 0 || source.height <= 0)
        return false;
    float x = ClampHotspot(hotspot.x, source.width);
    float y = ClampHotspot(hotspot.y, source.height);
    int left = 0;
    int top = 0;
    int width = source.width;
    int height = source.height;
    // The image grows toward a hot spot outside it. A 32 × 32 texture with hot spot (-10, 40) gets
    // left 10, width 42 and x 0, then height 41 with y staying 40. The fraction of a negative
    // offset is dropped.
    if (x < 0)
    {
        left = static_cast<int>(-x);
        width += left;
        x = 0;
    }
    else if (x >= static_cast<float>(width))
        width = static_cast<int>(x + 1);
    if (y < 0)
    {
        top = static_cast<int>(-y);
        height += top;
        y = 0;
    }
    else if (y >= static_cast<float>(height))
        height = static_cast<int>(y + 1);

    out.width = width;
    out.height = height;
    out.hotspot = Vector2f(x, y);
    out.pixels.clear();
    // Zero-filled so the padding is transparent; the source is then copied in at column left and
    // row top.
    out.pixels.resize_initialized(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    const std::size_t sourceRow = static_cast<std::size_t>(source.width) * 4;
    for (int row = 0; row < source.height; ++row)
    {
        // The source's rows run bottom-up; the cursor's first row is the top one.
        const std::uint8_t* from = source.pixels.data() + static_cast<std::size_t>(source.height - 1 - row) * sourceRow;
        std::uint8_t* to = out.pixels.data() +
                           (static_cast<std::size_t>(top + row) * static_cast<std::size_t>(width) + left) * 4;
        // Each source row is width × 4 bytes of RGBA.
        std::memcpy(to, from, sourceRow);
    }
    return true;
}

std::shared_ptr<SystemCursor> CreateNSCursor(const Texture2D* texture, Vector2f hotspot)
{
    CursorImage image;
    // Null when no image comes out, either because extraction failed or because the texture is
    // empty.
    if (!MakeCursorImage(texture, hotspot, image))
        return nullptr;
    const unsigned long handle =
        ToolkitCreateCursor(image.pixels.data(), image.width, image.height, static_cast<int>(image.hotspot.x),
                            static_cast<int>(image.hotspot.y));
    return std::make_shared<SystemCursor>(handle);
}

void InitializeCursors(Texture2D* texture, Vector2f hotspot)
{
    CursorManager& manager = GetManager();
    if (texture != nullptr)
    {
        // This may be null when the texture gives no image; the hardware cursor then reads as 0.
        manager.defaultCursor.cursor = CreateNSCursor(texture, hotspot);
        manager.defaultCursor.hotspot = hotspot;
    }
    else
        manager.defaultCursor.cursor = std::make_shared<SystemCursor>(ToolkitArrowCursor());
    // The default is always a hardware cursor.
    manager.defaultCursor.softwareTexture = 0;
    manager.currentCursor = manager.defaultCursor;
    RefreshView();
}

void SetCursor(Texture2D* texture, Vector2f hotspot, CursorMode mode)
{
    CursorManager& manager = GetManager();
    if (texture == nullptr)
    {
        // A null texture returns to the default cursor.
        manager.currentCursor = manager.defaultCursor;
        RefreshView();
        return;
    }
    const std::uint32_t id = texture->GetTextureID().m_ID;
    auto it = manager.cache.find(id);
    if (it != manager.cache.end())
    {
        const PlenxCursor& entry = it->second;
        // A software entry is usable only while its texture's instance ID still resolves; a
        // hardware entry only while its system cursor exists.
        const bool usable = mode == kCursorModeForceSoftware
                                ? static_cast<Texture2D*>(PPtr<Texture2D>(entry.softwareTexture)) != nullptr
                                : entry.cursor != nullptr;
        const bool sameHotspot =
            std::fabs(entry.hotspot.x - hotspot.x) <= 1e-6f && std::fabs(entry.hotspot.y - hotspot.y) <= 1e-6f;
        // An unusable entry, or one whose hot spot differs by more than 1e-6 on either axis, is
        // dropped and rebuilt below.
        if (!usable || !sameHotspot)
        {
            manager.cache.erase(it);
            it = manager.cache.end();
        }
    }
    if (it == manager.cache.end())
    {
        PlenxCursor entry;
        // Any mode other than auto is software: the system shows a transparent cursor and the
        // engine draws the texture.
        if (mode != kCursorModeAuto)
        {
            entry.cursor = TransparentCursor();
            entry.softwareTexture = texture->GetInstanceID();
        }
        else
            entry.cursor = CreateNSCursor(texture, hotspot);
        entry.hotspot = hotspot;
        // Entries whose cursor creation failed are cached too, and they become current with handle
        // 0.
        it = manager.cache.emplace(id, entry).first;
    }
    // The view is refreshed only when there is a system cursor to show; the current entry changes
    // either way.
    if (it->second.cursor != nullptr)
        RefreshView();
    manager.currentCursor = it->second;
}

void ResetCursor()
{
    // Leaves the current cursor as it is and only asks the view to update its tracking areas.
    RefreshView();
}

unsigned long GetHardwareCursor()
{
    const PlenxCursor& current = GetManager().currentCursor;
    return current.cursor != nullptr ? current.cursor->handle : 0;
}

Texture2D* GetSoftwareCursor()
{
    return PPtr<Texture2D>(GetManager().currentCursor.softwareTexture);
}

Vector2f GetCursorHotspot()
{
    return GetManager().currentCursor.hotspot;
}

void CleanupCursors()
{
    delete s_Manager;
    s_Manager = nullptr;
}

std::size_t GetCachedCursorCount()
{
    // Creates the manager when none exists.
    return GetManager().cache.size();
}
} // namespace Cursors

namespace
{
// The engine's view of these cursors.
class ShellCursors : public ICursors
{
public:
    void InitializeCursors(PPtr<Texture2D> texture, Vector2f hotspot) override
    {
        Cursors::InitializeCursors(texture, hotspot);
    }
    void PlayerSettingsAwoke(const PlayerSettings& settings) override
    {
        // Without a graphics device, the settings' cursor is not installed.
        if (!IsGfxDevice())
            return;
        Texture2D* cursor = settings.defaultCursor.As<Texture2D>();
        Cursors::InitializeCursors(cursor, settings.cursorHotspot);
    }
    Texture2D* GetSoftwareCursor() override { return Cursors::GetSoftwareCursor(); }
    Vector2f GetCursorHotspot() override { return Cursors::GetCursorHotspot(); }
    void CleanupCursors() override { Cursors::CleanupCursors(); }
};

ShellCursors s_ShellCursors;
} // namespace

void InstallShellCursors()
{
    SetICursors(&s_ShellCursors);
}
