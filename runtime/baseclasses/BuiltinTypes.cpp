/*
 * Registers with the existing type manager the non-object types that type records refer to, each
 * under a fixed persistent ID between 100000 and 100011. Only the address of each TypeContainer's
 * rtti record is taken, so forward declarations of the classes are enough here.
 */
#include "runtime/baseclasses/BuiltinTypes.h"

#include "runtime/mono/ScriptingRuntimeStandIn.h"
#include "runtime/baseclasses/TypeManager.h"

class Collision;
class Collision2D;
class RootMotionData;
class AudioMixerLiveUpdateFloat;
class AudioMixerLiveUpdateBool;
class Polygon2D;
struct Vector3f;

void RegisterBuiltinTypes()
{
    TypeManager& manager = TypeManager::Get();
    // The IDs are not registered in numeric order; each ID is bound to its type and name only by
    // its own call, so changing one changes the ID under which that type is known.
    manager.RegisterNonObjectType(100000, &detail::TypeContainer<int>::rtti, "int", "");
    manager.RegisterNonObjectType(100001, &detail::TypeContainer<bool>::rtti, "bool", "");
    manager.RegisterNonObjectType(100002, &detail::TypeContainer<float>::rtti, "float", "");
    manager.RegisterNonObjectType(100011, &detail::TypeContainer<void>::rtti, "void", "");
    manager.RegisterNonObjectType(100010, &detail::TypeContainer<Polygon2D>::rtti, "Polygon2D", "");
    manager.RegisterNonObjectType(100005, &detail::TypeContainer<Vector3f>::rtti, "Vector3f", "");
    manager.RegisterNonObjectType(100009, &detail::TypeContainer<AudioMixerLiveUpdateBool>::rtti,
                                  "AudioMixerLiveUpdateBool", "");
    manager.RegisterNonObjectType(100008, &detail::TypeContainer<AudioMixerLiveUpdateFloat>::rtti,
                                  "AudioMixerLiveUpdateFloat", "");
    manager.RegisterNonObjectType(100004, &detail::TypeContainer<Collision>::rtti, "Collision", "");
    manager.RegisterNonObjectType(100007, &detail::TypeContainer<Collision2D>::rtti, "Collision2D", "");
    manager.RegisterNonObjectType(100003, &detail::TypeContainer<ScriptingObjectPtr>::rtti, "MonoObject", "");
    manager.RegisterNonObjectType(100006, &detail::TypeContainer<RootMotionData>::rtti, "RootMotionData", "");
}
