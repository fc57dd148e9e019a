#pragma once
// Stand-in for what the asset hot reload after a bundle patch asks of the terrain collider
// until terrain physics lands: whether a collider has its physics shape (colliders without
// one are awoken again). It answers what tests set, every collider having its shape by
// default. Replaced when terrain physics lands; the callers keep this name. Main thread.

class Object;

bool TerrainColliderHasPhysicsShape(const Object& collider);

struct TerrainPhysicsStandInState
{
    bool terrainShapes = true;
};
TerrainPhysicsStandInState& GetTerrainPhysicsStandIn();
