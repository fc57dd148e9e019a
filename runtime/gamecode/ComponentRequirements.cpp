/*
 * Keeps the registry of component rules in four heap containers that the ordered start-up creates
 * and the shut-down frees, and fills it lazily: the first query of a runtime lifetime clears the
 * maps, adds each requirement pair of the engine module's table and each pair of the built-in
 * conflict rows, and marks the types that may appear more than once. A requirement or conflict
 * rule is written into the set of the named type and of each type derived from it, so a lookup is
 * one exact map search. Names are resolved against the types this build registers, and each
 * registration drops a pair that names a missing type. The queries return references into the
 * maps, so the recursive requirement walk copies each set before descending.
 */
#include "runtime/gamecode/ComponentRequirements.h"

#include "runtime/allocator/Allocation.h"
#include "runtime/baseclasses/Object.h"
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include <cstring>

// Null outside the runtime's lifetime; every registration and query tests its pointer, so calls
// made before start-up or after shut-down see no rules and add none.
ComponentTypeSetMap* gRequiredClasses = nullptr;
ComponentTypeSetMap* gConflictingClasses = nullptr;
ComponentTypeSet* gAllowsMultipleInclusion = nullptr;
ComponentTypeSet* gDoesComponentAllowReplacement = nullptr;
bool gAreRequirementsInitialized = false;

namespace
{
// Stays null until the script bindings install it; the requirement pairs come only from its table.
EngineModuleSpecQuery s_EngineModuleSpec = nullptr;

void StaticInitializeComponentRequirements(void*)
{
    gRequiredClasses = PLX_NEW(ComponentTypeSetMap, kMemBaseObject)();
    gConflictingClasses = PLX_NEW(ComponentTypeSetMap, kMemBaseObject)();
    gAllowsMultipleInclusion = PLX_NEW(ComponentTypeSet, kMemBaseObject)();
    gDoesComponentAllowReplacement = PLX_NEW(ComponentTypeSet, kMemBaseObject)();
    // False so that the first query after start-up fills the new, empty registry.
    gAreRequirementsInitialized = false;
}

void StaticDestroyComponentRequirements(void*)
{
    PLX_DELETE(gRequiredClasses, kMemBaseObject);
    PLX_DELETE(gConflictingClasses, kMemBaseObject);
    PLX_DELETE(gAllowsMultipleInclusion, kMemBaseObject);
    PLX_DELETE(gDoesComponentAllowReplacement, kMemBaseObject);
    gAreRequirementsInitialized = false;
}

RegisterRuntimeInitializeAndCleanup s_ComponentRequirementsCallbacks(StaticInitializeComponentRequirements,
                                                                      StaticDestroyComponentRequirements, 0);

bool IsRegistered(const Plenx::Type* type)
{
    // A type that is not registered in this build has no runtime index; the null test covers names
    // that were not found and table entries this build lacks.
    return type != nullptr && type->GetRuntimeTypeIndex() != RTTI::kUndefinedRuntimeTypeIndex;
}

// Module classes are found by name: a module this build does not link has no record.
const Plenx::Type* FindComponentType(const char* name)
{
    const Plenx::Type* type = RTTI::FindTypeByName(name);
    // Only a type in no namespace is taken, so a type of the same name declared inside a namespace
    // does not match.
    return type != nullptr && type->GetNamespace()[0] == '\0' ? type : nullptr;
}

// Adds B to the set of A and of every type derived from A.
void AddToDerivedSets(ComponentTypeSetMap& map, const Plenx::Type* a, const Plenx::Type* b)
{
    dynamic_array<const Plenx::Type*> derived(kMemTempAlloc);
    a->FindAllDerivedClasses(derived, kAllTypes);
    for (const Plenx::Type* type : derived)
        map[type].insert_one(b);
}

// Every type of types conflicts with every type of conflicts, in one direction only: a symmetric
// rule takes two rows, as the 3D and 2D physics rows show. The row {kPhysics3D, kPhysics2D} adds 4
// × 3 = 12 pairs.
struct ConflictRow
{
    const char* const* types;
    const char* const* conflicts;
};

const char* const kMeshFilter[] = {"MeshFilter", nullptr};
const char* const kTextMesh[] = {"TextMesh", nullptr};
const char* const kMeshRenderer[] = {"MeshRenderer", nullptr};
const char* const kSpriteRenderer[] = {"SpriteRenderer", nullptr};
const char* const kTilemapRenderer[] = {"TilemapRenderer", nullptr};
const char* const kPhysics3D[] = {"Rigidbody", "Collider", "Joint", "ConstantForce", nullptr};
const char* const kPhysics3DBodies[] = {"Rigidbody", "Collider", "Joint", nullptr};
const char* const kPhysics2D[] = {"Rigidbody2D", "Collider2D", "Joint2D", nullptr};
const char* const kPhysicsUpdateBehaviour2D[] = {"PhysicsUpdateBehaviour2D", nullptr};
const char* const kEffector2D[] = {"Effector2D", nullptr};
const char* const kMeshFilterConflicts[] = {"TextMesh", "SpriteRenderer", "TilemapRenderer", nullptr};
const char* const kMeshRendererConflicts[] = {"SpriteRenderer", "TilemapRenderer", nullptr};
const char* const kSpriteRendererConflicts[] = {"MeshFilter", "MeshRenderer", "TilemapRenderer", nullptr};
const char* const kTilemapRendererConflicts[] = {"MeshFilter", "MeshRenderer", "SpriteRenderer", nullptr};
// Effector2D lists itself, so each type derived from it gets Effector2D in its own conflict set.
const char* const kEffector2DConflicts[] = {"Rigidbody", "Collider", "Effector2D", nullptr};

const ConflictRow kConflictRows[] = {
    {kMeshFilter, kMeshFilterConflicts},
    {kTextMesh, kMeshFilter},
    {kMeshRenderer, kMeshRendererConflicts},
    {kSpriteRenderer, kSpriteRendererConflicts},
    {kTilemapRenderer, kTilemapRendererConflicts},
    {kPhysics3D, kPhysics2D},
    {kPhysics2D, kPhysics3D},
    {kPhysicsUpdateBehaviour2D, kPhysics3DBodies},
    {kEffector2D, kEffector2DConflicts},
};

// Outside the runtime's lifetime there is no registry: queries see no rules.
const ComponentTypeSet& EmptySet()
{
    static const ComponentTypeSet s_Empty;
    return s_Empty;
}

// Exact types: unlike the rule pairs these are not spread to derived types, and the membership
// test looks only for the exact type.
const char* const kMultipleInclusion[] = {
    "SpringJoint2D",    "DistanceJoint2D",  "FixedJoint2D",      "FrictionJoint2D", "HingeJoint2D",
    "RelativeJoint2D",  "TargetJoint2D",    "SliderJoint2D",     "WheelJoint2D",    "ConstantForce2D",
    "HingeJoint",       "FixedJoint",       "CharacterJoint",    "ConfigurableJoint", "SpringJoint",
    "AudioSource",      "VideoPlayer",      "OffMeshLink",       "Skybox",          "MonoBehaviour",
    "NetworkView",      "BoxCollider",      "SphereCollider",    "CapsuleCollider", "MeshCollider",
    "CircleCollider2D", "BoxCollider2D",    "EdgeCollider2D",    "PolygonCollider2D", "CapsuleCollider2D",
};
} // namespace

void AddRequiredClassIMPL(const Plenx::Type* component, const Plenx::Type* required)
{
    if (gRequiredClasses == nullptr || !IsRegistered(component) || !IsRegistered(required))
        return;
    AddToDerivedSets(*gRequiredClasses, component, required);
}

void AddConflictingClassIMPL(const Plenx::Type* component, const Plenx::Type* conflicting)
{
    if (gConflictingClasses == nullptr || !IsRegistered(component) || !IsRegistered(conflicting))
        return;
    AddToDerivedSets(*gConflictingClasses, component, conflicting);
}

void AddAllowsMultipleInclusionIMPL(const Plenx::Type* type)
{
    if (gAllowsMultipleInclusion != nullptr && IsRegistered(type))
        gAllowsMultipleInclusion->insert_one(type);
}

void AddAllowComponentReplacementIMPL(const Plenx::Type* type)
{
    if (gDoesComponentAllowReplacement != nullptr && IsRegistered(type))
        gDoesComponentAllowReplacement->insert_one(type);
}

void InitComponentRequirements()
{
    // The flag is set before filling, so a query reached while filling sees the partial registry
    // instead of starting the fill again.
    if (gAreRequirementsInitialized || gRequiredClasses == nullptr)
        return;
    gAreRequirementsInitialized = true;
    gRequiredClasses->clear();
    gConflictingClasses->clear();
    // The replacement set is not cleared here, so its registrations outlive a refill.
    gAllowsMultipleInclusion->clear();

    if (s_EngineModuleSpec != nullptr)
    {
        const EngineModuleSpec& spec = s_EngineModuleSpec();
        // Entries that resolved to null in this build are dropped by the registration's
        // IsRegistered checks.
        for (std::size_t i = 0; i < spec.requireComponentCount; ++i)
            AddRequiredClassIMPL(spec.requireComponents[i].component, spec.requireComponents[i].required);
    }

    for (const ConflictRow& row : kConflictRows)
        for (const char* const* a = row.types; *a != nullptr; ++a)
            for (const char* const* b = row.conflicts; *b != nullptr; ++b)
                AddConflictingClassIMPL(FindComponentType(*a), FindComponentType(*b));

    for (const char* name : kMultipleInclusion)
        AddAllowsMultipleInclusionIMPL(FindComponentType(name));
}

void SetEngineModuleSpecQuery(EngineModuleSpecQuery query)
{
    s_EngineModuleSpec = query;
}

const ComponentTypeSet& FindRequiredComponentsForComponent(const Plenx::Type* type)
{
    InitComponentRequirements();
    // operator[] inserts an empty set for a type without an entry, which may move the other sets;
    // this is why a returned reference lasts only until the next insertion.
    return gRequiredClasses != nullptr ? (*gRequiredClasses)[type] : EmptySet();
}

const ComponentTypeSet& FindConflictingComponents(const Plenx::Type* type)
{
    InitComponentRequirements();
    return gConflictingClasses != nullptr ? (*gConflictingClasses)[type] : EmptySet();
}

bool DoesComponentAllowMultipleInclusion(const Plenx::Type* type)
{
    InitComponentRequirements();
    return gAllowsMultipleInclusion != nullptr && gAllowsMultipleInclusion->find(type) != gAllowsMultipleInclusion->end();
}

bool FindAllRequiredComponentsRecursive(const Plenx::Type* type, ComponentTypeSet& out)
{
    InitComponentRequirements();
    // The insert doubles as the visited mark: with A requiring B and B requiring A, the walk
    // inserts A, then B, then finds A present and stops, leaving {A, B}.
    if (!out.insert_one(type).second)
        return false;
    // A copy: the recursion may insert entries and move the sets.
    dynamic_array<const Plenx::Type*> required(kMemTempAlloc);
    for (const Plenx::Type* r : FindRequiredComponentsForComponent(type))
        required.push_back(r);
    for (const Plenx::Type* r : required)
        FindAllRequiredComponentsRecursive(r, out);
    return true;
}

const Plenx::Type* GetAllowComponentReplacementClass(const Plenx::Type* type)
{
    // Unlike the other queries this does not fill the registry; only
    // AddAllowComponentReplacementIMPL fills this set.
    if (gDoesComponentAllowReplacement == nullptr)
        return nullptr;
    const Plenx::Type* object = TypeOf<Object>();
    for (const Plenx::Type* t = type; t != nullptr && t != object; t = t->GetBaseClass())
        if (gDoesComponentAllowReplacement->find(t) != gDoesComponentAllowReplacement->end())
            return t;
    return nullptr;
}
