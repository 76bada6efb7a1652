// The platform side the toolkit asks for time, translations, paths, logging,
// pointer shapes, the clipboard and the on-screen keyboard. The host derives
// from it and hands an instance to SetSystemInterface before Initialise; the
// defaults below make the toolkit usable without one.
#pragma once

#include "docui/Log.h"
#include "docui/Types.h"

namespace docui {

class SystemInterface {
public:
    SystemInterface();
    virtual ~SystemInterface();

    // Seconds since some fixed moment (double clicks, caret blinking).
    virtual double GetElapsedTime();
    // Translates text shown to the user; returns the number of changes. The
    // default copies the text unchanged.
    virtual int TranslateString(String& translated, const String& input);
    // Resolves `path` against the path of the document that names it.
    virtual void JoinPath(String& translated_path, const String& document_path, const String& path);
    // One diagnostic of the toolkit; returns true to carry on. The default
    // writes it to the standard error stream.
    virtual bool LogMessage(Log::Type type, const String& message);
    // The hovered element's cursor name ("", "arrow", "pointer", "text", ...).
    virtual void SetMouseCursor(const String& cursor_name);
    virtual void SetClipboardText(const String& text);
    virtual void GetClipboardText(String& text);
    // A text field got or lost the focus.
    virtual void ActivateKeyboard(Vector2f caret_position, float line_height);
    virtual void DeactivateKeyboard();

private:
    double start_time_;
};

}  // namespace docui
