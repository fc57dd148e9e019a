#pragma once
// Stand-in for the scriptable render loop until it lands: the registered class of a render
// pass attachment (the description of one render target of a scripted render pass), the
// least the type registry needs; and the culling parameters that renderers hand to their
// culling-output callbacks, with only what a culling pass without a camera holds (the
// culling matrix and the camera's instance ID, 0 for none). Replaced when the render loops
// land; the names and registration data stay.

#include "runtime/baseclasses/Object.h"
#include "runtime/math/Matrix4x4f.h"

#include <cstdint>

struct ScriptableCullingParameters
{
    Matrix4x4f cullingMatrix;
    std::int32_t cameraInstanceID = 0;
};

class RenderPassAttachment : public Object
{
    PLX_DECLARE_OBJECT(RenderPassAttachment, Object)
    RenderPassAttachment(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
};
