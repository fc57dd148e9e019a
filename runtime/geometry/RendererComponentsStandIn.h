#pragma once
// Stand-in for the renderer components until they land: geometry code only tests whether
// a renderer is a skinned-mesh renderer.

#include "runtime/geometry/RenderersStandIn.h"

class SkinnedMeshRenderer : public Renderer
{
public:
    SkinnedMeshRenderer() : Renderer(GetTypeRecord()) {}

    static const RuntimeTypeRecord& GetTypeRecord();
};
