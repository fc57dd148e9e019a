#pragma once
// PropertyName: a 32-bit identifier standing for a name, the CRC-32 of the name's UTF-8
// bytes; 0 stands for no name (null or empty). Scripts create it from managed strings
// (runtime/mono/ScriptingStringConversions.h), the director's exposed-reference tables key
// on it, and managed objects serialise it.

#include "runtime/containers/String.h"
#include "runtime/utilities/UnicodeConversion.h"

#include <cstdint>

struct PropertyName
{
    std::int32_t id = 0;

    PropertyName() = default;
    explicit PropertyName(std::int32_t identifier) : id(identifier) {}

    bool IsValid() const { return id != 0; }
    bool operator==(const PropertyName& other) const { return id == other.id; }
    bool operator!=(const PropertyName& other) const { return id != other.id; }
    bool operator<(const PropertyName& other) const { return id < other.id; }

    // "UNKNOWN:%i" with the identifier as a signed number.
    core::string ToString() const;

    // In type trees a node of type "string" with the one field "id" of type "int";
    // streamed data holds the 4-byte identifier, then alignment to 4 bytes.
    static const char* GetTypeString() { return "string"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(id, "id");
    }
};

// The identifier of a UTF-16 text (a managed string's units); 0 for no units. Text whose
// units are all ASCII is hashed straight from the units' low bytes; other text is
// converted to UTF-8 first and hashed up to its first zero byte.
PropertyName PropertyNameFromUTF16(const UTF16* units, int count);
// The identifier of a zero-terminated UTF-8 text; 0 for null.
PropertyName PropertyNameFromString(const char* text);
