/*
 * Finds the named type, collects its non-abstract derived types from the registry into temporary
 * memory, and registers the same field rename under each one's name.
 */
#include "runtime/baseclasses/DerivedTypeNameConversions.h"

#include "runtime/baseclasses/RTTI.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/serialize/TransferNameConversions.h"

void RegisterAllowNameConversionInDerivedTypes(const char* typeName, const char* oldName, const char* newName)
{
    const Plenx::Type* type = RTTI::FindTypeByName(typeName);
    if (type == nullptr)
        return;
    dynamic_array<const Plenx::Type*> derived(kMemTempAlloc);
    type->FindAllDerivedClasses(derived, kOnlyNonAbstract);
    for (const Plenx::Type* each : derived)
        RegisterAllowNameConversion(each->GetName(), oldName, newName);
}
