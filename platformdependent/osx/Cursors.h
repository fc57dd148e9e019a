#pragma once
// Cursor textures as system cursors: a hardware cursor drawn by the window system, or a
// software cursor that the engine draws itself while the system cursor is transparent. One
// system cursor is kept per texture; the window asks for the current one whenever the
// cursor of its content must be refreshed. The manager exists from the first call until
// CleanupCursors. The engine reaches these through its cursors' interface
// (runtime/misc/ICursors.h), which InstallShellCursors sets. Main thread only.

#include "runtime/containers/DynamicArray.h"
#include "runtime/math/Vector2f.h"

#include <cstdint>
#include <memory>

class Texture2D;

enum CursorMode : std::int32_t
{
    kCursorModeAuto = 0,
    kCursorModeForceSoftware = 1,
};

namespace Cursors
{
// A system cursor; released when the last holder lets it go.
struct SystemCursor
{
    explicit SystemCursor(unsigned long h) : handle(h) {}
    ~SystemCursor();
    SystemCursor(const SystemCursor&) = delete;
    SystemCursor& operator=(const SystemCursor&) = delete;
    unsigned long handle;
};

struct PlenxCursor
{
    std::shared_ptr<SystemCursor> cursor;
    std::int32_t softwareTexture = 0; // instance ID; 0 for a hardware cursor
    Vector2f hotspot{0, 0};
};

// The image a cursor is made of: width × height RGBA pixels, the first row at the top,
// grown with transparent pixels so that the hot spot lies on it.
struct CursorImage
{
    int width = 0;
    int height = 0;
    dynamic_array<std::uint8_t> pixels;
    Vector2f hotspot{0, 0};
};
// How far (pixels) a hot spot may lie outside its texture before it is clamped.
inline constexpr float kMaxHotspotOutside = 256.0f;
bool MakeCursorImage(const Texture2D* texture, Vector2f hotspot, CursorImage& out);

void InitializeCursors(Texture2D* texture, Vector2f hotspot);
void SetCursor(Texture2D* texture, Vector2f hotspot, CursorMode mode);
void ResetCursor();
unsigned long GetHardwareCursor();
Texture2D* GetSoftwareCursor();
Vector2f GetCursorHotspot();
void CleanupCursors();
std::shared_ptr<SystemCursor> CreateNSCursor(const Texture2D* texture, Vector2f hotspot);
// Entries of the cache (tests).
std::size_t GetCachedCursorCount();
} // namespace Cursors

// Makes these the engine's cursors (the shell's start, before the engine starts).
void InstallShellCursors();
