#pragma once
// The shader property id of a script call's string argument, for the bindings of shaders,
// compute shaders and render textures that take a property by name. Short ASCII names, the
// usual case, are converted on the stack without allocating.

#include <cstdint>

struct ICallString;

// The property id; 0xFFFFFFFF (-1) for a null string.
std::uint32_t ScriptingStringToProperty(ICallString& name);
