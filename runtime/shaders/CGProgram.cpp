/*
 * Registers the class with the object system so its stored objects load.
 */
#include "runtime/shaders/CGProgram.h"

PLX_IMPLEMENT_CLASS(CGProgram, 109, kClassNoFlags)
