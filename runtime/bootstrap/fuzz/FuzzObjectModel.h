#pragma once
// The object model of the serialized-file fuzzers and their seed writer, started once per
// process as the engine start builds it, with the fuzzers' own class (FuzzImageUser)
// registered between the core classes and the index build.

namespace fuzzobjectmodel
{
void Start();
} // namespace fuzzobjectmodel
