#pragma once
// Stand-in for the audio module's interface as system information, the player state and
// scene loading ask it: the number of audio output devices, pausing with the application,
// stopping movie sound, pausing video textures before a single load. The interface pointer
// comes from the module interface registry (GetIAudio), which stays null until a module
// sets it. Replaced when audio lands; the callers keep these names.

class IAudio
{
public:
    virtual ~IAudio() = default;
    // The output devices the audio manager reports; 0 without an audio manager.
    virtual int GetNumDevices() = 0;
    // Pauses or resumes the audio output with the application.
    virtual void SetApplicationPause(bool paused) {}
    // Stops the sound of the movie textures (the player quits).
    virtual void StopVideoTextures() {}
    // Pauses the video textures before a single scene load.
    virtual void PauseVideoTextures() {}
};
