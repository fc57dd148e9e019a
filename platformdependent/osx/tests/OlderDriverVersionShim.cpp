// A driver that reports an older OpenGL version than the context it made, for the player
// process tests: preloaded into the player, it answers the version queries (the text and the
// two numbers) from PLENX_TEST_GL_VERSION ("3.1 Mesa") and hands every other query to the
// real library. Mesa refuses the core contexts the player asks for below 3.2, so the older
// version can only be told.
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

extern "C" const GLubyte* glGetString(GLenum name)
{
    using Query = const GLubyte* (*)(GLenum);
    static const Query real = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "glGetString"));
    if (name == GL_VERSION)
    {
        if (const char* version = std::getenv("PLENX_TEST_GL_VERSION"))
            return reinterpret_cast<const GLubyte*>(version);
    }
    return real != nullptr ? real(name) : nullptr;
}

extern "C" void glGetIntegerv(GLenum name, GLint* data)
{
    using Query = void (*)(GLenum, GLint*);
    static const Query real = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "glGetIntegerv"));
    const char* version = std::getenv("PLENX_TEST_GL_VERSION");
    int major = 0;
    int minor = 0;
    if (version != nullptr && data != nullptr && (name == 0x821B || name == 0x821C) &&
        std::sscanf(version, "%d.%d", &major, &minor) == 2)
    {
        *data = name == 0x821B ? major : minor; // GL_MAJOR_VERSION, GL_MINOR_VERSION
        return;
    }
    if (real != nullptr)
        real(name, data);
}
