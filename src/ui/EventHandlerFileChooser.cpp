// The SGF file chooser's dialog: loading the document, turning the data
// source's rows into elements, the clicks, paging, confirming and Escape.
//
// A page may hold 10 000 rows of several cells each. Each table is therefore
// written as one RML text and set in one go; the rows' listeners come from
// their "onmousedown" attributes, so each row still owns its listener and
// dropping a row releases it. The games table makes elements only for the
// rows in and near its view (a games page is often a whole collection):
// a spacer above and below takes the height of the rows left out, and the
// rows are written again for the new place when the view leaves them.
#include "ui/EventHandlerFileChooser.h"

#include "config/Configuration.h"
#include "engine/GameController.h"
#include "game/KivraModel.h"
#include "ui/ElementGame.h"
#include "ui/TextHelpers.h"
#include "view/KivraView.h"
#include "view/ViewEnums.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace kivra {

namespace fs = std::filesystem;

namespace {

constexpr int kEscapeKey = 81;  // the toolkit's identifier of Escape

// Guesses for a list that has not been laid out yet (the dialog is hidden,
// or no look is installed); the first layout measures the real ones, and a
// list laid out larger later hears of it by its "resize" event.
constexpr float kGuessRowPitch = 20.0f;
constexpr float kGuessHeaderHeight = 21.0f;
constexpr float kGuessViewHeight = 800.0f;
// Rows made beyond each edge of the view: at least this many, and at least
// a context's height of them, so that scrolling remakes them seldom.
constexpr int kMinMarginRows = 16;

// Known games-table columns: the data column each reads, and its header.
struct KnownColumn {
    // Matched against the names in the configured "game_columns" list; it is also the key under
    // which loadTemplates stores the header in columnTitles.
    const char* name;
    const char* dataColumn;  // null: the row's 1-based place on its page
    // Id of the document element whose inner RML becomes the header; fallbackTitle is used when
    // the document has no such element.
    const char* titleTemplate;
    const char* fallbackTitle;
};

constexpr KnownColumn kKnownColumns[] = {
    {"index", nullptr, "tplColIndex", "#"},         {"board", "board_size", "tplColBoard", "Board"},
    {"black", "black", "tplColBlack", "Black"},     {"white", "white", "tplColWhite", "White"},
    {"result", "result", "tplColResult", "Result"}, {"moves", "moves", "tplColMoves", "Moves"},
    {"komi", "komi", "tplColKomi", "Komi"},         {"players", "players", "tplColPlayers", "Players"},
};

// Returns a pointer into the constant table, so it stays valid for the program's whole run. Null
// means an unknown name, which is not an error: writeGamesWindow still makes that column, with its
// escaped name as header and empty cells.
const KnownColumn* knownColumn(const std::string& name) {
    for (const KnownColumn& column : kKnownColumns) {
        if (name == column.name) return &column;
    }
    return nullptr;
}

// The local shared_ptr keeps this configuration alive while it is read, even if globalConfig is
// pointed at another one meanwhile. A missing section, a missing key or a value of the wrong type
// falls through to the default folder.
std::string configuredGamesPath() {
    const std::shared_ptr<const Configuration> config = globalConfig;
    if (config && config->root.is_object()) {
        const auto dialog = config->root.find("sgf_dialog");
        if (dialog != config->root.end() && dialog->is_object()) {
            const auto path = dialog->find("games_path");
            if (path != dialog->end() && path->is_string()) return path->get<std::string>();
        }
    }
    return "./games";
}

// "select_file:12" gives 12; a value whose row text is not a whole 32-bit
// number gives none.
bool rowOfValue(const std::string& value, int& row) {
    // Splits at the first colon, so in "select_file:1:2" the row text is "1:2", which is no whole
    // number and is refused.
    const size_t colon = value.find(':');
    if (colon == std::string::npos) return false;
    return parseIntExact(value.substr(colon + 1), row);
}

// u8string gives UTF-8 on every platform, whereas string() follows the platform's narrow encoding.
// The copy is needed because char8_t text does not convert to std::string by itself.
std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

// ---------------------------------------------------------------------------
// 1. Lifecycle
// ---------------------------------------------------------------------------

EventHandlerFileChooser::EventHandlerFileChooser()
    : dataSource(std::make_unique<FileChooserDataSource>(configuredGamesPath())),
      keyListener(std::make_unique<DialogKeyListener>(this)),
      scrollListener(std::make_unique<GamesScrollListener>(this)) {}

EventHandlerFileChooser::~EventHandlerFileChooser() {
    spdlog::debug("EventHandlerFileChooser destructor called");
}

// The document must be set before anything else here, since byId and getTemplateText look elements
// up in it. After a failed load it stays null, and the methods that go through byId then find no
// element and do nothing.
void EventHandlerFileChooser::loadDialog(docui::Context* context) {
    if (context == nullptr) return;
    const std::string path = EventManager::GetDirectory() + "/open.rml";
    document = context->LoadDocument(path);
    if (document == nullptr) {
        spdlog::error("Failed to load file chooser dialog from {}", path);
        return;
    }
    document->Hide();
    document->AddEventListener("keydown", keyListener.get());
    document->AddEventListener("keyup", keyListener.get());
    if (byId("files_list") == nullptr) spdlog::error("files_list not found!");
    // A freshly loaded document holds none of the rows written into an earlier one, so the range
    // of rows made starts out empty.
    shownFirst_ = shownEnd_ = 0;
    if (docui::Element* games = byId("games_list")) {
        // Both events end in fitGamesWindow: scrolling moves the view off the rows made, and a
        // resize changes how many rows the view needs.
        games->AddEventListener("scroll", scrollListener.get());
        games->AddEventListener("resize", scrollListener.get());
    } else {
        spdlog::error("games_list not found!");
    }
    loadTemplates();
    loadGameColumns();
    spdlog::info("File chooser dialog loaded from {}", path);
}

// The listeners come off while the elements can still be found through the document. Clearing the
// pointer last makes a second call return at once and isOpen report false.
void EventHandlerFileChooser::unloadDialog(docui::Context* context) {
    if (document == nullptr || context == nullptr) return;
    document->RemoveEventListener("keydown", keyListener.get());
    document->RemoveEventListener("keyup", keyListener.get());
    if (docui::Element* games = byId("games_list")) {
        games->RemoveEventListener("scroll", scrollListener.get());
        games->RemoveEventListener("resize", scrollListener.get());
    }
    context->UnloadDocument(document);
    document = nullptr;
}

std::string EventHandlerFileChooser::getTemplateText(const std::string& id,
                                                     const std::string& fallback) const {
    // The fallback stands in only for a missing element; an element that is present but empty
    // gives an empty text. The result is RML already, so it goes into labels and headers without
    // escaping.
    docui::Element* element = document ? document->GetElementById(id) : nullptr;
    return element ? element->GetInnerRML() : fallback;
}

docui::Element* EventHandlerFileChooser::byId(const char* id) const {
    return document ? document->GetElementById(id) : nullptr;
}

void EventHandlerFileChooser::loadTemplates() {
    // Formats from the document reach printf only when they fit what the
    // program passes; a translation that does not keeps the built-in text.
    const std::string pageInfo = getTemplateText("tplPageInfo", "Page %d of %d");
    // "dd" stands for the two whole numbers passed later, the page and the page count. When the
    // format does not fit, pageInfoFormat keeps the value it had.
    if (printfFormatFits(pageInfo, "dd")) {
        pageInfoFormat = pageInfo;
    } else {
        spdlog::warn(
            "File chooser: the page template '{}' does not fit its numbers; the built-in one is used",
            pageInfo);
    }
    dataSource->setLabels(getTemplateText("tplDirectory", "Directory"),
                          getTemplateText("tplSgfFile", "SGF File"), getTemplateText("tplUp", "Up"),
                          getTemplateText("tplGameInfo", "Game %d (%dx%d, %d moves)"));
    // Titles are read for all known columns, not just the configured ones, so this does not depend
    // on loadGameColumns having run.
    for (const KnownColumn& column : kKnownColumns) {
        columnTitles[column.name] = getTemplateText(column.titleTemplate, column.fallbackTitle);
    }
    // The member's present text serves as the fallback here and in the lines below, so an element
    // missing from the document leaves the text as it is.
    const std::string unlistable = getTemplateText("tplFolderUnlistable", unlistableFormat_);
    if (printfFormatFits(unlistable, "s")) unlistableFormat_ = unlistable;
    emptyFolderText_ = getTemplateText("tplFolderEmpty", emptyFolderText_);
    unreadableText_ = getTemplateText("tplFileUnreadable", unreadableText_);
    unparsableText_ = getTemplateText("tplFileUnparsable", unparsableText_);
    incompleteText_ = getTemplateText("tplFileIncomplete", incompleteText_);
    noGamesText_ = getTemplateText("tplFileNoGames", noGamesText_);
    chooseFileText_ = getTemplateText("tplChooseFile", chooseFileText_);
}

void EventHandlerFileChooser::loadGameColumns() {
    gameColumns = {"index", "board", "black", "white", "result"};
    const std::shared_ptr<const Configuration> config = globalConfig;
    if (!config || !config->root.is_object()) return;
    const auto dialog = config->root.find("sgf_dialog");
    if (dialog == config->root.end() || !dialog->is_object()) return;
    const auto columns = dialog->find("game_columns");
    if (columns == dialog->end() || !columns->is_array()) return;
    // A configured array replaces the default columns as a whole instead of adding to them.
    // Entries that are not strings are skipped, so an empty array leaves rows without cells.
    // Unknown names are kept; writeGamesWindow deals with them.
    gameColumns.clear();
    for (const auto& column : *columns) {
        if (column.is_string()) gameColumns.push_back(column.get<std::string>());
    }
    spdlog::debug("Loaded {} game columns from config", gameColumns.size());
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

void EventHandlerFileChooser::ProcessEvent(docui::Event& event, const std::string& value) {
    spdlog::debug("EventHandlerFileChooser::ProcessEvent value: '{}' type: '{}'", value, event.GetType());
    int row = 0;
    // rfind with position 0 can match only at the start of the text, so this is a prefix test. A
    // value with the prefix but a bad row number selects nothing and goes on to StopPropagation at
    // the end.
    if (value.rfind("select_file", 0) == 0 && value.find(':') != std::string::npos) {
        if (rowOfValue(value, row)) {
            // Selecting can rewrite the list that was clicked: for a folder or the ".." row,
            // rebuildAll replaces the rows in files_list. Nothing after this call should count on
            // the clicked row still being there.
            selectFileRow(row);
            event.StopImmediatePropagation();
            return;
        }
    } else if (value.rfind("select_game", 0) == 0 && value.find(':') != std::string::npos) {
        if (rowOfValue(value, row)) {
            selectGameRow(row);
            event.StopImmediatePropagation();
            return;
        }
    } else if (value == "load") {
        // No file is asked for, so this also clears the file and game of an earlier request. Only
        // a selection the data source still holds can be restored.
        show("", -1);
    } else if (value == "cancel") {
        closeByHand();
    } else if (value == "up") {
        goUp();
    } else if (value == "refresh") {
        // The tables are plain copies of the data source's rows, so a new listing shows only after
        // they are written again.
        dataSource->RefreshFiles();
        rebuildAll();
    } else if (value == "open_file") {
        openSelected();
    } else if (value == "files_prev_page") {
        pageFiles(-1);
    } else if (value == "files_next_page") {
        pageFiles(1);
    } else if (value == "games_prev_page") {
        pageGames(-1);
    } else if (value == "games_next_page") {
        pageGames(1);
    }
    event.StopPropagation();
}

void DialogKeyListener::ProcessEvent(docui::Event& event) {
    // An event without a key identifier reads as 0 and so is not taken for Escape. Other keys pass
    // on untouched.
    if (event.GetParameter<int>("key_identifier", 0) != kEscapeKey) return;
    if (event.GetType() == "keyup") {
        spdlog::info("ESC released, closing dialog");
        owner->closeByHand();
    }
    // Pressing Escape is swallowed too, so the board never sees half of it.
    event.StopImmediatePropagation();
}

void GamesScrollListener::ProcessEvent(docui::Event&) {
    // Called for each scroll step, so the usual case has to stay cheap: while the view lies within
    // the rows already made, fitGamesWindow writes no rows.
    owner->fitGamesWindow();
}

// ---------------------------------------------------------------------------
// 2. Dialog operations
// ---------------------------------------------------------------------------

void EventHandlerFileChooser::show(const std::string& fileName, int gameIndex) {
    if (document == nullptr) {
        spdlog::error("Dialog document not loaded");
        return;
    }
    // Kept beyond this call: selectFileRow compares later clicks with this file, and picks this
    // game again when the user returns to it.
    requestedFile = fileName;
    requestedGame = gameIndex;
    // A selection made in the dialog before wins over the caller's file.
    std::string rememberedPath = dataSource->selectedFilePath();
    // Path and game are taken before RefreshFiles. The path is then looked up in the new listing,
    // because an index from the old one may belong to another file by now.
    int rememberedGame = dataSource->selectedGameIndex();
    if (rememberedPath.empty() && !fileName.empty()) {
        rememberedPath = fileName;
        rememberedGame = gameIndex;
    }
    dataSource->RefreshFiles();
    if (!rememberedPath.empty()) {
        // The dialog never changes folder to find a file.
        const int index = dataSource->findEntryByPath(rememberedPath);
        if (index >= 0 && !dataSource->files()[static_cast<size_t>(index)].isDirectory) {
            // The ".." row takes one place on each page, so a page holds one entry less when it is
            // there. If kFilesPerPage were 100, perPage would be 99 and entry 99 would open page
            // 99 / 99 + 1 = 2.
            const int perPage = FileChooserDataSource::kFilesPerPage - (dataSource->hasUpRow() ? 1 : 0);
            dataSource->setFilesPage(index / perPage + 1);
            dataSource->selectFile(index);
            // Checked only after selectFile, so that the range is that of the file now selected.
            // The file may have changed since the game was remembered; an index that no longer
            // fits is dropped and the file stays selected.
            if (rememberedGame >= 0 && rememberedGame < static_cast<int>(dataSource->games().size())) {
                dataSource->setGamesPage(rememberedGame / FileChooserDataSource::kGamesPerPage + 1);
                dataSource->setSelectedGame(rememberedGame);
            }
        }
    }
    // The page and selection set above must be in place by now, because the rows get their
    // "selected" class while they are written.
    rebuildAll();
    document->Show(docui::ModalFlag::Modal, docui::FocusFlag::Auto);
    document->PullToFront();
    // The rows were made while the dialog was hidden, for guessed heights.
    fitGamesWindow();
    spdlog::info("Dialog shown, IsModal={}", document->IsModal());
    requestBoardRepaint();
}

bool EventHandlerFileChooser::openSelected() {
    // A false return from any of these checks leaves the dialog as it was, so the user can choose
    // again.
    if (dataSource->selectedGameEntry() == nullptr) {
        spdlog::warn("No game selected");
        return false;
    }
    if (document == nullptr) {
        spdlog::error("Dialog document not loaded");
        return false;
    }
    // Path, game index and problem mode are copied now and captured by value in the load below. It
    // may run later, when the selection or the checkbox in the dialog has already changed.
    const std::string path = dataSource->selectedFilePath();
    const int gameIndex = dataSource->selectedGameIndex();
    spdlog::info("Opening SGF file: {} game index: {}", path, gameIndex);
    ElementGame* game = findElementGame(document->GetContext());
    if (game == nullptr) {
        spdlog::error("Game element not found");
        return false;
    }
    const bool problem = isTsumegoChecked();
    GameController* controller = &game->controller;
    // The problem mode follows the load only once it has succeeded: a file
    // that fails to load leaves the old game exactly as it was.
    auto load = [game, path, gameIndex, problem] { game->control.openRecordFile(path, gameIndex, problem); };
    // A bug report replays this as the command that loads the same game.
    game->control.recordAsLoad(path, gameIndex, problem, [&] {
        std::string thinking;
        // True means the load has run and the game's display is brought up to date here. Otherwise
        // the load is still to come, and a message with the text in "thinking" is shown. The
        // dialog is hidden in both cases.
        if (controller->runOrDefer(load, &thinking)) {
            game->control.refreshAfterGameChange();
        } else {
            const std::string format = game->getTemplateText("tplWaitingFor", "Waiting for %s...");
            game->showMessage(formatChecked(format, "Waiting for %s...", "s", thinking.c_str()));
        }
        hideDialog();
    });
    return true;
}

// Hides without recording a command, unlike closeByHand. The data source keeps its selection,
// which show picks up the next time.
void EventHandlerFileChooser::cancel() {
    hideDialog();
}

void EventHandlerFileChooser::closeByHand() {
    // isOpen is false for a null document, so the document may be used without a further check
    // below.
    if (!isOpen()) return;
    // Through the dispatcher, which records the command line. Without a
    // board there is nothing to record for, and a chooser the command would
    // not reach (not the one registered as "open") just hides.
    ElementGame* game = findElementGame(document->GetContext());
    if (game == nullptr || EventManager::GetEventHandler("open") != this) {
        hideDialog();
        return;
    }
    game->control.executeCommandLine("chooser_cancel");
}

void EventHandlerFileChooser::hideDialog() {
    if (document == nullptr) return;
    document->Hide();
    requestBoardRepaint();
}

void EventHandlerFileChooser::goUp() {
    dataSource->goUp();
    rebuildAll();
}

void EventHandlerFileChooser::setPath(const std::string& path) {
    // A change of folder touches both tables, the path label and the page counts, hence the full
    // rebuild, as in goUp.
    dataSource->setCurrentDirectory(path);
    rebuildAll();
}

bool EventHandlerFileChooser::selectFileByName(const std::string& name) {
    const auto& files = dataSource->files();
    // Compares whole names exactly and takes the first match. The search covers the complete
    // folder, not just the page shown, which is why the page may have to change before the row can
    // be selected.
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].name != name) continue;
        const int up = dataSource->hasUpRow() ? 1 : 0;
        const int perPage = FileChooserDataSource::kFilesPerPage - up;
        const int page = static_cast<int>(i) / perPage + 1;
        // Only the files table is written here; selectFileRow below takes care of the games. When
        // the entry is on the current page, its rows are kept as they are.
        if (page != dataSource->filesPage()) {
            dataSource->setFilesPage(page);
            rebuildFilesList();
            updatePageInfo();
        }
        // Turns the entry into its row on the page, where ".." takes row 0. With 99 entries to a
        // page and a ".." row, entry 99 is row 1 + 99 % 99 = 1 of page 2.
        selectFileRow(up + static_cast<int>(i) % perPage);
        return true;
    }
    spdlog::warn("chooser: no file named '{}' in {}", name, currentPath());
    return false;
}

bool EventHandlerFileChooser::selectGameByIndex(int index) {
    // The index counts rows on the current games page, since gameCount gives that page's rows.
    // With 100 games to a page, index 5 on page 2 selects game 105 of the file.
    if (index < 0 || index >= gameCount()) {
        spdlog::warn("chooser: game index {} out of range (0..{})", index, gameCount() - 1);
        return false;
    }
    // The row may lie outside the rows made and then has no element to mark yet. The scroll that
    // follows brings it into view, and writeGamesWindow marks it from the data source's selection.
    selectGameRow(index);
    scrollGameIntoView(index);
    return true;
}

bool EventHandlerFileChooser::pageFiles(int step) {
    // Added in 64 bits, so a very large step cannot overflow. Casting back is sound because the
    // range check has already limited the value to an existing page.
    const long long page = static_cast<long long>(dataSource->filesPage()) + step;
    if (page < 1 || page > dataSource->filesPageCount()) return false;
    dataSource->setFilesPage(static_cast<int>(page));
    rebuildFilesList();
    updatePageInfo();
    return true;
}

bool EventHandlerFileChooser::pageGames(int step) {
    // Works like pageFiles, with the sum in 64 bits and an unchanged page and a false return when
    // the step leads out of range.
    const long long page = static_cast<long long>(dataSource->gamesPage()) + step;
    if (page < 1 || page > dataSource->gamesPageCount()) return false;
    dataSource->setGamesPage(static_cast<int>(page));
    rebuildGamesList();
    updatePageInfo();
    return true;
}

void EventHandlerFileChooser::setTsumego(bool on) {
    // The state lies in the presence of the "checked" attribute, not in its value; that is also
    // how isTsumegoChecked reads it, so an empty value means on.
    docui::Element* box = byId("cmdTsumego");
    if (box == nullptr) return;
    if (on)
        box->SetAttribute("checked", std::string());
    else
        box->RemoveAttribute("checked");
    requestBoardRepaint();
}

// ---------------------------------------------------------------------------
// 3. Accessors
// ---------------------------------------------------------------------------

bool EventHandlerFileChooser::isOpen() const {
    return document != nullptr && document->IsVisible();
}

bool EventHandlerFileChooser::isTsumegoChecked() const {
    docui::Element* box = byId("cmdTsumego");
    return box != nullptr && box->HasAttribute("checked");
}

std::string EventHandlerFileChooser::currentPath() const {
    return dataSource->currentDirectory().string();
}

int EventHandlerFileChooser::fileCount() const {
    // Counts the whole folder's entries without the ".." row. gameCount, by contrast, counts only
    // the rows of the current games page.
    return static_cast<int>(dataSource->files().size());
}

int EventHandlerFileChooser::gameCount() const {
    return dataSource->GetNumRows("games");
}

std::string EventHandlerFileChooser::selectedFileName() const {
    const FileChooserDataSource::FileEntry* entry = dataSource->selectedFileEntry();
    return entry ? entry->name : std::string();
}

int EventHandlerFileChooser::selectedGameIndex() const {
    return dataSource->selectedGameIndex();
}

// ---------------------------------------------------------------------------
// 4. Tables, labels and clicks
// ---------------------------------------------------------------------------

void EventHandlerFileChooser::rebuildAll() {
    rebuildFilesList();
    rebuildGamesList();
    updatePathLabel();
    updatePageInfo();
}

void EventHandlerFileChooser::rebuildFilesList() {
    docui::Element* list = byId("files_list");
    if (list == nullptr) return;
    const bool up = dataSource->hasUpRow();
    // Index in files() that row 0 would have. The ".." row shifts entries down by one, so with 100
    // rows to a page, page 2 starts from 99 - 1 = 98 and row 1 shows entry 99. On page 1 the value
    // is -1, which is never used as an index because row 0 is then the ".." row.
    const long long firstEntry = static_cast<long long>(dataSource->filesPage() - 1) *
                                     (FileChooserDataSource::kFilesPerPage - (up ? 1 : 0)) -
                                 (up ? 1 : 0);
    const int rows = dataSource->GetNumRows("files");
    const std::vector<std::string> columns = {"name", "type"};
    std::string rml;
    rml.reserve(static_cast<size_t>(rows) * 160);
    for (int row = 0; row < rows; ++row) {
        const std::vector<std::string> cells = dataSource->GetRow("files", row, columns);
        if (cells.size() < 2) continue;
        const bool upRow = up && row == 0;
        const long long entry = firstEntry + row;
        // Null for the ".." row, which has no entry behind it; the uses below test upRow first.
        const auto* shown = upRow ? nullptr : &dataSource->files()[static_cast<size_t>(entry)];
        const std::string number = std::to_string(row);
        rml += "<div class=\"file_row ";
        rml += upRow ? "up" : shown->isDirectory ? "folder" : "sgf";
        if (!upRow && entry == dataSource->selectedFileIndex()) rml += " selected";
        rml += "\" data-index=\"" + number + "\" onmousedown=\"select_file:" + number + "\">";
        // The ".." name and the labels are ours; file names are escaped.
        rml += "<span class=\"file_name\">" + (upRow ? cells[0] : escapeRml(cells[0])) + "</span>";
        rml += "<span class=\"file_type\">" + cells[1] + "</span></div>";
    }
    list->SetInnerRML(rml);
    updateMessages();
}

void EventHandlerFileChooser::rebuildGamesList() {
    docui::Element* list = byId("games_list");
    if (list == nullptr) return;
    // With no games nothing else resets this range, and measureGameRows would then count on
    // children that are gone.
    shownFirst_ = shownEnd_ = 0;
    if (dataSource->GetNumRows("games") > 0) {
        const GamesView view = visibleGameRows();
        // Written unconditionally, because a new page or file changes the rows even when the range
        // stays the same. fitGamesWindow alone would write only when the view lies outside the
        // range. The first write may rest on guessed heights, and the call after it corrects them.
        writeGamesWindow(view.first - view.margin, view.end + view.margin);
        fitGamesWindow();
    } else {
        list->SetInnerRML(std::string());
    }
    updateMessages();
}

void EventHandlerFileChooser::writeGamesWindow(int first, int end) {
    docui::Element* list = byId("games_list");
    if (list == nullptr) return;
    const int rows = dataSource->GetNumRows("games");
    // Callers pass the view plus its margin without checking the ends, so first may be negative
    // and end may exceed the row count. Using first as the lower bound for end makes the worst
    // case an empty range.
    first = std::clamp(first, 0, rows);
    end = std::clamp(end, first, rows);
    const float pitch = rowPitch_ > 0.0f ? rowPitch_ : kGuessRowPitch;
    // The data columns asked of the source, and for each configured
    // column where its text is among them (-1: the row number or none).
    std::vector<std::string> dataColumns;
    // For the default columns index, board, black, white and result this becomes -1, 0, 1, 2, 3,
    // while dataColumns holds the last four only.
    std::vector<int> cellOf;
    for (const std::string& name : gameColumns) {
        const KnownColumn* known = knownColumn(name);
        if (known != nullptr && known->dataColumn != nullptr) {
            cellOf.push_back(static_cast<int>(dataColumns.size()));
            dataColumns.push_back(known->dataColumn);
        } else {
            cellOf.push_back(-1);
        }
    }
    // The opening tags are the same in each row, so they are built once. The names come from the
    // configuration and are escaped before they go into an attribute.
    std::vector<std::string> cellOpen;
    for (const std::string& name : gameColumns)
        cellOpen.push_back("<span class=\"col-" + escapeRml(name) + "\">");
    const auto spacer = [pitch](int count) {
        return "<div class=\"games_spacer\" style=\"height: " +
               std::to_string(static_cast<double>(pitch) * count) + "px;\"></div>";
    };

    std::string rml;
    rml.reserve(static_cast<size_t>(end - first + 1) * (90 + 40 * gameColumns.size()) + 200);
    rml += "<div class=\"game_header\">";
    for (size_t c = 0; c < gameColumns.size(); ++c) {
        // Titles from the document are RML and go in as they are; a name straight from the
        // configuration is escaped.
        const auto title = columnTitles.find(gameColumns[c]);
        rml += cellOpen[c];
        rml += title != columnTitles.end() && knownColumn(gameColumns[c]) ? title->second
                                                                          : escapeRml(gameColumns[c]);
        rml += "</span>";
    }
    rml += "</div>";
    // The spacer is present only when rows were left out above, so the first row is child 1 or
    // child 2 of the list. measureGameRows, selectGameRow and fitSpacers rely on this layout and
    // must change along with it.
    if (first > 0) rml += spacer(first);
    const long long firstGame =
        static_cast<long long>(dataSource->gamesPage() - 1) * FileChooserDataSource::kGamesPerPage;
    for (int row = first; row < end; ++row) {
        const std::vector<std::string> cells = dataSource->GetRow("games", row, dataColumns);
        const std::string number = std::to_string(row);
        rml += "<div class=\"game_row";
        // The mark comes from the data source and not from the old elements, so a selected row
        // that was scrolled away and dropped is marked again when it is remade.
        if (firstGame + row == dataSource->selectedGameIndex()) rml += " selected";
        rml += "\" data-index=\"" + number + "\" onmousedown=\"select_game:" + number + "\">";
        for (size_t c = 0; c < gameColumns.size(); ++c) {
            rml += cellOpen[c];
            if (gameColumns[c] == "index") {
                rml += std::to_string(row + 1);
            } else if (cellOf[c] >= 0 && static_cast<size_t>(cellOf[c]) < cells.size()) {
                rml += escapeRml(cells[static_cast<size_t>(cellOf[c])]);
            }
            rml += "</span>";
        }
        rml += "</div>";
    }
    if (end < rows) rml += spacer(rows - end);
    list->SetInnerRML(rml);
    // These three describe what the list holds from here on. The pitch is stored as well, so that
    // fitSpacers can tell whether the spacers were sized with an outdated value.
    shownFirst_ = first;
    shownEnd_ = end;
    spacerPitch_ = pitch;
}

EventHandlerFileChooser::GamesView EventHandlerFileChooser::visibleGameRows() const {
    const docui::Element* list = byId("games_list");
    const int rows = dataSource->GetNumRows("games");
    if (list == nullptr || rows <= 0) return {};
    // measureGameRows sets pitch and header height together, so a positive pitch vouches for both.
    const bool measured = rowPitch_ > 0.0f;
    const float pitch = measured ? rowPitch_ : kGuessRowPitch;
    const float header = measured ? headerHeight_ : kGuessHeaderHeight;
    const docui::Context* context = document ? document->GetContext() : nullptr;
    const float contextHeight = context && context->GetDimensions().y > 0
                                    ? static_cast<float>(context->GetDimensions().y)
                                    : kGuessViewHeight;
    const float clientHeight = list->GetBox().client_size.y;
    // A list without a layout has no height yet; the context's height takes its place.
    const float view = clientHeight > 0.0f ? clientHeight : contextHeight;
    // A scroll offset left from a longer list is cut by the next layout.
    const float top = std::clamp(list->GetScrollTop(), 0.0f, std::max(0.0f, header + pitch * rows - view));
    // Gives the row at a height within the scrolled content. With a header of 21 and a pitch of
    // 20, y = 421 is row 20. The value is clamped before the cast, so a place above the first row
    // gives 0 and one below the last gives the row count.
    const auto rowAt = [&](float y) {
        return static_cast<int>(std::clamp(std::floor((y - header) / pitch), 0.0f, static_cast<float>(rows)));
    };
    // With the guesses of 800 for the height and 20 for the pitch this is max(16, 40) = 40 rows on
    // either side.
    const int margin = std::max(kMinMarginRows, static_cast<int>(std::ceil(contextHeight / pitch)));
    const int first = rowAt(top);
    // The end is exclusive, hence the + 1 for a row cut by the lower edge. With header 21, pitch
    // 20, top 421 and a view of 800, the range is 20 to 61; with a margin of 40 the callers ask
    // for -20 to 101, and writeGamesWindow cuts that to start at 0.
    const int end = std::min(rows, rowAt(top + view) + 1);
    return {first, end, margin};
}

void EventHandlerFileChooser::fitGamesWindow() {
    docui::Element* list = byId("games_list");
    if (list == nullptr || dataSource->GetNumRows("games") <= 0) return;
    // Measuring lays the list out; rows made anew are measured again, so a
    // guess that was far off costs one more round, never a loop.
    for (int round = 0; round < 3; ++round) {
        // The order matters: fitSpacers needs the pitch just measured, and the scroll offset
        // matches a row number only once the spacers have heights based on that same pitch.
        measureGameRows();
        fitSpacers();
        const GamesView view = visibleGameRows();
        // The view must be covered, but its margin need not be. Rows are therefore remade only
        // when scrolling has used up the margin, not at each step.
        if (view.first >= shownFirst_ && view.end <= shownEnd_) break;
        writeGamesWindow(view.first - view.margin, view.end + view.margin);
    }
}

void EventHandlerFileChooser::measureGameRows() {
    docui::Element* list = byId("games_list");
    const int made = shownEnd_ - shownFirst_;
    if (list == nullptr || made <= 0) return;
    // Children: the header, the upper spacer when rows were left out above,
    // the rows made, then the lower spacer.
    const int firstChild = shownFirst_ > 0 ? 2 : 1;
    docui::Element* header = list->GetChild(0);
    docui::Element* firstRow = list->GetChild(firstChild);
    docui::Element* lastRow = list->GetChild(firstChild + made - 1);
    if (header == nullptr || firstRow == nullptr || lastRow == nullptr) return;
    const float rowHeight = firstRow->GetOffsetHeight();  // lays the document out when needed
    // While the dialog is hidden there is nothing to measure, and the earlier values, or the
    // guesses, stay in force.
    if (rowHeight <= 0.0f || !firstRow->IsVisible()) return;
    // The distance between the tops of the first and last row takes in any gaps between rows,
    // which the height of one row would miss. For 61 rows and 1260 pixels it gives 1260 / 60 = 21.
    // A single row has no such distance, so its own height must do.
    const float pitch = made > 1 ? (lastRow->GetAbsoluteOffset().y - firstRow->GetAbsoluteOffset().y) /
                                       static_cast<float>(made - 1)
                                 : rowHeight;
    // visibleGameRows divides by the pitch and takes a positive one as the sign that measuring has
    // succeeded, so no other value may be stored.
    if (pitch <= 0.0f) return;
    rowPitch_ = pitch;
    headerHeight_ = header->GetOffsetHeight();
}

void EventHandlerFileChooser::fitSpacers() {
    docui::Element* list = byId("games_list");
    // Nothing to do before the first measurement, or when the spacers already match the pitch; the
    // small tolerance keeps rounding in the measurement from causing new layouts.
    if (list == nullptr || rowPitch_ <= 0.0f || std::abs(spacerPitch_ - rowPitch_) < 0.001f) return;
    const int rows = dataSource->GetNumRows("games");
    const auto resize = [this](docui::Element* spacer, int count) {
        // The class is checked because the child at this place could be a game row, whose style
        // must stay untouched. Only the attribute changes, so the rows and their listeners are
        // kept.
        if (spacer == nullptr || !spacer->IsClassSet("games_spacer")) return;
        spacer->SetAttribute("style",
                             "height: " + std::to_string(static_cast<double>(rowPitch_) * count) + "px;");
    };
    if (shownFirst_ > 0) resize(list->GetChild(1), shownFirst_);
    if (shownEnd_ < rows) resize(list->GetLastChild(), rows - shownEnd_);
    spacerPitch_ = rowPitch_;
}

void EventHandlerFileChooser::scrollGameIntoView(int row) {
    docui::Element* list = byId("games_list");
    if (list == nullptr) return;
    measureGameRows();
    const float view = list->GetClientHeight();
    if (rowPitch_ <= 0.0f || view <= 0.0f) return;
    // Calculated instead of read from an element, since the row may not have been made; the
    // spacers keep the place right. With header 21, pitch 20 and row 50 the top is 1021; a view of
    // 400 at offset 0 is then scrolled to 1021 + 20 - 400 = 641. A row already in full view moves
    // nothing.
    const float top = headerHeight_ + rowPitch_ * static_cast<float>(row);
    const float scroll = list->GetScrollTop();
    // The list's "scroll" event makes the rows for the new place.
    if (top < scroll)
        list->SetScrollTop(top);
    else if (top + rowPitch_ > scroll + view)
        list->SetScrollTop(top + rowPitch_ - view);
}

void EventHandlerFileChooser::updateMessages() {
    // An empty text hides the label, so the code below just leaves its string empty when there is
    // nothing to say.
    const auto say = [this](const char* id, const std::string& rml) {
        docui::Element* label = byId(id);
        if (label == nullptr) return;
        label->SetInnerRML(rml);
        label->SetClass("hidden", rml.empty());
    };
    std::string files;
    // Tested before the empty case, so that a folder that could not be listed is not reported as
    // empty. The reason is escaped because the label takes RML.
    if (!dataSource->listingProblem().empty()) {
        files = formatChecked(unlistableFormat_, "This folder cannot be listed: %s", "s",
                              escapeRml(dataSource->listingProblem()).c_str());
    } else if (dataSource->files().empty()) {
        files = emptyFolderText_;
    }
    say("files_message", files);

    std::string games;
    using Problem = FileChooserDataSource::ReadProblem;
    const FileChooserDataSource::FileEntry* file = dataSource->selectedFileEntry();
    // The three read problems are reported whether or not games were found. Without a problem, an
    // empty list means either a file that holds no games or no file chosen yet, and a selected
    // folder counts as the latter.
    switch (dataSource->previewProblem()) {
        case Problem::unreadable:
            games = unreadableText_;
            break;
        case Problem::unparsable:
            games = unparsableText_;
            break;
        case Problem::incomplete:
            games = incompleteText_;
            break;
        case Problem::none:
            if (dataSource->games().empty())
                games = (file && !file->isDirectory) ? noGamesText_ : chooseFileText_;
            break;
    }
    say("games_message", games);
}

void EventHandlerFileChooser::updatePageInfo() {
    const auto update = [this](const char* info, const char* prev, const char* next, int page, int count) {
        // A page count of 0 is shown as 1, so an empty list reads "Page 1 of 1".
        std::string text = formatChecked(pageInfoFormat, "Page %d of %d", "dd", page, std::max(1, count));
        if (text.size() > 63) text.resize(63);
        if (docui::Element* label = byId(info)) label->SetInnerRML(text);
        // The class only marks the buttons. The limits themselves are kept by pageFiles and
        // pageGames, which refuse a step out of range.
        if (docui::Element* button = byId(prev)) button->SetClass("disabled", page < 2);
        if (docui::Element* button = byId(next)) button->SetClass("disabled", page >= count);
    };
    requestBoardRepaint();
    update("files_page_info", "files_prev", "files_next", dataSource->filesPage(),
           dataSource->filesPageCount());
    update("games_page_info", "games_prev", "games_next", dataSource->gamesPage(),
           dataSource->gamesPageCount());
}

void EventHandlerFileChooser::updatePathLabel() {
    // Folder names may contain characters such as & that mean something in RML, so the path is
    // escaped.
    if (docui::Element* label = byId("current_path"))
        label->SetInnerRML(escapeRml(utf8(dataSource->currentDirectory())));
}

void EventHandlerFileChooser::selectFileRow(int row) {
    // Rows come from the document or from a script: only one on the page counts.
    if (row < 0 || row >= dataSource->GetNumRows("files")) {
        spdlog::debug("File chooser: row {} is not on the files page", row);
        return;
    }
    if (docui::Element* list = byId("files_list")) {
        // The files list has neither header nor spacer, so child i is taken as row i, unlike in
        // the games list.
        for (int i = 0; i < list->GetNumChildren(); ++i) list->GetChild(i)->SetClass("selected", i == row);
    }
    const bool up = dataSource->hasUpRow();
    if (up && row == 0) {
        goUp();
        return;
    }
    // The reverse of the calculation in selectFileByName. With 100 rows to a page and a ".." row,
    // row 1 on page 2 is 99 + 1 - 1 = entry 99.
    const long long index = static_cast<long long>(dataSource->filesPage() - 1) *
                                (FileChooserDataSource::kFilesPerPage - (up ? 1 : 0)) +
                            row - (up ? 1 : 0);
    if (index < 0 || index >= static_cast<long long>(dataSource->files().size())) return;
    const int entry = static_cast<int>(index);
    if (dataSource->files()[static_cast<size_t>(entry)].isDirectory) {
        dataSource->selectFile(entry);
        // Choosing a folder changes more than the mark on a row, so both tables, the path and the
        // page counts are all written again.
        rebuildAll();
        return;
    }
    dataSource->selectFile(entry);
    if (!requestedFile.empty() && requestedGame >= 0) {
        // Back on the file the dialog was opened for: back on its game too.
        std::error_code a;
        std::error_code b;
        // Compared in canonical form, so that "./games/x.sgf" and an absolute path to the same
        // file are equal. The overloads with an error code report a failure instead of throwing,
        // and a failure on either side counts as no match.
        const fs::path selected =
            fs::weakly_canonical(dataSource->files()[static_cast<size_t>(entry)].path, a);
        const fs::path requested = fs::weakly_canonical(fs::path(requestedFile), b);
        if (!a && !b && selected == requested) {
            dataSource->setSelectedGame(requestedGame);
            // Reading the index back shows whether the data source took the game. Only then does
            // the page follow, and it must do so before rebuildGamesList writes the rows of the
            // current page.
            if (dataSource->selectedGameIndex() == requestedGame) {
                dataSource->setGamesPage(requestedGame / FileChooserDataSource::kGamesPerPage + 1);
            }
        }
    }
    rebuildGamesList();
    updatePageInfo();
    // Selecting a file sets the checkbox anew from its content, replacing a tick the user made for
    // an earlier file.
    setTsumego(dataSource->looksLikeTsumego());
}

void EventHandlerFileChooser::selectGameRow(int row) {
    if (row < 0 || row >= dataSource->GetNumRows("games")) {
        spdlog::debug("File chooser: row {} is not on the games page", row);
        return;
    }
    if (docui::Element* list = byId("games_list")) {
        // The header, perhaps a spacer, then rows shownFirst_ onwards.
        const int firstChild = shownFirst_ > 0 ? 2 : 1;
        // Only the rows made have elements, so only they are updated. The others receive the class
        // from writeGamesWindow when they are made, and the table need not be rewritten.
        for (int i = 0; i < shownEnd_ - shownFirst_; ++i) {
            if (docui::Element* shown = list->GetChild(firstChild + i))
                shown->SetClass("selected", shownFirst_ + i == row);
        }
    }
    // Turns the row on the page into the game's index in the file: with 100 games to a page, row 5
    // on page 2 is 1 * 100 + 5 = 105.
    dataSource->setSelectedGame((dataSource->gamesPage() - 1) * FileChooserDataSource::kGamesPerPage + row);
}

void EventHandlerFileChooser::requestBoardRepaint() {
    // Without a document there is no context in which to look for the board.
    if (document == nullptr) return;
    // Lay the dialog out now: a change that is drawn before the context's
    // next update would otherwise stay off the screen (the main loop updates
    // the documents before scripts and commands run, then draws).
    if (document->IsSubtreeDirty()) (void)document->GetScrollHeight();
    if (ElementGame* game = findElementGame(document->GetContext()))
        game->view.requestRepaint(RepaintFlags::Redraw);
}

}  // namespace kivra
