#pragma once
// One-shot callbacks run once at the end of a frame: an object enqueued now runs at this
// frame's TriggerEndOfFrameCallbacks step, or at the next frame's when asked. Used to
// retire data that other threads may still read during the frame.
//
// Two lock-free multi-producer queues, one drained each frame; any thread may enqueue,
// only the main thread drains. An object that another thread enqueues for the current
// frame while the drain runs is run in this drain or in the one two frames later, never
// twice. The queues exist from the ordered start-up to the ordered shut-down; an object
// enqueued outside that time is never run.

class EndOfFrameCallback;

namespace EndOfFrameCallbacks
{
// Any thread. Queues the object (not owned) for this frame's drain, or the next one's.
void Enqueue(EndOfFrameCallback* callback, bool nextFrame);
// Main thread, once per frame: runs every object queued for this frame, in the order of
// enqueueing, then makes the next frame's queue the current one.
void DequeAll();
} // namespace EndOfFrameCallbacks
