#pragma once
// The abstract class between Object and the game object, named object and component
// classes. It adds no field.

#include "runtime/baseclasses/Object.h"

class EditorExtension : public Object
{
    PLX_DECLARE_OBJECT(EditorExtension, Object)

    EditorExtension(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
    ~EditorExtension() override { ThreadedCleanup(); }

private:
    void ThreadedCleanup() {}
};
