/*
 * Keeps the current diagnostic handler in a function-local static that SetDiagnosticHandler swaps
 * and Report calls, while ReportAt only builds the located message and hands it to Report.
 */
#include "docui/style/Diagnostics.h"

#include <cstdio>
#include <utility>

namespace docui::style {

namespace {

void defaultHandler(DiagnosticLevel level, const std::string& message) {
    const char* tag = level == DiagnosticLevel::Error     ? "error"
                      : level == DiagnosticLevel::Warning ? "warning"
                                                          : "info";
    std::fprintf(stderr, "[docui] %s: %s\n", tag, message.c_str());
}

// Built on first use, so a report made during another file's static initialisation still finds a
// handler.
DiagnosticHandler& handler() {
    static DiagnosticHandler current = defaultHandler;
    return current;
}

}  // namespace

DiagnosticHandler SetDiagnosticHandler(DiagnosticHandler next) {
    // Calling an empty std::function throws, so the stored handler is never left empty.
    if (!next) next = defaultHandler;
    return std::exchange(handler(), std::move(next));
}

void Report(DiagnosticLevel level, const std::string& message) {
    handler()(level, message);
}

void ReportAt(DiagnosticLevel level, const std::string& source, int line, const std::string& text) {
    std::string message = source.empty() ? std::string("<style>") : source;
    if (line > 0) message += ":" + std::to_string(line);
    message += ": ";
    message += text;
    Report(level, message);
}

}  // namespace docui::style
