#pragma once
// Field renames for a whole class tree: the safe reader's rename table
// (runtime/serialize/TransferNameConversions.h) knows types by name only, so the names of
// the derived classes come from the type registry. Main thread, while the classes
// initialise.

// Under the name of every non-abstract type derived from the named type, the type itself
// included; nothing when the name is not a registered type.
void RegisterAllowNameConversionInDerivedTypes(const char* typeName, const char* oldName, const char* newName);
