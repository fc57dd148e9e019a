/*
 * Keeps the boot configuration as a flat list of entries in insertion order, one entry per
 * appended value. A key appended with a null value is stored with an empty value and a flag saying
 * it has none. Lookups scan the whole list with exact, case-sensitive comparison. The global store
 * is a function-local static.
 */
#include "runtime/misc/BootConfigStandIn.h"

#include "runtime/utilities/StringUtilities.h"

#include <cstring>

namespace BootConfig
{
Data::Data() : m_Entries(kMemDynamicArray) {}

bool Data::HasKey(const char* key) const
{
    for (const Entry& entry : m_Entries)
        if (std::strcmp(entry.key.c_str(), key) == 0)
            return true;
    return false;
}

const char* Data::GetValue(const char* key, int index) const
{
    for (const Entry& entry : m_Entries)
    {
        // Entries without a value are skipped before counting, so after Append("a", null) and
        // Append("a", "x"), GetValue("a", 0) gives "x".
        if (!entry.hasValue || std::strcmp(entry.key.c_str(), key) != 0)
            continue;
        if (index-- == 0)
            return entry.value.c_str();
    }
    return nullptr;
}

void Data::Append(const char* key, const char* value)
{
    // The flag keeps a bare key distinct from a key whose value is the empty text.
    m_Entries.push_back(Entry{core::string(key), core::string(value != nullptr ? value : ""), value != nullptr});
}

void Data::Clear()
{
    m_Entries.clear();
}

Data& GetGlobalConfig()
{
    // Built on first use, so code that reads it early still finds it constructed.
    static Data s_Config;
    return s_Config;
}

bool ParameterParser<bool>::Parse(const char* value, bool defaultValue)
{
    // A key present without a value reads as true, as a bare command-line switch would; "1" and
    // "0" are compared exactly.
    if (value == nullptr)
        return true;
    if (StrICmp(value, "true") == 0 || StrICmp(value, "yes") == 0 || std::strcmp(value, "1") == 0)
        return true;
    if (StrICmp(value, "false") == 0 || StrICmp(value, "no") == 0 || std::strcmp(value, "0") == 0)
        return false;
    return defaultValue;
}
} // namespace BootConfig
