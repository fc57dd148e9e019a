#pragma once
// The procedural-material system as the preload manager reaches it: whether procedural
// textures are still being generated, and its main-thread update while that lasts. The
// procedural materials (runtime/graphics/substance) install theirs when such a system exists;
// without one nothing is generated and loading never waits for it. Main thread.

class ISubstanceSystem
{
public:
    virtual ~ISubstanceSystem() = default;

    // True while procedural textures are queued or being generated.
    virtual bool IsProcessing() const = 0;
    // Main-thread update; the flag is set while the preload manager stops.
    virtual void Update(bool stopping) = 0;
};

// The installed system, or null. The setter stores its argument, null included.
ISubstanceSystem* GetSubstanceSystemPtr();
void SetSubstanceSystem(ISubstanceSystem* system);
