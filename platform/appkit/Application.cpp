/*
 * Holds the process-wide application. SetActive and SetActivationPolicy keep the active flag and
 * tell the delegate of each change. Run takes the current thread's run loop, routes terminate
 * signals into Terminate and blocks until the loop stops. Stop and Terminate do nothing to a loop
 * before Run has found one.
 */
#include "platform/appkit/Application.h"

#include "platform/corefoundation/RunLoop.h"

Application& Application::Shared()
{
    static Application s_Application;
    return s_Application;
}

void Application::SetActive(bool active)
{
    // Under a prohibited policy every activation request turns into deactivation.
    if (m_Policy == kActivationPolicyProhibited)
        active = false;
    // Calling again with the current state notifies nobody.
    if (active == m_Active)
        return;
    m_Active = active;
    if (m_Delegate == nullptr)
        return;
    if (active)
        m_Delegate->ApplicationDidBecomeActive();
    else
        m_Delegate->ApplicationDidResignActive();
}

void Application::SetActivationPolicy(ActivationPolicy policy)
{
    m_Policy = policy;
    if (policy == kActivationPolicyProhibited)
        SetActive(false);
}

void Application::Run()
{
    m_RunLoop = RunLoop::GetCurrent();
    if (m_RunLoop == nullptr)
        return;
    // Without the signals the application still runs; it then ends only from inside.
    (void)m_RunLoop->WatchTerminateSignals(OnTerminateSignal, this);
    if (m_Delegate != nullptr)
        m_Delegate->ApplicationDidFinishLaunching();
    m_RunLoop->Run();
    // Runs after the loop returns, so the signal watch lasts exactly as long as the loop.
    m_RunLoop->StopWatchingTerminateSignals();
}

void Application::Terminate()
{
    if (m_Delegate == nullptr || m_Delegate->ApplicationShouldTerminate())
        Stop();
}

void Application::Stop()
{
    if (m_RunLoop != nullptr)
        m_RunLoop->Stop();
}

void Application::OnTerminateSignal(void* self)
{
    // self is the Application that Run registered with the signal watch.
    static_cast<Application*>(self)->Terminate();
}
