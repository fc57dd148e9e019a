#pragma once
// Stand-in for the renderer components until they land: geometry code tests whether a
// renderer is a skinned-mesh renderer, and the graphics device drops and re-creates the
// device resources of every loaded one (there are none to drop yet). The class is
// registered with the engine's other classes.

#include "runtime/geometry/RenderersStandIn.h"

class SkinnedMeshRenderer : public Renderer
{
    PLX_DECLARE_OBJECT(SkinnedMeshRenderer, Renderer)
    SkinnedMeshRenderer(MemLabelId label, ObjectCreationMode mode) : Renderer(label, mode) {}
    virtual void UnloadFromGfxDevice() {}
    virtual void ReloadToGfxDevice() {}
};
