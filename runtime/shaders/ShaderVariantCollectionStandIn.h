#pragma once
// Stand-in for shader variant collections until they land: the registered class, so that
// data files and the graphics settings' preloaded list load it. It holds nothing and warms
// nothing up. Replaced when variant collections land; the name, base and registration stay.

#include "runtime/baseclasses/NamedObject.h"

class ShaderVariantCollection : public NamedObject
{
    PLX_DECLARE_OBJECT(ShaderVariantCollection, NamedObject)
    ShaderVariantCollection(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};
