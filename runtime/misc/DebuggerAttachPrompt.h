#pragma once
// Start-up prompts that stop the player so that a developer can attach a debugger before
// anything interesting happens. A prompt is wanted when the environment variable
// "PLENX_GIVE_CHANCE_TO_ATTACH_DEBUGGER" is set (to anything), or when the boot
// configuration's "wait-for-native-debugger" / "wait-for-managed-debugger" reads as true.
// Each prompt is answered at most once per process; a call while it is not wanted asks
// nothing and leaves a later call free to ask. Main thread only: the prompt blocks it
// until the user answers.

// The native-debugger prompt: engine initialisation and the start of the managed runtime
// both call it.
void GiveDebuggerChanceToAttachIfRequired();
// The managed-debugger prompt, called when the managed runtime starts.
void GiveManagedDebuggerChanceToAttachIfRequired();

// Tests only: both prompts count as not yet answered.
void ResetDebuggerAttachPromptsForTests();
