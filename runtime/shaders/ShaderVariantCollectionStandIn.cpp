/*
 * Registers the empty shader variant collection class under class ID 200.
 */
#include "runtime/shaders/ShaderVariantCollectionStandIn.h"

#include "runtime/baseclasses/ClassRegistration.h"

PLX_IMPLEMENT_CLASS(ShaderVariantCollection, 200, kClassNoFlags)
