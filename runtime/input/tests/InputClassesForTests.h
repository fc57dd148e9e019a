#pragma once
// The classes of the libraries up to input and time, for tests of the input and time
// managers: the player lifecycle's (runtime/misc/tests/LifecycleClassesForTests.h) with the
// time and input managers.

#include "runtime/input/InputManager.h"
#include "runtime/input/TimeManager.h"
#include "runtime/misc/tests/LifecycleClassesForTests.h"

namespace plenxtest
{
inline void RegisterInputClassesForTests()
{
    RegisterLifecycleClassesForTests();
    RegisterClass<TimeManager>();
    RegisterClass<InputManager>();
}
} // namespace plenxtest
