#pragma once
// The input module: its registration with the module registry and the player-loop steps
// at which the managed input system receives its events and its update calls.

void RegisterModule_Input();
// Fills the module's five player-loop slots; clean-up empties them.
void InitializeModule_Input();
void CleanupModule_Input();
