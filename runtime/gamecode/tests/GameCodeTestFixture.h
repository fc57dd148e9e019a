#pragma once
// Tests of the game code: the object model's test classes with the transform classes and
// the game code's own registered after them; the fakes of the behaviours of the libraries
// above derive from the game code's Behaviour.

#include "runtime/gamecode/Behaviour.h"
#include "runtime/gamecode/DelayedCallManager.h"
#include "runtime/transform/tests/TransformTestFixture.h"

namespace plenxtest
{
inline Object* MakeFakeGameCodeBehaviour(MemLabelId label, ObjectCreationMode mode, const Plenx::Type* type)
{
    return ProduceFakeObject<FakeEngineObject<Behaviour>>(label, mode, type);
}

inline void RegisterGameCodeClassesForTests()
{
    RegisterTransformClassesForTests();
    RegisterClass<Behaviour>();
    RegisterClass<DelayedCallManager>();
    SetFakeBehaviourMaker(MakeFakeGameCodeBehaviour, TypeOf<Behaviour>());
}

class GameCodeObjectModelTest : public ObjectModelTest
{
protected:
    void RegisterClasses() override
    {
        ObjectModelTest::RegisterClasses();
        RegisterGameCodeClassesForTests();
    }
};
} // namespace plenxtest
