#include "runtime/core/callbacks/PlayerLoopCallbacks.h"

#include <cstddef>

// Zero-filled before any constructor runs, so modules may fill slots from anywhere.
constinit PlayerLoopCallbacks gPlayerLoopCallbacks;

// The slot order is the declaration order.
#define PLENX_CHECK_SLOT(index, phase, step)                                                                           \
    static_assert(offsetof(PlayerLoopCallbacks, phase##step) == (index) * sizeof(PlayerLoopCallbacks::Function));
PLENX_PLAYER_LOOP_SLOTS(PLENX_CHECK_SLOT, PLENX_CHECK_SLOT)
#undef PLENX_CHECK_SLOT
static_assert(sizeof(PlayerLoopCallbacks) == kPlayerLoopSlotCount * sizeof(PlayerLoopCallbacks::Function));
