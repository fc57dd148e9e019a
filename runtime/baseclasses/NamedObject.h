#pragma once
// NamedObject: the base of the named assets (textures, meshes, materials, clips and the
// like), an object with a name and nothing else. Abstract: its factory produces nothing.

#include "runtime/baseclasses/EditorExtension.h"
#include "runtime/serialize/SerializeMacros.h"
#include "runtime/utilities/ConstantString.h"

class NamedObject : public EditorExtension
{
    PLX_DECLARE_OBJECT(NamedObject, EditorExtension)
    PLX_DECLARE_SERIALIZE()
    NamedObject(MemLabelId label, ObjectCreationMode mode) : EditorExtension(label, mode) {}
    ~NamedObject() override { ThreadedCleanup(); }

    const char* GetName() const override { return m_Name.c_str(); }
    // Assigns only a text that differs from the current name, under the object's own label.
    void SetName(const char* name) override;

private:
    void ThreadedCleanup() {}

    ConstantString m_Name;
};
