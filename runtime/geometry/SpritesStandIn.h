#pragma once
// Stand-in for the sprite asset of the 2D sprites subsystem until it lands: its stored
// physics shape and its outline tracer, which here hands back an outline set by the owner
// and records how it was asked for.

#include "runtime/containers/DynamicArray.h"
#include "runtime/math/Vector2f.h"

#include <cstdint>

typedef dynamic_array<Vector2f> SpritePath;
typedef dynamic_array<SpritePath> SpritePaths;

class Sprite
{
public:
    Sprite() : m_PhysicsShape(kMemDefault), m_Outline(kMemDefault) {}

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
