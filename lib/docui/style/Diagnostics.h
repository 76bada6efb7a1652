// Diagnostics of the style and font code. Every warning goes through one
// handler; the toolkit's core points it at its log when it starts, and tests
// point it at a recorder. Messages that concern a source name its place as
// "file:line: text".
#pragma once

#include <functional>
#include <string>

namespace docui::style {

enum class DiagnosticLevel { Info, Warning, Error };

using DiagnosticHandler = std::function<void(DiagnosticLevel, const std::string&)>;

// Installs `handler` and returns the one it replaces. An empty handler restores
// the default, which writes "[docui] text" to standard error.
DiagnosticHandler SetDiagnosticHandler(DiagnosticHandler handler);

void Report(DiagnosticLevel level, const std::string& message);

// "file:line: text" (or "file: text" when line is 0).
void ReportAt(DiagnosticLevel level, const std::string& source, int line, const std::string& text);

}  // namespace docui::style
