// Engine message templates: an engine's standard-error lines, matched against
// the "messages" templates of its configuration entry, become its status text
// or named variables that later templates use. StderrReader drains the stream
// on a thread of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <regex>
#include <string>
#include <thread>

namespace kivra {

class EngineProcess;

// One entry of an engine's "messages" list.
struct OutputTemplate {
    std::string regexText;  // the pattern as configured, before variables are put in
    std::string output;     // the produced text, with "$0", "$1", ... and variable names
    std::string var;        // variable to set; empty: the text becomes the status message
    std::regex regex;       // regexText with the variables in, compiled
    bool compiled = false;  // false until a compilation succeeded: matches nothing
};

// Replaces every occurrence of `from` in `text` by `to`, left to right; the
// inserted text is never searched again. An empty `from` changes nothing.
void replaceAll(std::string& text, const std::string& from, const std::string& to);

// `text` with every character that has a meaning in an ECMAScript pattern
// escaped, so that it matches itself literally.
std::string escapeRegex(const std::string& text);

// Standard-error lines longer than this are cut before they are matched:
// std::regex recurses once per character of its input, and a line of a few
// hundred kilobytes would overflow the reader thread's stack.
constexpr std::size_t kMaxMatchedErrorLineBytes = 1000;

// Reads standard-error lines of one process on its own thread and hands each
// to the callback, until the stream ends or the reader is stopped.
class StderrReader {
public:
    StderrReader(EngineProcess* process, std::function<void(const std::string&)> callback);
    // Stops the reader.
    ~StderrReader();
    StderrReader(const StderrReader&) = delete;
    StderrReader& operator=(const StderrReader&) = delete;

    // Cancels the process's pending reads and joins the thread, so it returns
    // even while the stream is still open (a grandchild may hold it). Throws
    // std::system_error (resource deadlock) when called on the reader's thread.
    void stop();

private:
    void run();

    EngineProcess* process_;
    std::function<void(const std::string&)> callback_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

}  // namespace kivra
