#pragma once
// The text asset: a named asset that carries a block of text or bytes from the game's data
// files to its scripts, and the base of the script asset (runtime/scripting) and of the
// shader program source (runtime/shaders). It belongs with the scripting runtime, but both of
// its subclasses derive from it and the shaders lie below the scripting runtime, so it lives
// with the object model. Until the scripting runtime brings its text it holds none: it is
// stored, loaded and named as a named object.

#include "runtime/baseclasses/NamedObject.h"

class TextAsset : public NamedObject
{
    PLX_DECLARE_OBJECT(TextAsset, NamedObject)
    TextAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};
