#pragma once
// A pointer to a registered type as a serialized field: "Type*", 4 bytes, the type's
// persistent type ID or -1 for none. Read back as the registered type, or as the
// placeholder type of an ID the program does not know.

#include "runtime/baseclasses/RTTI.h"
#include "runtime/serialize/SerializeTraits.h"

#include <cstdint>

template <>
struct SerializeTraits<const RTTI*> : SerializeTraitsBase<const RTTI*>
{
    // Found only under "Type*": other stored integers go through the converters.
    static constexpr bool kAllowTypeMismatch = false;
    static constexpr bool kMightContainPPtr = false;
    static constexpr std::size_t kMinimumStreamedSize = 4;
    static const char* GetTypeString(const void* = nullptr) { return Plenx::CommonString::gLiteral_TypePtr; }
    template <class TransferFunction>
    static void Transfer(const RTTI*& data, TransferFunction& transfer)
    {
        transfer.TransferTypePointer(data);
    }
};
