#include "config/Configuration.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

namespace kivra {

std::shared_ptr<const Configuration> globalConfig;

namespace fs = std::filesystem;
using nlohmann::json;

// The files of one "$include" chain that are being loaded right now, to stop
// a chain that comes back to one of them, and the binding problems already
// reported, since each level of the chain binds the merged "controls" again.
struct Configuration::LoadChain {
    std::vector<fs::path> loading;
    std::set<std::string> reported;
};

namespace {

// "$include" is appended to the including file's folder as text, also when it
// is absolute; nothing is normalised.
std::string resolveInclude(const std::string& includingPath, const std::string& include) {
    const auto slash = includingPath.find_last_of("/\\");
    if (slash == std::string::npos) return include;
    return includingPath.substr(0, slash + 1) + include;
}

// Deeper than this a configuration is not a configuration any more, and the
// merge of an include chain (which recurses per level) would run out of stack.
constexpr int kMaxNesting = 256;

// The line on which the first JSON value of `text` nests deeper than
// kMaxNesting, or 0 when it does not. Only the first value counts, as only
// it is read.
int lineTooDeep(const std::string& text) {
    int depth = 0;
    int line = 1;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') ++line;
        if (inString) {
            if (c == '\\')
                ++i;  // an escaped character never ends the string (nor a line)
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting) return line;
        } else if (c == ']' || c == '}') {
            if (--depth <= 0) return 0;
        }
    }
    return 0;
}

bool isLoading(const std::vector<fs::path>& loading, const fs::path& file) {
    for (const auto& other : loading) {
        std::error_code ec;
        // equivalent() also catches hard links and differently spelled paths.
        if (other == file || fs::equivalent(other, file, ec)) return true;
    }
    return false;
}

// The key identifier of a "controls" entry: an integer keeps its low 8 bits; a
// number with a fraction is truncated toward zero to a 32-bit integer first,
// which only numbers inside that range survive.
std::optional<std::uint8_t> keyIdentifier(const json& key, std::string& problem) {
    if (key.is_number_unsigned()) return static_cast<std::uint8_t>(key.get<std::uint64_t>());
    if (key.is_number_integer()) return static_cast<std::uint8_t>(key.get<std::int64_t>());
    if (key.is_number_float()) {
        const double whole = std::trunc(key.get<double>());
        if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) {
            problem = fmt::format("\"key\" {} is out of range", key.dump());
            return std::nullopt;
        }
        return static_cast<std::uint8_t>(static_cast<std::int32_t>(whole));
    }
    problem = fmt::format("\"key\" must be a number, not {}", key.dump());
    return std::nullopt;
}

}  // namespace

Configuration::Configuration(const std::string& path) {
    loaded = load(path);
}

bool Configuration::load(const std::string& path) {
    error.clear();
    LoadChain chain;
    return loadFile(path, chain);
}

bool Configuration::fail(const std::string& why) {
    spdlog::error("{}", why);
    error = why;
    return false;
}

bool Configuration::loadFile(const std::string& path, LoadChain& chain) {
    const fs::path file(path);  // on Linux the UTF-8 bytes are the file name
    std::error_code ec;
    // A folder opens without error as a stream here, so insist on a file.
    std::ifstream in;
    if (fs::is_regular_file(file, ec)) in.open(file, std::ios::binary);
    if (!in.is_open()) return fail(fmt::format("Failed to open config file: {}", path));

    fs::path identity = fs::canonical(file, ec);
    if (ec) identity = file;
    if (isLoading(chain.loading, identity))
        return fail(fmt::format("Error reading config file '{}': \"$include\" leads back to this file", path));

    json value;
    try {
        std::ostringstream text;
        text << in.rdbuf();
        in.close();
        if (const int line = lineTooDeep(text.str()))
            return fail(fmt::format("Error reading config file '{}': line {}: values nested more than {} deep",
                                    path, line, kMaxNesting));
        // The stream reader stops after the first complete value.
        std::istringstream stream(text.str());
        stream >> value;
    } catch (const json::parse_error& e) {
        fail(fmt::format("JSON parse error in config file '{}': {}", path, e.what()));
        spdlog::error("  at byte position: {}", e.byte);
        return false;
    } catch (const std::exception& e) {
        return fail(fmt::format("Error reading config file '{}': {}", path, e.what()));
    }

    // Every reader expects an object; refuse anything else here rather than
    // have them fail later.
    if (!value.is_object())
        return fail(fmt::format("Error reading config file '{}': the top-level value is {}, not an object", path,
                                value.type_name()));

    auto include = value.find("$include");
    if (include != value.end()) {
        if (!include->is_string())
            return fail(fmt::format("Error reading config file '{}': \"$include\" must be a string, not {}", path,
                                    include->dump()));
        const std::string includePath = resolveInclude(path, include->get<std::string>());
        spdlog::debug("Loading included config: {}", includePath);
        chain.loading.push_back(identity);
        const bool ok = loadFile(includePath, chain);
        chain.loading.pop_back();
        if (!ok) return false;
        value.erase("$include");
        root.merge_patch(value);
    } else {
        root = std::move(value);
    }

    bindControls(path, chain);
    return true;
}

void Configuration::bindControls(const std::string& path, LoadChain& chain) {
    if (!root.is_object()) return;
    auto controls = root.find("controls");
    if (controls == root.end() || !(controls->is_array() || controls->is_object())) return;

    size_t index = 0;
    // Object members come in ascending byte order of their keys.
    for (auto it = controls->begin(); it != controls->end(); ++it, ++index) {
        const json& entry = *it;
        if (!entry.is_object() || !entry.contains("key") || !entry.contains("command")) continue;

        const std::string where =
            controls->is_array() ? fmt::format("controls[{}]", index) : fmt::format("controls.{}", it.key());
        std::string problem;
        const json& command = entry["command"];
        if (!command.is_string())
            problem = fmt::format("\"command\" must be a string, not {}", command.dump());
        std::optional<std::uint8_t> key;
        if (problem.empty()) key = keyIdentifier(entry["key"], problem);

        int modifiers = 0;
        const std::pair<const char*, int> flags[] = {
            {"ctrl", KeyModifier::Ctrl}, {"shift", KeyModifier::Shift}, {"alt", KeyModifier::Alt}};
        for (const auto& [name, bit] : flags) {
            if (!problem.empty()) break;
            auto flag = entry.find(name);
            if (flag == entry.end()) continue;
            if (!flag->is_boolean())
                problem = fmt::format("\"{}\" must be true or false, not {}", name, flag->dump());
            else if (flag->get<bool>())
                modifiers |= bit;
        }

        if (!problem.empty()) {
            // Skip only this entry: one bad binding must not cost the whole configuration.
            const std::string report = where + entry.dump();
            if (chain.reported.insert(report).second)
                spdlog::warn("Config file '{}': ignoring {} {}: {}", path, where, entry.dump(), problem);
            continue;
        }
        bindings[KeyChord{*key, modifiers}] = command.get<std::string>();
    }
}

std::string Configuration::commandForKey(std::uint8_t key, int modifiers) const {
    auto it = bindings.find(KeyChord{key, modifiers});
    return it == bindings.end() ? std::string() : it->second;
}

}  // namespace kivra
