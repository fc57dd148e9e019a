#pragma once
// The stored source text of a shader program. It exists so that stored objects of the class
// load: its stored form is the text asset's, and nothing in the player sets its program
// text or script class name. Main thread, like every asset.

#include "runtime/baseclasses/TextAsset.h"
#include "runtime/containers/String.h"

class CGProgram : public TextAsset
{
    PLX_DECLARE_OBJECT(CGProgram, TextAsset)
    CGProgram(MemLabelId label, ObjectCreationMode mode) : TextAsset(label, mode) {}

    // The last '/'-separated component of the program text when one is set; empty here.
    const core::string& GetScriptClassName() const { return m_ScriptClassName; }

private:
    core::string m_CGProgram;
    core::string m_ScriptClassName;
};
