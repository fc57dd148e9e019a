#pragma once
// Tests of the game code: the object model's test classes with the transform classes and
// the game code's own registered after them.

#include "runtime/gamecode/DelayedCallManager.h"
#include "runtime/transform/tests/TransformTestFixture.h"

namespace plenxtest
{
inline void RegisterGameCodeClassesForTests()
{
    RegisterTransformClassesForTests();
    RegisterClass<DelayedCallManager>();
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
