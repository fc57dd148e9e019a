#pragma once
// Stand-in for the video module's interface as the player state calls it. The interface
// pointer comes from the module interface registry (GetIVideo), which stays null until a
// module sets it. Replaced when video lands; the callers keep these names.

class IVideo
{
public:
    virtual ~IVideo() = default;
    // Pauses or resumes video playback with the application.
    virtual void SetPause(bool paused) = 0;
};
