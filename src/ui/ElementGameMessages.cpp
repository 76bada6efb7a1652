// The board element's message line, its yes/no prompt, the message-log panel
// and the player selects, all in the main document "game_window".
//
// The message line shows one thing at a time. While a prompt is pending,
// ordinary messages can neither replace nor clear it, so a question is never
// lost under a later message; only its answer (or another prompt) ends it.
// Every text put into a frame is escaped: messages carry SGF comments, file
// names and engine output.
//
//   1. Message line and prompts
//   2. Message-log panel
//   3. Player selects
#include "app/log/MessageLog.h"
#include "docui/Context.h"
#include "docui/ElementDocument.h"
#include "docui/ElementFormControl.h"
#include "engine/Player.h"
#include "ui/ElementGame.h"
#include "ui/TextHelpers.h"
#include "view/ViewEnums.h"

#include <spdlog/spdlog.h>

#include <string>
#include <utility>

namespace kivra {

namespace {


// The prompt's frame when the document has none: without one the question
// could not be shown, and the action it guards (quitting mid-game, clearing
// the board) could never happen.
constexpr const char* kBuiltInPrompt =
    "<div class=\"msg prompt\">%MSG% <button class=\"cmd answer\" onclick=\"prompt_yes\">Yes</button> "
    "<button class=\"cmd answer\" onclick=\"prompt_no\">No</button></div>";

docui::ElementFormControlSelect* selectIn(docui::ElementDocument* document, const char* id) {
    return document ? dynamic_cast<docui::ElementFormControlSelect*>(document->GetElementById(id)) : nullptr;
}

// `frame` with `text`, escaped, in place of its first "%MSG%".
std::string fillFrame(std::string frame, const std::string& text) {
    const auto marker = frame.find("%MSG%");
    if (marker != std::string::npos) frame.replace(marker, 5, escapeRml(text));
    return frame;
}

}  // namespace

// ---------------------------------------------------------------------------
// 1. Message line and prompts
// ---------------------------------------------------------------------------

docui::ElementDocument* ElementGame::mainDocument() const {
    docui::Context* context = GetContext();
    return context ? context->GetDocument("game_window") : nullptr;
}

bool ElementGame::fillMessageLine(const char* templateId, const std::string& text) {
    docui::ElementDocument* document = mainDocument();
    if (!document) return false;
    std::string frame;
    if (docui::Element* found = document->GetElementById(templateId)) {
        frame = found->GetInnerRML();
    } else if (std::string(templateId) == "tplMessage") {
        spdlog::warn("Message template tplMessage not found");
        return false;
    } else {
        spdlog::warn("Prompt template tplPromptYesNo not found; using the built-in prompt");
        frame = kBuiltInPrompt;
    }
    if (docui::Element* line = document->GetElementById("lblMessage"))
        line->SetInnerRML(fillFrame(std::move(frame), text));
    return true;
}

void ElementGame::showMessage(const std::string& text) {
    if (promptPending()) return;
    if (fillMessageLine("tplMessage", text)) requestRepaint(RepaintFlags::Redraw);
}

std::string loadFailureReason(const KivraModel& model) {
    std::string reason = model.gameRecord().loadFailure();
    // The record read the file; what failed after it was setting the game up.
    return reason.empty() ? "its game could not be set up" : reason;
}

void ElementGame::reportLoadFailure(const std::string& path, const std::string& reason) {
    std::lock_guard guard(loadFailureMutex);
    pendingLoadFailure.emplace(path, reason);
}

void ElementGame::showPrompt(const std::string& question, std::function<void(bool)> callback) {
    if (!fillMessageLine("tplPromptYesNo", question)) return;
    // A prompt that was pending is replaced: its callback goes uncalled.
    promptCallback = std::move(callback);
    requestRepaint(RepaintFlags::Redraw);
}

void ElementGame::promptYesNo(const std::string& templateIdOrText, std::function<void(bool)> callback) {
    std::string question = readTemplateRml(GetContext(), templateIdOrText);
    if (question.empty()) question = templateIdOrText;
    showPrompt(question, std::move(callback));
}

void ElementGame::answerPrompt(bool yes) {
    if (promptCallback) {
        // Emptied before the call: the callback may show a prompt of its own.
        std::function<void(bool)> callback = std::move(promptCallback);
        promptCallback = nullptr;
        callback(yes);
    }
    clearMessage();
}

void ElementGame::clearMessage() {
    if (promptPending()) return;
    docui::ElementDocument* document = mainDocument();
    if (!document) return;
    if (docui::Element* line = document->GetElementById("lblMessage")) {
        const std::string old = line->GetInnerRML();
        if (!old.empty()) {
            spdlog::debug("clearMessage: clearing '{}'", old.substr(0, 40));
            line->SetInnerRML("");
        }
    }
    requestRepaint(RepaintFlags::Redraw);
}

// ---------------------------------------------------------------------------
// 2. Message-log panel
// ---------------------------------------------------------------------------

void ElementGame::setLogPanelOpen(bool open) {
    docui::ElementDocument* document = mainDocument();
    docui::Element* panel = document ? document->GetElementById("pnlLog") : nullptr;
    if (!panel) return;
    logPanelOpen = open;
    panel->SetClass("hide", !open);
    panel->SetClass("show", open);
    if (open) {
        MessageLog::instance().markSeen();
        logShownCount = 0;
        refreshLogPanel();
    }
    requestRepaint(RepaintFlags::Redraw);
}

void ElementGame::refreshLogPanel() {
    docui::ElementDocument* document = mainDocument();
    docui::Element* list = document ? document->GetElementById("lstLog") : nullptr;
    if (!list) return;
    MessageLog& log = MessageLog::instance();
    // The count first: an entry that arrives while the list is built makes
    // the next status-line pass build it again.
    logShownCount = log.changeCount.load();
    const std::vector<MessageLog::Entry> entries = log.entries();
    log.markSeen();
    std::string rml;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const char* rowClass = entry->level == 2   ? "log-error"
                               : entry->level == 1 ? "log-warning"
                                                   : "log-info";
        rml += formatChecked("<div class=\"%s\">%s  %s</div>", "", "sss", rowClass,
                             escapeRml(entry->time).c_str(), escapeRml(entry->text).c_str());
    }
    list->SetInnerRML(rml);
    requestRepaint(RepaintFlags::Redraw);
}

void ElementGame::clearLog() {
    MessageLog::instance().clear();
    logShownCount = 0;
    if (logPanelOpen) refreshLogPanel();
    requestRepaint(RepaintFlags::Redraw);
}

// ---------------------------------------------------------------------------
// 3. Player selects
// ---------------------------------------------------------------------------

void ElementGame::refreshPlayerDropdowns() {
    docui::ElementDocument* document = mainDocument();
    auto* black = selectIn(document, "selectBlack");
    auto* white = selectIn(document, "selectWhite");
    if (!black || !white) {
        spdlog::warn("refreshPlayerDropdowns: missing dropdown elements");
        return;
    }
    // The selects send "change" while they are rebuilt: not the user's choice.
    const bool suppressed = control.suppressUiEvents;
    control.suppressUiEvents = true;
    black->RemoveAll();
    white->RemoveAll();
    shownSeatingVersion = controller.players().seatingVersion();
    const auto players = controller.getPlayers();
    for (std::size_t i = 0; i < players.size(); ++i) {
        // Names can come from an SGF file: shown as text, never as markup.
        const std::string name = escapeRml(players[i]->name());
        black->Add(name, std::to_string(i));
        white->Add(name, std::to_string(i));
    }
    docui::ElementFormControlSelect* selects[2] = {black, white};
    for (int seat = 0; seat < 2; ++seat) {
        // A seat kept for an engine still starting says so, last in its list.
        const std::string kept = controller.players().reservedSeat(seat);
        if (kept.empty()) {
            selects[seat]->SetSelection(static_cast<int>(controller.activePlayerIndex(seat)));
        } else {
            selects[seat]->Add(escapeRml(kept) + " " + getTemplateText("templateStarting", "(starting…)"),
                               kStartingSeatValue);
            selects[seat]->SetSelection(static_cast<int>(players.size()));
        }
    }
    spdlog::debug("refreshPlayerDropdowns: {} players", players.size());
    control.suppressUiEvents = suppressed;
}

}  // namespace kivra
