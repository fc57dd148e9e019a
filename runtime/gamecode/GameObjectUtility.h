#pragma once
// Adding components to game objects and checking whether one may be removed, under the
// rules of the component-requirement registry: required components are added first,
// conflicting and duplicate components are refused, scripts must be valid behaviour
// classes and obey their own requirements and one-instance rules.
//
// The checked operations report a failure as a null or false result and, when the caller
// passes one, a message in `error`; they log nothing themselves. AddComponents and
// AddComponentsFromVAList log each failure as an error and go on. Main thread only.

#include "runtime/containers/String.h"
#include "runtime/mono/ScriptingRuntimeStandIn.h"

#include <cstdarg>

class GameObject;
class MonoBehaviour;
class MonoScript;
namespace Plenx
{
class Component;
}

// Adds the component of the type (a script behaviour of the class when klass is set) after
// every missing required component. Returns the new component, or null with the reason in
// error; on failure the game object is unchanged.
Plenx::Component* AddComponent(GameObject& go, const Plenx::Type* type, ScriptingClassPtr klass,
                               core::string* error = nullptr);
// By class name: a registered component type (an optional "PlenxEngine." prefix is
// dropped), else a script class with a runtime script.
Plenx::Component* AddComponent(GameObject& go, const char* className, core::string* error = nullptr);
// By class name, for each name of the null-terminated list; failures are logged.
void AddComponentsFromVAList(GameObject& go, const char* first, va_list list);
void AddComponents(GameObject& go, const char* first, ...);

// Creates and attaches one component without checking any rule. Returns it, or null (with
// the reason in error) when it could not be created or a script destroyed it.
Plenx::Component* AddComponentUnchecked(GameObject& go, const Plenx::Type* type, ScriptingClassPtr klass,
                                        MonoScript* script, core::string* error);
Plenx::Component* AddComponentUnchecked(GameObject& go, const Plenx::Type* type, MonoScript* script,
                                        core::string* error);
Plenx::Component* AddComponentUnchecked(GameObject& go, const Plenx::Type* type, ScriptingClassPtr klass,
                                        core::string* error);
// A game object without a transform gets one through AddTransformComponentUnchecked
// (runtime/transform/GameObjectTransforms.h), which its repair uses.
// A new transform of the type takes the place of the game object's transform.
Plenx::Component* ReplaceTransformComponent(GameObject& go, const Plenx::Type* type);
// A component-based object outside any game object (a scriptable object when it is a
// script behaviour). Null when it is not a behaviour, though it was still created.
MonoBehaviour* CreateScriptableObjectUnchecked(const Plenx::Type* type, MonoScript* script, core::string* error);

// Whether the component may leave its game object (in favour of a component of
// replacement when that is not null) without breaking another component's requirement.
// On refusal error names the component and its dependants.
bool CanReplaceComponent(Plenx::Component& component, const Plenx::Type* replacement, core::string* error);
bool CanRemoveComponent(Plenx::Component& component, core::string* error);

// ---- Checks ------------------------------------------------------------------------------

int CountDerivedComponents(const GameObject& go, const Plenx::Type* type);
// The first component whose type derives from a type the given type conflicts with.
Plenx::Component* FindConflictingComponent(const GameObject& go, const Plenx::Type* type);
bool CanAddComponent(const GameObject& go, const Plenx::Type* type);
// Whether a script of the class may join the game object under the one-instance rule of
// its class hierarchy; parent and existing receive the class that sets the rule and the
// class already present.
bool CanAddScript(const GameObject& go, ScriptingClassPtr klass, ScriptingClassPtr* parent,
                  ScriptingClassPtr* existing);
bool IsComponentSubclassOfMonoClass(const Plenx::Component& component, ScriptingClassPtr klass);
bool CheckForAbstractClass(const GameObject& go, const Plenx::Type* type, core::string* error);
bool ValidateScriptComponent(MonoScript* script, core::string* error);
bool WillAddComponentChangeTransform(GameObject& go, const Plenx::Type* type, ScriptingClassPtr klass);
