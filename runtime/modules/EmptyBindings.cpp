/*
 * Defines two binding export functions whose bodies are empty, so calling them does nothing.
 */
#include "runtime/modules/EmptyBindings.h"

void ExportWebCamBindings()
{
}

void ExportWorldManagerBindings()
{
}
