// A driver that reports an older OpenGL version than the context it made, for the player
// process tests: preloaded into the player, it answers the version query with the text of
// PLENX_TEST_GL_VERSION and hands every other query to the real library. Mesa refuses the
// core contexts the player asks for below 3.2, so the older version can only be told.
#include <GL/gl.h>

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
