/*
 * Turns GL error values into log text and drains the GL error queue after code the device does not
 * control. Each error is logged with the caller's message, file and line through the engine's
 * assert log.
 */
#include "runtime/gfxdevice/opengles/DebugGLES.h"

#include "runtime/gfxdevice/opengles/ApiGLES.h"
#include "runtime/logging/LogAssert.h"

#include <string>

// Only reads the members so that they count as used; nothing is logged.
void DebugGLES::Log(const char*)
{
    (void)m_Api;
    (void)m_Function;
    (void)m_File;
    (void)m_Line;
}

const char* GetErrorTextGLES(unsigned int error)
{
    switch (error)
    {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM: enum argument out of range";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE: Numeric argument out of range";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION: Operation illegal in current state";
    case GL_STACK_OVERFLOW_KHR:
        return "GL_STACK_OVERFLOW_KHR: OpenGL stack overflow";
    case GL_STACK_UNDERFLOW_KHR:
        return "GL_STACK_UNDERFLOW_KHR: OpenGL stack underflow";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY: Not enough memory left to execute command";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION: Framebuffer is not complete or incompatible with command";
    default:
        return "Unknown error";
    }
}

// A null prefix logs the text alone; otherwise the message is "prefix: text".
void LogGLES(const char* prefix, const char* text, const char* file, long line)
{
    const std::string message = prefix != nullptr ? std::string(prefix) + ": " + text : std::string(text);
    DebugStringToFile(message.c_str(), 0, file, static_cast<int>(line), kLogFlagAssert);
}

bool CheckErrorGLES(const ApiGLES* api, const char* message, const char* file, long line)
{
    constexpr int kMaxReported = 10;
    // Without an API or a glGetError entry point nothing can be checked, and the call reports
    // success.
    if (api == nullptr || api->glGetError == nullptr)
        return true;
    int logged = 0;
    for (;;)
    {
        const GLenum error = api->glGetError();
        // The queue is drained one error at a time, so a clean queue after logged errors still
        // returns false.
        if (error == GL_NO_ERROR)
            return logged == 0;
        LogGLES(message, GetErrorTextGLES(error), file, line);
        // The count is raised before the test: the eleventh error is logged, logged becomes 11 and
        // 11 > 10 stops the loop.
        if (++logged > kMaxReported)
        {
            printf_console("GLES: error count exceeds %i, stop reporting errors\n", kMaxReported);
            return false;
        }
    }
}
