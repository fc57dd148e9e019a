#pragma once
// The boot configuration: the process-wide keys and values that must be known before the
// managed runtime and the engine start (which runtime generation to load, whether to wait
// for a debugger). The player shell fills it once at start from "boot.config" in the data
// folder and overlays the command line; later readers only look values up.
//
// A key holds an ordered list of zero or more text values: a key given without a value
// ("-key" on the command line, a line without "=" in the file) differs from a key whose
// one value is the empty text, and boolean readers take the former as true. Keys compare
// equal when they have the same length and match after folding ASCII A to Z to lower
// case. The store is a tiny list read a handful of times, so lookups are linear scans;
// each key and value is one plain heap block with its text inline, owned by the store. A
// text returned by a lookup stays valid until that key's values are replaced or the store
// is destroyed.
//
// No lock: the store is filled and read on the main thread.
//
// File format: one line per value, the key, "=" and the value; blanks around key and
// value are dropped; a line without "=" is a key without a value; there is no comment,
// quoting or escape syntax. The command line is applied on top: each "-name" replaces all
// values of "name" by the arguments that follow it.

#include <cstddef>
#include <cstdint>

namespace BootConfig
{
class Data
{
public:
    constexpr Data() : m_First(nullptr) {}
    ~Data();
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    // The command-line overlay, given the arguments after the program name.
    void Init(const char* const* argv, int argc);
    // Parses the text into the store, then applies the overlay. A zero byte ends the text.
    void InitFromString(const char* const* argv, int argc, const char* text);
    // Reads the file whole, whatever its size, and calls InitFromString. False, with
    // nothing parsed and the overlay not applied, when the file cannot be opened or read;
    // a file too large to hold in memory, or one that reads short, is refused with a
    // logged error.
    bool InitFromFile(const char* const* argv, int argc, const char* path);

    bool HasKey(const char* key) const;
    // The value at that position (0 the first), or null when the key is absent or has
    // fewer values.
    const char* GetValue(const char* key, int index = 0) const;
    // Copies at most capacity of the key's values, in order; returns how many.
    int GetValues(const char* key, const char** output, int capacity) const;
    // The key at that position of the key list, or null.
    const char* GetKey(int index) const;
    int GetKeyCount() const;
    // 0 when the key is absent.
    int GetValueCount(const char* key) const;

    // Finds or adds the key (at the end of the key list) and appends the value; a null
    // value only makes sure the key exists; a null key does nothing. The plain forms
    // measure zero-terminated texts.
    void Append(const char* key, const char* value);
    void Append(const char* key, std::size_t keyLength, const char* value, std::size_t valueLength);
    // Finds or adds the key, removes all its values, then appends the value when given.
    void Set(const char* key, const char* value);
    void Set(const char* key, std::size_t keyLength, const char* value, std::size_t valueLength);

    // Writes every value as "key=value\n"; a key without values as "key=\n". False when
    // the file cannot be written.
    bool SaveToFile(const char* path) const;

    // Frees every key. The player never clears its store; tests start from an empty one.
    void Clear();

private:
    struct ValueRecord;
    struct KeyRecord;

    KeyRecord* FindKey(const char* key, std::size_t keyLength) const;
    KeyRecord* FindOrAddKey(const char* key, std::size_t keyLength);
    // Append and Set: finds or adds the key, drops its values when asked, appends the value.
    void AddValue(const char* key, std::size_t keyLength, const char* value, std::size_t valueLength,
                  bool replaceValues);
    static void AppendValue(KeyRecord& record, const char* value, std::size_t valueLength);
    static void FreeValues(KeyRecord& record);

    KeyRecord* m_First;
};

namespace Internal
{
// The one store of the process; empty before any start-up code runs.
extern Data s_Data;
Data* GetGlobalConfig();
} // namespace Internal

// The global store and the global forms of the operations above.
Data* GetGlobalConfig();
void Init(const char* const* argv, int argc);
void InitFromString(const char* const* argv, int argc, const char* text);
bool InitFromFile(const char* const* argv, int argc, const char* path);
// Formats the path (at most 1039 bytes; a longer or unformattable one is refused with a
// logged error) and calls InitFromFile.
bool InitFromFileFormatted(const char* const* argv, int argc, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
bool HasKey(const char* key);
const char* GetValue(const char* key, int index = 0);
// True when the key has at least one value and its first value equals the text without
// regard to ASCII case; later values are not compared.
bool CheckKeyValuePairExists(const char* key, const char* value);

// Typed reads of a key's first value; the text may be null (a key given without value).
template <typename T> struct ParameterParser;

template <> struct ParameterParser<const char*>
{
    // The text itself, null included; the default is not used.
    static const char* Parse(const char* text, const char* defaultValue) { return text; }
};
template <> struct ParameterParser<bool>
{
    // True for null and for "true", "yes", "1"; false for "false", "no", "0"; ASCII case
    // ignored; any other text gives the default.
    static bool Parse(const char* text, bool defaultValue);
};
// Numbers through the C scanner ("%u", "%d", "%llu", "%lld"): leading white space is
// skipped and anything after the number ignored; null or no number gives the default.
template <> struct ParameterParser<std::uint32_t>
{
    static std::uint32_t Parse(const char* text, std::uint32_t defaultValue);
};
template <> struct ParameterParser<std::int32_t>
{
    static std::int32_t Parse(const char* text, std::int32_t defaultValue);
};
template <> struct ParameterParser<std::uint64_t>
{
    static std::uint64_t Parse(const char* text, std::uint64_t defaultValue);
};
template <> struct ParameterParser<std::int64_t>
{
    static std::int64_t Parse(const char* text, std::int64_t defaultValue);
};

// One typed parameter of a store (the global one by default), declared as a static
// constant: the key's first value parsed, or the default while the key is absent.
template <typename T> class TypedParameter
{
public:
    constexpr TypedParameter(const char* key, T defaultValue, const Data& data = Internal::s_Data)
        : m_Data(&data), m_Key(key), m_Default(defaultValue)
    {
    }

    const char* GetKey() const { return m_Key; }
    T operator()() const
    {
        if (!m_Data->HasKey(m_Key))
            return m_Default;
        return ParameterParser<T>::Parse(m_Data->GetValue(m_Key, 0), m_Default);
    }

private:
    const Data* m_Data;
    const char* m_Key;
    T m_Default;
};
} // namespace BootConfig
