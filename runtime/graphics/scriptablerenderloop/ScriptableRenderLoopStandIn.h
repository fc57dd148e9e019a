#pragma once
// Stand-in for the scriptable render loop until it lands: the registered class of a render
// pass attachment (the description of one render target of a scripted render pass), the
// least the type registry needs. Replaced when the render loops land; the class keeps its
// name and registration data.

#include "runtime/baseclasses/Object.h"

class RenderPassAttachment : public Object
{
    PLX_DECLARE_OBJECT(RenderPassAttachment, Object)
    RenderPassAttachment(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
};
