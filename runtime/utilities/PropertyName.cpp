/*
 * Turns names into PropertyName identifiers by taking the CRC-32 of their bytes, and formats
 * identifiers for display. The UTF-16 path skips conversion for ASCII text, and both paths give
 * the same identifier for the same name.
 */
#include "runtime/utilities/PropertyName.h"

#include "runtime/utilities/CRC32.h"
#include "runtime/utilities/Format.h"
#include "runtime/utilities/UnicodeConversion.h"

#include <cstring>

core::string PropertyName::ToString() const
{
    return Format("UNKNOWN:%i", id);
}

namespace
{
std::int32_t HashBytes(const char* bytes, std::size_t length)
{
    // Empty text gives 0, the identifier that stands for no name.
    if (length == 0)
        return 0;
    const std::uint32_t crc = CRCDone(CRCFeed(CRCBegin(), reinterpret_cast<const std::uint8_t*>(bytes), length));
    return static_cast<std::int32_t>(crc);
}
} // namespace

PropertyName PropertyNameFromString(const char* text)
{
    if (text == nullptr)
        return PropertyName();
    return PropertyName(HashBytes(text, std::strlen(text)));
}

PropertyName PropertyNameFromUTF16(const UTF16* units, int count)
{
    if (units == nullptr)
        return PropertyName();
    if (IsUtf16InAsciiRange(units, count))
    {
        if (count == 0)
            return PropertyName();
        // For ASCII text the units' low bytes are its UTF-8 bytes, fed 256 at a time; the CRC
        // state carries across chunks, so the identifier matches PropertyNameFromString on the
        // same name.
        std::uint32_t state = CRCBegin();
        std::uint8_t chunk[256];
        for (int done = 0; done < count;)
        {
            int n = 0;
            for (; n < static_cast<int>(sizeof(chunk)) && done + n < count; ++n)
                chunk[n] = static_cast<std::uint8_t>(units[done + n]);
            state = CRCFeed(state, chunk, static_cast<std::size_t>(n));
            done += n;
        }
        return PropertyName(static_cast<std::int32_t>(CRCDone(state)));
    }
    core::string utf8;
    ConvertUTF16toUTF8(units, count, utf8);
    return PropertyName(HashBytes(utf8.c_str(), std::strlen(utf8.c_str())));
}
