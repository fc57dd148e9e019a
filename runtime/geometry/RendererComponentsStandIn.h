#pragma once
// Stand-in for the renderer components until they land: geometry code only tests whether
// a renderer is a skinned-mesh renderer. The class is registered with the engine's other
// classes.

#include "runtime/geometry/RenderersStandIn.h"

class SkinnedMeshRenderer : public Renderer
{
    PLX_DECLARE_OBJECT(SkinnedMeshRenderer, Renderer)
    SkinnedMeshRenderer(MemLabelId label, ObjectCreationMode mode) : Renderer(label, mode) {}
};
