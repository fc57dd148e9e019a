/*
 * Registers the text asset class with the object model, without class flags.
 */
#include "runtime/baseclasses/TextAsset.h"

PLX_IMPLEMENT_CLASS(TextAsset, 49, kClassNoFlags)
