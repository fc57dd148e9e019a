#pragma once
// Stand-in for the audio and video modules' interfaces as system information, the player
// state and scene loading ask them: the number of audio output devices, pausing with the
// application, stopping movie sound, pausing video textures before a single load. The
// interface pointers come from the module interface registry (GetIAudio, GetIVideo), which
// stay null until a module sets them. Replaced when audio lands;
// the callers keep these names.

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

// Stand-in for the video module's interface as the player state calls it.
class IVideo
{
public:
    virtual ~IVideo() = default;
    // Pauses or resumes video playback with the application.
    virtual void SetPause(bool paused) = 0;
};
