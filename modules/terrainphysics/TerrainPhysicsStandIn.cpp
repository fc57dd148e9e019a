/*
 * Keeps the answer that tests set in one function-local static, which every collider query reads
 * whichever collider asks.
 */
#include "modules/terrainphysics/TerrainPhysicsStandIn.h"

TerrainPhysicsStandInState& GetTerrainPhysicsStandIn()
{
    static TerrainPhysicsStandInState s_State;
    return s_State;
}

bool TerrainColliderHasPhysicsShape(const Object&)
{
    return GetTerrainPhysicsStandIn().terrainShapes;
}
