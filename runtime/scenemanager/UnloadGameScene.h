#pragma once
// Destroys every scene game object before a single-mode scene load replaces the world: the
// roots first, then whatever is left, after the frame's render jobs are done
// (SceneLoadHooks.h); the scenes are unloaded without destroying again, the world's
// destruction is announced and the time it took printed. Objects marked "don't save" and
// persistent ones stay. Main thread.

void UnloadGameScene();
