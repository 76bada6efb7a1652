// The toolkit's frame cost on a document shaped like the program's main
// window (about 300 elements: a board element, a side panel of labels,
// selects and command buttons, a scrolling message log, hidden templates):
// Context::Update plus Context::Render when nothing changed, and when one
// label's text changed since the last frame. Drawing goes to a render
// interface that only counts.
#include "BenchMain.h"
#include "CountingRenderInterface.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "docui/Docui.h"
#include "docui/look/Look.h"

namespace {

using kivra::bench::CountingRenderInterface;

// The ids and class names here must match those Document() writes, or the rules stop applying
// without an error. #game fills the window behind the rest, #side is a fixed column at the right
// edge, and .template keeps its elements in the tree but out of the layout.
const char* kStyle = R"(
body { margin: 0; width: 100%; height: 100%; font-size: 14px; color: #e0e0e0; }
#game { display: block; position: absolute; left: 0; top: 0; right: 0; bottom: 0; z-index: -1; }
#side { position: absolute; right: 0; top: 0; bottom: 0; width: 280px; display: flex; flex-direction: column;
        background-color: rgba(20, 24, 32, 0.85); padding: 8px; border-left: 1px solid #405060; }
.title { font-size: 18px; font-weight: bold; margin-bottom: 6px; }
.row { display: flex; flex-direction: row; justify-content: space-between; align-items: center; margin: 2px 0; }
.label { color: #c0c8d0; }
.value { color: #ffffff; text-align: right; }
select { width: 150px; padding: 1px 4px; border: 1px solid #607080; background-color: #202830; }
option { padding: 1px 4px; }
option:hover { background-color: #405060; }
.buttons { display: flex; flex-wrap: wrap; gap: 4px; margin-top: 6px; }
.button { display: inline-block; padding: 3px 6px; border: 1px solid #607080; border-radius: 3px;
          background-color: #2a3440; cursor: pointer; }
.button:hover { background-color: #3a4a5a; }
.button.disabled { color: #707070; }
.selected { background-color: #406080; }
#lblMessage { flex: 1; overflow: auto; margin-top: 6px; padding: 4px; background-color: rgba(0, 0, 0, 0.3); }
#pnlLog { height: 120px; overflow: auto; margin-top: 6px; }
.log-error { color: #ff8080; } .log-warning { color: #ffd070; } .log-info { color: #c0c0c0; }
.template { display: none; }
)";

// Both ends are included, so Options(2, 19) gives 18 entries; with from above to the result is
// empty.
std::string Options(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i)
        out += "<option value=\"" + std::to_string(i) + "\">" + std::to_string(i) + "</option>";
    return out;
}

// Assembles the whole page as one string, so the tree is the same on every run and no document
// file is read. Fixture looks up lblStatus by id, so that entry must stay in the labels.
std::string Document() {
    std::string body = R"(<game id="game"/><div id="side"><div class="title" id="title">Kivra</div>)";
    const char* labels[] = {"lblStatus", "lblHandicap",       "lblKomi", "cntBlack",  "lblPrisonersBlack",
                            "cntWhite",  "lblPrisonersWhite", "lblFPS",  "lblVersion"};
    for (const char* id : labels)
        body += std::string("<div class=\"row\"><span class=\"label\">") + id +
                "</span><span class=\"value\" id=\"" + id + "\">0</span></div>";
    body += "<div class=\"row\"><span class=\"label\">Board</span><select id=\"selBoard\">" + Options(2, 19) +
            "</select></div>";
    body += "<div class=\"row\"><span class=\"label\">Handicap</span><select id=\"selectHandicap\">" +
            Options(0, 9) + "</select></div>";
    body += "<div class=\"row\"><span class=\"label\">Komi</span><select id=\"selectKomi\">" + Options(0, 7) +
            "</select></div>";
    for (const char* id : {"selectBlack", "selectWhite", "selectShader", "selectLanguage"})
        body += std::string("<div class=\"row\"><span class=\"label\">") + id + "</span><select id=\"" + id +
                "\"><option value=\"a\">Human</option><option value=\"b\">GNU Go</option></select></div>";
    body += "<div class=\"buttons\">";
    const char* commands[] = {"cmdStart",           "cmdPass",
                              "cmdResign",          "cmdUndo",
                              "cmdKibitz",          "cmdNavStart",
                              "cmdNavBack",         "cmdNavForward",
                              "cmdNavEnd",          "cmdTerritory",
                              "cmdClear",           "cmdSave",
                              "cmdEvaluation",      "cmdEvaluationMoves",
                              "cmdEvaluationBoard", "cmdEvaluationReadout",
                              "cmdWaitClock",       "cmdCoordinates",
                              "cmdAnalysisMode"};
    // id + 3 skips the three letters "cmd", so cmdPass shows "Pass". Every entry needs a prefix of
    // that length.
    for (const char* id : commands)
        body += std::string("<div class=\"button unselected\" id=\"") + id + "\">" + (id + 3) + "</div>";
    body += "</div><div id=\"lblMessage\">";
    for (int i = 0; i < 12; ++i)
        body += "<div>Message line " + std::to_string(i) + " with a few words to wrap around the panel</div>";
    body += "</div><div id=\"pnlLog\" class=\"show\"><div id=\"lstLog\">";
    for (int i = 0; i < 24; ++i)
        body += "<div class=\"log-info\">12:00:0" + std::to_string(i % 10) + " engine said something</div>";
    // Closes lstLog, pnlLog and side in that order, so the templates that follow are children of
    // the body and not of the panel.
    body += "</div></div></div>";
    for (int i = 0; i < 30; ++i)
        body += "<div class=\"template\" id=\"tpl" + std::to_string(i) + "\">Template %d text</div>";
    return "<rml><head><style>" + std::string(kStyle) + "</style></head><body id=\"game_window\">" + body +
           "</body></rml>";
}

// Counts e itself plus everything below it, so a leaf gives 1; e must not be null.
int CountElements(docui::Element* e) {
    int n = 1;
    for (int i = 0; i < e->GetNumChildren(); ++i) n += CountElements(e->GetChild(i));
    return n;
}

// Each benchmark function builds its own Fixture before its timed loop, so loading and the first
// layout stay out of the figures.
struct Fixture {
    Fixture() {
        // The three interfaces are set before Initialise, and the toolkit uses these member
        // objects from then on.
        docui::SetSystemInterface(&system);
        docui::SetRenderInterface(&render);
        docui::SetLookInterface(&look);
        docui::Initialise();
        // Two steps up from this source file lead to the folder that holds config, so the fonts
        // are found from the path the compiler was given and not from an installed copy.
        const auto fonts = std::filesystem::path(__FILE__).parent_path().parent_path() / "config" / "fonts";
        docui::LoadFontFace((fonts / "DejaVuSans.ttf").string());
        docui::LoadFontFace((fonts / "DejaVuSans-Bold.ttf").string());
        context = docui::CreateContext("main", {1280, 800});
        document = context->LoadDocumentFromMemory(Document(), "kivra.rml");
        document->Show();
        label = document->GetElementById("lblStatus");
        // The pointer rests over the game area, well left of the side panel in a window 1280 wide,
        // so no button or option is in its hover style.
        context->ProcessMouseMove(200, 200, 0);
        // The first frame does the work of a new document, and the second takes up what that one
        // may leave over, so that the loops start from a settled page.
        context->Update();
        context->Render();
        context->Update();
        context->Render();
    }
    // Runs before the members are destroyed, so the interfaces still exist while the toolkit shuts
    // down.
    ~Fixture() { docui::Shutdown(); }

    docui::SystemInterface system;
    CountingRenderInterface render;
    docui::Look look;
    docui::Context* context = nullptr;
    docui::ElementDocument* document = nullptr;
    docui::Element* label = nullptr;
};

void BM_UpdateRenderUnchanged(benchmark::State& state) {
    Fixture f;
    // The warm-up frames have already drawn; if they left 100 draws and 10 iterations bring the
    // total to 600, the counter shows 50 per frame.
    const long draws_before = f.render.draws;
    for (auto _ : state) {
        f.context->Update();
        f.context->Render();
    }
    // Walked after the loop, so the count costs no measured time.
    state.counters["elements"] = CountElements(f.document);
    state.counters["draws_per_frame"] =
        static_cast<double>(f.render.draws - draws_before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UpdateRenderUnchanged);

void BM_UpdateRenderOneLabelChanged(benchmark::State& state) {
    Fixture f;
    // Taken after the warm-up, so geometry compiled for the first frames is not charged to the
    // label change.
    const int compiled = f.look.GetStatistics().geometry_compiled;
    int move = 0;
    for (auto _ : state) {
        // The number differs from the one before on every pass, so no frame gets the same text
        // twice running. It goes from 399 to 0, which keeps it within three digits and the label's
        // length nearly steady.
        f.label->SetInnerRML("Black to play, move " + std::to_string(++move % 400));
        f.context->Update();
        f.context->Render();
    }
    state.counters["compiled_per_frame"] =
        static_cast<double>(f.look.GetStatistics().geometry_compiled - compiled) /
        static_cast<double>(state.iterations());
}
BENCHMARK(BM_UpdateRenderOneLabelChanged);

}  // namespace

int main(int argc, char** argv) {
    return kivra::bench::runBenchmarks(argc, argv);
}
