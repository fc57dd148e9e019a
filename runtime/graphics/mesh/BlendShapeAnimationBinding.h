#pragma once
// The animation binding of blend-shape weights: curves whose attribute begins "blendShape."
// drive the weight of the renderer's channel of that name ("m_BlendShapeWeights.Array.data[n]"
// in serialized paths). The skinned-mesh renderer lies above the meshes: its class installs
// the binding with its type and the three operations the binding needs of it. One binding per
// process, registered with the animation module when there is one. Main thread.

#include "runtime/interfaces/AnimatorStandIn.h"

class Mesh;
class Object;

// "blendShape." and "m_BlendShapeWeights.Array.data[".
extern const char* const kBlendShapePrefix;
extern const char* const kBlendShapeSerializedPropertyPath;

// What the binding reads and writes on a renderer of the registered type.
struct BlendShapeRendererAccess
{
    Mesh* (*getMesh)(Object& renderer) = nullptr;
    float (*getBlendShapeWeight)(Object& renderer, int index) = nullptr;
    void (*setBlendShapeWeight)(Object& renderer, int index, float value) = nullptr;
};

// Creates the binding and registers it for the renderer type (custom binding type 20) when
// the animation module is present; nothing otherwise.
void InitializeBlendShapeAnimationBindingInterface(const Plenx::Type* rendererType,
                                                   const BlendShapeRendererAccess& access);
void CleanupBlendShapeAnimationBindingInterface();
// The binding while it exists (tests).
IAnimationBinding* GetBlendShapeAnimationBinding();
