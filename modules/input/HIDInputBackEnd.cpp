/*
 * Connects the macOS HID manager and the toolkit's mouse and keyboard events to the input event
 * queues. InputInit creates the manager, registers the add and remove callbacks, optionally
 * reports a generic keyboard and mouse, then starts a thread that schedules the manager on that
 * thread's own run loop, so the HID callbacks run there. Each added device gets a record in a
 * shared array, and the record's index becomes the context of the value callback. Records are only
 * marked unplugged, never removed, so indices stay valid until InputShutdown stops the loop, joins
 * the thread and frees them. Toolkit events arrive on the main thread through
 * ProcessEventForInput.
 */
#include "modules/input/HIDInputBackEnd.h"

#include "modules/input/InputDeviceDescriptor.h"
#include "modules/input/InputSystemState.h"
#include "modules/input/OSXHIDDevice.h"
#include "platform/appkit/ToolkitEvent.h"
#include "platform/corefoundation/RunLoop.h"
#include "platform/iokit/HIDSystem.h"
#include "platform/iokit/HIDUtilities.h"
#include "runtime/input/CocoaKeyMap.h"
#include "runtime/input/LegacyInputBackEnd.h"
#include "runtime/misc/PlayerSettings.h"
#include "runtime/threads/Thread.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"
#include "runtime/utilities/StartupClock.h"

#include <atomic>
#include <cstdint>

namespace
{
// State shared by the main thread and the HID thread, reached through s_HIDInputState.
struct OSXHIDInputState
{
    // Null until the HID thread publishes its run loop, and set back to null by InputShutdown when
    // it stops that loop.
    std::atomic<RunLoop*> runLoop{nullptr};
    Thread thread;
    // Grows only in OnHIDDeviceAdded and is emptied only in InputShutdown, so an index handed out
    // as a callback context keeps naming the same record.
    dynamic_array<OSXHIDDevice*> devices{kMemInput};
};

RuntimeStatic<OSXHIDInputState> s_HIDInputState(kMemInput, 16, "Input", "OSXHIDInputState");
HIDManager* g_HIDManagerRef = nullptr;
// 0 until ReportGenericDevice assigns an id, and reset to 0 at shut-down.
int g_KeyboardDeviceId = 0;
int g_MouseDeviceId = 0;
// Atomic because the main thread sets it while the HID callbacks read it.
std::atomic<bool> gNewInputSystemRunning{false};

const char* ElementTypeName(HIDElementType type)
{
    switch (type)
    {
    case kHIDElementTypeInputMisc:
        return "Misc";
    case kHIDElementTypeInputButton:
        return "Button";
    case kHIDElementTypeInputAxis:
        return "Axis";
    case kHIDElementTypeInputScanCodes:
        return "ScanCodes";
    case kHIDElementTypeOutput:
        return "Output";
    case kHIDElementTypeFeature:
        return "Feature";
    case kHIDElementTypeCollection:
        return "Collection";
    }
    return "<Unknown>";
}

const char* CollectionTypeName(HIDCollectionType type)
{
    switch (type)
    {
    case kHIDCollectionTypePhysical:
        return "Physical";
    case kHIDCollectionTypeApplication:
        return "Application";
    case kHIDCollectionTypeLogical:
        return "Logical";
    case kHIDCollectionTypeReport:
        return "Report";
    case kHIDCollectionTypeNamedArray:
        return "NamedArray";
    case kHIDCollectionTypeUsageSwitch:
        return "UsageSwitch";
    case kHIDCollectionTypeUsageModifier:
        return "UsageModifier";
    }
    return "<Unknown>";
}

// Classifies by the type's mask; any type outside the input, output and feature masks yields an
// empty string.
const char* ReportTypeName(HIDElementType type)
{
    switch (HIDElementTypeMask(type))
    {
    case kHIDElementTypeMaskInput:
        return "Input";
    case kHIDElementTypeMaskOutput:
        return "Output";
    case kHIDElementTypeMaskFeature:
        return "Feature";
    default:
        return "";
    }
}

// Usage page and usage in one 32-bit id, read as signed: vendor pages from 0x8000 give
// negative ids.
int ControlId(std::uint32_t usagePage, std::uint32_t usage)
{
    // The usage keeps only its low 16 bits: page 0x01 with usage 0x30 gives 0x00010030, or 65584.
    return static_cast<int>((usagePage << 16) + (usage & 0xFFFFu));
}

void DeviceUsage(IOHIDDeviceRef device, std::uint32_t& usagePage, std::uint32_t& usage)
{
    usage = IOHIDDevice_GetUsage(device);
    usagePage = IOHIDDevice_GetUsagePage(device);
    // A zero usage or usage page falls back to the device's primary one.
    if (usage == 0)
        usage = IOHIDDevice_GetPrimaryUsage(device);
    if (usagePage == 0)
        usagePage = IOHIDDevice_GetPrimaryUsagePage(device);
}

void DescribeDevice(IOHIDDeviceRef device, HIDInputDeviceDescriptor& descriptor)
{
    std::uint32_t usagePage = 0;
    std::uint32_t usage = 0;
    DeviceUsage(device, usagePage, usage);
    descriptor.interfaceName = "HID";
    descriptor.type =
        Format("HID(Page:%#hx Id:%#hx)", static_cast<unsigned short>(usagePage), static_cast<unsigned short>(usage));
    descriptor.product = IOHIDDevice_GetProduct(device);
    descriptor.manufacturer = IOHIDDevice_GetManufacturer(device);
    descriptor.serial = IOHIDDevice_GetSerialNumber(device);
    descriptor.version = Format("%li", IOHIDDevice_GetVersionNumber(device));
    descriptor.vendorID = IOHIDDevice_GetVendorID(device);
    descriptor.productID = IOHIDDevice_GetProductID(device);
    descriptor.usageID = static_cast<int>(usage);
    descriptor.usagePageID = static_cast<int>(usagePage);
    // Adds one element descriptor per element of any type, in the order the HID layer walks them;
    // reportID, reportCount and reportSizeInBits are left at 0.
    for (IOHIDElementRef element = HIDGetFirstDeviceElement(device, kHIDElementTypeMaskAll); element != nullptr;
         element = HIDGetNextDeviceElement(element, kHIDElementTypeMaskAll))
    {
        const HIDElementDescription& source = element->description;
        HIDInputElementDescriptor& out = descriptor.elements.emplace_back();
        out.id = ControlId(source.usagePage, source.usage);
        out.name = source.name;
        out.type = ElementTypeName(source.type);
        // Elements that are not collections keep an empty collectionType.
        if (source.type == kHIDElementTypeCollection)
            out.collectionType = CollectionTypeName(source.collectionType);
        out.usageID = static_cast<int>(source.usage);
        out.usagePageID = static_cast<int>(source.usagePage);
        out.unit = static_cast<int>(source.unit);
        out.unitExponent = static_cast<int>(source.unitExponent);
        out.logicalMin = source.logicalMin;
        out.logicalMax = source.logicalMax;
        out.physicalMin = source.physicalMin;
        out.physicalMax = source.physicalMax;
        out.reportType = ReportTypeName(source.type);
        out.hasNullState = source.hasNullState;
        out.hasPreferredState = source.hasPreferredState;
        out.isArray = source.isArray;
        out.isNonLinear = source.isNonLinear;
        out.isRelative = source.isRelative;
        out.isVirtual = source.isVirtual;
        out.isWrapping = source.isWrapping;
    }
}

void* IndexContext(std::size_t index)
{
    // Stores the index itself in the pointer; OnHIDDeviceInput converts it back instead of
    // dereferencing it.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(index));
}

void ReportGenericDevice(const char* type, int& id)
{
    InputDeviceDescriptor descriptor;
    descriptor.type = type;
    descriptor.product = "Generic";
    // Reported with no callbacks object; the returned id is written to the caller's variable.
    id = ReportNewInputDevice(descriptor, nullptr);
}

// Toolkit times count from boot.
double ToolkitEventTime(const ToolkitEvent& event)
{
    // Subtracting the boot-to-startup time puts toolkit records on the same clock as HID value
    // records.
    return event.timestamp - GetTimeFromSystemBootToPlayerStartup();
}

void QueueMouseButton(const ToolkitEvent& event, int control, bool pressed, bool withClicks)
{
    const double time = ToolkitEventTime(event);
    // The generic record carries the button state as 1 or 0 in both its integer and its scaled
    // value.
    QueueGenericEvent(kInputEventGeneric, g_MouseDeviceId, time, control, pressed ? 1 : 0, pressed ? 1.0 : 0.0);
    // A press counts from the second click of a multiple click, a release from the first.
    if (withClicks && event.clickCount >= (pressed ? 2 : 1))
        QueueClickEvent(kInputEventClick, g_MouseDeviceId, time, control, pressed, event.clickCount);
}
} // namespace

void InputInit()
{
    InitKeyboardSelectionObserver();
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // A missing settings object counts as legacy support enabled.
    if (settings == nullptr || !settings->disableOldInputManagerSupport)
        OldInputInit();

    // Whatever the settings, the legacy back end's device list also comes from these
    // callbacks.
    g_HIDManagerRef = HIDManager::Create();
    // Both callbacks are registered with a null context, before Open.
    g_HIDManagerRef->RegisterDeviceMatchingCallback(OnHIDDeviceAdded, nullptr);
    g_HIDManagerRef->RegisterDeviceRemovalCallback(OnHIDDeviceRemoved, nullptr);
    g_HIDManagerRef->Open();

    // Marked running before the HID thread starts, so that no device it announces first
    // is missed.
    if (settings != nullptr && settings->enableNativePlatformBackendsForNewInputSystem)
    {
        // The generic keyboard and mouse get their ids here, before any toolkit event can be
        // queued with them.
        InitializeNewInputSystem();
        ReportGenericDevice("Keyboard", g_KeyboardDeviceId);
        ReportGenericDevice("Mouse", g_MouseDeviceId);
        InitCocoaScancodeToSDL();
        gNewInputSystemRunning = true;
    }

    OSXHIDInputState& state = *s_HIDInputState;
    state.thread.SetName("OSX HID Input");
    // If the thread fails to start, InputInit returns at once. Otherwise it polls every half
    // millisecond until the run loop is published or until the thread ends, which it does early
    // when it has no run loop.
    if (!state.thread.Run(HIDDeviceThreadOSX, &state))
        return;
    // Shut-down stops the thread through its run loop, so it must be known first.
    while (state.runLoop.load(std::memory_order_acquire) == nullptr && state.thread.IsRunning())
        Thread::Sleep(0.0005);
}

void* HIDDeviceThreadOSX(void* userData)
{
    OSXHIDInputState& state = *static_cast<OSXHIDInputState*>(userData);
    RunLoop* loop = RunLoop::GetCurrent();
    // Without a current run loop the thread ends at once, and InputInit sees it stop and stops
    // waiting.
    if (loop == nullptr)
        return nullptr;
    // Scheduled before the loop is published, so by the time InputInit sees the loop, the manager
    // is already attached to it.
    g_HIDManagerRef->ScheduleWithRunLoop(loop);
    // The release store pairs with the acquire load in InputInit's wait.
    state.runLoop.store(loop, std::memory_order_release);
    // Blocks until InputShutdown stops the loop.
    loop->Run();
    g_HIDManagerRef->UnscheduleFromRunLoop(loop);
    return nullptr;
}

void InputShutdown()
{
    ShutdownKeyboardSelectionObserver();
    OldInputShutdown();
    // Nothing sends the records the HID thread queues from now on: they are not worth
    // holding beyond the ring.
    SetBlockBackgroundThreadsFromFeedingInputEvents(true);
    if (s_HIDInputState.IsNull())
        return;
    OSXHIDInputState& state = *s_HIDInputState;
    // The exchange clears the published loop, so a later SyncHIDThread returns at once instead of
    // posting to a stopped loop.
    if (RunLoop* loop = state.runLoop.exchange(nullptr))
        loop->Stop();
    // The thread is joined before the manager is closed and the records are freed, since its
    // callbacks use both.
    state.thread.WaitForExit(false);
    if (g_HIDManagerRef != nullptr)
    {
        g_HIDManagerRef->Close();
        g_HIDManagerRef->Release();
        g_HIDManagerRef = nullptr;
    }
    for (OSXHIDDevice*& device : state.devices)
        PLX_DELETE(device, kMemInput);
    state.devices.clear();
    gNewInputSystemRunning = false;
    g_KeyboardDeviceId = 0;
    g_MouseDeviceId = 0;
}

void OnHIDDeviceAdded(void*, IOHIDDeviceRef device)
{
    // The legacy back end rebuilds its list on every arrival, whether or not the new input system
    // runs.
    if (IsOldInputSystemRunning())
        RebuildHIDDeviceList();
    if (!gNewInputSystemRunning)
        return;
    dynamic_array<OSXHIDDevice*>& devices = s_HIDInputState->devices;
    // Devices are matched by manufacturer, product and serial joined into one name, so a device
    // that is plugged back in finds its old record.
    const core::string name =
        Format("HIDDevice %s %s %s", IOHIDDevice_GetManufacturer(device).c_str(),
               IOHIDDevice_GetProduct(device).c_str(), IOHIDDevice_GetSerialNumber(device).c_str());
    for (std::size_t i = 0; i < devices.size(); ++i)
    {
        OSXHIDDevice& known = *devices[i];
        if (known.m_Name != name)
            continue;
        // An unplugged record is bound to the new handle and keeps its id and its index.
        if (known.m_Device == nullptr)
        {
            // Back after an unplug: the same id, a reconnect instead of a new report.
            ReportInputDeviceReconnect(known.m_DeviceId, -1.0);
            known.Initialize(device);
        }
        else if (known.m_Device != device)
            // A second device that cannot be told apart from one that is plugged in.
            return;
        // Also reached when the same handle is announced again; the value callback is then
        // registered anew with the same index.
        g_HIDManagerRef->RegisterInputValueCallback(device, OnHIDDeviceInput, IndexContext(i));
        return;
    }

    HIDInputDeviceDescriptor descriptor;
    DescribeDevice(device, descriptor);
    OSXHIDDevice* record = PLX_NEW(OSXHIDDevice, kMemInput)(name);
    record->Initialize(device);
    // The index is taken before the push, so it is the new record's position: with three records
    // known, the new one gets index 3.
    const std::size_t index = devices.size();
    devices.push_back(record);
    // The record also serves as the device's callbacks object, and its id is kept for the records
    // queued later.
    record->m_DeviceId = ReportNewInputDevice(descriptor, record);
    g_HIDManagerRef->RegisterInputValueCallback(device, OnHIDDeviceInput, IndexContext(index));
}

void OnHIDDeviceRemoved(void*, IOHIDDeviceRef device)
{
    if (IsOldInputSystemRunning())
        RebuildHIDDeviceList();
    if (!gNewInputSystemRunning)
        return;
    // Only a record bound to this exact handle is affected; an ignored look-alike has none, so
    // nothing happens for it.
    for (OSXHIDDevice* known : s_HIDInputState->devices)
        if (known->m_Device == device)
        {
            ReportInputDeviceDisconnect(known->m_DeviceId, -1.0);
            // The value callback is cleared, and the record is kept with its index and id for a
            // later reconnect.
            g_HIDManagerRef->RegisterInputValueCallback(device, nullptr, nullptr);
            known->Unplug();
            return;
        }
}

void OnHIDDeviceInput(void* context, IOHIDValueRef value)
{
    // Only values of up to 4 bytes are queued, since the record carries one 32-bit integer.
    if (value->length > 4)
        return;
    const std::size_t index = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(context));
    const dynamic_array<OSXHIDDevice*>& devices = s_HIDInputState->devices;
    // The context decodes to an index, and anything past the array is ignored.
    if (index >= devices.size())
        return;
    const OSXHIDDevice& device = *devices[index];
    const OSXHIDElement* element = device.FindElement(value->element->description.cookie);
    // Values of elements that the record cannot find by cookie are dropped.
    if (element == nullptr)
        return;
    // The host timebase is read once, and its ratio converts ticks to nanoseconds.
    static const double s_NanosecondsPerTick = []
    {
        std::uint32_t numerator = 1;
        std::uint32_t denominator = 1;
        HIDGetHostTimebase(numerator, denominator);
        return static_cast<double>(numerator) / static_cast<double>(denominator);
    }();
    // Ticks become seconds from player start: with a ratio of 1, 3e9 ticks are 3 s, minus the
    // boot-to-startup time.
    const double time =
        static_cast<double>(value->timestamp) * s_NanosecondsPerTick / 1e9 - GetTimeFromSystemBootToPlayerStartup();
    const std::int32_t v = value->integerValue;
    // Sends the raw integer and the element's scaled value under the element's combined
    // page-and-usage control id.
    QueueGenericEvent(kInputEventGeneric, device.m_DeviceId, time, ControlId(element->usagePage, element->usage), v,
                      element->ScaleValue(v));
}

void ProcessEventForInput(const ToolkitEvent& event)
{
    if (!gNewInputSystemRunning)
        return;
    const double time = ToolkitEventTime(event);
    switch (event.type)
    {
    // Buttons are controls 0, 1 and 2; only the left and right buttons also queue click records.
    case kToolkitEventLeftMouseDown:
        QueueMouseButton(event, 0, true, true);
        break;
    case kToolkitEventLeftMouseUp:
        QueueMouseButton(event, 0, false, true);
        break;
    case kToolkitEventRightMouseDown:
        QueueMouseButton(event, 1, true, true);
        break;
    case kToolkitEventRightMouseUp:
        QueueMouseButton(event, 1, false, true);
        break;
    case kToolkitEventOtherMouseDown:
        QueueMouseButton(event, 2, true, false);
        break;
    case kToolkitEventOtherMouseUp:
        QueueMouseButton(event, 2, false, false);
        break;
    case kToolkitEventMouseMoved:
    case kToolkitEventLeftMouseDragged:
    case kToolkitEventRightMouseDragged:
    case kToolkitEventOtherMouseDragged:
        // The position is moved by -1 in y and both deltas are quartered, so a delta of (8, -4) is
        // queued as (2, -1).
        QueuePointerEvent(kInputEventPointerMove, g_MouseDeviceId, time,
                          Vector2f(event.locationX, event.locationY - 1.0f),
                          Vector2f(event.deltaX * 0.25f, event.deltaY * 0.25f), 0);
        break;
    case kToolkitEventKeyDown:
        // Repeats queue no key-down, but their characters still queue text records.
        if (!event.isARepeat)
            QueueKeyEvent(kInputEventKeyDown, g_KeyboardDeviceId, time, MapCocoaScancodeToSDL(event.keyCode));
        for (int i = 0; i < event.characterCount; ++i)
            QueueTextEvent(kInputEventText, g_KeyboardDeviceId, time, event.characters[i]);
        break;
    case kToolkitEventKeyUp:
        QueueKeyEvent(kInputEventKeyUp, g_KeyboardDeviceId, time, MapCocoaScancodeToSDL(event.keyCode));
        break;
    case kToolkitEventScrollWheel:
        // Horizontal and vertical scrolling are controls 3 and 4, with the integer value
        // truncated: a delta of 2.7 is queued as 2 and 2.7.
        QueueGenericEvent(kInputEventGeneric, g_MouseDeviceId, time, 3, static_cast<int>(event.scrollingDeltaX),
                          event.scrollingDeltaX);
        QueueGenericEvent(kInputEventGeneric, g_MouseDeviceId, time, 4, static_cast<int>(event.scrollingDeltaY),
                          event.scrollingDeltaY);
        break;
    default:
        break;
    }
}

int GetGenericKeyboardDeviceId()
{
    return g_KeyboardDeviceId;
}

int GetGenericMouseDeviceId()
{
    return g_MouseDeviceId;
}

bool IsNewInputSystemRunning()
{
    return gNewInputSystemRunning;
}

int GetOSXHIDDeviceCount()
{
    return s_HIDInputState.IsNull() ? 0 : static_cast<int>(s_HIDInputState->devices.size());
}

const OSXHIDDevice* GetOSXHIDDevice(int index)
{
    // Any index outside the array, negative ones included, gives null.
    return index >= 0 && index < GetOSXHIDDeviceCount() ? s_HIDInputState->devices[index] : nullptr;
}

void SyncHIDThread()
{
    RunLoop* loop = s_HIDInputState.IsNull() ? nullptr : s_HIDInputState->runLoop.load();
    if (loop == nullptr)
        return;
    // The flag lives on this stack frame, so the function must not return before the run loop's
    // task has set it.
    std::atomic<bool> done{false};
    // The task runs on the HID thread and only sets the flag; the caller sleeps half a millisecond
    // between checks.
    loop->Perform([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &done);
    while (!done.load())
        Thread::Sleep(0.0005);
}
