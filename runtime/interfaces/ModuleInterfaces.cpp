/*
 * Defines the registry's storage and accessors by expanding the header's interface list twice. The
 * first pass makes one file-local pointer per interface, starting null; the second makes its
 * getter and setter, which only read and write that pointer, with no lock or check.
 * TextRendering's interface is outside the list, which names only global-namespace types, so its
 * pointer and pair are written out by hand.
 */
#include "runtime/interfaces/ModuleInterfaces.h"

namespace
{
// s_##TYPE pastes the interface name, as in s_IPhysics; the getter and setter below paste the same
// name to reach it.
#define PLENX_DEFINE_MODULE_INTERFACE_POINTER(TYPE, GETTER, SETTER) TYPE* s_##TYPE = nullptr;
PLENX_MODULE_INTERFACES(PLENX_DEFINE_MODULE_INTERFACE_POINTER)
#undef PLENX_DEFINE_MODULE_INTERFACE_POINTER
TextRendering::ITextRendering* s_ITextRendering = nullptr;
} // namespace

#define PLENX_DEFINE_MODULE_INTERFACE(TYPE, GETTER, SETTER)                                                           \
    TYPE* GETTER()                                                                                                     \
    {                                                                                                                  \
        return s_##TYPE;                                                                                               \
    }                                                                                                                  \
    void SETTER(TYPE* value)                                                                                           \
    {                                                                                                                  \
        s_##TYPE = value;                                                                                              \
    }
PLENX_MODULE_INTERFACES(PLENX_DEFINE_MODULE_INTERFACE)
#undef PLENX_DEFINE_MODULE_INTERFACE

namespace TextRendering
{
ITextRendering* GetITextRendering()
{
    return s_ITextRendering;
}

void SetITextRendering(ITextRendering* value)
{
    s_ITextRendering = value;
}
} // namespace TextRendering
