#pragma once
// The general pasteboard (the system clipboard) for plain text. The text lives with a
// back end: the window layer installs one that owns the X11 clipboard selection once a
// window exists; until then, and without a display, the process keeps the text in memory,
// so copy and paste still work within the player. Main thread only.

#include "runtime/containers/String.h"

class PasteboardBackEnd
{
public:
    virtual ~PasteboardBackEnd() = default;
    // The plain text held, UTF-8; false when the pasteboard holds no plain text.
    virtual bool GetString(core::string& text) = 0;
    // Declares plain text (with no owner) and stores it.
    virtual void SetString(const core::string& text) = 0;
};

// Keeps the text in the process.
class MemoryPasteboardBackEnd : public PasteboardBackEnd
{
public:
    bool GetString(core::string& text) override;
    void SetString(const core::string& text) override;
    // Empties the pasteboard: no plain text.
    void Clear();

private:
    core::string m_Text;
    bool m_HasText = false;
};

PasteboardBackEnd& GetGeneralPasteboard();
// Installs a back end (null: back to the process's memory pasteboard). The caller keeps
// ownership and keeps it alive while installed.
void SetGeneralPasteboardBackEnd(PasteboardBackEnd* backEnd);
