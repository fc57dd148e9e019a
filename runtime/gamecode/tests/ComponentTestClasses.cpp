/*
 * Registers each test component class with the class registry under its name and a fixed class ID,
 * flagging the bases that derive classes extend as abstract. The IDs run consecutively from 100990
 * to 101003, and each base is listed before the classes derived from it.
 */
#include "runtime/gamecode/tests/ComponentTestClasses.h"

namespace componenttest
{
void RegisterComponentTestClasses()
{
    using ::detail::RegisterObjectClass;
    RegisterObjectClass<RecordedComponent, kClassIsAbstract>("RecordedComponent", "", 100990);
    RegisterObjectClass<Rigidbody, kClassNoFlags>("Rigidbody", "", 100991);
    RegisterObjectClass<Joint, kClassIsAbstract>("Joint", "", 100992);
    RegisterObjectClass<HingeJoint, kClassNoFlags>("HingeJoint", "", 100993);
    RegisterObjectClass<Rigidbody2D, kClassNoFlags>("Rigidbody2D", "", 100994);
    RegisterObjectClass<Collider2D, kClassIsAbstract>("Collider2D", "", 100995);
    RegisterObjectClass<BoxCollider2D, kClassNoFlags>("BoxCollider2D", "", 100996);
    RegisterObjectClass<TextMesh, kClassNoFlags>("TextMesh", "", 100997);
    RegisterObjectClass<Effector2D, kClassIsAbstract>("Effector2D", "", 100998);
    RegisterObjectClass<AreaEffector2D, kClassNoFlags>("AreaEffector2D", "", 100999);
    RegisterObjectClass<PointEffector2D, kClassNoFlags>("PointEffector2D", "", 101000);
    RegisterObjectClass<AudioBehaviour, kClassIsAbstract>("AudioBehaviour", "", 101001);
    RegisterObjectClass<AudioSource, kClassNoFlags>("AudioSource", "", 101002);
    RegisterObjectClass<AudioLowPassFilter, kClassNoFlags>("AudioLowPassFilter", "", 101003);
}
} // namespace componenttest
