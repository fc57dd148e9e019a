#pragma once
// What the rect transform reads of a sprite renderer's sprite, whose classes live with the
// 2D sprites above it (runtime/2d): the game object's sprite renderer, and its sprite's
// rectangle in pixels, pixels per unit and local bounds (centre and extent in units). The 2D
// sprites install the hooks when SpriteRenderer's class is initialised and remove them at
// its clean-up; main thread. Without them no game object has a sprite renderer.

#include "runtime/math/Vector3f.h"

class GameObject;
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

struct SpriteLayoutHooks
{
    // The game object's sprite renderer, or null.
    Plenx::Component* (*findSpriteRenderer)(const GameObject& gameObject);
    // The renderer's sprite; false when it has none.
    bool (*getSprite)(const Plenx::Component& renderer, SpriteLayoutData& outSprite);
};

// Null removes the hooks; the record must outlive its installation.
void SetSpriteLayoutHooks(const SpriteLayoutHooks* hooks);
const SpriteLayoutHooks* GetSpriteLayoutHooks();
