#pragma once
// The application object of the windowing toolkit: one per process, on the main thread.
// It runs the main thread's run loop, tells its delegate when it finished launching and
// when it becomes active or inactive, and turns a terminate request (the quit menu item,
// a log-out, SIGINT or SIGTERM through the run loop) into the delegate's answer. A
// launched application starts active; the window layer reports later changes of focus
// through SetActive. An application whose activation policy is prohibited is never active.

class RunLoop;

class ApplicationDelegate
{
public:
    virtual ~ApplicationDelegate() = default;
    virtual void ApplicationDidFinishLaunching() = 0;
    // True lets the application stop; a delegate may also end the process itself.
    virtual bool ApplicationShouldTerminate() = 0;
    virtual void ApplicationDidBecomeActive() = 0;
    virtual void ApplicationDidResignActive() = 0;
};

class Application
{
public:
    enum ActivationPolicy
    {
        kActivationPolicyRegular,
        kActivationPolicyAccessory,
        kActivationPolicyProhibited,
    };

    static Application& Shared();

    void SetDelegate(ApplicationDelegate* delegate) { m_Delegate = delegate; }
    ApplicationDelegate* GetDelegate() const { return m_Delegate; }

    bool IsActive() const { return m_Active; }
    // Tells the delegate when the state changes.
    void SetActive(bool active);
    void SetActivationPolicy(ActivationPolicy policy);
    ActivationPolicy GetActivationPolicy() const { return m_Policy; }

    // Posts "finished launching" and runs the main run loop until Stop or an accepted
    // terminate request.
    void Run();
    // Asks the delegate; stops the loop when it agrees.
    void Terminate();
    void Stop();

private:
    static void OnTerminateSignal(void* self);

    ApplicationDelegate* m_Delegate = nullptr;
    RunLoop* m_RunLoop = nullptr;
    ActivationPolicy m_Policy = kActivationPolicyRegular;
    bool m_Active = true;
};
