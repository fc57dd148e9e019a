/*
 * Holds the fixed US layout and the current-layout pointer. USKeyboardLayout first asks
 * ControlKeyCharacter, which every layout shares for return, tab, escape, editing, navigation and
 * function keys; only when that answers 0 does it look the code up in kUSCharacters and apply caps
 * lock, shift and control. GetCurrentKeyboardLayout falls back to the US layout while no layout is
 * installed, so callers always receive one.
 */
#include "platform/carbon/KeyboardLayout.h"

#include "platform/carbon/HardwareKeyCodes.h"

namespace
{
// What the US keyboard types per hardware code, without and with shift; 0 for keys that
// type no character (those of the shared table of control keys, and codes the keyboard
// lacks).
struct KeyCharacters
{
    int code;
    char16_t plain;
    char16_t shifted;
};

// Looked up by a linear search; codes missing here, such as 10, type nothing, and the keypad
// entries type the same with and without shift.
constexpr KeyCharacters kUSCharacters[] = {
    {0, u'a', u'A'},  {1, u's', u'S'},   {2, u'd', u'D'},  {3, u'f', u'F'},  {4, u'h', u'H'},   {5, u'g', u'G'},
    {6, u'z', u'Z'},  {7, u'x', u'X'},   {8, u'c', u'C'},  {9, u'v', u'V'},  {11, u'b', u'B'},  {12, u'q', u'Q'},
    {13, u'w', u'W'}, {14, u'e', u'E'},  {15, u'r', u'R'}, {16, u'y', u'Y'}, {17, u't', u'T'},  {18, u'1', u'!'},
    {19, u'2', u'@'}, {20, u'3', u'#'},  {21, u'4', u'$'}, {22, u'6', u'^'}, {23, u'5', u'%'},  {24, u'=', u'+'},
    {25, u'9', u'('}, {26, u'7', u'&'},  {27, u'-', u'_'}, {28, u'8', u'*'}, {29, u'0', u')'},  {30, u']', u'}'},
    {31, u'o', u'O'}, {32, u'u', u'U'},  {33, u'[', u'{'}, {34, u'i', u'I'}, {35, u'p', u'P'},  {37, u'l', u'L'},
    {38, u'j', u'J'}, {39, u'\'', u'"'}, {40, u'k', u'K'}, {41, u';', u':'}, {42, u'\\', u'|'}, {43, u',', u'<'},
    {44, u'/', u'?'}, {45, u'n', u'N'},  {46, u'm', u'M'}, {47, u'.', u'>'}, {49, u' ', u' '},  {50, u'`', u'~'},
    {65, u'.', u'.'}, {67, u'*', u'*'},  {69, u'+', u'+'}, {75, u'/', u'/'}, {78, u'-', u'-'},  {81, u'=', u'='},
    {82, u'0', u'0'}, {83, u'1', u'1'},  {84, u'2', u'2'}, {85, u'3', u'3'}, {86, u'4', u'4'},  {87, u'5', u'5'},
    {88, u'6', u'6'}, {89, u'7', u'7'},  {91, u'8', u'8'}, {92, u'9', u'9'},
};

const KeyCharacters* FindUSKey(int code)
{
    for (const KeyCharacters& key : kUSCharacters)
        if (key.code == code)
            return &key;
    return nullptr;
}

// Only lower-case letters count, which is why caps lock and control change letter keys and leave
// digits and punctuation as they are.
bool IsLetter(char16_t c)
{
    return c >= u'a' && c <= u'z';
}

class USKeyboardLayout : public KeyboardLayout
{
public:
    int TranslateKey(int hardwareCode, std::uint32_t modifierFlags, std::uint32_t& deadKeyState, char16_t* text,
                     int capacity) const override
    {
        // Out-of-range codes answer -1 before deadKeyState is touched.
        if (hardwareCode < 0 || hardwareCode >= kHardwareKeyCodeCount)
            return -1;
        // The US layout has no dead keys: any incoming dead-key state is cleared and ignored.
        deadKeyState = 0;
        char16_t c = ControlKeyCharacter(hardwareCode);
        const KeyCharacters* key = c == 0 ? FindUSKey(hardwareCode) : nullptr;
        if (key != nullptr)
        {
            bool shift = (modifierFlags & kKeyboardLayoutShift) != 0;
            // Caps lock inverts shift on letters only: code 0 types 'A' with caps lock, 'a' with
            // caps lock and shift, and code 18 still types '1'.
            if ((modifierFlags & kKeyboardLayoutCapsLock) != 0 && IsLetter(key->plain))
                shift = !shift;
            c = shift ? key->shifted : key->plain;
            // Control with a letter types the letter's control character.
            if ((modifierFlags & kKeyboardLayoutControl) != 0 && IsLetter(key->plain))
                c = static_cast<char16_t>(key->plain - u'a' + 1);
        }
        // A capacity below 1 returns 0 even for a key that would type.
        if (c == 0 || capacity < 1)
            return 0;
        text[0] = c;
        return 1;
    }
};

const KeyboardLayout* s_CurrentLayout = nullptr;
} // namespace

// Answered before any layout's own tables, so these keys type the same on every layout; all the
// listed function-key codes share 0x10.
char16_t ControlKeyCharacter(int hardwareCode)
{
    switch (hardwareCode)
    {
    case 36:
        return 0x0D; // return
    case 48:
        return 0x09; // tab
    case 51:
        return 0x08; // backspace
    case 53:
        return 0x1B; // escape
    case 71:
        return 0x1B; // keypad clear
    case 76:
        return 0x03; // keypad enter
    case 114:
        return 0x05; // help (insert)
    case 115:
        return 0x01; // home
    case 116:
        return 0x0B; // page up
    case 117:
        return 0x7F; // forward delete
    case 119:
        return 0x04; // end
    case 121:
        return 0x0C; // page down
    case 123:
        return 0x1C; // left
    case 124:
        return 0x1D; // right
    case 125:
        return 0x1F; // down
    case 126:
        return 0x1E; // up
    case 64:
    case 79:
    case 80:
    case 90:
    case 96:
    case 97:
    case 98:
    case 99:
    case 100:
    case 101:
    case 103:
    case 105:
    case 106:
    case 107:
    case 109:
    case 111:
    case 113:
    case 118:
    case 120:
    case 122:
        return 0x10; // function keys
    default:
        return 0;
    }
}

const KeyboardLayout& GetUSKeyboardLayout()
{
    // Built on the first call and kept until exit.
    static const USKeyboardLayout s_Layout;
    return s_Layout;
}

const KeyboardLayout& GetCurrentKeyboardLayout()
{
    return s_CurrentLayout != nullptr ? *s_CurrentLayout : GetUSKeyboardLayout();
}

void SetCurrentKeyboardLayout(const KeyboardLayout* layout)
{
    // Only the pointer is kept: no copy, no ownership.
    s_CurrentLayout = layout;
}
