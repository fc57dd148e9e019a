/*
 * Keeps the player's preferences in the platform's per-user defaults. A write maps the key and
 * sets a typed property-list value. A read goes through FindMapped, which skips the key copy when
 * the key has no "@", and answers the default unless the value is of the wanted kind. Text is
 * checked as UTF-8 before it reaches the store, both by SetString and by MakeNSString.
 */
#include "platformdependent/osx/PlayerPrefs.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"

#include <cstring>

namespace
{
// A strict UTF-8 check. A lead byte announces 1 to 3 continuation bytes, each of the form
// 10xxxxxx, and the decoded value must not be overlong, above U+10FFFF or a surrogate. Example: C3
// A9 decodes to 0xE9, which is at least 0x80, so it is accepted; C0 80 decodes to 0, below 0x80,
// so it is rejected; a stray continuation byte as lead fails at the else.
bool IsValidUTF8(const char* text, std::size_t length)
{
    std::size_t i = 0;
    while (i < length)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0)
            extra = 1, code = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            extra = 2, code = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            extra = 3, code = c & 0x07;
        else
            return false;
        // A sequence that runs past the end fails. Example: with length 2 and a three-byte lead at
        // index 0, the test 0 + 2 >= 2 is true.
        if (i + extra >= length)
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
        {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        static const std::uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}
} // namespace

// Returns a copy of valid text and the empty text otherwise. A null pointer also gives the empty
// text.
core::string MakeNSString(const core::string& text)
{
    return IsValidUTF8(text.c_str(), text.size()) ? text : core::string();
}

core::string MakeNSString(const char* text)
{
    if (text == nullptr)
        return core::string();
    return MakeNSString(core::string(text));
}

namespace
{
// The stored value of a key. A key without "@" is its own stored form: it is looked up
// without a copy, which is what scripts reading a preference every frame pay.
const PropertyListValue* FindMapped(const core::string& key)
{
    if (std::memchr(key.c_str(), '@', key.size()) == nullptr)
        return UserDefaults::Standard().Find(key);
    return UserDefaults::Standard().Find(PlayerPrefs::MapKey(key));
}
} // namespace

// Replaces each "@" with "_". So "level@2" is stored as "level_2", and the keys "level@2" and
// "level_2" read and write the same value.
core::string PlayerPrefs::MapKey(const core::string& key)
{
    core::string mapped(key);
    for (char& c : mapped)
        if (c == '@')
            c = '_';
    return mapped;
}

bool PlayerPrefs::SetInt(const core::string& key, std::int32_t value)
{
    UserDefaults::Standard().Set(MapKey(key), PropertyListValue::Int32(value));
    return true;
}

bool PlayerPrefs::SetFloat(const core::string& key, float value)
{
    UserDefaults::Standard().Set(MapKey(key), PropertyListValue::Float(value));
    return true;
}

bool PlayerPrefs::SetString(const core::string& key, const core::string& value)
{
    // Text the platform cannot hold becomes no value, which removes the key.
    if (!IsValidUTF8(value.c_str(), value.size()))
        UserDefaults::Standard().Remove(MapKey(key));
    else
        UserDefaults::Standard().Set(MapKey(key), PropertyListValue::String(value));
    return true;
}

std::int32_t PlayerPrefs::GetInt(const core::string& key, std::int32_t defaultValue)
{
    const PropertyListValue* value = FindMapped(key);
    if (value == nullptr || !value->IsInteger())
        return defaultValue;
    // Only the low 32 bits of the stored integer are kept. Example: a stored 4294967297 reads as
    // 1, and 4294967295 reads as -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value->integer)));
}

float PlayerPrefs::GetFloat(const core::string& key, float defaultValue)
{
    const PropertyListValue* value = FindMapped(key);
    if (value == nullptr || !value->IsReal())
        return defaultValue;
    // The stored double is narrowed to float, so any precision beyond float's is lost.
    return static_cast<float>(value->real);
}

core::string PlayerPrefs::GetString(const core::string& key, const core::string& defaultValue)
{
    const PropertyListValue* value = FindMapped(key);
    if (value == nullptr || !value->IsString())
        return defaultValue;
    return value->text;
}

bool PlayerPrefs::HasKey(const core::string& key)
{
    return FindMapped(key) != nullptr;
}

void PlayerPrefs::DeleteKey(const core::string& key)
{
    UserDefaults::Standard().Remove(MapKey(key));
}

// AllKeys returns keys already in stored form, so they are removed as they are, without MapKey.
void PlayerPrefs::DeleteAll()
{
    UserDefaults& defaults = UserDefaults::Standard();
    const dynamic_array<core::string> keys = defaults.AllKeys();
    for (const core::string& key : keys)
        defaults.Remove(key);
}

void PlayerPrefs::Sync()
{
    // A failed write is logged by the store; the values stay pending for the next Sync.
    (void)UserDefaults::Standard().Synchronize();
}

// A missing resource, or a file that PropertyList::ReadFile cannot read, registers nothing and
// reports no error.
void PlayerPrefs::RegisterBundleDefaults()
{
    const core::string path = Bundle::Main().PathForResource("DefaultPreferences", "plist");
    if (path.empty())
        return;
    PropertyListDictionary defaults;
    if (PropertyList::ReadFile(path, defaults))
        UserDefaults::Standard().RegisterDefaults(defaults);
}
