/*
 * Turns an engine's standard-error lines into status text or variables. parseTemplates loads the
 * configured templates and compiles them; onStderrLine then runs a line through them in list
 * order, fills the captured groups and variables into the output, and stores the result. Storing a
 * variable recompiles the templates, because their patterns may contain its name. StderrReader
 * supplies lines from a process to its callback on its own thread.
 */
#include "engine/EngineMessages.h"

#include "engine/EngineProcess.h"
#include "engine/GtpClient.h"

#include <pthread.h>
#include <spdlog/spdlog.h>

namespace kivra {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    std::size_t position = 0;
    // position never passes the end of text, so the unsigned subtraction cannot wrap. Replacing
    // "a" by "ab" in "aa" gives "aba" with position 2, then "abab" with position 4, where the loop
    // ends.
    while (text.size() - position >= from.size()) {
        spdlog::trace("replace [{}] by [{}] in [{}]", from, to, text);
        position = text.find(from, position);
        if (position == std::string::npos) return;
        text.replace(position, from.size(), to);
        position += to.size();
    }
}

std::string escapeRegex(const std::string& text) {
    static const std::string special = "\\^$.|?*+()[]{}";
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (special.find(c) != std::string::npos) escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

// ---------------------------------------------------------------------------
// StderrReader

StderrReader::StderrReader(EngineProcess* process, std::function<void(const std::string&)> callback)
    : process_(process), callback_(std::move(callback)) {
    // Started in the body, once running_ and the other members that run() reads are initialised.
    thread_ = std::thread([this] { run(); });
}

StderrReader::~StderrReader() {
    stop();
}

void StderrReader::stop() {
    running_ = false;
    // Wakes a read that is blocked without limit; clearing running_ alone would leave the join
    // waiting for the next line.
    process_->cancelReads();
    if (thread_.joinable()) thread_.join();
}

void StderrReader::run() {
    pthread_setname_np(pthread_self(), "kivra-stderr");
    std::string line;
    while (running_.load()) {
        if (!process_->readErrorLine(line)) return;
        callback_(line);
    }
}

// ---------------------------------------------------------------------------
// GtpClient: message templates

void GtpClient::parseTemplates(const nlohmann::json& messages) {
    if (messages.is_null()) return;
    std::vector<nlohmann::json> entries;
    if (messages.is_object()) {
        // Only the values of an object are kept; its keys play no part.
        for (const auto& entry : messages) entries.push_back(entry);
    } else {
        entries = messages.get<std::vector<nlohmann::json>>();  // the library's type error for other values
    }
    for (const auto& entry : entries) {
        OutputTemplate outputTemplate;
        outputTemplate.var = entry.value("var", std::string());
        outputTemplate.output = entry.value("output", std::string());
        outputTemplate.regexText = entry.value("regex", std::string());
        templates_.push_back(std::move(outputTemplate));
    }
    compileTemplates();
}

void GtpClient::compileTemplates() {
    for (auto& outputTemplate : templates_) {
        std::string pattern = outputTemplate.regexText;
        substituteVariables(pattern, Insert::Pattern);
        spdlog::trace("dynamic regex template [{}] compiled as [{}]...", outputTemplate.regexText, pattern);
        try {
            // The constructor throws before the assignment, so a failed recompilation leaves the
            // previous regex and its compiled flag in place.
            outputTemplate.regex = std::regex(pattern, std::regex::ECMAScript);
            outputTemplate.compiled = true;
        } catch (const std::regex_error& e) {
            spdlog::error("malformed regular expression [{}]: {}", pattern, e.what());
        }
    }
}

// Variable names are replaced wherever they occur as plain text. In a pattern the value is
// escaped, so "1.5" goes in as "1\.5" and its dot matches only a dot. A value that is not a string
// makes get_ref throw.
void GtpClient::substituteVariables(std::string& text, Insert insert) const {
    for (const auto& [name, value] : variables_.items()) {
        const std::string& raw = value.get_ref<const std::string&>();
        replaceAll(text, name, insert == Insert::Pattern ? escapeRegex(raw) : raw);
    }
    static const char* const kWhite = " \t\n\v\f\r";
    std::size_t first = text.find_first_not_of(kWhite);
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    // The tail goes first, while first is still a valid index: " 5 b " becomes " 5 b", then "5 b".
    text.erase(text.find_last_not_of(kWhite) + 1);
    text.erase(0, first);
}

void GtpClient::onStderrLine(const std::string& fullLine) {
    const std::string line = fullLine.substr(0, kMaxMatchedErrorLineBytes);
    spdlog::debug("gtp err = {}", line);
    for (auto& outputTemplate : templates_) {
        if (!outputTemplate.compiled) continue;
        std::smatch match;
        try {
            if (!std::regex_search(line, match, outputTemplate.regex)) continue;
        } catch (const std::regex_error& e) {
            spdlog::warn("regular expression [{}] gave up on a line: {}", outputTemplate.regexText, e.what());
            // Only this template is skipped, and only for this line.
            continue;
        }
        std::string text = outputTemplate.output;
        // Group 0 is the whole match; an optional group that took no part becomes empty text.
        for (std::size_t group = 0; group < match.size(); ++group)
            replaceAll(text, "$" + std::to_string(group),
                       match[group].matched ? match[group].str() : std::string());
        spdlog::trace("output template matched [{}]...", text);
        substituteVariables(text);
        if (!outputTemplate.var.empty()) {
            variables_[outputTemplate.var] = text;
            // Changes the elements in place without resizing the list, so the surrounding loop
            // stays valid and templates further down already match this same line with the new
            // value.
            compileTemplates();
        } else {
            std::lock_guard lock(statusMutex_);
            // When several templates without a variable match one line, the last one's text stays.
            statusMessage_ = text;
        }
    }
}

}  // namespace kivra
