/*
 * Defines the shared script messages. Each MessageIdentifier is built from the script method name,
 * an option mask and, where the message carries one, the type of its argument. The forward
 * declarations give TypeOf the argument types without including their headers.
 */
#include "runtime/interfaces/SharedMessageIdentifiers.h"

class Collider;
class GameObject;
struct Collision;
struct RootMotionData;
struct Vector3f;

namespace
{
// Short aliases of MessageIdentifier's option bits, combined with | below.
constexpr std::uint32_t kScript = MessageIdentifier::kScriptMessage;
constexpr std::uint32_t kEnabledOnly = MessageIdentifier::kEnabledReceiversOnly;
constexpr std::uint32_t kMasked = MessageIdentifier::kMaskedMessage;
} // namespace

MessageIdentifier kAnimatorMove("OnAnimatorMove", kScript | kEnabledOnly | kMasked);
// The builtin variant has no options, so it is not a script message; it carries RootMotionData.
MessageIdentifier kAnimatorMoveBuiltin("OnAnimatorMoveBuiltin", MessageIdentifier::kNoOptions,
                                       TypeOf<RootMotionData>());
MessageIdentifier kAnimatorIK("OnAnimatorIK", kScript | kEnabledOnly | kMasked, TypeOf<int>());
MessageIdentifier kParticleCollisionEvent("OnParticleCollision", kScript, TypeOf<GameObject>());
// The particle trigger and stopped events carry no argument type.
MessageIdentifier kParticleTriggerEvent("OnParticleTrigger", kScript);
MessageIdentifier kParticleSystemStoppedEvent("OnParticleSystemStopped", kScript);
// Of the trigger messages only Stay is masked, while all three collision messages are.
// kDidVelocityChange is the only message here without kScript.
MessageIdentifier kEnterTrigger("OnTriggerEnter", kScript, TypeOf<Collider>());
MessageIdentifier kExitTrigger("OnTriggerExit", kScript, TypeOf<Collider>());
MessageIdentifier kStayTrigger("OnTriggerStay", kScript | kMasked, TypeOf<Collider>());
MessageIdentifier kEnterContact("OnCollisionEnter", kScript | kMasked, TypeOf<Collision>());
MessageIdentifier kExitContact("OnCollisionExit", kScript | kMasked, TypeOf<Collision>());
MessageIdentifier kStayContact("OnCollisionStay", kScript | kMasked, TypeOf<Collision>());
MessageIdentifier kJointBreak("OnJointBreak", kScript, TypeOf<float>());
MessageIdentifier kDidVelocityChange("OnDidVelocityChange", kEnabledOnly | kMasked, TypeOf<Vector3f>());
