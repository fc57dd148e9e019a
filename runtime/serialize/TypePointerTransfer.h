#pragma once
// A pointer to a registered type as a serialized field: "Type*", 4 bytes, the type's
// persistent type ID or -1 for none. Read back as the registered type, or as the
// placeholder type of an ID the program does not know.

#include "runtime/serialize/SerializeTraits.h"

#include <cstdint>

struct RTTI;

// The type registry's side of the "Type*" field, which the transfer protocol does not
// know: the registry (TypeManager, runtime/baseclasses) installs it when it is created
// and removes it when it is destroyed, on the main thread; transfers read it from any
// thread. Without it no ID names a type and every type is stored as -1.
struct TypePointerTranslation
{
    // The registered type of the ID, else its placeholder type; null for -1.
    const RTTI* (*persistentTypeIDToType)(std::int32_t persistentTypeID);
    // The type's persistent type ID; -1 for null.
    std::int32_t (*typeToPersistentTypeID)(const RTTI* type);
};
// Null removes the translation; the record must outlive its installation.
void SetTypePointerTranslation(const TypePointerTranslation* translation);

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
