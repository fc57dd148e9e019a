#pragma once
// Bounds of a game object's renderer, which lives with the renderers here. These bring the
// renderer's transform data up to date and are called from the main thread only.

#include "runtime/geometry/AABB.h"
#include "runtime/math/Vector3f.h"

class GameObject;

// World bounds of the object's first renderer; the all-zero box without a renderer or
// when the renderer's bounds have zero extent.
AABB CalculateWorldAABB(GameObject& gameObject);
// The same written to the out box; true unless the all-zero box was written.
bool CalculateWorldAABB(GameObject& gameObject, AABB& result);
// The renderer's local bounds in the space of the transform it draws with; false (and the
// all-zero box) without a renderer or with zero-extent local bounds.
bool CalculateLocalAABB(GameObject& gameObject, AABB& result);
// The eight corners (axis-bit order) of the renderer's bounds in world space: a skinned
// renderer's world box, otherwise the local box through the transform's local-to-world
// matrix. False without a renderer or with zero-extent bounds.
bool CalculateAABBCornerVertices(GameObject& gameObject, Vector3f outVertices[8]);
