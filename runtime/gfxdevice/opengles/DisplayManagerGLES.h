#pragma once
// The OpenGL device's secondary displays: one output (a window with its own context) per
// display that was activated, kept until clean-up. Display 0 is the main window, whose
// context the screen manager makes; selecting it makes the main context active again.
// Outputs are made on the main thread (the device takes them with its ownership); setup and
// present run where the device runs.

#include <cstdint>
#include <memory>
#include <vector>

class GfxDeviceGLES;
class GLDisplayOutput;

class DisplayManagerGLES
{
public:
    DisplayManagerGLES();
    ~DisplayManagerGLES();
    DisplayManagerGLES(const DisplayManagerGLES&) = delete;
    DisplayManagerGLES& operator=(const DisplayManagerGLES&) = delete;

    // One entry per display the window system reports; true when there is at least one.
    bool Initialize();
    // Destroys every output (their windows close).
    void Cleanup();
    // True once the display has its output (a later call changes nothing); false for the
    // main display, one outside the table and an output that cannot be made.
    bool Activate(std::uint32_t display);
    // Makes the display's context the device's and the viewport its size; false without an
    // output. Display 0 makes the main context active.
    bool Setup(GfxDeviceGLES& device, std::uint32_t display);
    // Swaps every output; when one did, the main context is made active again.
    bool Present(GfxDeviceGLES& device);
    GLDisplayOutput* GetDisplay(std::uint32_t display) const;
    std::size_t GetDisplayCount() const { return m_Displays.size(); }

private:
    std::vector<std::unique_ptr<GLDisplayOutput>> m_Displays;
};
