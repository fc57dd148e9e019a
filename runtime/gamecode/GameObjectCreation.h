#pragma once
// Making game objects from code: named, with components given by class name, optionally
// with hide flags and inactive, and the built-in primitives (a mesh filter with a built-in
// mesh, a collider fitted to it and a mesh renderer with the default material). Components
// that cannot be added are logged and skipped. Main thread only.

#include "runtime/baseclasses/ObjectDefines.h"
#include "runtime/containers/String.h"

#include <cstdarg>

class GameObject;
class Object;
struct RTTI;
namespace Plenx
{
class Component;
typedef ::RTTI Type;
}

// The primitive kinds of CreatePrimitive.
enum PrimitiveType : int
{
    kPrimitiveSphere = 0,
    kPrimitiveCapsule = 1,
    kPrimitiveCylinder = 2,
    kPrimitiveCube = 3,
    kPrimitivePlane = 4,
    kPrimitiveQuad = 5,
};

// A new active game object of the name with a transform and the components of the
// null-terminated class-name list (firstComponent may be null for none).
GameObject* CreateGameObject(const core::string& name, const char* firstComponent, ...);
GameObject* CreateGameObjectWithVAList(const core::string& name, const char* firstComponent, va_list list);
// The same with the hide flags set first (the components take them); activated only when
// activate is true.
GameObject* CreateGameObjectWithHideFlags(const core::string& name, bool activate, HideFlags flags,
                                          const char* firstComponent, ...);

// For a game object constructed elsewhere: reset, named, awakened as created from code and
// activated.
void ActivateGameObject(GameObject& go, const core::string& name);
// Reset, named and awakened as created from code; not activated.
void SetNameAndResetGameObject(GameObject& go, const core::string& name);
// Reset, SmartReset and an awake with mode 0, for objects created from scripts.
void SmartResetObject(Object& object);

// The primitive of the kind, named after it ("Sphere", "Capsule", "Cylinder", "Cube",
// "Plane", "Quad"); null for an unknown kind.
GameObject* CreatePrimitive(int kind);
GameObject* CreatePrimitive(const core::string& name, int kind);
// The name of a primitive kind; null for an unknown kind.
const char* GetPrimitiveName(int kind);

// The engine's own asset of the type under its name in the built-in resource file, loaded
// when needed; null when there is none. The primitives take their meshes from there. The
// built-in resource manager (runtime/misc) installs it when it is created and removes it
// when it is destroyed; main thread. Without it a primitive's mesh filter gets no mesh.
typedef Object* (*BuiltinResourceLookup)(const Plenx::Type* type, const core::string& name);
void SetBuiltinResourceLookup(BuiltinResourceLookup lookup);

// What a primitive needs of the classes above game code: its mesh filter takes the built-in
// mesh (null when there is none), its renderer's first material slot the default material.
// The meshes (runtime/graphics/mesh) set the first when MeshFilter's class is initialised, the
// renderers (runtime/camera) the second when Renderer's class is initialised; each clears it
// at its clean-up; main thread. Without them the mesh filter gets no mesh and the renderer no
// material.
typedef void (*PrimitiveMeshAssigner)(Plenx::Component& meshFilter, Object* mesh);
void SetPrimitiveMeshAssigner(PrimitiveMeshAssigner assigner);
typedef void (*PrimitiveMaterialAssigner)(Plenx::Component& renderer);
void SetPrimitiveMaterialAssigner(PrimitiveMaterialAssigner assigner);
