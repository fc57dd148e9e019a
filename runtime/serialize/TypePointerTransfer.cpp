/*
 * Holds the installed type-ID translation in one global pointer and answers both directions
 * through it. With none installed, every type maps to -1 and every ID maps to null. Converters
 * registered here let the safe reader load a type pointer that older data stored as a 16- or
 * 32-bit signed or unsigned integer. Each converter reads the value at the stored width and maps
 * the all-ones value to null.
 */
#include "runtime/serialize/TypePointerTransfer.h"

#include "runtime/serialize/SafeBinaryRead.h"

#include <limits>
#include <type_traits>

namespace
{
const TypePointerTranslation* s_Translation = nullptr;
} // namespace

void SetTypePointerTranslation(const TypePointerTranslation* translation)
{
    s_Translation = translation;
}

std::int32_t TypeToPersistentTypeID(const RTTI* type)
{
    // The pointer is read without locking, so a record being removed on another thread must not be
    // freed while transfers may still use it.
    return s_Translation != nullptr ? s_Translation->typeToPersistentTypeID(type) : -1;
}

const RTTI* PersistentTypeIDToType(std::int32_t persistentTypeID)
{
    return s_Translation != nullptr ? s_Translation->persistentTypeIDToType(persistentTypeID) : nullptr;
}

namespace
{
// The all-ones value of the stored width names no type.
template <class Integer>
bool ConvertIntegerToTypePtr(void* data, SafeBinaryRead& reader)
{
    Integer stored = 0;
    reader.ReadBasicValue(stored);
    typedef std::make_unsigned_t<Integer> Unsigned;
    const RTTI*& type = *static_cast<const RTTI**>(data);
    // The check uses the unsigned view so that each width finds its own all-ones value. For
    // example, an int16 -1 and a uint16 65535 both become null, whereas casting 65535 to int32
    // first would pass it to the lookup.
    if (static_cast<Unsigned>(stored) == std::numeric_limits<Unsigned>::max())
        type = nullptr;
    else
        type = PersistentTypeIDToType(static_cast<std::int32_t>(stored));
    // Always reports success; an unknown ID becomes whatever the translation returns for it.
    return true;
}
} // namespace

void RegisterTypePointerConverters()
{
    using namespace Plenx::CommonString;
    SafeBinaryRead::RegisterConverter(gLiteral_SInt16, gLiteral_TypePtr, &ConvertIntegerToTypePtr<std::int16_t>);
    SafeBinaryRead::RegisterConverter(gLiteral_UInt16, gLiteral_TypePtr, &ConvertIntegerToTypePtr<std::uint16_t>);
    SafeBinaryRead::RegisterConverter(gLiteral_int, gLiteral_TypePtr, &ConvertIntegerToTypePtr<std::int32_t>);
    SafeBinaryRead::RegisterConverter(gLiteral_unsigned_int, gLiteral_TypePtr, &ConvertIntegerToTypePtr<std::uint32_t>);
}
