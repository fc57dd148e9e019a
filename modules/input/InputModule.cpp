/*
 * Registers the input module with the module manager and ties the managed input system to the
 * player loop. At initialisation it fills five player-loop slots with functions that forward to
 * InputUpdate and InputSendEvents, and clean-up empties the same five. Steps that both send and
 * update keep a fixed order: the end of fixed update and PreUpdate deliver events before the
 * update call, and frame events put the delivery between two update calls.
 */
#include "modules/input/InputModule.h"

#include "modules/input/InputModuleBindings.h"
#include "modules/input/InputSystemState.h"
#include "runtime/core/callbacks/PlayerLoopCallbacks.h"
#include "runtime/modules/ModuleManager.h"

// A local struct is used because a function cannot be defined inside another; its static Forward
// captures nothing, so it converts to the slot's plain function pointer. The slot name is pasted
// together, for example EarlyUpdate and NewInputBeginFrame give EarlyUpdateNewInputBeginFrame.
#define PLENX_INPUT_STEP(PHASE, STEP, BODY)                                                                            \
    struct PHASE##STEP##Registrator                                                                                    \
    {                                                                                                                  \
        static void Forward() BODY                                                                                     \
    };                                                                                                                 \
    gPlayerLoopCallbacks.PHASE##STEP = PHASE##STEP##Registrator::Forward;

void InitializeModule_Input()
{
    PLENX_INPUT_STEP(EarlyUpdate, NewInputBeginFrame, { InputUpdate(kInputUpdateBeginFrame); })
    PLENX_INPUT_STEP(FixedUpdate, NewInputBeginFixedUpdate, { InputUpdate(kInputUpdateBeginFixedUpdate); })
    PLENX_INPUT_STEP(FixedUpdate, NewInputEndFixedUpdate, {
        InputSendEvents();
        InputUpdate(kInputUpdateEndFixedUpdate);
    })
    PLENX_INPUT_STEP(PreUpdate, NewInputUpdate, {
        InputSendEvents();
        InputUpdate(kInputUpdate);
    })
    PLENX_INPUT_STEP(FrameEvents, NewInputSystemBeforeRenderSendEvents, {
        InputUpdate(kInputUpdateBeforeRenderSendEvents);
        InputSendEvents();
        InputUpdate(kInputUpdateAfterBeforeRenderSendEvents);
    })
}

void CleanupModule_Input()
{
    // These must be the same five slots Initialize fills; a step added there needs its slot
    // emptied here too.
    gPlayerLoopCallbacks.EarlyUpdateNewInputBeginFrame = nullptr;
    gPlayerLoopCallbacks.FixedUpdateNewInputBeginFixedUpdate = nullptr;
    gPlayerLoopCallbacks.FixedUpdateNewInputEndFixedUpdate = nullptr;
    gPlayerLoopCallbacks.PreUpdateNewInputUpdate = nullptr;
    gPlayerLoopCallbacks.FrameEventsNewInputSystemBeforeRenderSendEvents = nullptr;
}

void RegisterModule_Input()
{
    // The order of the arguments is: internal-call registration, initialisation, clean-up.
    ModuleManager::Get().RegisterModule(RegisterModuleICalls_Input, InitializeModule_Input, CleanupModule_Input);
}
