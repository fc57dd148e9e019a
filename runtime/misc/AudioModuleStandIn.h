#pragma once
// Stand-in for the audio module's interface as system information asks it: the number of
// audio output devices. No audio module is linked until audio lands, so the interface
// pointer is null unless a test stands one in. Replaced when audio and the module
// interface registry land; the callers keep these names.

class IAudio
{
public:
    virtual ~IAudio() = default;
    // The output devices the audio manager reports; 0 without an audio manager.
    virtual int GetNumDevices() = 0;
};

// The audio module, or null when it is absent.
IAudio* GetIAudio();
void SetIAudioStandIn(IAudio* audio);
