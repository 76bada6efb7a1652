// The shipped languages against English: every language the program offers
// has its folder of documents, and each translated document has the English
// one's shape (elements, ids, classes, commands), its templates and, in each
// template and formatted label, the same printf conversions in the same
// order. An English edit that forgets a translation fails here instead of as
// a missing button or a refused format in the other language.
#include "config/Configuration.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "LogCapture.h"
#include "TempDir.h"

namespace kivra {
namespace {

namespace fs = std::filesystem;

const char* const kDocuments[] = {"kivra.rml", "open.rml"};
const char* const kStyleSheets[] = {"kivra.rcss", "open.rcss"};

// The conversions of a text in order, each as written: printf ones
// ("%.1f", "%d", "%s"), the message marker "%MSG%" and numbered places
// ("{0}"). "%%" is a literal percent and no conversion.
std::vector<std::string> conversionsOf(std::string_view text) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            std::size_t end = i + 1;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
            if (end > i + 1 && end < text.size() && text[end] == '}') {
                found.emplace_back(text.substr(i, end + 1 - i));
                i = end;
            }
            continue;
        }
        if (text[i] != '%') continue;
        if (text.substr(i, 5) == "%MSG%") {
            found.emplace_back("%MSG%");
            i += 4;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() &&
               std::string_view("-+ #0.123456789*hlLqjzt").find(text[end]) != std::string_view::npos)
            ++end;
        // A lone '%' still counts, so a stray one in a translation shows up.
        found.emplace_back(text.substr(i, std::min(end + 1, text.size()) - i));
        i = end;
    }
    return found;
}

// All text under `node`, in document order.
std::string textUnder(const pugi::xml_node& node) {
    std::string text;
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
        else if (child.type() == pugi::node_element)
            text += textUnder(child);
    }
    return text;
}

// The text directly inside `node`, its child elements left out.
std::string ownText(const pugi::xml_node& node) {
    std::string text;
    for (const pugi::xml_node& child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    return text;
}

std::string describe(const std::vector<std::string>& values) {
    std::string out = "[";
    for (const std::string& value : values) out += (out.size() > 1 ? " " : "") + value;
    return out + "]";
}

// What a document offers the program: its ids, its template ids, the
// conversions of each template's text and of each other element's own
// text (a label the program formats, such as the version), and a walk of
// its elements with their attributes.
struct DocumentFacts {
    std::vector<std::string> ids;
    std::vector<std::string> templateIds;
    std::map<std::string, std::vector<std::string>> conversions;  // by id
    std::vector<std::string> shape;                               // "path: <name attr=value ...>"
};

void collect(const pugi::xml_node& node, const std::string& path, DocumentFacts& facts) {
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        const std::string name = child.name();
        const std::string id = child.attribute("id").value();
        std::string here = path + "/" + name + (id.empty() ? "" : "#" + id);
        std::string entry = here + ": <" + name;
        for (const pugi::xml_attribute& attribute : child.attributes())
            entry += std::string(" ") + attribute.name() + "=\"" + attribute.value() + "\"";
        facts.shape.push_back(entry + ">");
        const bool isTemplate = name == "template";
        if (!id.empty()) {
            facts.ids.push_back(id);
            if (isTemplate) facts.templateIds.push_back(id);
            const auto found = conversionsOf(isTemplate ? textUnder(child) : ownText(child));
            if (isTemplate || !found.empty()) facts.conversions[id] = found;
        }
        collect(child, here, facts);
    }
}

// Parses the document text; an empty shape when it is not well-formed XML.
DocumentFacts factsOf(const std::string& text, std::string& error) {
    DocumentFacts facts;
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_string(text.c_str());
    if (!parsed) {
        error = std::string(parsed.description()) + " at byte " + std::to_string(parsed.offset);
        return facts;
    }
    collect(document, "", facts);
    std::sort(facts.ids.begin(), facts.ids.end());
    std::sort(facts.templateIds.begin(), facts.templateIds.end());
    return facts;
}

// Every way `translated` falls short of `english`, one line each; empty
// when the translation may stand in for the English document.
std::vector<std::string> translationFaults(const std::string& english, const std::string& translated) {
    std::vector<std::string> faults;
    std::string error;
    const DocumentFacts en = factsOf(english, error);
    if (!error.empty()) return {"the English document does not parse: " + error};
    const DocumentFacts other = factsOf(translated, error);
    if (!error.empty()) return {"the translation does not parse: " + error};

    const auto setDifference = [&](const std::vector<std::string>& a, const std::vector<std::string>& b,
                                   const std::string& what) {
        std::vector<std::string> only;
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only));
        for (const std::string& id : only) faults.push_back(what + " " + id);
    };
    setDifference(en.templateIds, other.templateIds, "missing template");
    setDifference(other.templateIds, en.templateIds, "template not in English:");
    setDifference(en.ids, other.ids, "missing id");
    setDifference(other.ids, en.ids, "id not in English:");
    for (std::size_t i = 1; i < other.ids.size(); ++i)
        if (other.ids[i] == other.ids[i - 1]) faults.push_back("id given twice: " + other.ids[i]);

    // Compared for every id both documents have (a missing one is reported above).
    for (const std::string& id : en.ids) {
        if (!std::binary_search(other.ids.begin(), other.ids.end(), id)) continue;
        const auto mine = en.conversions.find(id);
        const auto theirs = other.conversions.find(id);
        const std::vector<std::string> expected =
            mine == en.conversions.end() ? std::vector<std::string>{} : mine->second;
        const std::vector<std::string> found =
            theirs == other.conversions.end() ? std::vector<std::string>{} : theirs->second;
        if (found != expected)
            faults.push_back("conversions of " + id + ": " + describe(found) + ", English " +
                             describe(expected));
    }

    // Elements, classes and commands stay as in English; only texts change.
    const std::size_t common = std::min(en.shape.size(), other.shape.size());
    for (std::size_t i = 0; i < common; ++i)
        if (en.shape[i] != other.shape[i]) {
            faults.push_back("element differs: " + other.shape[i] + ", English " + en.shape[i]);
            break;  // the rest of the walk is out of step
        }
    if (en.shape.size() != other.shape.size())
        faults.push_back("element count " + std::to_string(other.shape.size()) + ", English " +
                         std::to_string(en.shape.size()));
    return faults;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Translations, ConversionsAreReadInOrderAsWritten) {
    struct Case {
        const char* text;
        std::vector<std::string> conversions;
    };
    const Case cases[] = {
        {"Game %d (%dx%d, %d moves)", {"%d", "%d", "%d", "%d"}},
        {"Komi: %.1f", {"%.1f"}},
        {"%.0f fps", {"%.0f"}},
        {"100%% sure, %s", {"%s"}},
        {"<div class=\"msg\">%MSG%</div>", {"%MSG%"}},
        {"White passes (move {0})", {"{0}"}},
        {"{x} and {} are text", {}},
        {"%5.2e then %-3i", {"%5.2e", "%-3i"}},
        {"a stray %", {"%"}},
        {"plain", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(conversionsOf(c.text), c.conversions) << c.text;
}

// The checker on small documents: each broken translation names its fault.
TEST(Translations, CheckerNamesEachWayATranslationFallsShort) {
    const std::string english = R"(<rml><body id="main">
        <button id="cmdGo" class="cmd" onclick="start">Go</button>
        <span id="lblVersion">Kivra %s</span>
        <template id="tplScore">White wins by %.1f points</template>
        <template id="tplPage">Page %d of %d</template>
        <template id="tplAsk"><div class="msg">%MSG% <button onclick="prompt_yes">Yes</button></div></template>
    </body></rml>)";
    struct Case {
        const char* name;
        std::string translated;
        const char* fault;  // a part of the first fault; "" when none is expected
    };
    const Case cases[] = {
        {"a faithful translation",
         R"(<rml><body id="main">
        <button id="cmdGo" class="cmd" onclick="start">Los</button>
        <span id="lblVersion">Kivra %s</span>
        <template id="tplScore">Weiß gewinnt mit %.1f Punkten</template>
        <template id="tplPage">Seite %d von %d</template>
        <template id="tplAsk"><div class="msg">%MSG% <button onclick="prompt_yes">Ja</button></div></template>
    </body></rml>)",
         ""},
        {"a template left out",
         R"(<rml><body id="main">
        <button id="cmdGo" class="cmd" onclick="start">Los</button>
        <span id="lblVersion">Kivra %s</span>
        <template id="tplScore">Weiß gewinnt mit %.1f Punkten</template>
        <template id="tplAsk"><div class="msg">%MSG% <button onclick="prompt_yes">Ja</button></div></template>
    </body></rml>)",
         "missing template tplPage"},
        {"a conversion of another type",
         R"(<rml><body id="main">
        <button id="cmdGo" class="cmd" onclick="start">Los</button>
        <span id="lblVersion">Kivra %s</span>
        <template id="tplScore">Weiß gewinnt mit %d Punkten</template>
        <template id="tplPage">Seite %d von %d</template>
        <template id="tplAsk"><div class="msg">%MSG% <button onclick="prompt_yes">Ja</button></div></template>
    </body></rml>)",
         "conversions of tplScore: [%d], English [%.1f]"},
        {"the message marker dropped",
         R"(<rml><body id="main">
        <button id="cmdGo" class="cmd" onclick="start">Los</button>
        <span id="lblVersion">Kivra %s</span>
        <template id="tplScore">Weiß gewinnt mit %.1f Punkten</template>
        <template id="tplPage">Seite %d von %d</template>
        <template id="tplAsk"><div class="msg">Frage <button onclick="prompt_yes">Ja</button></div></template>
    </body></rml>)",
         "conversions of tplAsk: [], English [%MSG%]"},
        {"a formatted label lost its place",
         R"(<rml><body id="main">
        <button id="cmdGo" class="cmd" onclick="start">Los</button>
        <span id="lblVersion">Kivra</span>
        <template id="tplScore">Weiß gewinnt mit %.1f Punkten</template>
        <template id="tplPage">Seite %d von %d</template>
        <template id="tplAsk"><div class="msg">%MSG% <button onclick="prompt_yes">Ja</button></div></template>
    </body></rml>)",
         "conversions of lblVersion: [], English [%s]"},
        {"a translated command",
         R"(<rml><body id="main">
        <button id="cmdGo" class="cmd" onclick="starten">Los</button>
        <span id="lblVersion">Kivra %s</span>
        <template id="tplScore">Weiß gewinnt mit %.1f Punkten</template>
        <template id="tplPage">Seite %d von %d</template>
        <template id="tplAsk"><div class="msg">%MSG% <button onclick="prompt_yes">Ja</button></div></template>
    </body></rml>)",
         "element differs: /rml/body#main/button#cmdGo"},
        {"a renamed id",
         R"(<rml><body id="main">
        <button id="cmdLos" class="cmd" onclick="start">Los</button>
        <span id="lblVersion">Kivra %s</span>
        <template id="tplScore">Weiß gewinnt mit %.1f Punkten</template>
        <template id="tplPage">Seite %d von %d</template>
        <template id="tplAsk"><div class="msg">%MSG% <button onclick="prompt_yes">Ja</button></div></template>
    </body></rml>)",
         "missing id cmdGo"},
        {"markup that does not parse", R"(<rml><body id="main"><button>Los</body></rml>)",
         "the translation does not parse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto faults = translationFaults(english, c.translated);
        if (std::string(c.fault).empty()) {
            EXPECT_TRUE(faults.empty()) << describe(faults);
        } else {
            ASSERT_FALSE(faults.empty());
            EXPECT_NE(faults.front().find(c.fault), std::string::npos) << describe(faults);
        }
    }
}

// Every folder under config/gui is a language: each of its documents stands
// in for the English one, and it carries the style sheets they link.
TEST(Translations, EveryShippedLanguageMatchesEnglish) {
    const fs::path gui = test::sourceDir() / "config" / "gui";
    const fs::path english = gui / "en";
    ASSERT_TRUE(fs::is_directory(english)) << english;
    std::size_t languages = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(gui)) {
        if (!entry.is_directory() || entry.path().filename() == "en") continue;
        ++languages;
        for (const char* document : kDocuments) {
            SCOPED_TRACE(entry.path().filename().string() + "/" + document);
            const fs::path path = entry.path() / document;
            ASSERT_TRUE(fs::is_regular_file(path)) << path;
            const auto faults = translationFaults(readFile(english / document), readFile(path));
            for (const std::string& fault : faults) ADD_FAILURE() << fault;
        }
        for (const char* sheet : kStyleSheets)
            EXPECT_TRUE(fs::is_regular_file(entry.path() / sheet)) << entry.path() / sheet;
    }
    EXPECT_GE(languages, 1u) << "no language besides English under " << gui;
}

// Every configuration file offered as a language loads cleanly, has a name
// no other language has, and names a folder of documents that exists; the
// folder is named like the file ("de.json", config/gui/de), as the language
// code is the folder's last part.
TEST(Translations, EveryLanguageFileNamesItsDocuments) {
    const fs::path root = test::sourceDir();
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "config")) {
        if (entry.path().extension() != ".json") continue;
        const nlohmann::json raw = nlohmann::json::parse(readFile(entry.path()), nullptr, false);
        if (!raw.is_object() || !raw.contains("language_name")) continue;
        SCOPED_TRACE(entry.path().filename().string());
        test::LogCapture log;
        const Configuration config(entry.path().string());
        ASSERT_TRUE(config.loaded) << log.dump();
        EXPECT_EQ(log.countAtLeast(spdlog::level::warn), 0u) << log.dump();
        const std::string gui = config.root.value("gui", "");
        ASSERT_FALSE(gui.empty());
        // The program reads "gui" against the working directory, the repository's top.
        EXPECT_EQ(fs::path(gui).filename(), entry.path().stem()) << gui;
        for (const char* document : kDocuments)
            EXPECT_TRUE(fs::is_regular_file(root / gui / document)) << gui;
        EXPECT_EQ(std::find(names.begin(), names.end(), raw.value("language_name", "")), names.end());
        names.push_back(raw.value("language_name", ""));
    }
    EXPECT_GE(names.size(), 2u);
}

}  // namespace
}  // namespace kivra
