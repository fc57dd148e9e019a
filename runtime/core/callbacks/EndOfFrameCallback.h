#pragma once
// A one-shot action deferred to the end of the current or of the next frame through
// EndOfFrameCallbacks. The queue only runs it: what happens to the object afterwards (a
// deleter frees what it retired and then itself) is the object's own business.

class EndOfFrameCallback
{
public:
    virtual void operator()() = 0;
    virtual ~EndOfFrameCallback() = default;
};
