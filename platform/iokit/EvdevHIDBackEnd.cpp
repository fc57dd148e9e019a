/*
 * Turns Linux evdev input nodes into devices of the HID system: each node's capabilities are
 * mapped to a HID device description with elements, and its events are posted as element values.
 * DescribeEvdevDevice classifies a node and builds the description plus an EvdevElementMap from
 * evdev codes to element cookies; EvdevHIDDevice uses that map in HandleEvent to post values,
 * holding hat axes until the end of each report. EvdevHIDBackEnd follows the folder of event nodes
 * with inotify, opens and closes devices as nodes appear and vanish, and reads them when the run
 * loop reports them readable. Start must come before any callback and Stop releases every device;
 * all of it runs on the run loop's thread.
 */
#include "platform/iokit/EvdevHIDBackEnd.h"

#include "platform/corefoundation/RunLoop.h"
#include "runtime/allocator/Allocation.h"
#include "runtime/logging/LogAssert.h"
#include "runtime/utilities/Format.h"

#include <libevdev/libevdev.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{
// Linux key codes of a keyboard and their keyboard-page usages.
struct KeyUsage
{
    std::uint16_t code;
    std::uint16_t usage;
};
constexpr KeyUsage kKeyboardUsages[] = {
    {KEY_A, 0x04},          {KEY_B, 0x05},         {KEY_C, 0x06},          {KEY_D, 0x07},
    {KEY_E, 0x08},          {KEY_F, 0x09},         {KEY_G, 0x0A},          {KEY_H, 0x0B},
    {KEY_I, 0x0C},          {KEY_J, 0x0D},         {KEY_K, 0x0E},          {KEY_L, 0x0F},
    {KEY_M, 0x10},          {KEY_N, 0x11},         {KEY_O, 0x12},          {KEY_P, 0x13},
    {KEY_Q, 0x14},          {KEY_R, 0x15},         {KEY_S, 0x16},          {KEY_T, 0x17},
    {KEY_U, 0x18},          {KEY_V, 0x19},         {KEY_W, 0x1A},          {KEY_X, 0x1B},
    {KEY_Y, 0x1C},          {KEY_Z, 0x1D},         {KEY_1, 0x1E},          {KEY_2, 0x1F},
    {KEY_3, 0x20},          {KEY_4, 0x21},         {KEY_5, 0x22},          {KEY_6, 0x23},
    {KEY_7, 0x24},          {KEY_8, 0x25},         {KEY_9, 0x26},          {KEY_0, 0x27},
    {KEY_ENTER, 0x28},      {KEY_ESC, 0x29},       {KEY_BACKSPACE, 0x2A},  {KEY_TAB, 0x2B},
    {KEY_SPACE, 0x2C},      {KEY_MINUS, 0x2D},     {KEY_EQUAL, 0x2E},      {KEY_LEFTBRACE, 0x2F},
    {KEY_RIGHTBRACE, 0x30}, {KEY_BACKSLASH, 0x31}, {KEY_SEMICOLON, 0x33},  {KEY_APOSTROPHE, 0x34},
    {KEY_GRAVE, 0x35},      {KEY_COMMA, 0x36},     {KEY_DOT, 0x37},        {KEY_SLASH, 0x38},
    {KEY_CAPSLOCK, 0x39},   {KEY_F1, 0x3A},        {KEY_F2, 0x3B},         {KEY_F3, 0x3C},
    {KEY_F4, 0x3D},         {KEY_F5, 0x3E},        {KEY_F6, 0x3F},         {KEY_F7, 0x40},
    {KEY_F8, 0x41},         {KEY_F9, 0x42},        {KEY_F10, 0x43},        {KEY_F11, 0x44},
    {KEY_F12, 0x45},        {KEY_SYSRQ, 0x46},     {KEY_SCROLLLOCK, 0x47}, {KEY_PAUSE, 0x48},
    {KEY_INSERT, 0x49},     {KEY_HOME, 0x4A},      {KEY_PAGEUP, 0x4B},     {KEY_DELETE, 0x4C},
    {KEY_END, 0x4D},        {KEY_PAGEDOWN, 0x4E},  {KEY_RIGHT, 0x4F},      {KEY_LEFT, 0x50},
    {KEY_DOWN, 0x51},       {KEY_UP, 0x52},        {KEY_NUMLOCK, 0x53},    {KEY_KPSLASH, 0x54},
    {KEY_KPASTERISK, 0x55}, {KEY_KPMINUS, 0x56},   {KEY_KPPLUS, 0x57},     {KEY_KPENTER, 0x58},
    {KEY_KP1, 0x59},        {KEY_KP2, 0x5A},       {KEY_KP3, 0x5B},        {KEY_KP4, 0x5C},
    {KEY_KP5, 0x5D},        {KEY_KP6, 0x5E},       {KEY_KP7, 0x5F},        {KEY_KP8, 0x60},
    {KEY_KP9, 0x61},        {KEY_KP0, 0x62},       {KEY_KPDOT, 0x63},      {KEY_102ND, 0x64},
    {KEY_COMPOSE, 0x65},    {KEY_POWER, 0x66},     {KEY_KPEQUAL, 0x67},    {KEY_F13, 0x68},
    {KEY_F14, 0x69},        {KEY_F15, 0x6A},       {KEY_F16, 0x6B},        {KEY_F17, 0x6C},
    {KEY_F18, 0x6D},        {KEY_F19, 0x6E},       {KEY_F20, 0x6F},        {KEY_LEFTCTRL, 0xE0},
    {KEY_LEFTSHIFT, 0xE1},  {KEY_LEFTALT, 0xE2},   {KEY_LEFTMETA, 0xE3},   {KEY_RIGHTCTRL, 0xE4},
    {KEY_RIGHTSHIFT, 0xE5}, {KEY_RIGHTALT, 0xE6},  {KEY_RIGHTMETA, 0xE7},
};

// Checks every code from first to last inclusive, stopping at the first one the device reports.
bool HasCodeInRange(const libevdev* device, unsigned type, unsigned first, unsigned last)
{
    for (unsigned code = first; code <= last; ++code)
        if (libevdev_has_event_code(device, type, code))
            return true;
    return false;
}

// Hat codes come in X/Y pairs from ABS_HAT0X to ABS_HAT3Y, so this covers four hats.
bool IsHatCode(unsigned code)
{
    return code >= ABS_HAT0X && code <= ABS_HAT3Y;
}

// Button codes of joysticks and pads: the misc, joystick, game-pad and wheel ranges, and
// the extra buttons of large pads.
bool IsControllerButton(unsigned code)
{
    return (code >= BTN_MISC && code <= BTN_GEAR_UP) || (code >= BTN_TRIGGER_HAPPY && code <= BTN_TRIGGER_HAPPY40);
}

// Picks a page, usage and element type for one absolute axis, adds the element with the kernel's
// minimum and maximum, and records its cookie under the axis code so HandleEvent can post values
// for it. Without axis info the range is 0 to 0.
void AddAxis(const libevdev* device, unsigned code, HIDDeviceDescription& description, EvdevElementMap& map)
{
    std::uint32_t page = kHIDPageGenericDesktop;
    std::uint32_t usage = 0;
    HIDElementType type = kHIDElementTypeInputMisc;
    switch (code)
    {
    case ABS_X:
        usage = kHIDUsageX;
        break;
    case ABS_Y:
        usage = kHIDUsageY;
        break;
    case ABS_Z:
        usage = kHIDUsageZ;
        break;
    case ABS_RX:
        usage = 0x33;
        break;
    case ABS_RY:
        usage = 0x34;
        break;
    case ABS_RZ:
        usage = 0x35;
        break;
    case ABS_WHEEL:
        usage = kHIDUsageWheel;
        break;
    case ABS_THROTTLE:
        page = kHIDPageSimulation;
        usage = 0xBB;
        type = kHIDElementTypeInputAxis;
        break;
    case ABS_RUDDER:
        page = kHIDPageSimulation;
        usage = 0xBA;
        type = kHIDElementTypeInputAxis;
        break;
    case ABS_GAS:
        page = kHIDPageSimulation;
        usage = 0xC4;
        type = kHIDElementTypeInputAxis;
        break;
    case ABS_BRAKE:
        page = kHIDPageSimulation;
        usage = 0xC5;
        type = kHIDElementTypeInputAxis;
        break;
    default:
        // Axes without a generic usage keep their code on a vendor page; typed as axes, so
        // that readers that number axes still count them.
        page = 0xFF00;
        usage = code;
        type = kHIDElementTypeInputAxis;
        break;
    }
    const input_absinfo* info = libevdev_get_abs_info(device, code);
    HIDElementDescription& element = description.AddElement(type, page, usage, info != nullptr ? info->minimum : 0,
                                                            info != nullptr ? info->maximum : 0);
    map.absoluteCookies[code] = element.cookie;
}

// The hat is a single element with logical values 0 to 7; physical 0 to 315 spreads those eight
// steps 45 apart. hasNullState lets a centred hat report 8, which lies outside that logical range,
// as no direction.
void AddHat(int hat, HIDDeviceDescription& description, EvdevElementMap& map)
{
    HIDElementDescription& element =
        description.AddElement(kHIDElementTypeInputMisc, kHIDPageGenericDesktop, kHIDUsageHatSwitch, 0, 7);
    element.physicalMin = 0;
    element.physicalMax = 315;
    element.unit = 0x14;
    element.hasNullState = true;
    map.hatCookies[hat] = element.cookie;
}

void AddButton(unsigned code, std::uint32_t page, std::uint32_t usage, HIDDeviceDescription& description,
               EvdevElementMap& map)
{
    HIDElementDescription& element = description.AddElement(kHIDElementTypeInputButton, page, usage, 0, 1);
    map.keyCookies[code] = element.cookie;
}

void AddRelative(unsigned code, std::uint32_t page, std::uint32_t usage, HIDDeviceDescription& description,
                 EvdevElementMap& map)
{
    // Relative elements have a range of -127 to 127 and are flagged relative; HandleEvent posts
    // each movement as it arrives.
    HIDElementDescription& element = description.AddElement(kHIDElementTypeInputMisc, page, usage, -127, 127);
    element.isRelative = true;
    map.relativeCookies[code] = element.cookie;
}

// The order decides overlaps: game-pad buttons win over joystick buttons, a wheel's gear buttons
// count only with an X axis, and keyboards are checked last. 0 means the node is not handled at
// all.
std::uint32_t ClassifyDevice(const libevdev* device)
{
    const bool hasAxes = libevdev_has_event_code(device, EV_ABS, ABS_X);
    if (HasCodeInRange(device, EV_KEY, BTN_GAMEPAD, BTN_THUMBR))
        return kHIDUsageGamePad;
    if (HasCodeInRange(device, EV_KEY, BTN_JOYSTICK, BTN_DEAD) ||
        (hasAxes && HasCodeInRange(device, EV_KEY, BTN_WHEEL, BTN_GEAR_UP)))
        return kHIDUsageJoystick;
    // Touch pads report absolute positions with their mouse buttons: not mice.
    if (libevdev_has_event_code(device, EV_REL, REL_X) && libevdev_has_event_code(device, EV_REL, REL_Y) &&
        libevdev_has_event_code(device, EV_KEY, BTN_LEFT))
        return kHIDUsageMouse;
    // All three of these keys are required, so a device with only a few keys does not count as a
    // keyboard.
    if (libevdev_has_event_code(device, EV_KEY, KEY_A) && libevdev_has_event_code(device, EV_KEY, KEY_SPACE) &&
        libevdev_has_event_code(device, EV_KEY, KEY_ENTER))
        return kHIDUsageKeyboard;
    return 0;
}

std::uint64_t HostTimeOfEvent(const input_event& event)
{
    // Seconds and microseconds become nanoseconds, e.g. 2 s and 500 µs give 2,000,500,000.
    const std::uint64_t nanoseconds = static_cast<std::uint64_t>(event.input_event_sec) * 1000000000ull +
                                      static_cast<std::uint64_t>(event.input_event_usec) * 1000ull;
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 1;
    HIDGetHostTimebase(numerator, denominator);
    // Host ticks are nanoseconds times denominator over numerator; with a 1:1 timebase the
    // nanoseconds are used unchanged.
    return numerator == denominator ? nanoseconds : nanoseconds * denominator / numerator;
}
} // namespace

std::int32_t EvdevHatValue(int x, int y)
{
    // Only the sign of each axis counts, so any hat range reduces to -1, 0 or 1.
    const int sx = x < 0 ? -1 : (x > 0 ? 1 : 0);
    const int sy = y < 0 ? -1 : (y > 0 ? 1 : 0);
    // Indexed by (sy + 1) * 3 + (sx + 1); up is y = -1.
    static const std::int32_t kValues[9] = {7, 0, 1, 6, 8, 2, 5, 4, 3};
    // Example: x = 1, y = 0 gives index 1 * 3 + 2 = 5 and value 2; the centre gives index 4 and
    // value 8, the null state.
    return kValues[(sy + 1) * 3 + (sx + 1)];
}

bool DescribeEvdevDevice(const libevdev* device, HIDDeviceDescription& description, EvdevElementMap& map)
{
    // Classification runs before the outputs are reset, so a refused device leaves description and
    // map untouched.
    const std::uint32_t usage = ClassifyDevice(device);
    if (usage == 0)
        return false;
    description = HIDDeviceDescription();
    map = EvdevElementMap();
    description.usagePage = description.primaryUsagePage = kHIDPageGenericDesktop;
    description.usage = description.primaryUsage = usage;
    const char* name = libevdev_get_name(device);
    description.product = name != nullptr ? name : "";
    const char* serial = libevdev_get_uniq(device);
    description.serialNumber = serial != nullptr ? serial : "";
    description.vendorID = libevdev_get_id_vendor(device);
    description.productID = libevdev_get_id_product(device);
    description.versionNumber = libevdev_get_id_version(device);

    // A single application collection comes first, before every input element.
    HIDElementDescription& collection =
        description.AddElement(kHIDElementTypeCollection, kHIDPageGenericDesktop, usage, 0, 0);
    collection.collectionType = kHIDCollectionTypeApplication;

    if (usage == kHIDUsageJoystick || usage == kHIDUsageGamePad)
    {
        for (unsigned code = 0; code < ABS_CNT; ++code)
        {
            if (!libevdev_has_event_code(device, EV_ABS, code))
                continue;
            if (!IsHatCode(code))
                AddAxis(device, code, description, map);
            else
            {
                // Either code of a hat stands for the whole hat, at the place of the first.
                const int hat = static_cast<int>(code - ABS_HAT0X) / 2;
                // A zero cookie marks a hat not yet added, so the pair of codes adds only one hat
                // element.
                if (map.hatCookies[hat] == 0)
                    AddHat(hat, description, map);
            }
        }
        std::uint32_t button = 0;
        for (unsigned code = 0; code < KEY_CNT; ++code)
            if (IsControllerButton(code) && libevdev_has_event_code(device, EV_KEY, code))
                AddButton(code, kHIDPageButton, ++button, description, map);
    }
    else if (usage == kHIDUsageMouse)
    {
        // X and Y are added without a check because classification already required them.
        AddRelative(REL_X, kHIDPageGenericDesktop, kHIDUsageX, description, map);
        AddRelative(REL_Y, kHIDPageGenericDesktop, kHIDUsageY, description, map);
        if (libevdev_has_event_code(device, EV_REL, REL_WHEEL))
            AddRelative(REL_WHEEL, kHIDPageGenericDesktop, kHIDUsageWheel, description, map);
        if (libevdev_has_event_code(device, EV_REL, REL_HWHEEL))
            AddRelative(REL_HWHEEL, kHIDPageConsumer, 0x238, description, map);
        for (unsigned code = BTN_LEFT; code <= BTN_TASK; ++code)
            if (libevdev_has_event_code(device, EV_KEY, code))
                AddButton(code, kHIDPageButton, code - BTN_LEFT + 1, description, map);
    }
    else
    {
        // Only the keys in the table get elements; any other key code the keyboard has is ignored.
        for (const KeyUsage& key : kKeyboardUsages)
            if (libevdev_has_event_code(device, EV_KEY, key.code))
                AddButton(key.code, kHIDPageKeyboard, key.usage, description, map);
    }
    return true;
}

// ---- EvdevHIDDevice ---------------------------------------------------------------------

EvdevHIDDevice::EvdevHIDDevice(libevdev* evdev, int descriptor, const HIDDeviceDescription& description,
                               const EvdevElementMap& map)
    : m_Evdev(evdev), m_Descriptor(descriptor), m_Map(map)
{
    // Connecting with the description creates the HID device this object posts to; the destructor
    // disconnects and releases it.
    m_Device = HIDSystem::Get().ConnectDevice(description);
}

EvdevHIDDevice::~EvdevHIDDevice()
{
    HIDSystem::Get().DisconnectDevice(m_Device);
    m_Device->Release();
    // The libevdev handle is freed before its descriptor is closed.
    libevdev_free(m_Evdev);
    if (m_Descriptor >= 0)
        close(m_Descriptor);
}

void EvdevHIDDevice::HandleEvent(const input_event& event)
{
    HIDSystem& system = HIDSystem::Get();
    const std::uint64_t time = HostTimeOfEvent(event);
    switch (event.type)
    {
    case EV_ABS:
        // Codes beyond the map's arrays are ignored before they are used as an index.
        if (event.code >= ABS_CNT)
            return;
        if (IsHatCode(event.code))
        {
            const int hat = (event.code - ABS_HAT0X) / 2;
            // An even offset from ABS_HAT0X is the X code of its hat, an odd one the Y code.
            int& component = ((event.code - ABS_HAT0X) % 2 == 0) ? m_HatX[hat] : m_HatY[hat];
            component = event.value;
            m_HatChanged[hat] = true;
        }
        else if (m_Map.absoluteCookies[event.code] != 0)
            system.PostValue(m_Device, m_Map.absoluteCookies[event.code], event.value, 4, time);
        break;
    case EV_KEY:
        // Key repeats (value 2) are the keyboard driver's, not the device's.
        if (event.code < KEY_CNT && m_Map.keyCookies[event.code] != 0 && event.value != 2)
            system.PostValue(m_Device, m_Map.keyCookies[event.code], event.value != 0 ? 1 : 0, 1, time);
        break;
    case EV_REL:
        if (event.code < REL_CNT && m_Map.relativeCookies[event.code] != 0)
            system.PostValue(m_Device, m_Map.relativeCookies[event.code], event.value, 4, time);
        break;
    case EV_SYN:
        // Other sync codes, dropped-event reports among them, post nothing; ReadEvents handles
        // resyncing.
        if (event.code != SYN_REPORT)
            return;
        // Both codes of a hat change in one report: the hat is posted once, at its end.
        for (int hat = 0; hat < EvdevElementMap::kMaxHats; ++hat)
        {
            if (!m_HatChanged[hat] || m_Map.hatCookies[hat] == 0)
                continue;
            m_HatChanged[hat] = false;
            const std::int32_t value = EvdevHatValue(m_HatX[hat], m_HatY[hat]);
            // A report that leaves the hat's direction as it was posts nothing.
            if (value != m_HatPosted[hat])
            {
                m_HatPosted[hat] = value;
                system.PostValue(m_Device, m_Map.hatCookies[hat], value, 1, time);
            }
        }
        break;
    default:
        break;
    }
}

bool EvdevHIDDevice::ReadEvents()
{
    input_event event;
    // Reads until the kernel has nothing more; true keeps the device open, false asks the caller
    // to close it.
    unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;)
    {
        const int status = libevdev_next_event(m_Evdev, flags, &event);
        if (status == LIBEVDEV_READ_STATUS_SYNC)
        {
            // Events were dropped: the device's state is replayed, then normal reading goes on.
            flags = LIBEVDEV_READ_FLAG_SYNC;
            HandleEvent(event);
            continue;
        }
        if (status == LIBEVDEV_READ_STATUS_SUCCESS)
        {
            HandleEvent(event);
            continue;
        }
        // -EAGAIN in sync mode means the resync is complete, so reading goes back to normal mode
        // rather than returning.
        if (status == -EAGAIN && flags == LIBEVDEV_READ_FLAG_SYNC)
        {
            flags = LIBEVDEV_READ_FLAG_NORMAL;
            continue;
        }
        // Any other failure, such as a node that has gone away, returns false and the device is
        // closed.
        return status == -EAGAIN || status == -EINTR;
    }
}

// ---- EvdevHIDBackEnd ---------------------------------------------------------------------

EvdevHIDBackEnd::EvdevHIDBackEnd(const char* folder) : m_Folder(folder, kMemInput), m_Devices(kMemInput) {}

// Devices are closed by Stop; a back end still running at process exit leaves them to
// the system, since the HID system may already be gone.
EvdevHIDBackEnd::~EvdevHIDBackEnd()
{
    if (m_Notifications >= 0)
        close(m_Notifications);
}

void EvdevHIDBackEnd::Start(RunLoop& runLoop)
{
    m_RunLoop = &runLoop;
    // The watch is set up before the folder is listed, so a node that appears in between is seen
    // by the listing, the watch or both; OpenNode drops the duplicate.
    m_Notifications = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_Notifications >= 0)
    {
        // IN_ATTRIB also reopens nodes whose permissions change after creation, since OpenNode is
        // tried on every event that is not a deletion.
        if (inotify_add_watch(m_Notifications, m_Folder.c_str(), IN_CREATE | IN_ATTRIB | IN_DELETE | IN_MOVED_TO) < 0)
        {
            // No folder of event devices: nothing to follow (a machine without input devices).
            close(m_Notifications);
            m_Notifications = -1;
        }
        else
            runLoop.AddDescriptor(m_Notifications, OnNotification, this);
    }
    DIR* folder = opendir(m_Folder.c_str());
    if (folder == nullptr)
        return;
    // Names first, then opening: opening connects devices, whose callbacks must not run
    // while the folder is being read.
    dynamic_array<core::string> names(kMemInput);
    while (const dirent* entry = readdir(folder))
        if (std::strncmp(entry->d_name, "event", 5) == 0)
            names.emplace_back(entry->d_name);
    closedir(folder);
    // Sorting by name makes the opening order independent of the order readdir returns.
    std::sort(names.begin(), names.end());
    for (const core::string& name : names)
        OpenNode(runLoop, name.c_str());
}

void EvdevHIDBackEnd::Stop(RunLoop& runLoop)
{
    // Closing from the end keeps the remaining indices valid as entries are erased.
    while (!m_Devices.empty())
        CloseNode(runLoop, m_Devices.size() - 1);
    if (m_Notifications >= 0)
    {
        runLoop.RemoveDescriptor(m_Notifications);
        close(m_Notifications);
        m_Notifications = -1;
    }
    m_RunLoop = nullptr;
}

bool EvdevHIDBackEnd::OpenNode(RunLoop& runLoop, const char* name)
{
    // An already-open node counts as success, so repeated notifications for one node are harmless.
    for (const OpenDevice& open : m_Devices)
        if (open.name == name)
            return true;
    const core::string path = m_Folder + "/" + name;
    // Non-blocking, so ReadEvents can read until -EAGAIN without stalling the run loop.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    libevdev* evdev = nullptr;
    if (libevdev_new_from_fd(descriptor, &evdev) < 0)
    {
        close(descriptor);
        return false;
    }
    HIDDeviceDescription description;
    EvdevElementMap* map = PLX_NEW(EvdevElementMap, kMemInput)();
    const bool described = DescribeEvdevDevice(evdev, description, *map);
    // A node that is not a game pad, joystick, mouse or keyboard is released at once and never
    // watched.
    if (!described)
    {
        PLX_DELETE(map, kMemInput);
        libevdev_free(evdev);
        close(descriptor);
        return false;
    }
    // Event times on the clock that host times count.
    libevdev_set_clock_id(evdev, CLOCK_MONOTONIC);
    EvdevHIDDevice* device = PLX_NEW(EvdevHIDDevice, kMemInput)(evdev, descriptor, description, *map);
    // The heap map is deleted once the device has been built from it.
    PLX_DELETE(map, kMemInput);
    m_Devices.push_back(OpenDevice{core::string(name, kMemInput), device});
    // The descriptor is watched only after the device is in m_Devices, so OnDeviceReadable can
    // find it.
    runLoop.AddDescriptor(descriptor, OnDeviceReadable, this);
    return true;
}

void EvdevHIDBackEnd::CloseNode(RunLoop& runLoop, std::size_t index)
{
    EvdevHIDDevice* device = m_Devices[index].device;
    // The entry is erased and its descriptor unwatched before deletion, because deleting the
    // device closes that descriptor.
    m_Devices.erase(m_Devices.begin() + index);
    runLoop.RemoveDescriptor(device->GetDescriptor());
    PLX_DELETE(device, kMemInput);
}

void EvdevHIDBackEnd::OnDeviceReadable(int descriptor, void* backEndPointer)
{
    EvdevHIDBackEnd* backEnd = static_cast<EvdevHIDBackEnd*>(backEndPointer);
    // Devices are matched by descriptor; the loop ends after the match because CloseNode may have
    // changed the array.
    for (std::size_t i = 0; i < backEnd->m_Devices.size(); ++i)
    {
        if (backEnd->m_Devices[i].device->GetDescriptor() != descriptor)
            continue;
        if (!backEnd->m_Devices[i].device->ReadEvents())
            backEnd->CloseNode(*backEnd->m_RunLoop, i);
        return;
    }
}

void EvdevHIDBackEnd::OnNotification(int descriptor, void* backEndPointer)
{
    EvdevHIDBackEnd* backEnd = static_cast<EvdevHIDBackEnd*>(backEndPointer);
    // Aligned for inotify_event so records can be read in place from the buffer.
    alignas(inotify_event) char buffer[4096];
    for (;;)
    {
        // The notification descriptor is non-blocking, so reading until -1 or 0 drains every
        // pending event.
        const ssize_t length = read(descriptor, buffer, sizeof(buffer));
        if (length <= 0)
            return;
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;)
        {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // The offset is advanced first so a skipped record still moves on; a record reaching
            // past the data read is dropped, and a zero length means the event names no file.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len == 0 || offset > length || std::strncmp(event->name, "event", 5) != 0)
                continue;
            if ((event->mask & IN_DELETE) != 0)
            {
                for (std::size_t i = 0; i < backEnd->m_Devices.size(); ++i)
                    if (backEnd->m_Devices[i].name == event->name)
                    {
                        // A deleted node that was never opened matches nothing and is ignored.
                        backEnd->CloseNode(*backEnd->m_RunLoop, i);
                        break;
                    }
            }
            else
                backEnd->OpenNode(*backEnd->m_RunLoop, event->name);
        }
    }
}

HIDBackEnd* GetEvdevHIDBackEnd()
{
    // One back end per process, built on the first call and kept until exit.
    static EvdevHIDBackEnd s_BackEnd;
    return &s_BackEnd;
}
