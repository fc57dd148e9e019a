#pragma once
// Version-checked handles on native buffers handed to scripts. The owner of a buffer
// creates a handle; the handle points at one version word of a small pooled node and is
// valid while its version agrees with that word (apart from its three access-flag bits).
// Releasing bumps the node's words by 8, so every copy made before fails its next check
// with a managed exception instead of touching freed memory. The node goes back to the
// pool and is reused, but its words only ever grow, so stale copies stay stale.
//
// Handles may be created and released on any thread (the pool is lock-free). Version words
// are plain words read without ordering: an owner releases a buffer only when no other
// thread still uses it.

#include "runtime/threads/AtomicNode.h"

#include <cstddef>
#include <cstdint>

// A pooled node: the pool link, then the primary and the secondary version word.
struct alignas(16) AtomicSafetyNode
{
    AtomicNode node;
    std::uint32_t version0;
    std::uint32_t version1;
};

struct AtomicSafetyHandle
{
    // Access flags, the low three bits of version.
    enum : std::uint32_t
    {
        kReadWithoutVersionCheck = 1,
        kWriteWithoutVersionCheck = 2,
        kForbidDeallocation = 4,
        kFlagMask = 7,
    };

    // The node's primary word, or its secondary word (address 4 modulo 8) for a handle
    // switched to the secondary version; null for no handle.
    std::uint32_t* versionNode = nullptr;
    // Bits 3-31: the version the handle was made for; bits 0-2: its access flags.
    std::uint32_t version = 0;

    // A handle on a node from the pool.
    static AtomicSafetyHandle Create();
    // Invalidates every copy of the handle and returns its node to the pool; a handle that
    // is not valid only logs "The Handle has already been released.".
    static void Release(AtomicSafetyHandle handle);
    static void EnforceAllBufferJobsHaveCompletedAndRelease(AtomicSafetyHandle handle) { Release(handle); }
    // Releases a still-valid handle, then creates a new one into it.
    static void InvalidateAndCreate(AtomicSafetyHandle& handle);

    // Return when the access is allowed, else raise InvalidOperationException with "The
    // Buffer has been deallocated." (the call does not return).
    static void CheckReadAndThrowNoEarlyOut(AtomicSafetyHandle handle);
    static void CheckWriteAndThrowNoEarlyOut(AtomicSafetyHandle handle);
    static void CheckDeallocateAndThrow(AtomicSafetyHandle handle);
    // The write check, then the secondary version of this primary handle grows by 8, which
    // invalidates every secondary handle made from it before.
    static void CheckWriteAndBumpSecondaryVersion(AtomicSafetyHandle handle);
    // Performs no test.
    static void CheckGetSecondaryDataPointerAndThrow(AtomicSafetyHandle handle) {}

    // Switches the handle to the node's secondary version, keeping its access flags.
    static void UseSecondaryVersion(AtomicSafetyHandle& handle);
    // Forbids deallocation through this handle.
    static void PrepareUndisposable(AtomicSafetyHandle& handle) { handle.version |= kForbidDeallocation; }

    static bool IsValid(AtomicSafetyHandle handle)
    {
        return handle.versionNode != nullptr && (*handle.versionNode ^ handle.version) <= kFlagMask;
    }
    static bool IsSecondaryVersion(AtomicSafetyHandle handle)
    {
        return (reinterpret_cast<std::uintptr_t>(handle.versionNode) & 7u) == 4u;
    }
    static AtomicSafetyNode* GetInternalNode(AtomicSafetyHandle handle);

    // Raises System.InvalidOperationException with the message in the managed caller of a
    // failed check; must not return. Set by the managed runtime while the runtime runs
    // (its ordered start-up sets it, its shut-down clears it). Without one, or should it
    // return, the check throws std::runtime_error with the message: the caller never goes
    // on to touch the buffer.
    typedef void (*ExceptionRaiser)(const char* message);
    static void SetExceptionRaiser(ExceptionRaiser raiser);
};

namespace AtomicSafetyPool
{
// Nodes allocated in advance when the pool is created.
inline constexpr int kInitialNodeCount = 256;
// The ordered start-up (order 0) creates the pool and the matching shut-down frees it; for
// tests that run without the runtime.
void Create();
void Destroy();
bool Exists();
} // namespace AtomicSafetyPool
