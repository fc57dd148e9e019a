#pragma once
// Floating-point environment of the engine: all exceptions masked, round to nearest.

// Called once during engine initialisation, before graphics exist. The platform default
// environment is already the one the engine wants, so nothing changes.
void InitFloatExceptions();
