/*
 * Registers conversion functions with SafeBinaryRead, each keyed by a stored type string and a
 * wanted type string. Every converter is one instance of StdTemplateConversionFunction, so all
 * pairs share the same path: read the stored value at the open field, then cast it into the
 * destination. InitializeStdConverters registers the whole set in one call.
 */
#include "runtime/serialize/SafeBinaryRead.h"

#include "runtime/utilities/CommonString.h"

#include <type_traits>

namespace
{
// Reads a From at the open field and stores it as a To with the ordinary conversion:
// integers narrow to their low bits and widen by the sign of From, anything to bool is
// "not zero", bool to a number is the stored byte.
template <class From, class To>
bool StdTemplateConversionFunction(void* data, SafeBinaryRead& reader)
{
    From stored{};
    // A stored bool is read as one raw byte rather than as From. A byte of 2 therefore becomes 2
    // in a numeric target.
    if constexpr (std::is_same_v<From, bool>)
    {
        std::uint8_t byte = 0;
        reader.ReadBasicValue(byte);
        *static_cast<To*>(data) = static_cast<To>(byte);
        return true;
    }
    else
    {
        // Reads the value at its stored width, so the stream advances by sizeof(From) whatever To
        // is. For example, a UInt32 of 300 stored as UInt8 becomes 44, and an SInt8 of -1 read as
        // unsigned int becomes 4294967295.
        reader.ReadBasicValue(stored);
        if constexpr (std::is_same_v<To, bool>)
            *static_cast<To*>(data) = stored != 0;
        else
            *static_cast<To*>(data) = static_cast<To>(stored);
    }
    return true;
}

// Gives one source type all nine integer and bool targets, including itself.
template <class From>
void RegisterIntegerTargets(const char* fromName)
{
    using namespace Plenx::CommonString;
    SafeBinaryRead::RegisterConverter(fromName, gLiteral_UInt64, &StdTemplateConversionFunction<From, std::uint64_t>);
    SafeBinaryRead::RegisterConverter(fromName, gLiteral_SInt64, &StdTemplateConversionFunction<From, std::int64_t>);
    SafeBinaryRead::RegisterConverter(fromName, gLiteral_int, &StdTemplateConversionFunction<From, std::int32_t>);
    SafeBinaryRead::RegisterConverter(fromName, gLiteral_unsigned_int,
                                      &StdTemplateConversionFunction<From, std::uint32_t>);
    SafeBinaryRead::RegisterConverter(fromName, gLiteral_UInt16, &StdTemplateConversionFunction<From, std::uint16_t>);
    SafeBinaryRead::RegisterConverter(fromName, gLiteral_SInt16, &StdTemplateConversionFunction<From, std::int16_t>);
    SafeBinaryRead::RegisterConverter(fromName, gLiteral_UInt8, &StdTemplateConversionFunction<From, std::uint8_t>);
    SafeBinaryRead::RegisterConverter(fromName, gLiteral_SInt8, &StdTemplateConversionFunction<From, std::int8_t>);
    SafeBinaryRead::RegisterConverter(fromName, gLiteral_bool, &StdTemplateConversionFunction<From, bool>);
}
} // namespace

void InitializeStdConverters()
{
    using namespace Plenx::CommonString;
    // Int-to-float can round large values: 16777217 becomes 16777216.
    SafeBinaryRead::RegisterConverter(gLiteral_float, gLiteral_double, &StdTemplateConversionFunction<float, double>);
    SafeBinaryRead::RegisterConverter(gLiteral_double, gLiteral_float, &StdTemplateConversionFunction<double, float>);
    SafeBinaryRead::RegisterConverter(gLiteral_int, gLiteral_float, &StdTemplateConversionFunction<std::int32_t, float>);

    // Eight source types times nine targets come to 72 registrations. SInt64 is never a source
    // here.
    RegisterIntegerTargets<std::uint64_t>(gLiteral_UInt64);
    RegisterIntegerTargets<std::int32_t>(gLiteral_int);
    RegisterIntegerTargets<std::uint32_t>(gLiteral_unsigned_int);
    RegisterIntegerTargets<std::uint16_t>(gLiteral_UInt16);
    RegisterIntegerTargets<std::int16_t>(gLiteral_SInt16);
    RegisterIntegerTargets<std::uint8_t>(gLiteral_UInt8);
    RegisterIntegerTargets<std::int8_t>(gLiteral_SInt8);
    RegisterIntegerTargets<bool>(gLiteral_bool);

    RegisterTypePointerConverters();
}
