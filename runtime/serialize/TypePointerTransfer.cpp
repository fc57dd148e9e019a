#include "runtime/serialize/TypePointerTransfer.h"

#include "runtime/serialize/SafeBinaryRead.h"

#include <limits>
#include <type_traits>

std::int32_t TypeToPersistentTypeID(const RTTI* type)
{
    return type != nullptr ? type->GetPersistentTypeID() : -1;
}

const Plenx::Type* PersistentTypeIDToType(std::int32_t persistentTypeID)
{
    if (persistentTypeID == -1)
        return nullptr;
    if (const Plenx::Type* type = RTTI::FindTypeByPersistentTypeID(persistentTypeID))
        return type;
    return RTTI::GetDeserializationStubForPersistentTypeID(persistentTypeID);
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
    const Plenx::Type*& type = *static_cast<const Plenx::Type**>(data);
    if (static_cast<Unsigned>(stored) == std::numeric_limits<Unsigned>::max())
        type = nullptr;
    else
        type = PersistentTypeIDToType(static_cast<std::int32_t>(stored));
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
