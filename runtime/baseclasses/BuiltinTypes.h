#pragma once
// The value types that messages and scripts pass around and that the type registry knows
// beside the engine's classes. Registered first by the start-up list of the classes
// (RegisterAllClasses, runtime/bootstrap) and by tests that start the object model.

// The twelve value types: no base, no factory, size 0.
void RegisterBuiltinTypes();
