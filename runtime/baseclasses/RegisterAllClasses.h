#pragma once
// The start-up list of the engine's classes, kept by hand: the value types that messages
// pass, then every class of the core, then the modules, which register their own classes
// when they load. The order matters only for conflicts: the later registration wins.

// The twelve value types: no base, no factory, size 0.
void RegisterBuiltinTypes();
// Registers everything; the runtime type indices are built afterwards
// (TypeManager::InitializeAllTypes).
void RegisterAllClasses();
