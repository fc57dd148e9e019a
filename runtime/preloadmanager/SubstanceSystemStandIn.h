#pragma once
// Stand-in for the procedural-material system until it lands: what the preload manager and
// the scene load use of it. No system exists unless a test installs one. Replaced by the
// procedural-material subsystem; the calls stay.

class SubstanceSystem
{
public:
    // True while procedural textures are queued or being generated.
    bool IsProcessing() const { return processing; }
    // Main-thread update; the flag is set while the preload manager stops.
    void Update(bool stopping)
    {
        ++updates;
        lastUpdateWasStopping = stopping;
    }

    bool processing = false;
    int updates = 0;
    bool lastUpdateWasStopping = false;
};

// The installed system or null.
SubstanceSystem* GetSubstanceSystemPtr();
void SetSubstanceSystemStandIn(SubstanceSystem* system);
