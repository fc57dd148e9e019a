#pragma once
// The rules of which components a game object may hold together: the types each component
// type requires on its game object, the types it cannot share one with, and the few types
// that may appear more than once. The registry is allocated empty by the ordered start-up,
// filled on its first query (after every class is registered, so it reflects the classes
// of this build: pairs naming a class the build lacks are left out) and freed by the
// ordered shut-down. Sets and maps are ordered by the identity of the type record. Main
// thread only; not locked.

#include "runtime/allocator/STLAllocator.h"
#include "runtime/baseclasses/RTTI.h"
#include "runtime/containers/VectorMap.h"
#include "runtime/containers/VectorSet.h"

#include <cstddef>
#include <functional>
#include <utility>

typedef vector_set<const Plenx::Type*, std::less<const Plenx::Type*>,
                   stl_allocator<const Plenx::Type*, kMemBaseObjectId>>
    ComponentTypeSet;
typedef vector_map<const Plenx::Type*, ComponentTypeSet, std::less<const Plenx::Type*>,
                   stl_allocator<std::pair<const Plenx::Type*, ComponentTypeSet>, kMemBaseObjectId>>
    ComponentTypeSetMap;

extern ComponentTypeSetMap* gRequiredClasses;
extern ComponentTypeSetMap* gConflictingClasses;
extern ComponentTypeSet* gAllowsMultipleInclusion;
// Types registered as allowing replacement; the player registers none.
extern ComponentTypeSet* gDoesComponentAllowReplacement;
extern bool gAreRequirementsInitialized;

// Fills the registry once; every query but GetAllowComponentReplacementClass calls it.
void InitComponentRequirements();

// One (component type, required type) pair of the engine module's table; a type this
// build does not register is null.
struct RequireComponentSpec
{
    const Plenx::Type* component;
    const Plenx::Type* required;
};
struct EngineModuleSpec
{
    const RequireComponentSpec* requireComponents;
    std::size_t requireComponentCount;
};
// The engine module's table, resolved against the classes registered now. It is data of the
// script bindings (artifacts/generated), which set the query at the engine start, before the
// registry is first filled; main thread. Without it no component requires another.
typedef const EngineModuleSpec& (*EngineModuleSpecQuery)();
void SetEngineModuleSpecQuery(EngineModuleSpecQuery query);

// The type's set; a type with no entry gets an empty one. The reference stays valid until
// the next query inserts an entry.
const ComponentTypeSet& FindRequiredComponentsForComponent(const Plenx::Type* type);
const ComponentTypeSet& FindConflictingComponents(const Plenx::Type* type);
// Exact membership.
bool DoesComponentAllowMultipleInclusion(const Plenx::Type* type);
// False when the type is already in out; otherwise inserts it and its requirements,
// recursively, and returns true.
bool FindAllRequiredComponentsRecursive(const Plenx::Type* type, ComponentTypeSet& out);

// Registration of one rule; a type this build does not register is skipped.
void AddRequiredClassIMPL(const Plenx::Type* component, const Plenx::Type* required);
void AddConflictingClassIMPL(const Plenx::Type* component, const Plenx::Type* conflicting);
void AddAllowsMultipleInclusionIMPL(const Plenx::Type* type);
void AddAllowComponentReplacementIMPL(const Plenx::Type* type);
// The first type from this one up its base chain (Object excluded) that allows
// replacement; null otherwise.
const Plenx::Type* GetAllowComponentReplacementClass(const Plenx::Type* type);
