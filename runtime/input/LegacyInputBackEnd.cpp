/*
 * Feeds the input manager from the HID layer and the toolkit. InputInitHID walks the HID devices
 * and keeps the generic-desktop mice, keyboards, joysticks and game pads in gHIDDevices, with one
 * record per input element; it numbers joysticks from 1 and gives their elements axis and button
 * numbers. Each frame InputReadJoysticks and InputReadMouseState drain the devices' value queues
 * under gHIDListMutex, turning joystick values into axis positions and button keys and mouse
 * values into the mouse delta. Toolkit mouse motion accumulates in gToolkitMouseDelta between
 * frames, and ResetInput clears it, the queues and the input manager's axes.
 */
#include "runtime/input/LegacyInputBackEnd.h"

#include "platform/appkit/ToolkitEvent.h"
#include "platform/appkit/ToolkitState.h"
#include "platform/carbon/TextInputSources.h"
#include "platform/iokit/HIDUtilities.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/core/callbacks/GlobalCallbacks.h"
#include "runtime/input/CocoaKeyMap.h"
#include "runtime/input/InputManager.h"
#include "runtime/input/ScreenManager.h"
#include "runtime/threads/Mutex.h"
#include "runtime/utilities/Format.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

bool gKeyEventHandledByInputManager = false;

namespace
{
// Buttons past the first 20 of a joystick get no button number; 20 is also the stride of joystick
// button key codes in GetNiceKeyname.
constexpr int kMaxJoystickButtons = 20;
// The last axis number a hat's second axis may use; a hat whose pair would pass it gets no axis,
// while plain axes are not capped.
constexpr int kLastJoystickAxis = 27;
constexpr std::uint32_t kUsageHatSwitch = 0x39;

// One input element of a device, kept in the order InputInitHID sorted them.
struct tHIDElement
{
    IOHIDElementRef element;
    // -1 when the element is no joystick axis; a hat holds this axis and the next.
    int axisNumber;
    // -1 when the element is no joystick button, 0 to 19 otherwise.
    int buttonNumber;
    // Nonzero once the button's press was sent; further changes wait until InputReadJoysticks
    // finds lastValue back at 0 at a frame's start.
    int reported;
    // The element's most recent queued value of at most 4 bytes.
    int lastValue;
};

struct tHIDDevice
{
    IOHIDDeviceRef device;
    // 1 upwards for joysticks and game pads in list order, -1 for mice and keyboards.
    int joystickNumber;
    dynamic_array<tHIDElement> elements;
};

dynamic_array<tHIDDevice> gHIDDevices(kMemInput);
// Guards gHIDDevices and the devices' value queues across the HID and main threads.
Mutex gHIDListMutex;
// Read by the HID thread's device callbacks.
std::atomic<bool> gOldInputSystemRunning{false};
// Set by RebuildHIDDeviceList; the next InputReadJoysticks clears it and calls ResetInput.
std::atomic<bool> gInputForceReset{false};
// Becomes true at the first nonzero HID mouse motion and stays so until ResetInput; while true,
// HID deltas replace the toolkit ones.
bool gMouseInput = false;
// Toolkit mouse-move deltas summed between frames, already scaled by 0.25 with y flipped.
Vector2f gToolkitMouseDelta(0, 0);
// 0 when no keyboard-selection observer is registered.
int gKeyboardSelectionObserver = 0;

std::uint32_t DeviceUsage(IOHIDDeviceRef device)
{
    const std::uint32_t usage = IOHIDDevice_GetUsage(device);
    return usage != 0 ? usage : IOHIDDevice_GetPrimaryUsage(device);
}

bool IsJoystickUsage(std::uint32_t usage)
{
    return usage == kHIDUsageJoystick || usage == kHIDUsageGamePad;
}

// Under gHIDListMutex.
void ClearDeviceList()
{
    gHIDDevices.clear();
}

// Sets both the joystick-specific key and the any-joystick key of the button, skipping a name for
// which StringToKey gives 0. Example: joystick 2 button 5 sets "joystick 2 button 5" and "joystick
// button 5".
void SetButtonKeys(int joystickNumber, int buttonNumber, bool down)
{
    InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
        return;
    char name[100];
    std::snprintf(name, sizeof(name), "joystick %d button %d", joystickNumber, buttonNumber);
    // Joysticks above 16 have no key of their own, only the any-joystick one.
    if (const int key = StringToKey(name))
        input->SetKeyState(key, down);
    std::snprintf(name, sizeof(name), "joystick button %d", buttonNumber);
    if (const int key = StringToKey(name))
        input->SetKeyState(key, down);
}

void SetJoystickPosition(int joystick, int axis, float value)
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetJoystickPosition(joystick, axis, value);
}

// Values 0 to 7 step through the table, so 2 gives (1, 0) and 5 gives (-1, 1); 8 and above set
// both axes to 0, and negatives leave them unchanged.
void SetHatAxes(int joystick, int axis, int value)
{
    static const int kHatAxes[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
    if (value < 0)
        return;
    const float x = value < 8 ? static_cast<float>(kHatAxes[value][0]) : 0.0f;
    const float y = value < 8 ? static_cast<float>(kHatAxes[value][1]) : 0.0f;
    SetJoystickPosition(joystick, axis, x);
    SetJoystickPosition(joystick, axis + 1, y);
}

// The element record of a value's element; null when the element is not the device's.
tHIDElement* FindElement(tHIDDevice& device, IOHIDElementRef element)
{
    for (tHIDElement& candidate : device.elements)
        if (candidate.element == element)
            return &candidate;
    return nullptr;
}

// The HID name of the element whose button or axis number (the field) is number on the
// joystick, with the device's product name; false when there is no such named element.
bool FindElementName(int joystick, int tHIDElement::*field, int number, core::string& name)
{
    // field is a pointer to member, so the same search serves buttons (GetNiceKeyname) and axes
    // (GetJoystickAxisName).
    Mutex::AutoLock lock(gHIDListMutex);
    for (const tHIDDevice& device : gHIDDevices)
    {
        if (device.joystickNumber != joystick)
            continue;
        for (const tHIDElement& element : device.elements)
            if (element.*field == number && !element.element->description.name.empty())
            {
                name = element.element->description.name + " " + IOHIDDevice_GetProduct(device.device);
                return true;
            }
    }
    return false;
}

// IME counts as selected whenever the current keyboard input source is anything other than a plain
// keyboard layout.
void OnKeyboardSelectionChanged(void*)
{
    if (InputManager* input = GetInputManagerPtr())
        input->m_IMESelected = GetCurrentKeyboardInputSourceType() != kTextInputSourceKeyboardLayout;
}
} // namespace

// Example: with range 0 to 255, value 0 gives -1, 255 gives 1 and 128 gives about 0.004.
float ScaleJoystickAxisValue(int value, int logicalMin, int logicalMax)
{
    // The range of a 32-bit element can exceed 32 bits.
    const double range = static_cast<double>(logicalMax) - static_cast<double>(logicalMin);
    if (range == 0)
        return 0.0f;
    return static_cast<float>(2.0 * (static_cast<double>(value) - static_cast<double>(logicalMin)) / range - 1.0);
}

// The frame reads return early until gOldInputSystemRunning is set at the end here.
void OldInputInit()
{
    InitCocoaScancodeToSDL();
    gMouseInput = false;
    gToolkitMouseDelta = Vector2f(0, 0);
    GlobalCallbacks::Get().screenResolutionChanged.Register(OnResolutionChanged);
    gOldInputSystemRunning = true;
}

void OldInputShutdown()
{
    // Repeated shutdowns do nothing.
    if (!gOldInputSystemRunning)
        return;
    {
        Mutex::AutoLock lock(gHIDListMutex);
        ClearDeviceList();
    }
    HIDReleaseDeviceList();
    GlobalCallbacks::Get().screenResolutionChanged.Unregister(OnResolutionChanged);
    gOldInputSystemRunning = false;
}

bool IsOldInputSystemRunning()
{
    return gOldInputSystemRunning;
}

void InputInitHID()
{
    // Nothing is listed when the HID layer cannot build its list for the generic-desktop page.
    if (!HIDBuildDeviceList(kHIDPageGenericDesktop, 0))
        return;
    Mutex::AutoLock lock(gHIDListMutex);
    int nextJoystick = 1;
    for (IOHIDDeviceRef device = HIDGetFirstDevice(); device != nullptr; device = HIDGetNextDevice(device))
    {
        std::uint32_t usage = IOHIDDevice_GetUsage(device);
        std::uint32_t page = IOHIDDevice_GetUsagePage(device);
        // A device reporting 0 for usage or page is classified by its primary usage and page
        // instead.
        if (usage == 0 || page == 0)
        {
            usage = IOHIDDevice_GetPrimaryUsage(device);
            page = IOHIDDevice_GetPrimaryUsagePage(device);
        }
        if (page != kHIDPageGenericDesktop ||
            (usage != kHIDUsageMouse && usage != kHIDUsageKeyboard && !IsJoystickUsage(usage)))
            continue;
        // Mice with more than 128 input elements are left out.
        if (usage == kHIDUsageMouse && HIDCountDeviceElements(device, kHIDElementTypeMaskInput) > 128)
            continue;

        // Pairs each element record with a sort class: -1 for ordinary elements, 0 for axes, 10
        // for hat switches.
        struct Sorted
        {
            tHIDElement record;
            int sortKey;
        };
        dynamic_array<Sorted> sorted(kMemInput);
        int buttons = 0;
        for (IOHIDElementRef element = HIDGetFirstDeviceElement(device, kHIDElementTypeMaskInput); element != nullptr;
             element = HIDGetNextDeviceElement(element, kHIDElementTypeMaskInput))
        {
            Sorted entry = {{element, -1, -1, 0, 0}, -1};
            // Only joystick and game-pad elements get sort classes and button numbers; on other
            // devices every element stays unnumbered.
            if (IsJoystickUsage(usage))
            {
                const std::uint32_t elementUsage = element->description.usage;
                if (elementUsage == kUsageHatSwitch)
                    entry.sortKey = 10;
                else if (element->description.type == kHIDElementTypeInputAxis ||
                         (elementUsage >= kHIDUsageX && elementUsage <= kHIDUsageWheel))
                    entry.sortKey = 0;
                // Buttons are numbered in the HID layer's element order before sorting, so sorting
                // never renumbers them. An axis-like button gets both numbers and is read as an
                // axis.
                if (element->description.type == kHIDElementTypeInputButton && buttons < kMaxJoystickButtons)
                    entry.record.buttonNumber = buttons++;
            }
            sorted.push_back(entry);
        }
        // The stable sort puts unclassed elements first, then axes, then hats, each group keeping
        // its order. Example: X, Y, hat, Z gives X=0, Y=1, Z=2 and the hat 3 and 4.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Sorted& a, const Sorted& b) { return a.sortKey < b.sortKey; });

        tHIDDevice& record = gHIDDevices.emplace_back();
        record.device = device;
        // Numbers advance only for joysticks, so a third device is joystick 1 when the first two
        // are a mouse and a keyboard.
        record.joystickNumber = IsJoystickUsage(usage) ? nextJoystick++ : -1;
        record.elements.set_memory_label(kMemInput);
        int axis = 0;
        for (Sorted& entry : sorted)
        {
            if (entry.sortKey != -1)
            {
                // A hat takes two consecutive axis numbers.
                if (entry.record.element->description.usage != kUsageHatSwitch)
                    entry.record.axisNumber = axis++;
                else if (axis + 1 <= kLastJoystickAxis)
                {
                    entry.record.axisNumber = axis;
                    axis += 2;
                }
            }
            record.elements.push_back(entry.record);
        }
        HIDQueueDevice(device);
    }
}

// Holding the lock across clear, release and rebuild keeps the frame reads from seeing a
// half-built list.
void RebuildHIDDeviceList()
{
    {
        Mutex::AutoLock lock(gHIDListMutex);
        ClearDeviceList();
        HIDReleaseDeviceList();
        InputInitHID();
    }
    // Raised after the lock is released; the reset happens on the next InputReadJoysticks, on the
    // thread that reads input.
    gInputForceReset = true;
}

void InputReadJoysticks()
{
    if (!gOldInputSystemRunning)
        return;
    // exchange clears the flag as it reads it, so several rebuilds between two reads cause one
    // reset.
    if (gInputForceReset.exchange(false))
        ResetInput();
    Mutex::AutoLock lock(gHIDListMutex);
    for (tHIDDevice& device : gHIDDevices)
    {
        if (!IsJoystickUsage(DeviceUsage(device.device)))
            continue;
        // Releases buttons whose press was sent and whose latest value is 0. Example: a button
        // pressed and let go within one frame goes down this frame and up at the start of the
        // next.
        for (tHIDElement& element : device.elements)
            if (element.reported != 0 && element.lastValue == 0)
            {
                element.reported = 0;
                SetButtonKeys(device.joystickNumber, element.buttonNumber, false);
            }

        HIDValue value;
        while (HIDGetEvent(device.device, value))
        {
            tHIDElement* element = FindElement(device, value.element);
            // Values of elements not in the record, or wider than 4 bytes, are dropped.
            if (element == nullptr || value.length > 4)
                continue;
            // lastValue is kept for every device, but only joysticks go on to set axes and keys.
            element->lastValue = value.integerValue;
            if (device.joystickNumber < 0)
                continue;
            const HIDElementDescription& description = element->element->description;
            if (element->axisNumber >= 0)
            {
                if (description.usage == kUsageHatSwitch)
                    SetHatAxes(device.joystickNumber, element->axisNumber, value.integerValue);
                else
                    SetJoystickPosition(
                        device.joystickNumber, element->axisNumber,
                        ScaleJoystickAxisValue(value.integerValue, description.logicalMin, description.logicalMax));
            }
            else if (element->buttonNumber >= 0 && element->reported == 0)
            {
                // Only the first change since the last release is sent; later values only update
                // lastValue until the release check clears reported.
                SetButtonKeys(device.joystickNumber, element->buttonNumber, value.integerValue != 0);
                element->reported = 1;
            }
        }
    }
}

void InputReadMouseState()
{
    if (!gOldInputSystemRunning)
        return;
    // Example: HID values X +4 and Y +2 give a delta of (2, -1), since X and Y are halved and y is
    // negated.
    float dx = 0;
    float dy = 0;
    {
        Mutex::AutoLock lock(gHIDListMutex);
        for (tHIDDevice& device : gHIDDevices)
        {
            if (DeviceUsage(device.device) != kHIDUsageMouse)
                continue;
            HIDValue value;
            while (HIDGetEvent(device.device, value))
            {
                tHIDElement* element = FindElement(device, value.element);
                if (element == nullptr || value.length > 4)
                    continue;
                element->lastValue = value.integerValue;
                const HIDElementDescription& description = value.element->description;
                if (description.usagePage != kHIDPageGenericDesktop)
                    continue;
                if (description.usage == kHIDUsageX)
                    dx += static_cast<float>(value.integerValue) * 0.5f;
                else if (description.usage == kHIDUsageY)
                    dy += static_cast<float>(value.integerValue) * -0.5f;
                else
                    continue;
                if (value.integerValue != 0)
                    gMouseInput = true;
            }
        }
    }

    InputManager* input = GetInputManagerPtr();
    // Source order: HID mice once they have moved, else toolkit deltas summed since the last
    // frame, else the toolkit's last pointer delta quartered with y negated.
    if (gMouseInput)
    {
        if (input != nullptr)
            input->m_MouseDelta = Vector2f(dx, dy);
    }
    else if (gToolkitMouseDelta.x != 0 || gToolkitMouseDelta.y != 0)
    {
        if (input != nullptr)
            input->m_MouseDelta = gToolkitMouseDelta;
        // Cleared after use, so each toolkit delta counts in one frame only.
        gToolkitMouseDelta = Vector2f(0, 0);
    }
    else
    {
        std::int32_t sx = 0;
        std::int32_t sy = 0;
        ToolkitGetLastPointerDelta(sx, sy);
        if (input != nullptr)
            input->m_MouseDelta = Vector2f(static_cast<float>(sx) * 0.25f, static_cast<float>(-sy) * 0.25f);
    }
    // The next frame's question covers only the next frame.
    std::int32_t ignoredX = 0;
    std::int32_t ignoredY = 0;
    ToolkitGetLastPointerDelta(ignoredX, ignoredY);
}

void InputReadMousePosition()
{
    if (!gOldInputSystemRunning)
        return;
    float x = 0;
    float y = 0;
    // Example: origin (100, 50), scale 2, pointer (110, 60) and height 600 give (20, 580); without
    // a screen manager the origin is 0, the scale 1 and the height 0.
    ToolkitGetGlobalPointerLocation(x, y);
    const ScreenManager* screen = GetScreenManagerPtr();
    const Vector2f origin = screen != nullptr ? screen->GetMouseOrigin() : Vector2f(0, 0);
    const float scale = screen != nullptr ? screen->GetMouseScale() : 1.0f;
    const float height = screen != nullptr ? static_cast<float>(screen->GetHeight()) : 0.0f;
    const Vector2f p((x - origin.x) * scale, (y - origin.y) * scale);
    if (InputManager* input = GetInputManagerPtr())
        input->m_MousePosition = Vector2f(p.x, height - p.y);
}

void InputProcessMouseMove(float dx, float dy)
{
    if (!gOldInputSystemRunning)
        return;
    // Same 0.25 scale and y flip as the toolkit fallback in InputReadMouseState.
    gToolkitMouseDelta.x += dx * 0.25f;
    gToolkitMouseDelta.y -= dy * 0.25f;
}

void ResetInput()
{
    gToolkitMouseDelta = Vector2f(0, 0);
    // Toolkit deltas are used again until HID mice move anew.
    gMouseInput = false;
    {
        Mutex::AutoLock lock(gHIDListMutex);
        for (tHIDDevice& device : gHIDDevices)
        {
            HIDValue value;
            // Drains every device's queue, keyboards included, so values from before the reset
            // never arrive.
            while (HIDGetEvent(device.device, value))
            {
            }
        }
    }
    if (InputManager* input = GetInputManagerPtr())
        input->ResetInputAxes();
}

void ResetInputAfterPause()
{
    ResetInput();
}

void OnResolutionChanged(int, int, bool)
{
    ResetInput();
}

void GetKeyStateFromFlagsChangedEvent(unsigned int flags)
{
    // Flags without any kSideBits get the HID layer's modifier state merged in; if still none,
    // each generic modifier is credited to its left-hand key.
    constexpr unsigned kSideBits = 0x207F;
    if ((flags & kSideBits) == 0)
        flags |= ToolkitGetHIDStateModifierFlags();
    if ((flags & kSideBits) == 0)
    {
        if ((flags & kToolkitModifierControl) != 0)
            flags |= kToolkitModifierLeftControl;
        if ((flags & kToolkitModifierOption) != 0)
            flags |= kToolkitModifierLeftOption;
        if ((flags & kToolkitModifierShift) != 0)
            flags |= kToolkitModifierLeftShift;
        if ((flags & kToolkitModifierCommand) != 0)
            flags |= kToolkitModifierLeftCommand;
    }
    InputManager* input = GetInputManagerPtr();
    if (input == nullptr)
        return;
    static const struct
    {
        unsigned bit;
        int key;
    } kModifierKeys[] = {
        {kToolkitModifierLeftControl, 306}, {kToolkitModifierRightControl, 305}, {kToolkitModifierLeftOption, 308},
        {kToolkitModifierRightOption, 307}, {kToolkitModifierLeftCommand, 310},  {kToolkitModifierRightCommand, 309},
        {kToolkitModifierLeftShift, 304},   {kToolkitModifierRightShift, 303},
    };
    // All eight keys are set on each call, so a modifier absent from flags is released.
    for (const auto& modifier : kModifierKeys)
        input->SetKeyState(modifier.key, (flags & modifier.bit) != 0);
}

core::string GetNiceKeyname(int key)
{
    if (key == 323)
        return core::string("Left Mouse", kMemString);
    if (key == 324)
        return core::string("Right Mouse", kMemString);
    if (key == 325)
        return core::string("Middle Mouse", kMemString);
    core::string name(kMemString);
    // Keys 330 to 669 decode as joystick (key - 330) / 20 and button (key - 330) % 20, so 353 is
    // joystick 1 button 3. Joystick 0 never matches, since listed joysticks start at 1, and falls
    // back to KeyToString like unnamed buttons.
    if (key >= 330 && key <= 669 &&
        FindElementName((key - 330) / kMaxJoystickButtons, &tHIDElement::buttonNumber,
                        (key - 330) % kMaxJoystickButtons, name))
        return name;
    return core::string(KeyToString(key), kMemString);
}

core::string GetJoystickAxisName(int joystick, int axis)
{
    core::string name(kMemString);
    if (FindElementName(joystick, &tHIDElement::axisNumber, axis, name))
        return name;
    // With joystick 0 the name carries no joystick number, like the any-joystick button keys.
    if (joystick == 0)
        return Format("joystick axis %d", axis);
    return Format("joystick %d axis %d", joystick, axis);
}

void GetJoystickNames(std::vector<core::string>& names)
{
    names.clear();
    Mutex::AutoLock lock(gHIDListMutex);
    for (const tHIDDevice& device : gHIDDevices)
        if (device.joystickNumber >= 0)
            names.push_back(IOHIDDevice_GetManufacturer(device.device) + " " + IOHIDDevice_GetProduct(device.device));
}

void InitKeyboardSelectionObserver()
{
    // Removing first keeps at most one observer registered when initialised twice.
    ShutdownKeyboardSelectionObserver();
    gKeyboardSelectionObserver = AddKeyboardSelectionObserver(OnKeyboardSelectionChanged, nullptr);
    PostKeyboardSelectionChanged();
}

void ShutdownKeyboardSelectionObserver()
{
    if (gKeyboardSelectionObserver != 0)
        RemoveKeyboardSelectionObserver(gKeyboardSelectionObserver);
    gKeyboardSelectionObserver = 0;
}

Vector3f GetAcceleration()
{
    return Vector3f(0, 0, 0);
}

int GetTouchCount()
{
    return 0;
}

bool GetTouch(unsigned int, Touch&)
{
    return false;
}

bool IsTouchPressureSupported()
{
    return false;
}

bool IsStylusTouchSupported()
{
    return false;
}

bool IsMultiTouchEnabled()
{
    return false;
}

// Multi-touch cannot be enabled; IsMultiTouchEnabled stays false.
void SetMultiTouchEnabled(bool) {}

bool GetMousePresent()
{
    return true;
}
