/*
 * Registers the render pass attachment class with the type registry, with no flags.
 */
#include "runtime/graphics/scriptablerenderloop/ScriptableRenderLoopStandIn.h"

PLX_IMPLEMENT_CLASS(RenderPassAttachment, 1571458007, kClassNoFlags)
