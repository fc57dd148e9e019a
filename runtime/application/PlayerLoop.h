#pragma once
// One frame of the engine. The shell calls PlayerLoop once per timer tick; it calls the
// filled slots of the player-loop table (PlayerLoopCallbacks.h) phase by phase in a fixed
// order that is not the slots' numeric order: Initialization, EarlyUpdate, FixedUpdate
// (once per fixed step the time manager says is due, possibly never), PreUpdate, Update,
// PreLateUpdate, PostLateUpdate. A slot is read when it is due, so a step that fills or
// empties a later slot affects the same frame. The loop itself is a straight run of null
// tests and indirect calls: no allocation, no lookup.
//
// The player fills its own steps in InitPlayerLoopCallbacks; every other module fills its
// steps when it initialises. This file also keeps the frame flags and the target frame
// rate that the steps and the shell read. Main thread only.

// Runs one frame. A call from inside a frame is refused with a logged error.
void PlayerLoop();

// Writes the player's own steps into their slots; other slots are left as they are.
void InitPlayerLoopCallbacks();

// The rate the shell's frame timer aims at, at most 1000; -1 for as fast as possible.
float GetActualTargetFrameRate();

// Sleeps 0.01 s: the wait of the preload manager for asynchronous operations.
void SceneLoadingLoop();

// For batch mode: re-applies the quality settings, then switches the screen manager to
// batch mode.
void SwitchToBatchmode();

// The world-playing answer of the object model, sampled at the start of each frame.
bool IsWorldPlayingThisFrame();
// A drawn frame waits to be presented.
bool HasFrameToPresent();
// Frame rendering sets it once a frame is drawn, presenting clears it.
void SetHasFrameToPresent(bool value);
// Steps that render or present run only while it is set; the player never clears it.
bool NeedToPerformRendering();
// The frame rate scripts ask for; 0 or less means no limit. Stored as given.
int GetTargetFrameRate();
void SetTargetFrameRate(int rate);
