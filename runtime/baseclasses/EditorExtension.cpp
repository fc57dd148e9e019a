/*
 * Registers the class as abstract with persistent type ID 18.
 */
#include "runtime/baseclasses/EditorExtension.h"

PLX_IMPLEMENT_CLASS(EditorExtension, 18, kClassIsAbstract)
