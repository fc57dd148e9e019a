#pragma once
// Tests of the object model with transforms: the object model's test classes with the
// transform classes registered after them.

#include "runtime/baseclasses/tests/ObjectModelTestFixture.h"
#include "runtime/transform/RectTransform.h"
#include "runtime/transform/Transform.h"

namespace plenxtest
{
inline void RegisterTransformClassesForTests()
{
    RegisterClass<Transform>();
    RegisterClass<UI::RectTransform>();
}

class TransformObjectModelTest : public ObjectModelTest
{
protected:
    void RegisterClasses() override
    {
        ObjectModelTest::RegisterClasses();
        RegisterTransformClassesForTests();
    }
};
} // namespace plenxtest
