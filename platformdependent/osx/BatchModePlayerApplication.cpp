/*
 * Runs the windowless player. StartPlayerLoop watches the terminate signals, arms the frame timer
 * and enters the run loop, whose timer calls UpdatePlayer on each tick until a quit.
 */
#include "platformdependent/osx/BatchModePlayerApplication.h"

#include "platformdependent/osx/PlayerMain.h"
#include "runtime/application/PlayerLoop.h"
#include "runtime/input/InputManager.h"
#include "runtime/utilities/Argv.h"

double FrameTimerInterval(int rate)
{
    // Divides in double and rounds to float: rate 60 gives about 0.016666668 rather than
    // 0.016666666666…; UpdateTimer passes only rates of at least 1.
    return static_cast<double>(static_cast<float>(1.0 / static_cast<double>(rate)));
}

BatchModePlayerApplication::BatchModePlayerApplication() : m_RunLoop(RunLoop::GetCurrent())
{
}

BatchModePlayerApplication::~BatchModePlayerApplication()
{
    // Removes the timer and stops the signal watch so that neither callback reaches this object
    // after it is destroyed.
    if (m_RunLoop != nullptr)
    {
        m_RunLoop->RemoveTimer(m_UpdateTimer);
        m_RunLoop->StopWatchingTerminateSignals();
    }
}

void BatchModePlayerApplication::StartPlayerLoop()
{
    if (m_RunLoop == nullptr)
        ExitPlayer(kExitStartFailed);
    // Without the signals the player still runs; it then ends only through a script's quit.
    (void)m_RunLoop->WatchTerminateSignals(OnTerminate, this);
    UpdateTimer();
    m_RunLoop->Run();
}

void BatchModePlayerApplication::UpdateTimer()
{
    // The old timer goes first so that only one timer ticks the loop.
    m_RunLoop->RemoveTimer(m_UpdateTimer);
    int rate = ::GetTargetFrameRate();
    // A rate below 1, as when none is set, uses 60.
    if (rate < 1)
        rate = 60;
    m_TargetFrameRate = rate;
    m_TimerInterval = FrameTimerInterval(rate);
    m_UpdateTimer = m_RunLoop->AddTimer(m_TimerInterval, OnTimer, this);
}

void BatchModePlayerApplication::UpdatePlayer()
{
    // Compares the stored rate with the engine's actual target rate; any difference re-arms the
    // timer before this tick's player loop.
    if (static_cast<float>(m_TargetFrameRate) != GetActualTargetFrameRate())
        UpdateTimer();
    SetIsBatchmode(true);
    PlayerLoop();
    const InputManager* input = GetInputManagerPtr();
    // The input manager may not exist; the player quits only when it exists and asks to.
    if (input != nullptr && input->GetShouldQuit())
        DoQuit(true);
}

void BatchModePlayerApplication::OnTimer(void* self)
{
    static_cast<BatchModePlayerApplication*>(self)->UpdatePlayer();
}

void BatchModePlayerApplication::OnTerminate(void*)
{
    DoQuit(true);
}
