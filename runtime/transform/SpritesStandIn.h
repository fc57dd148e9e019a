#pragma once
// Stand-in for the 2D sprites subsystem until it lands: what the rect transform reads of a
// sprite renderer's sprite (its rectangle in pixels, its pixels per unit and its local
// bounds, centre and extent in units; owners, tests, attach the data to a renderer, and a
// renderer without attached data has no sprite), and the sprite asset's stored physics
// shape and outline tracer, which here hands back an outline set by the owner and records
// how it was asked for. Replaced when those subsystems land; the callers stay. Main thread
// only.

#include "runtime/baseclasses/NamedObject.h"
#include "runtime/containers/DynamicArray.h"
#include "runtime/math/Vector2f.h"
#include "runtime/math/Vector3f.h"

#include <cstdint>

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

typedef dynamic_array<Vector2f> SpritePath;
typedef dynamic_array<SpritePath> SpritePaths;

// The sprite asset; registered with the other stand-in classes of subsystems not built yet.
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
