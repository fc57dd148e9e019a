#pragma once
// Attribute types that classes carry in their attribute arrays. An attribute type is only
// a type record and its (empty) data; the registry keeps a bit set over runtime type
// indices for HasNoReferencesAttribute, which the shared-asset collection reads.

#include "runtime/baseclasses/TypeManager.h"

// Objects of the class hold no references to other objects.
struct HasNoReferencesAttribute
{
};

// The class implements the scripted-object interface (no class of the core carries it).
struct TypeImplementsIScriptedObjectAttribute
{
};

// The class creates its cached scripted object itself (carried by the script behaviour).
struct TypeHandlesCachedScriptedObjInstantiationAttribute
{
};

namespace detail
{
extern template struct AttributeMapContainer<HasNoReferencesAttribute>;
}
