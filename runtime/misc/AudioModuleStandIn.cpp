/*
 * Keeps the one audio interface pointer, which stays null until set.
 */
#include "runtime/misc/AudioModuleStandIn.h"

namespace
{
IAudio* s_Audio = nullptr;
}

IAudio* GetIAudio()
{
    return s_Audio;
}

void SetIAudioStandIn(IAudio* audio)
{
    s_Audio = audio;
}
