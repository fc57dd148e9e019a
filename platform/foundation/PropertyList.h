#pragma once
// Property lists: the small typed dictionaries the player's preferences, its bundle's
// "Info.plist" and its "DefaultPreferences" resource are stored in. A value is a number
// or a text; a number keeps the type code it was made with ("c" for booleans and chars,
// "i" for 32-bit ints, "q" for 64-bit ones, "f" for floats, "d" for doubles), since the
// preferences' readers accept a value only when its type is of the kind they ask for.
// Files are the XML form: a <plist> holding one <dict> of <key> entries with <integer>,
// <real>, <true/>, <false/> and <string> values. Arrays, nested dictionaries, data and
// dates never hold what the player reads, but a user or another tool may keep them in the
// same file: they are read as opaque values holding their element's text as written, and
// written back unchanged, so that rewriting the file loses none of them. Plain values: any
// thread.

#include "runtime/containers/String.h"

#include <cstdint>
#include <map>

struct PropertyListValue
{
    enum Kind
    {
        kNumber,
        kString,
        // An element of a kind the player does not read; text holds it whole, tags included.
        kOpaque,
    };

    Kind kind = kNumber;
    char typeCode = 'q';
    std::int64_t integer = 0;
    double real = 0;
    core::string text;

    static PropertyListValue Boolean(bool value);
    static PropertyListValue Int32(std::int32_t value);
    static PropertyListValue Int64(std::int64_t value);
    static PropertyListValue Float(float value);
    static PropertyListValue Double(double value);
    static PropertyListValue String(const core::string& value);
    // An element kept as it was read (its XML text, from its opening tag to its end).
    static PropertyListValue Opaque(const core::string& element);

    bool IsInteger() const;
    bool IsReal() const { return kind == kNumber && (typeCode == 'f' || typeCode == 'd'); }
    bool IsString() const { return kind == kString; }
    bool IsOpaque() const { return kind == kOpaque; }

    friend bool operator==(const PropertyListValue& a, const PropertyListValue& b);
};

typedef std::map<core::string, PropertyListValue> PropertyListDictionary;

namespace PropertyList
{
// Parses the XML form. A text that is not a property list with a dictionary at its top
// logs an error naming the source and yields false with the dictionary left empty; values
// of the kinds the player does not read come back opaque.
[[nodiscard]] bool Parse(const char* text, std::size_t length, const char* sourceName, PropertyListDictionary& out);
core::string Write(const PropertyListDictionary& dictionary);

enum class ReadResult
{
    kRead,
    kMissing,
    // There is a file, but it cannot be opened or read whole, is too large or is not a
    // property list; an error naming it was logged.
    kUnreadable,
};
// Reads a file of at most kMaxFileSize bytes. A missing file yields kMissing without a log;
// an unreadable, oversized or malformed one logs an error. out is empty unless kRead.
[[nodiscard]] ReadResult Read(const core::string& path, PropertyListDictionary& out);
// Read, true when the file was read.
[[nodiscard]] inline bool ReadFile(const core::string& path, PropertyListDictionary& out)
{
    return Read(path, out) == ReadResult::kRead;
}
// Writes through a temporary file beside the target and a rename, so that a reader never
// sees half a file; creates the missing folders on the way. False with an error logged when
// the folder or the file cannot be written.
[[nodiscard]] bool WriteFile(const core::string& path, const PropertyListDictionary& dictionary);

// Makes every missing folder on the way to a file; false with an error logged.
[[nodiscard]] bool MakeParentFolders(const core::string& path);

inline constexpr std::size_t kMaxFileSize = 16u << 20;
} // namespace PropertyList
