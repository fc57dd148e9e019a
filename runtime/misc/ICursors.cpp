/*
 * A file-local pointer holds the installed cursors; replacing it never deletes the previous one.
 */
#include "runtime/misc/ICursors.h"

namespace
{
ICursors* s_Cursors = nullptr;
} // namespace

ICursors* GetICursors()
{
    return s_Cursors;
}

void SetICursors(ICursors* cursors)
{
    s_Cursors = cursors;
}
