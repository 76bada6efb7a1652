// EventHandlerFileChooser: the SGF file chooser, a second document
// ("open.rml", id "open_dialog") loaded hidden at start-up and shown as a
// modal dialog on demand. Its files table lists the folders and SGF files of
// the current folder (with a ".." row to go up), its games table the games of
// the selected file in the configured columns; confirming loads the selected
// game through the game controller, normally or as a problem.
//
// A games page may hold 10 000 games, but only the rows in and near the
// games list's view exist as elements; spacers above and below stand for
// the others, so the list scrolls as if every row were there, and the rows
// are made again for the new place as the list scrolls.
//
// The event manager keeps it under the name "open" and hands it every event
// value of the dialog's document ("select_file:N", "open_file", ...); the
// "chooser_*" commands call the same operations, and the state snapshot reads
// its accessors, so scenarios drive and check the dialog without a mouse.
// The listing, the parsed games, the selections and the pages live in its
// FileChooserDataSource; this class keeps the document in step with them.
//
// Main thread only. The load action it hands to the game controller runs
// later on the game thread and touches only its own copies.
//
//   1. Lifecycle
//   2. Dialog operations
//   3. Accessors for the state snapshot
//   4. Internals
#pragma once

#include "docui/Context.h"
#include "docui/EventListener.h"
#include "ui/EventRouting.h"
#include "ui/FileChooserDataSource.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kivra {

class EventHandlerFileChooser;

// Escape on the dialog: pressing it is swallowed, releasing it closes.
class DialogKeyListener : public docui::EventListener {
public:
    explicit DialogKeyListener(EventHandlerFileChooser* owner) : owner(owner) {}
    void ProcessEvent(docui::Event& event) override;
    void OnAttach(docui::Element*) override {}
    void OnDetach(docui::Element*) override {}

    EventHandlerFileChooser* owner;
};

// The games list scrolled or was resized: its rows follow the view.
class GamesScrollListener : public docui::EventListener {
public:
    explicit GamesScrollListener(EventHandlerFileChooser* owner) : owner(owner) {}
    void ProcessEvent(docui::Event& event) override;
    void OnAttach(docui::Element*) override {}
    void OnDetach(docui::Element*) override {}

    EventHandlerFileChooser* owner;
};

class EventHandlerFileChooser : public EventHandler {
public:
    // ---- 1. Lifecycle

    // Lists the configured games folder ("sgf_dialog"."games_path", default
    // "./games"); touches no document.
    EventHandlerFileChooser();
    ~EventHandlerFileChooser() override;

    // Loads "<gui folder>/open.rml" hidden and reads its templates and the
    // configured game columns. A null context does nothing.
    void loadDialog(docui::Context* context);
    // Detaches the key listener and unloads the document (at shutdown).
    void unloadDialog(docui::Context* context);

    // The dialog's event values: "load", "cancel", "up", "refresh",
    // "open_file", the four paging values, "select_file:N" and
    // "select_game:N".
    void ProcessEvent(docui::Event& event, const std::string& value) override;

    // ---- 2. Dialog operations

    // Rescans the folder, restores the selection made in the dialog before
    // (else preselects `fileName` and its game `gameIndex` when the file is
    // in the current folder) and shows the dialog, modal.
    void show(const std::string& fileName, int gameIndex);
    // Loads the selected game (as a problem when the box is checked) and
    // hides the dialog; false, dialog unchanged, without a selected game.
    bool openSelected();
    // Hides the dialog; selections, folder and pages are kept.
    void cancel();
    void goUp();
    // Browses to `path` when it is an existing folder; tables rebuilt anyway.
    void setPath(const std::string& path);
    // Selects the entry of that name in the current folder, paging to it.
    bool selectFileByName(const std::string& name);
    // Selects row `index` of the current games page and scrolls the list
    // so that its row is in view.
    bool selectGameByIndex(int index);
    // One page on (+1) or back (-1); false, nothing changed, past either end.
    bool pageFiles(int step);
    bool pageGames(int step);
    void setTsumego(bool on);

    // ---- 3. Accessors for the state snapshot

    bool isOpen() const;
    bool isTsumegoChecked() const;
    std::string currentPath() const;
    // Entries of the folder over every page, without the ".." row.
    int fileCount() const;
    // Rows of the current games page.
    int gameCount() const;
    std::string selectedFileName() const;
    int selectedGameIndex() const;
    // Rows of the current games page that exist as elements: [first, end).
    std::pair<int, int> builtGameRows() const { return {shownFirst_, shownEnd_}; }

    FileChooserDataSource& source() { return *dataSource; }
    docui::ElementDocument* dialog() const { return document; }
    const std::vector<std::string>& columns() const { return gameColumns; }

    // ---- 4. Internals (fields in the order the dialog was designed with)

    docui::ElementDocument* document = nullptr;
    std::unique_ptr<FileChooserDataSource> dataSource;
    std::unique_ptr<DialogKeyListener> keyListener;
    std::unique_ptr<GamesScrollListener> scrollListener;
    std::string requestedFile;
    int requestedGame = -1;
    std::string pageInfoFormat = "Page %d of %d";
    std::vector<std::string> gameColumns = {"index", "board", "black", "white", "result"};
    std::map<std::string, std::string> columnTitles;

    // Hides the document and asks for a board redraw.
    void hideDialog();
    // A person closes the open dialog without loading (its Close and Cancel
    // buttons, Escape): runs the command that closes it, so that a bug
    // report replays the close too. A closed dialog stays as it is.
    void closeByHand();
    // Makes the rows for the games list's current view when those made do
    // not cover it (the list scrolled, was laid out or resized).
    void fitGamesWindow();

private:
    void loadTemplates();
    void loadGameColumns();
    std::string getTemplateText(const std::string& id, const std::string& fallback) const;
    docui::Element* byId(const char* id) const;

    void rebuildFilesList();
    void rebuildGamesList();
    // Writes the games list with rows [first, end) of the page as elements.
    void writeGamesWindow(int first, int end);
    // The rows in the games list's view, [first, end), from the last layout
    // (or from guesses before it), and how many to make beyond each edge.
    struct GamesView {
        int first = 0;
        int end = 0;
        int margin = 0;
    };
    GamesView visibleGameRows() const;
    // Keeps the spacers' heights in step with the measured row height.
    void fitSpacers();
    void measureGameRows();
    void scrollGameIntoView(int row);
    void rebuildAll();
    void updatePageInfo();
    void updatePathLabel();
    void updateMessages();
    void selectFileRow(int row);
    void selectGameRow(int row);
    void requestBoardRepaint();

    std::string unlistableFormat_ = "This folder cannot be listed: %s";
    std::string emptyFolderText_ = "No folders or SGF files here";
    std::string unreadableText_ = "This file cannot be read";
    std::string unparsableText_ = "This file is not SGF that Kivra can read";
    std::string incompleteText_ = "Only the first games of this file could be read";
    std::string noGamesText_ = "This file holds no games";
    std::string chooseFileText_ = "Choose an SGF file to see its games";

    // The games page's rows made as elements, and the measures the spacers
    // were written with. Until the list has been laid out the heights are
    // guesses; the first layout replaces them.
    int shownFirst_ = 0;
    int shownEnd_ = 0;
    float rowPitch_ = 0.0f;  // from one row's top to the next; 0: not measured
    float headerHeight_ = 0.0f;
    float spacerPitch_ = 0.0f;  // the pitch the spacers were written with
};

}  // namespace kivra
