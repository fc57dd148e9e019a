#pragma once
// Stand-in for the process-wide boot configuration of the player lifecycle (the key =
// value pairs of "boot.config", overlaid by the command line) until its reader lands:
// the store, typed parameters and the boolean parser. Whoever reads the configuration
// fills the store with Append; the callers keep these names. Main thread only.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

namespace BootConfig
{
// Keys with their values in the order they were given; a key may carry several values,
// or none.
class Data
{
public:
    Data();

    bool HasKey(const char* key) const;
    // The value at index among the values given for the key, or null when there is no such
    // value (also for a key given without a value).
    const char* GetValue(const char* key, int index = 0) const;

    // Adds one value to the key; a null value adds the key without a value.
    void Append(const char* key, const char* value);
    // Forgets every key and frees the store.
    void Clear();

private:
    struct Entry
    {
        core::string key;
        core::string value;
        bool hasValue;
    };
    dynamic_array<Entry> m_Entries;
};

// The configuration of this process.
Data& GetGlobalConfig();

template <typename T> struct ParameterParser;

template <> struct ParameterParser<bool>
{
    // A key without a value (null) and "true", "yes", "1" read as true; "false", "no", "0"
    // as false, letter case ignored; any other text gives the default.
    static bool Parse(const char* value, bool defaultValue);
};

// One typed parameter of the global configuration: its key's first value, parsed, or the
// default when the key is absent.
template <typename T> class Parameter
{
public:
    constexpr Parameter(const char* key, T defaultValue) : m_Key(key), m_Default(defaultValue) {}

    const char* GetKey() const { return m_Key; }
    T operator()() const
    {
        const Data& config = GetGlobalConfig();
        if (!config.HasKey(m_Key))
            return m_Default;
        return ParameterParser<T>::Parse(config.GetValue(m_Key, 0), m_Default);
    }

private:
    const char* m_Key;
    T m_Default;
};
} // namespace BootConfig
