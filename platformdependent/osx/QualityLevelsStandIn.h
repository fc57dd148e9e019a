#pragma once
// Stands in for the quality settings' list of levels (their names and the current level)
// until the renderer settings bring the stored levels: a fixed list of six, the current one
// being the last stored through SetCurrentQualityLevelStandIn (the highest by default).
// Main thread only.

#include "runtime/containers/DynamicArray.h"
#include "runtime/containers/String.h"

int GetQualityLevelCount();
// The level's name; empty outside the list.
core::string GetQualityLevelName(int level);
int GetCurrentQualityLevel();
// Replaces the list and the current level (tests); an empty list restores the fixed one.
void SetQualityLevelsStandIn(const dynamic_array<core::string>& names, int current);
