#pragma once
// Finding transforms by name path ("a/b/c": the names of the game objects from the start
// down) and building such paths. A segment ".." steps to the parent; a path that begins
// with "/" is searched from the root transforms of the active game objects only. When two
// siblings share a name, a path that fails through the first continues through the next.
// Lookups nest at most 2000 levels deep and give null beyond that. Main thread only.

#include "runtime/containers/String.h"

class Transform;

// The transform that the path names relative to the given one; the given one for an empty
// path; null when none. With activeOnly, only children with an active game object count
// at the first level.
Transform* FindRelativeTransformWithPath(Transform& transform, const char* path, bool activeOnly);
// The first transform of an active game object that the path names from its top.
Transform* FindActiveTransformWithPath(const char* path);
// The names from below root (from the top when root is null or no ancestor) down to the
// transform, joined by "/"; empty when the transform is root.
core::string CalculateTransformPath(const Transform& transform, const Transform* root);
// Appends "/" and the name, or sets the path to the name when it is empty.
void AppendTransformPath(core::string& path, const char* name);
