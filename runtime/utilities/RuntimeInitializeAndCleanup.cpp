/*
 * Keeps the registry of start-up and shut-down pairs in a fixed table, filled by registration and
 * emptied by token. Each execution sorts the table by order first, because appends and the
 * swap-with-last removal leave it unsorted. Start-up then walks upward and shut-down downward, and
 * the started flag keeps a start-up function from running twice before a clean-up.
 */
#include "runtime/utilities/RuntimeInitializeAndCleanup.h"

#include "runtime/logging/LogAssert.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
// Constant-initialised, so registrations from any static initialiser find the table ready.
constinit OrderedCallback gCallbacks[RegisterRuntimeInitializeAndCleanup::kMaxCallbacks] = {};
constinit int gNumRegisteredCallbacks = 0;
constinit std::uint64_t gNextRegistrationToken = 0;
} // namespace

RegisterRuntimeInitializeAndCleanup::RegisterRuntimeInitializeAndCleanup(CallbackFunction startup,
                                                                         CallbackFunction shutdown, int order,
                                                                         void* userData)
    : m_Token(Register(startup, shutdown, order, userData))
{
}

RegisterRuntimeInitializeAndCleanup::~RegisterRuntimeInitializeAndCleanup()
{
    Unregister(m_Token);
}

std::uint64_t RegisterRuntimeInitializeAndCleanup::Register(CallbackFunction startup, CallbackFunction shutdown,
                                                            int order, void* userData)
{
    // A full table is fatal: the error is logged and the process exits rather than drop the
    // registration.
    if (gNumRegisteredCallbacks >= kMaxCallbacks)
    {
        char message[128];
        std::snprintf(message, sizeof(message),
                      "RegisterRuntimeInitializeAndCleanup::Register has reached the limit %d MaxLimit %d",
                      gNumRegisteredCallbacks, kMaxCallbacks);
        DebugStringToFile(message, 0, __FILE__, __LINE__, kLogFlagError | kLogFlagFatal);
        std::exit(-1);
    }
    // Tokens only grow, so a token is never reused, and Unregister removes exactly the entry it
    // was made for, wherever sorting moved it.
    const std::uint64_t token = gNextRegistrationToken++;
    gCallbacks[gNumRegisteredCallbacks++] = OrderedCallback{order, userData, startup, shutdown, token, false};
    return token;
}

void RegisterRuntimeInitializeAndCleanup::Unregister(std::uint64_t token)
{
    for (int i = 0; i < gNumRegisteredCallbacks; ++i)
    {
        if (gCallbacks[i].token == token)
        {
            // Removal moves the last entry into the hole, which is why both execute functions sort
            // again.
            gCallbacks[i] = gCallbacks[gNumRegisteredCallbacks - 1];
            --gNumRegisteredCallbacks;
            return;
        }
    }
}

void RegisterRuntimeInitializeAndCleanup::ExecuteInitializations()
{
    if (gNumRegisteredCallbacks == 0)
        return;
    std::sort(gCallbacks, gCallbacks + gNumRegisteredCallbacks);
    // The count is read anew each step: a start-up function may register more entries,
    // which are appended and run in this same pass.
    for (int i = 0; i < gNumRegisteredCallbacks; ++i)
    {
        OrderedCallback& entry = gCallbacks[i];
        if (entry.startup != nullptr && !entry.started)
        {
            entry.started = true;
            entry.startup(entry.userData);
        }
    }
}

void RegisterRuntimeInitializeAndCleanup::ExecuteCleanup()
{
    if (gNumRegisteredCallbacks == 0)
        return;
    std::sort(gCallbacks, gCallbacks + gNumRegisteredCallbacks);
    const int count = gNumRegisteredCallbacks;
    // Walks from the highest order down; entries unregistered by a shut-down function shrink the
    // count, and indices past it are skipped.
    for (int i = count - 1; i >= 0; --i)
    {
        if (i >= gNumRegisteredCallbacks) // a shut-down function unregistered entries
            continue;
        OrderedCallback& entry = gCallbacks[i];
        if (entry.shutdown != nullptr)
            entry.shutdown(entry.userData);
        entry.started = false;
    }
}
