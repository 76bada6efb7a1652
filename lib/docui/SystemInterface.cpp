/*
 * Supplies the default platform behaviour for a host that overrides nothing. Time counts from the
 * construction of the object, text passes through untranslated and messages go to stderr. The
 * cursor, clipboard and keyboard calls do nothing, except that reading the clipboard gives an
 * empty text.
 */
#include "docui/SystemInterface.h"

#include <chrono>
#include <cstdio>

namespace docui {

namespace {

// The steady clock never runs backwards, so changing the system time cannot disturb measured
// intervals.
double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

SystemInterface::SystemInterface() : start_time_(SteadySeconds()) {}
SystemInterface::~SystemInterface() = default;

double SystemInterface::GetElapsedTime() {
    return SteadySeconds() - start_time_;
}

int SystemInterface::TranslateString(String& translated, const String& input) {
    translated = input;
    return 0;
}

void SystemInterface::JoinPath(String& translated_path, const String& document_path, const String& path) {
    // Absolute paths and paths without a document stay as they are; relative
    // ones are taken from the document's folder.
    if (path.empty() || path.front() == '/' || document_path.empty()) {
        translated_path = path;
        return;
    }
    size_t slash = document_path.find_last_of("/\\");
    if (slash == String::npos) {
        translated_path = path;
        return;
    }
    // Keeps the slash and appends `path` as written, without resolving dots: "ui/menu.rml" with
    // "../a.png" gives "ui/../a.png".
    translated_path = document_path.substr(0, slash + 1) + path;
}

bool SystemInterface::LogMessage(Log::Type type, const String& message) {
    static const char* const kNames[] = {"always", "error", "assert", "warning", "info", "debug"};
    // The type indexes kNames, so the names must stay in the order of the enumerators; a value out
    // of range prints as "?".
    const char* name = (type >= 0 && type < Log::LT_MAX) ? kNames[type] : "?";
    std::fprintf(stderr, "[docui] %s: %s\n", name, message.c_str());
    return true;
}

void SystemInterface::SetMouseCursor(const String&) {}
void SystemInterface::SetClipboardText(const String&) {}
void SystemInterface::GetClipboardText(String& text) {
    text.clear();
}
void SystemInterface::ActivateKeyboard(Vector2f, float) {}
void SystemInterface::DeactivateKeyboard() {}

}  // namespace docui
