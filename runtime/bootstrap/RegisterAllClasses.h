#pragma once
// The start-up list of the engine's classes, kept by hand: the value types that messages
// pass (BuiltinTypes.h), then every class of the core, then the modules, which register
// their own classes when they load. The order matters only for conflicts: the later
// registration wins. It names every class of the engine, so it sits with the engine start,
// which sees every library.

// Registers everything; the runtime type indices are built afterwards
// (TypeManager::InitializeAllTypes).
void RegisterAllClasses();
