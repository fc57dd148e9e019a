#pragma once
// Stand-in for the 2D sprites subsystem until it lands: the registered classes of the sprite
// renderer, sorting groups, sprite atlases and the sprite asset, each the least the type
// registry needs; what the rect transform reads of a sprite renderer's sprite (its rectangle
// in pixels, its pixels per unit and its local bounds, centre and extent in units; owners,
// tests, attach the data to a renderer, and a renderer without attached data has no
// sprite), which it reaches through its sprite hooks (runtime/transform/SpriteLayoutHooks.h)
// that the sprite renderer's class installs while it is initialised; and the sprite asset's
// stored physics shape and outline tracer, which here hands back an outline set by the owner
// and records how it was asked for. Replaced when those subsystems land; the callers stay.
// Main thread only.

#include "runtime/baseclasses/NamedObject.h"
#include "runtime/camera/Renderer.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/gamecode/Behaviour.h"
#include "runtime/math/Vector2f.h"
#include "runtime/transform/SpriteLayoutHooks.h"

#include <cstdint>

class SpriteRenderer : public Renderer
{
    PLX_DECLARE_OBJECT(SpriteRenderer, Renderer)
    SpriteRenderer(MemLabelId label, ObjectCreationMode mode) : Renderer(kRendererSprite, label, mode) {}
    // Install and remove the rect transform's sprite hooks.
    static void InitializeClass();
    static void CleanupClass();
};

// Joins no update manager until the sprites land.
class SortingGroup : public Behaviour
{
    PLX_DECLARE_OBJECT(SortingGroup, Behaviour)
    SortingGroup(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}
    void AddToManager() override {}
    void RemoveFromManager() override {}
};

class SpriteAtlas : public NamedObject
{
    PLX_DECLARE_OBJECT(SpriteAtlas, NamedObject)
    SpriteAtlas(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};

// The sprite of the renderer; false when it has none.
bool GetSpriteOfSpriteRenderer(const Plenx::Component& renderer, SpriteLayoutData& outSprite);
// Attaches the data (null detaches it).
void SetSpriteOfSpriteRendererStandIn(const Plenx::Component& renderer, const SpriteLayoutData* sprite);

typedef dynamic_array<Vector2f> SpritePath;
typedef dynamic_array<SpritePath> SpritePaths;

// The sprite asset.
class Sprite : public NamedObject
{
    PLX_DECLARE_OBJECT(Sprite, NamedObject)
public:
    Sprite(MemLabelId label, ObjectCreationMode mode)
        : NamedObject(label, mode), m_PhysicsShape(label), m_Outline(label)
    {
    }

    // The stored physics-shape paths in local units; may be empty.
    const SpritePaths& GetPhysicsShape() const { return m_PhysicsShape; }
    // Replaces the contents of outPaths with the sprite's outline as closed paths in local
    // space; a negative level means the sprite's own setting.
    void GenerateOutline(float detail, std::uint8_t alphaTolerance, bool holeDetection, SpritePaths& outPaths,
                         int level) const;

    // Set-up of the stand-in and what the last tracing was asked.
    SpritePaths m_PhysicsShape;
    SpritePaths m_Outline;
    mutable int m_OutlineRequests = 0;
    mutable float m_LastDetail = 0.0f;
    mutable std::uint8_t m_LastAlphaTolerance = 0;
    mutable bool m_LastHoleDetection = false;
    mutable int m_LastLevel = 0;
};
