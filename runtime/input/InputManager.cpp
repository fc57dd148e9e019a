/*
 * Implements the input manager: fixed key names and a name-to-code map, the default axes, the
 * held, pressed and released key sets, the joystick table, per-frame processing, name-based
 * queries and the state record. Back ends call SetKeyState and SetJoystickPosition and write the
 * mouse fields. ProcessInput then folds the joysticks into row 0 and updates every axis, the
 * queries read the axes and key sets, and InputEndFrame clears what lasts one frame.
 * InitializeClass must run before StringToKey gives any nonzero code, so default axes built
 * earlier get code 0 for every button.
 */
#include "runtime/input/InputManager.h"

#include "runtime/baseclasses/ManagerContext.h"
#include "runtime/containers/HashMap.h"
#include "runtime/input/TimeManager.h"
#include "runtime/utilities/CommonStringTable.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

PLX_IMPLEMENT_CLASS(InputManager, 13, kClassNoFlags)
PLX_IMPLEMENT_SERIALIZE(InputManager)

namespace
{
// The name of every key code, built once.
class KeyNames
{
public:
    static constexpr int kLongestName = 24;

    KeyNames()
    {
        // Zeroing leaves every code without a name as an empty string, which InitializeClass uses
        // to skip it.
        std::memset(m_Names, 0, sizeof(m_Names));
        static const struct
        {
            int key;
            const char* name;
        } kNamed[] = {
            {8, "backspace"},       {9, "tab"},           {12, "clear"},       {13, "return"},       {19, "pause"},
            {27, "escape"},         {32, "space"},        {127, "delete"},     {266, "[.]"},         {267, "[/]"},
            {268, "[*]"},           {269, "[-]"},         {270, "[+]"},        {271, "enter"},       {272, "equals"},
            {273, "up"},            {274, "down"},        {275, "right"},      {276, "left"},        {277, "insert"},
            {278, "home"},          {279, "end"},         {280, "page up"},    {281, "page down"},   {300, "numlock"},
            {301, "caps lock"},     {302, "scroll lock"}, {303, "right shift"}, {304, "left shift"}, {305, "right ctrl"},
            {306, "left ctrl"},     {307, "right alt"},   {308, "left alt"},   {309, "right cmd"},   {310, "left cmd"},
            {311, "left super"},    {312, "right super"}, {313, "alt gr"},     {314, "compose"},     {315, "help"},
            {316, "print screen"},  {317, "sys req"},     {318, "break"},      {319, "menu"},        {320, "power"},
            {321, "euro"},          {322, "undo"},
        };
        // The ranges below do not overlap the named rows, so no later Set overwrites one.
        for (const auto& named : kNamed)
            Set(named.key, "%s", named.name);
        // Printable characters name themselves.
        for (int c = 33; c <= 122; ++c)
            if (c != 37 && (c <= 64 || c >= 91))
                Set(c, "%c", c);
        // Codes 160 to 255 become "world 0" to "world 95".
        for (int n = 0; n <= 95; ++n)
            Set(160 + n, "world %d", n);
        for (int n = 0; n <= 9; ++n)
            Set(256 + n, "[%d]", n);
        // f1 is code 282 and f15 is code 296, directly after "page down" at 281.
        for (int n = 1; n <= 15; ++n)
            Set(281 + n, "f%d", n);
        for (int n = 0; n <= 6; ++n)
            Set(kMouseButtonKeyBase + n, "mouse %d", n);
        for (int button = 0; button < kJoystickButtonsPerJoystick; ++button)
            Set(kAnyJoystickButtonKeyBase + button, "joystick button %d", button);
        // Joystick J button B lands at 350 + (J - 1) * 20 + B. Joystick 2 button 3 is 373, and
        // joystick 16 button 19 is 669, the last code.
        for (int joystick = 1; joystick <= 16; ++joystick)
            for (int button = 0; button < kJoystickButtonsPerJoystick; ++button)
                Set(kJoystickButtonKeyBase + (joystick - 1) * kJoystickButtonsPerJoystick + button,
                    "joystick %d button %d", joystick, button);
    }

    // No bounds check: key must lie in 0 to kKeyCount - 1. KeyToString and InitializeClass keep to
    // that range.
    const char* Get(int key) const { return m_Names[key]; }

private:
    template <typename... Args> void Set(int key, const char* format, Args... args)
    {
        // snprintf cuts a name at 23 characters plus the terminator. The longest name here,
        // "joystick 16 button 19", has 21.
        std::snprintf(m_Names[key], kLongestName, format, args...);
    }

    char m_Names[kKeyCount][kLongestName];
};

const KeyNames& GetKeyNames()
{
    // A function-local static, so the table is filled once, on the first call.
    static const KeyNames s_Names;
    return s_Names;
}

// Hashing and comparing by content rather than by pointer lets a name built on the stack, as in
// JoystickButtonToKey, find the table's entry.
struct NameHash
{
    std::uint32_t operator()(const char* name) const { return CommonStringTable::Hash(name); }
};
struct NameEqual
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
};
// The map keys are pointers into the static name table, which outlives the map.
typedef core::hash_map<const char*, int, NameHash, NameEqual> NameToKeyMap;
NameToKeyMap* s_NameToKey = nullptr;

bool InKeyRange(int key)
{
    return key >= 0 && key < kKeyCount;
}

// Keys the set tracks (a state record may have resized it).
bool HasKey(const dynamic_bitset& bits, int key)
{
    // The size check matters because ReadStateBits can resize a set to any count the record
    // carries.
    return InKeyRange(key) && static_cast<std::size_t>(key) < bits.size();
}

// Each row is turned into an InputAxis by AppendDefaultAxes. Button names are resolved through
// StringToKey, so an empty name becomes code 0.
struct DefaultAxis
{
    const char* name;
    int type;
    const char* positive;
    const char* negative;
    const char* altPositive;
    const char* altNegative;
    float gravity;
    float dead;
    float sensitivity;
    bool snap;
    bool invert;
    int axis;
};

// Rows 16 to 18 are the interface axes that data of version 1 lacked.
const DefaultAxis kDefaultAxes[] = {
    {"Horizontal", 0, "right", "left", "d", "a", 3, 0.001f, 3, true, false, 0},
    {"Vertical", 0, "up", "down", "w", "s", 3, 0.001f, 3, true, false, 0},
    {"Fire1", 0, "left ctrl", "", "mouse 0", "", 1000, 0.001f, 1000, false, false, 0},
    {"Fire2", 0, "left alt", "", "mouse 1", "", 1000, 0.001f, 1000, false, false, 0},
    {"Fire3", 0, "left shift", "", "mouse 2", "", 1000, 0.001f, 1000, false, false, 0},
    {"Jump", 0, "space", "", "", "", 1000, 0.001f, 1000, false, false, 0},
    {"Mouse X", 1, "", "", "", "", 0, 0, 0.1f, false, false, 0},
    {"Mouse Y", 1, "", "", "", "", 0, 0, 0.1f, false, false, 1},
    {"Mouse ScrollWheel", 1, "", "", "", "", 0, 0, 0.1f, false, false, 2},
    {"Horizontal", 2, "", "", "", "", 0, 0.19f, 1, false, false, 0},
    {"Vertical", 2, "", "", "", "", 0, 0.19f, 1, false, true, 1},
    {"Fire1", 0, "joystick button 0", "", "", "", 1000, 0.001f, 1000, false, false, 0},
    {"Fire2", 0, "joystick button 1", "", "", "", 1000, 0.001f, 1000, false, false, 0},
    {"Fire3", 0, "joystick button 2", "", "", "", 1000, 0.001f, 1000, false, false, 0},
    {"Jump", 0, "joystick button 3", "", "", "", 1000, 0.001f, 1000, false, false, 0},
    {"Submit", 0, "return", "", "joystick button 0", "", 1000, 0.001f, 1000, false, false, 0},
    {"Submit", 0, "enter", "", "space", "", 1000, 0.001f, 1000, false, false, 0},
    {"Cancel", 0, "escape", "", "joystick button 1", "", 1000, 0.001f, 1000, false, false, 0},
};
// Taken from the array, so adding a row changes the count by itself (18 rows now).
constexpr std::size_t kDefaultAxisCount = sizeof(kDefaultAxes) / sizeof(kDefaultAxes[0]);
// Index 15 is the first "Submit" row, so data of version 1 gains the last three rows.
constexpr std::size_t kFirstInterfaceAxis = 15;

// Appends rows from first onward after the axes already present, so loaded axes keep their place
// and order.
void AppendDefaultAxes(dynamic_array<InputAxis>& axes, std::size_t first)
{
    for (std::size_t i = first; i < kDefaultAxisCount; ++i)
    {
        const DefaultAxis& row = kDefaultAxes[i];
        // The reference is used only before the next emplace_back, so a reallocation cannot leave
        // it dangling.
        InputAxis& axis = axes.emplace_back(row.name);
        axis.m_Type = row.type;
        axis.m_PositiveButton = StringToKey(row.positive);
        axis.m_NegativeButton = StringToKey(row.negative);
        axis.m_AltPositiveButton = StringToKey(row.altPositive);
        axis.m_AltNegativeButton = StringToKey(row.altNegative);
        axis.m_Gravity = row.gravity;
        axis.m_Dead = row.dead;
        axis.m_Sensitivity = row.sensitivity;
        axis.m_Snap = row.snap;
        axis.m_Invert = row.invert;
        axis.m_Axis = row.axis;
    }
}

// The axes named like the query, by hash, length and bytes.
template <typename Visit> void ForEachAxisNamed(const dynamic_array<InputAxis>& axes, const char* name, Visit visit)
{
    // A null name matches nothing, so every query returns 0 or false.
    if (name == nullptr)
        return;
    // Length and hash are computed once per query, not once per axis. Several axes may share a
    // name (the keyboard and joystick "Horizontal"), and each is visited.
    const std::size_t length = std::strlen(name);
    const std::uint32_t hash = CommonStringTable::Hash(name);
    for (const InputAxis& axis : axes)
        if (axis.HasName(name, length, hash))
            visit(axis);
}
} // namespace

int StringToKey(const char* name)
{
    // Code 0 has no name, so 0 means "no key". The empty name would miss anyway, since
    // InitializeClass never inserts one.
    if (s_NameToKey == nullptr || name == nullptr || name[0] == '\0')
        return 0;
    NameToKeyMap::const_iterator found = s_NameToKey->find(name);
    return found != s_NameToKey->end() ? found->second : 0;
}

const char* KeyToString(int key)
{
    // Out-of-range codes give an empty string instead of indexing past the table.
    return InKeyRange(key) ? GetKeyNames().Get(key) : "";
}

int JoystickButtonToKey(int joystick, int button)
{
    // The name follows the KeyNames formats exactly: (2, 3) gives "joystick 2 button 3", which is
    // code 373. A joystick outside 1 to 16 or a button outside 0 to 19 finds no name and gives 0.
    char name[100];
    if (joystick == 0)
        std::snprintf(name, sizeof(name), "joystick button %d", button);
    else
        std::snprintf(name, sizeof(name), "joystick %d button %d", joystick, button);
    return StringToKey(name);
}

std::uint16_t NormalizeInputCharacter(std::uint16_t character)
{
    if (character == 3 || character == 13)
        return 10;
    if (character == 127)
        return 8;
    return character;
}

void InputManager::InitializeClass()
{
    // A second call does nothing; CleanupClass resets the pointer so that a later call rebuilds
    // the map.
    if (s_NameToKey != nullptr)
        return;
    s_NameToKey = PLX_NEW(NameToKeyMap, kMemInput)(kMemInput);
    const KeyNames& names = GetKeyNames();
    // Only named codes go in, each keyed by a pointer into the static table.
    for (int key = 0; key < kKeyCount; ++key)
        if (names.Get(key)[0] != '\0')
            s_NameToKey->insert(names.Get(key), key);
}

void InputManager::CleanupClass()
{
    PLX_DELETE(s_NameToKey, kMemInput);
    // With the pointer back at null, StringToKey returns 0 instead of reaching into a freed map.
    s_NameToKey = nullptr;
}

InputManager::InputManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), m_MouseDelta(0, 0), m_ScrollDelta(0, 0), m_MousePosition(0, 0),
      m_InputString(kMemInput), m_CompositionString(kMemInput), m_CompositionCursorPos(0, 0), m_Axes(kMemInput),
      m_HeldKeys(kKeyCount, false, kMemInput), m_PressedKeys(kKeyCount, false, kMemInput),
      m_ReleasedKeys(kKeyCount, false, kMemInput), m_JoystickPositions(kMemInput)
{
    // 17 rows of 28 zeros. Row 0 is overwritten with the combined values every frame.
    m_JoystickPositions.resize_initialized(kJoystickRowCount);
    for (dynamic_array<float>& row : m_JoystickPositions)
        row.resize_initialized(kJoystickAxisCount, 0.0f);
    MakeDefaultAxes();
}

InputManager::~InputManager() = default;

void InputManager::MakeDefaultAxes()
{
    AppendDefaultAxes(m_Axes, 0);
}

void InputManager::Reset()
{
    Super::Reset();
    // Clearing before MakeDefaultAxes leaves exactly the 18 default axes; without it the defaults
    // would be appended after the old ones.
    m_Axes.clear();
    m_CompositionString.clear();
    MakeDefaultAxes();
}

void InputManager::CheckConsistency()
{
    Super::CheckConsistency();
    // Only runtime state returns to rest; the axis configuration is kept.
    ResetInputAxes();
}

template <class TransferFunction> void InputManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Writing always stores version 2. On reading, version 2 data is taken as it is, and version 1
    // data has the interface rows appended after its own axes.
    transfer.SetVersion(2);
    transfer.Transfer(m_Axes, "m_Axes");
    if (transfer.IsReading() && transfer.IsVersionSmallerOrEqual(1))
        AppendDefaultAxes(m_Axes, kFirstInterfaceAxis);
}

void InputManager::SetKeyState(int key, bool down)
{
    // All three sets are checked because a state record may give them different sizes.
    if (!HasKey(m_HeldKeys, key) || !HasKey(m_PressedKeys, key) || !HasKey(m_ReleasedKeys, key))
        return;
    if (down)
    {
        // A key joins the pressed set only on the change from up to down, so a repeated down event
        // while held does not press it again.
        if (!m_HeldKeys.test(key))
            m_PressedKeys.set(key);
        m_HeldKeys.set(key);
    }
    else
    {
        // Likewise, released only when it was held: an up event for a key not held changes
        // nothing.
        if (m_HeldKeys.test(key))
            m_ReleasedKeys.set(key);
        m_HeldKeys.reset(key);
    }
}

// A key pressed and released within one frame counts as held in that frame.
bool InputManager::GetKey(int key) const
{
    // One bound for both sets: they have the same size unless a state record resized them.
    const std::size_t index = static_cast<std::size_t>(static_cast<unsigned>(key));
    // The cast through unsigned turns a negative key into a huge index, so -1 fails the first
    // bound instead of needing its own test.
    if (index >= static_cast<std::size_t>(kKeyCount) || index >= m_HeldKeys.size() || index >= m_PressedKeys.size())
        return false;
    return m_HeldKeys.test(index) || m_PressedKeys.test(index);
}

bool InputManager::GetKeyDown(int key) const
{
    return HasKey(m_PressedKeys, key) && m_PressedKeys.test(key);
}

bool InputManager::GetKeyUp(int key) const
{
    return HasKey(m_ReleasedKeys, key) && m_ReleasedKeys.test(key);
}

void InputManager::SetJoystickPosition(int joystick, int axis, float value)
{
    // Out-of-range writes are dropped without notice; a write to row 0 is lost at the next
    // ProcessInput.
    if (joystick < 0 || axis < 0 || static_cast<std::size_t>(joystick) >= m_JoystickPositions.size())
        return;
    dynamic_array<float>& row = m_JoystickPositions[joystick];
    if (static_cast<std::size_t>(axis) < row.size())
        row[axis] = value;
}

float InputManager::GetJoystickPosition(int joystick, int axis) const
{
    if (joystick < 0 || axis < 0 || static_cast<std::size_t>(joystick) >= m_JoystickPositions.size())
        return 0.0f;
    const dynamic_array<float>& row = m_JoystickPositions[joystick];
    return static_cast<std::size_t>(axis) < row.size() ? row[axis] : 0.0f;
}

void InputManager::ProcessInput()
{
    if (!m_JoystickPositions.empty())
    {
        // Row 0 is rebuilt from zero each frame, so a joystick that stops reporting stops
        // counting.
        dynamic_array<float>& combinedRow = m_JoystickPositions[0];
        float* combined = combinedRow.data();
        for (std::size_t axis = 0; axis < combinedRow.size(); ++axis)
            combined[axis] = 0.0f;
        // The lowest-numbered joystick wins a tie. Written as a select over plain arrays
        // so that the compiler can run it in vectors: it runs every frame over every axis.
        for (std::size_t joystick = 1; joystick < m_JoystickPositions.size(); ++joystick)
        {
            const dynamic_array<float>& row = m_JoystickPositions[joystick];
            const float* positions = row.data();
            // After a state record, rows may differ in size; only the axes both rows have are
            // compared.
            const std::size_t count = row.size() < combinedRow.size() ? row.size() : combinedRow.size();
            for (std::size_t axis = 0; axis < count; ++axis)
                combined[axis] = std::fabs(positions[axis]) > std::fabs(combined[axis]) ? positions[axis] : combined[axis];
        }
    }
    // The frame's scaled step: key axes stand still while time does.
    const TimeManager* time = GetTimeManagerPtr();
    // Without a time manager the step is 0.
    const float deltaTime = time != nullptr ? time->GetDeltaTime() : 0.0f;
    // Axes update after the combination, so an axis that reads joystick positions through the
    // manager sees this frame's row 0.
    for (InputAxis& axis : m_Axes)
        axis.Update(*this, deltaTime);
}

void InputManager::InputEndFrame()
{
    // Must run after the frame's queries: pressed and released keys, deltas and typed text last
    // exactly one frame, while held keys and the mouse position carry on.
    m_PressedKeys.set_all(false);
    m_ReleasedKeys.set_all(false);
    m_MouseDelta = Vector2f(0, 0);
    m_ScrollDelta = Vector2f(0, 0);
    m_InputString.clear();
}

void InputManager::ResetInputAxes()
{
    for (InputAxis& axis : m_Axes)
    {
        axis.m_Value = 0.0f;
        axis.m_RawValue = 0.0f;
    }
    // Held keys are dropped without entering the released set, so no GetKeyUp follows a reset.
    m_HeldKeys.set_all(false);
    m_PressedKeys.set_all(false);
    m_ReleasedKeys.set_all(false);
    for (dynamic_array<float>& row : m_JoystickPositions)
        for (float& position : row)
            position = 0.0f;
    m_MouseDelta = Vector2f(0, 0);
    m_ScrollDelta = Vector2f(0, 0);
}

float InputManager::GetAxis(const char* name) const
{
    float result = 0.0f;
    ForEachAxisNamed(m_Axes, name, [&](const InputAxis& axis) {
        // The largest magnitude among same-named axes wins. Keyboard "Horizontal" at 0.3 and
        // joystick "Horizontal" at -0.7 give -0.7.
        if (std::fabs(axis.m_Value) > std::fabs(result))
            result = axis.m_Value;
    });
    return result;
}

float InputManager::GetAxisRaw(const char* name) const
{
    float result = 0.0f;
    ForEachAxisNamed(m_Axes, name, [&](const InputAxis& axis) {
        // Key or mouse button axes report their raw value; every other type reports m_Value, the
        // same as GetAxis.
        const float value = axis.m_Type == InputAxis::kKeyOrMouseButton ? axis.m_RawValue : axis.m_Value;
        if (std::fabs(value) > std::fabs(result))
            result = value;
    });
    return result;
}

bool InputManager::GetButton(const char* name) const
{
    bool down = false;
    ForEachAxisNamed(m_Axes, name, [&](const InputAxis& axis) {
        // GetButton checks the buttons of every axis type, while GetButtonDown and GetButtonUp
        // look only at key or mouse button axes.
        down = down || GetKey(axis.m_PositiveButton) || GetKey(axis.m_NegativeButton) ||
               GetKey(axis.m_AltPositiveButton) || GetKey(axis.m_AltNegativeButton);
    });
    return down;
}

bool InputManager::GetButtonDown(const char* name) const
{
    bool pressed = false;
    ForEachAxisNamed(m_Axes, name, [&](const InputAxis& axis) {
        if (axis.m_Type == InputAxis::kKeyOrMouseButton)
            pressed = pressed || GetKeyDown(axis.m_PositiveButton) || GetKeyDown(axis.m_NegativeButton) ||
                      GetKeyDown(axis.m_AltPositiveButton) || GetKeyDown(axis.m_AltNegativeButton);
    });
    return pressed;
}

bool InputManager::GetButtonUp(const char* name) const
{
    bool released = false;
    ForEachAxisNamed(m_Axes, name, [&](const InputAxis& axis) {
        if (axis.m_Type == InputAxis::kKeyOrMouseButton)
            released = released || GetKeyUp(axis.m_PositiveButton) || GetKeyUp(axis.m_NegativeButton) ||
                       GetKeyUp(axis.m_AltPositiveButton) || GetKeyUp(axis.m_AltNegativeButton);
    });
    return released;
}

bool InputManager::GetAnyKey() const
{
    // The pressed set counts too, so a key pressed and released within one frame still registers.
    return m_HeldKeys.any() || m_PressedKeys.any();
}

bool InputManager::GetAnyKeyThisFrame() const
{
    return m_PressedKeys.any();
}

bool InputManager::ConfigureButton(int* key) const
{
    // The bound follows the set's actual size, which a state record may have changed.
    const int count = static_cast<int>(m_PressedKeys.size() < kKeyCount ? m_PressedKeys.size() : kKeyCount);
    for (int code = 0; code < count; ++code)
    {
        // The jump from 330 to 350 skips the any-joystick codes. If the set is 350 or smaller, the
        // check below stops the loop. With "a" (97) and "mouse 0" (323) pressed, the answer is 97.
        if (code == kAnyJoystickButtonKeyBase)
            code = kJoystickButtonKeyBase;
        if (code < count && m_PressedKeys.test(code))
        {
            *key = code;
            return true;
        }
    }
    return false;
}

bool InputManager::GetEnableIMEComposition() const
{
    // Mode 0 follows the text-field flag.
    if (m_IMECompositionMode == 0)
        return m_TextFieldInput;
    return m_IMECompositionMode == 1;
}

// ---- State record ----------------------------------------------------------------------

bool InputManager::ReadStateBits(StreamedBinaryRead<false>& transfer, dynamic_bitset& bits)
{
    CachedReader& reader = transfer.GetCachedReader();
    // A set is stored as an int32 bit count, an int32 byte count, then that many bytes.
    std::int32_t bitCount = 0;
    std::int32_t byteCount = 0;
    reader.Read(bitCount);
    reader.Read(byteCount);
    // The blocks must hold the bits and lie within the record: a corrupt count never
    // sizes a set beyond the data that came with it.
    if (bitCount < 0 || byteCount < 0 || static_cast<std::size_t>(byteCount) > reader.GetBytesLeft() ||
        static_cast<std::int64_t>(bitCount) > static_cast<std::int64_t>(byteCount) * 8)
    {
        reader.OutOfBoundsError(reader.GetPosition(), static_cast<std::size_t>(byteCount < 0 ? 0 : byteCount));
        return false;
    }
    bits.resize(static_cast<std::size_t>(bitCount));
    bits.set_all(false);
    // needed is the byte size of the resized set's words. Only that much is decoded; the rest of
    // the block is skipped at the end, so the next field is read in step.
    const std::size_t needed = bits.word_count() * sizeof(dynamic_bitset::word_type);
    const std::size_t copied = needed < static_cast<std::size_t>(byteCount) ? needed : byteCount;
    // Word by word; the bits of the last word past the count stay clear.
    for (std::size_t offset = 0; offset < copied; offset += sizeof(dynamic_bitset::word_type))
    {
        dynamic_bitset::word_type word = 0;
        const std::size_t remaining = copied - offset;
        // The last word may be partial: only the remaining bytes are read into a word that starts
        // at zero.
        reader.Read(&word, remaining < sizeof(word) ? remaining : sizeof(word));
        for (std::size_t bit = 0; bit < dynamic_bitset::kBitsPerWord; ++bit)
            if (((word >> bit) & 1u) != 0 && offset * 8 + bit < bits.size())
                bits.set(offset * 8 + bit);
    }
    reader.Skip(static_cast<std::size_t>(byteCount) - copied);
    return true;
}

template <class TransferFunction> void InputManager::TransferState(TransferFunction& transfer)
{
    transfer.Transfer(m_Axes, "m_Axes");
    transfer.Transfer(m_JoystickPositions, "m_JoystickPositions");
    // The reader takes the sets in the order the writer stores them: held, pressed, released.
    dynamic_bitset* sets[] = {&m_HeldKeys, &m_PressedKeys, &m_ReleasedKeys};
    for (dynamic_bitset* bits : sets)
    {
        // if constexpr keeps the checked read path for the binary reader only; the writer never
        // compiles it.
        if constexpr (std::is_same_v<TransferFunction, StreamedBinaryRead<false>>)
        {
            // What follows a corrupt set is not read: it would be read out of step.
            if (!ReadStateBits(transfer, *bits))
                return;
        }
        else
        {
            std::int32_t bitCount = static_cast<std::int32_t>(bits->size());
            // The writer always stores whole words, so when both sides have equal sizes the
            // reader's needed equals byteCount and nothing is skipped.
            std::int32_t byteCount = static_cast<std::int32_t>(bits->word_count() * sizeof(dynamic_bitset::word_type));
            transfer.Transfer(bitCount, "bitCount");
            transfer.Transfer(byteCount, "byteCount");
            transfer.GetCachedWriter().Write(bits->words(), static_cast<std::size_t>(byteCount));
        }
    }
    // When a set fails to read, these fields are not reached and keep their previous values.
    transfer.Transfer(m_MouseDelta.x, "mouseDeltaX");
    transfer.Transfer(m_MouseDelta.y, "mouseDeltaY");
    transfer.Transfer(m_ScrollDelta.x, "scrollDeltaX");
    transfer.Transfer(m_ScrollDelta.y, "scrollDeltaY");
    transfer.Transfer(m_MousePosition.x, "mousePositionX");
    transfer.Transfer(m_MousePosition.y, "mousePositionY");
    transfer.Transfer(m_Reserved[0], "reserved0");
    transfer.Transfer(m_Reserved[1], "reserved1");
}

void InputManager::VirtualTransferState(StreamedBinaryWrite<false>& transfer)
{
    TransferState(transfer);
}

void InputManager::VirtualTransferState(StreamedBinaryRead<false>& transfer)
{
    TransferState(transfer);
}

InputManager* GetInputManagerPtr()
{
    // static_cast without a check: null when slot 1 holds no manager.
    return static_cast<InputManager*>(GetManagerPtrFromContext(ManagerContext::kInputManager));
}

InputManager& GetInputManager()
{
    // The caller must ensure the manager exists, since a null pointer is dereferenced here.
    return *GetInputManagerPtr();
}
