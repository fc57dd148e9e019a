/*
 * Resolves a fixed table of (component, required component) class names into type pointers and
 * serves it as the engine module spec that game code's requirement registry reads. The name table
 * never changes. GetEngineModuleSpec fills a parallel array of pairs on demand and resolves every
 * row again whenever the type manager's initialization count differs from the one stored with the
 * last resolution. RegisterScriptingBindingsStandIn only installs GetEngineModuleSpec as the
 * registry's query, so no lookup happens until the registry first calls it.
 */
#include "artifacts/generated/ScriptingBindingsStandIn.h"

#include "runtime/baseclasses/TypeManager.h"

#include <cstring>
#include <limits>

namespace
{
// (component, required) pairs of the engine's component classes, by name and namespace.
struct RequirementName
{
    // Name of the component that carries the requirement; it is looked up together with its
    // namespace by FindEngineType.
    const char* component;
    const char* componentNamespace;
    // Name of the component it needs; one class can be the required side of many rows and the
    // component side of others, as Rigidbody is.
    const char* required;
    const char* requiredNamespace;
};

// clang-format off
const RequirementName kRequirementNames[] = {
    {"BillboardRenderer", "", "Transform", ""}, {"Camera", "", "Transform", ""},
    {"SkinnedMeshRenderer", "", "Transform", ""}, {"Renderer", "", "Transform", ""},
    {"TrailRenderer", "", "Transform", ""}, {"LineRenderer", "", "Transform", ""},
    {"GUIElement", "", "Transform", ""}, {"GUITexture", "", "Transform", ""},
    {"Light", "", "Transform", ""}, {"SpriteRenderer", "", "Transform", ""},
    {"SortingGroup", "", "Transform", ""}, {"MeshFilter", "", "Transform", ""},
    {"Halo", "", "Transform", ""}, {"MeshRenderer", "", "Transform", ""},
    {"ParticleSystem", "", "Transform", ""}, {"ParticleSystemRenderer", "", "Transform", ""},
    {"Rigidbody", "", "Transform", ""}, {"Collider", "", "Transform", ""},
    {"BoxCollider", "", "Transform", ""}, {"SphereCollider", "", "Transform", ""},
    {"MeshCollider", "", "Transform", ""}, {"CapsuleCollider", "", "Transform", ""},
    {"CharacterController", "", "Transform", ""}, {"WheelCollider", "", "Transform", ""},
    {"Cloth", "", "Transform", ""}, {"GUIText", "", "Transform", ""},
    {"TextMesh", "", "Transform", ""}, {"TerrainCollider", "", "Transform", ""},
    {"AudioListener", "", "Transform", ""}, {"AudioSource", "", "Transform", ""},
    {"AudioReverbZone", "", "Transform", ""}, {"Grid", "", "Transform", ""},
    {"GridLayout", "", "Transform", ""}, {"EllipsoidParticleEmitter", "", "Transform", ""},
    {"ParticleAnimator", "", "Transform", ""}, {"ParticleRenderer", "", "Transform", ""},
    {"WorldParticleCollider", "", "Transform", ""}, {"Rigidbody2D", "", "Transform", ""},
    {"Collider2D", "", "Transform", ""}, {"EdgeCollider2D", "", "Transform", ""},
    {"CompositeCollider2D", "", "Transform", ""}, {"PolygonCollider2D", "", "Transform", ""},
    {"CircleCollider2D", "", "Transform", ""}, {"CapsuleCollider2D", "", "Transform", ""},
    {"BoxCollider2D", "", "Transform", ""}, {"Joint2D", "", "Transform", ""},
    {"AnchoredJoint2D", "", "Transform", ""}, {"SpringJoint2D", "", "Transform", ""},
    {"DistanceJoint2D", "", "Transform", ""}, {"FrictionJoint2D", "", "Transform", ""},
    {"HingeJoint2D", "", "Transform", ""}, {"RelativeJoint2D", "", "Transform", ""},
    {"SliderJoint2D", "", "Transform", ""}, {"TargetJoint2D", "", "Transform", ""},
    {"FixedJoint2D", "", "Transform", ""}, {"WheelJoint2D", "", "Transform", ""},
    {"SpriteMask", "", "Transform", ""}, {"Tilemap", "", "Transform", ""},
    {"TilemapRenderer", "", "Transform", ""}, {"TilemapCollider2D", "", "Transform", ""},
    {"VideoPlayer", "", "Transform", ""},
    {"FlareLayer", "", "Camera", ""}, {"GUILayer", "", "Camera", ""},
    {"Joint", "", "Rigidbody", ""}, {"HingeJoint", "", "Rigidbody", ""},
    {"SpringJoint", "", "Rigidbody", ""}, {"FixedJoint", "", "Rigidbody", ""},
    {"CharacterJoint", "", "Rigidbody", ""}, {"ConfigurableJoint", "", "Rigidbody", ""},
    {"ConstantForce", "", "Rigidbody", ""},
    {"Cloth", "", "SkinnedMeshRenderer", ""},
    {"TextMesh", "", "MeshRenderer", ""},
    {"Canvas", "UI", "RectTransform", "UI"},
    {"AudioLowPassFilter", "", "AudioBehaviour", ""}, {"AudioHighPassFilter", "", "AudioBehaviour", ""},
    {"AudioDistortionFilter", "", "AudioBehaviour", ""}, {"AudioEchoFilter", "", "AudioBehaviour", ""},
    {"AudioChorusFilter", "", "AudioBehaviour", ""}, {"AudioReverbFilter", "", "AudioBehaviour", ""},
    {"CompositeCollider2D", "", "Rigidbody2D", ""}, {"Joint2D", "", "Rigidbody2D", ""},
    {"AnchoredJoint2D", "", "Rigidbody2D", ""}, {"SpringJoint2D", "", "Rigidbody2D", ""},
    {"DistanceJoint2D", "", "Rigidbody2D", ""}, {"FrictionJoint2D", "", "Rigidbody2D", ""},
    {"HingeJoint2D", "", "Rigidbody2D", ""}, {"RelativeJoint2D", "", "Rigidbody2D", ""},
    {"SliderJoint2D", "", "Rigidbody2D", ""}, {"TargetJoint2D", "", "Rigidbody2D", ""},
    {"FixedJoint2D", "", "Rigidbody2D", ""}, {"WheelJoint2D", "", "Rigidbody2D", ""},
    {"ConstantForce2D", "", "Rigidbody2D", ""},
    {"TilemapRenderer", "", "Tilemap", ""}, {"TilemapCollider2D", "", "Tilemap", ""},
};
// clang-format on
constexpr std::size_t kRequirementCount = sizeof(kRequirementNames) / sizeof(kRequirementNames[0]);

// Finds the class by name alone, then accepts it only if its namespace equals nameSpace exactly.
// An unknown name and a namespace mismatch both give null; for example, Canvas resolves only if
// the registered Canvas reports the namespace UI.
const Plenx::Type* FindEngineType(const char* name, const char* nameSpace)
{
    const Plenx::Type* type = RTTI::FindTypeByName(name);
    return type != nullptr && std::strcmp(type->GetNamespace(), nameSpace) == 0 ? type : nullptr;
}

// Cache of the resolved table: pairs runs parallel to kRequirementNames, index for index, and spec
// points at it with the full count, so rows that failed to resolve remain as null entries.
struct ResolvedSpec
{
    // Marks the table as not yet resolved; the first query compares this with the type manager's
    // count and fills the pairs.
    std::uint32_t generation = std::numeric_limits<std::uint32_t>::max();
    // All pairs are null until the first resolution.
    RequireComponentSpec pairs[kRequirementCount] = {};
    // Points into this object's own pairs array, so a copy of a ResolvedSpec would still point at
    // the original's array; only the single s_Spec is used.
    EngineModuleSpec spec = {pairs, kRequirementCount};
};
// One cache per process, read and rebuilt without locking; the header limits use to the main
// thread.
ResolvedSpec s_Spec;
} // namespace

// Returns the same object on every call. Its pairs are rewritten in place when the count changes,
// so a caller that keeps the reference sees the new pointers.
const EngineModuleSpec& GetEngineModuleSpec()
{
    // Module classes register by name at start-up; the pairs follow the registry's rebuilds.
    const std::uint32_t generation = TypeManager::GetInitializationCount();
    // Any change in the count, up or down, resolves every row again; if the count is unchanged, no
    // lookup is done.
    if (s_Spec.generation != generation)
    {
        // Stored before the loop, which has no early exit, so once the loop ends the stored count
        // always matches a fully resolved table.
        s_Spec.generation = generation;
        for (std::size_t i = 0; i < kRequirementCount; ++i)
        {
            const RequirementName& names = kRequirementNames[i];
            // The two sides resolve independently: a row can end with a valid component and a null
            // required type, or the reverse.
            s_Spec.pairs[i].component = FindEngineType(names.component, names.componentNamespace);
            s_Spec.pairs[i].required = FindEngineType(names.required, names.requiredNamespace);
        }
    }
    return s_Spec.spec;
}

void RegisterScriptingBindingsStandIn()
{
    // Installs the function pointer only; nothing is resolved until the registry first calls the
    // query.
    SetEngineModuleSpecQuery(GetEngineModuleSpec);
}
