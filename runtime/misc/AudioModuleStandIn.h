#pragma once
// Stand-in for the audio module's interface as system information and scene loading use
// it: the number of audio output devices, and pausing video textures before a single load. The interface pointer comes from the module interface registry
// (GetIAudio), which stays null until an audio module sets it. Replaced when audio lands;
// the callers keep these names.

class IAudio
{
public:
    virtual ~IAudio() = default;
    // The output devices the audio manager reports; 0 without an audio manager.
    virtual int GetNumDevices() = 0;
    virtual void PauseVideoTextures() {}
};
