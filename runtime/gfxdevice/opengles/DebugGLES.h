#pragma once
// GL error checks around code the device does not control (a native plug-in rendering into
// its context): the error queue is drained and each error logged, so that it is reported
// as the plug-in's and not blamed on the next engine call. The device's own calls are not
// checked.

class ApiGLES;

class DebugGLES
{
public:
    explicit DebugGLES(ApiGLES& api) : m_Api(api) {}
    // Called once by the device's initialisation; it has no effect on this device.
    void Log(const char* message);

private:
    ApiGLES& m_Api;
    const char* m_Function = "";
    const char* m_File = "";
    long m_Line = 0;
};

// True when GL had no pending error. Logs at most eleven errors, then one console line, and
// leaves the rest queued.
bool CheckErrorGLES(const ApiGLES* api, const char* message, const char* file, long line);
void LogGLES(const char* prefix, const char* text, const char* file, long line);
// The text logged for one GL error value.
const char* GetErrorTextGLES(unsigned int error);
