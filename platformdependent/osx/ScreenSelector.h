#pragma once
// The start-up dialog: before the engine's graphics start the player may show a modal
// window ("ScreenSelector.nib", a bundle resource) in which the user picks the resolution,
// windowed or full-screen mode, the quality level and the GPU, and re-binds the game's
// input axes. Its choices are stored as preferences that the start-up then applies; the
// player settings' "displayResolutionDialog" decides whether it shows always (1), on
// request (2: Option held or "show-screen-selector") or never (0). Leaving it any other
// way than "Play" ends the process with exit code 1. Main thread only.

#include "platform/appkit/ToolkitCheckBox.h"
#include "platform/appkit/ToolkitInterface.h"
#include "platform/appkit/ToolkitModalSession.h"
#include "platform/appkit/ToolkitPopUpButton.h"
#include "platform/appkit/ToolkitRadioGroup.h"
#include "platformdependent/osx/ScreenSelectorTableView.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/input/Resolution.h"

#include <cstdint>
#include <memory>

inline constexpr const char* kWindowTitleAppend = " Configuration";

class ScreenSelector
{
public:
    // Table tags.
    enum
    {
        kResolutionTable = 0,
        kInputTable = 1,
    };

    ScreenSelector();
    ~ScreenSelector();
    ScreenSelector(const ScreenSelector&) = delete;
    ScreenSelector& operator=(const ScreenSelector&) = delete;

    // Loads "ScreenSelector.nib" with this selector as its owner and wakes it; false when it
    // cannot be loaded.
    [[nodiscard]] bool Load();
    void AwakeFromNib();

    // Shows the window and runs it modally until "Play".
    void RunModal();
    // The selector whose window runs modally now, or null.
    static ScreenSelector* GetRunning();

    // The dialog's actions.
    void Play();
    void Save();
    void SaveAndQuit();
    void Quit();
    void WindowedClick();
    void WindowWillClose();
    void WindowDidChangeScreen();

    void ReloadScreenResolutions();
    void ReloadScreenResolutions(int wishWidth, int wishHeight);
    void SetDisplayIDFromScreen(std::uint32_t screenNumber);

    // Table data source.
    int NumberOfRowsInTableView(int tag) const;
    core::string ObjectValue(int tag, int column, int row) const;

    bool GetPlayPressed() const { return m_PlayPressed; }
    const dynamic_array<Resolution>& GetResolutionList() const { return m_ResolutionList; }
    ToolkitInterface* Window() const { return m_Window.get(); }
    ToolkitTableView& ResolutionTable() { return *m_ScreenResolution; }
    ScreenSelectorTableView& InputTable() { return *m_Input; }
    ToolkitCheckBox& WindowedBox() { return *m_Windowed; }
    ToolkitCheckBox& OptionKeyBox() { return *m_OptionKey; }
    ToolkitRadioGroup& GraphicsQuality() { return *m_GraphicsQuality; }
    ToolkitPopUpButton& GpuPopUp() { return *m_GpuDevice; }

private:
    dynamic_array<Resolution> m_ResolutionList;
    bool m_PlayPressed = false;
    std::unique_ptr<ToolkitInterface> m_Window;
    std::unique_ptr<ToolkitModalSession> m_Session;
    std::unique_ptr<ToolkitCheckBox> m_Windowed;
    std::unique_ptr<ToolkitCheckBox> m_OptionKey;
    std::unique_ptr<ToolkitTableView> m_ScreenResolution;
    std::unique_ptr<ScreenSelectorTableView> m_Input;
    std::unique_ptr<ToolkitRadioGroup> m_GraphicsQuality;
    std::unique_ptr<ToolkitPopUpButton> m_GpuDevice;
};

// Called once at start-up while the player is configuring; always true.
bool DisplayScreenSelectorIfNecessary();
// Whether the dialog shows for this "displayResolutionDialog" mode: Option held, or the
// "Press alt to display" preference off, or (mode 2 only) "show-screen-selector".
bool ScreenSelectorShouldShow(int mode, bool optionKeyHeld, bool showScreenSelectorOption);
// The Option (Alt) key held now, as the display server reports it.
bool IsOptionKeyHeld();
// Registers the dialog's preference defaults (sizes, full screen, quality, the box).
void RegisterScreenSelectorDefaults(int mode);
