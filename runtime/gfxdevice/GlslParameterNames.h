#pragma once
// Reading the uniform names that GLSL reflection reports: array names ("_Colors[0]"),
// members of struct arrays ("_Lights[2].color") and the stage blocks of a combined source.
// Pure text functions, any thread.

#include "runtime/containers/String.h"

#include <cstddef>

namespace glsl
{
// isArrayName is set when the name is at least 4 characters long and ends in "[0]"; true
// when the array size is above 1 or the name is such an array name.
bool IsShaderParameterArray(const char* name, std::size_t nameLength, int arraySize, bool& isArrayName);

// False when the name holds no "]."; otherwise true with either the struct name, member name
// and index filled or the error text set.
bool IsStructArrayUniform(const char* name, core::string& structName, core::string& memberName, int& index,
                          core::string& error);

// The text of every block that opens with "#ifdef " and the define; the rest of the source
// goes into rest when it is given.
core::string ExtractDefineBlock(const core::string& define, const core::string& source, core::string* rest);
} // namespace glsl
