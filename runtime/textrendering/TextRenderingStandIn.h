#pragma once
// Stand-in for what the shut-down asks of text rendering until it lands: flushing the text
// meshes' generators before every object is destroyed. It only appends its name to the
// stand-ins' call log (runtime/core/callbacks/StandInCallLog.h). Replaced when text rendering
// lands; the callers keep this name. Main thread.

void TextRenderingFlushMeshGenerators();
