/*
 * Appends its own name to the log from GetStandInCallLog and does nothing else.
 */
#include "runtime/textrendering/TextRenderingStandIn.h"

#include "runtime/core/callbacks/StandInCallLog.h"

void TextRenderingFlushMeshGenerators()
{
    GetStandInCallLog().Record("TextRenderingFlushMeshGenerators");
}
