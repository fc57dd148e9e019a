#pragma once
// Stand-in for what the rect transform reads of a sprite renderer's sprite until the sprite
// renderer and the sprite asset land as engine objects: the sprite's rectangle in pixels,
// its pixels per unit and its local bounds (centre and extent, in units). Owners (tests)
// attach the data to a renderer; a renderer without attached data has no sprite. Replaced
// when those subsystems land; the rect transform's calls stay. Main thread only.

#include "runtime/math/Vector3f.h"

namespace Plenx
{
class Component;
}

struct SpriteLayoutData
{
    float rectWidth = 0.0f;
    float rectHeight = 0.0f;
    float pixelsPerUnit = 100.0f;
    Vector3f boundsCenter;
    Vector3f boundsExtent;
};

// The sprite of the renderer; false when it has none.
bool GetSpriteOfSpriteRenderer(const Plenx::Component& renderer, SpriteLayoutData& outSprite);
// Attaches the data (null detaches it).
void SetSpriteOfSpriteRendererStandIn(const Plenx::Component& renderer, const SpriteLayoutData* sprite);
