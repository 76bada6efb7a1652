/*
 * Lists one folder and the games of one selected SGF file as two paged tables, "files" and
 * "games", whose cells are handed out as text by column name. Entering a folder, by selection, by
 * going up or by path, sets the current directory and rescans it, which also drops the games and
 * both selections. Selecting a file reads its game summaries into the second table and selects the
 * first game. Selections are indexes into the two lists, so they count neither pages nor the ".."
 * row. Failures end up as a stored problem and a log line, beside whatever entries could still be
 * read.
 */
#include "ui/FileChooserDataSource.h"

#include "game/GameRecord.h"
#include "sgf/Sgf.h"
#include "ui/TextHelpers.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace kivra {

namespace fs = std::filesystem;

namespace {

// Paths leave this class as UTF-8 bytes whatever the platform's native path encoding is; fromUtf8
// is the inverse, and both directions must go through this pair or non-ASCII names would stop
// matching.
std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path fromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Folders first, then names byte by byte as unsigned bytes.
bool entryBefore(const FileChooserDataSource::FileEntry& a, const FileChooserDataSource::FileEntry& b) {
    // Differing kinds settle the order at once: the folder wins, so names are compared only within
    // one kind.
    if (a.isDirectory != b.isDirectory) return a.isDirectory;
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [](char x, char y) {
                                            // Where plain char is signed, bytes from 0x80 up would
                                            // be negative and sort before ASCII; the casts put
                                            // them after it on every platform. Case counts: "Z"
                                            // (0x5A) comes before "a" (0x61).
                                            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                                        });
}

// Pages needed for `count` rows, at least one (an empty table still has a page).
int pagesFor(size_t count, int perPage) {
    // Rounds up: 21 rows at 10 a page give (21 + 9) / 10 = 3 pages. For 0 rows the division gives
    // 0, which the max below lifts to 1. perPage must be above zero.
    const size_t pages = (count + static_cast<size_t>(perPage) - 1) / static_cast<size_t>(perPage);
    return static_cast<int>(std::max<size_t>(1, pages));
}

// Rows of page `page` (1-based) in a table of `count` rows.
int rowsOnPage(size_t count, int page, int perPage) {
    // Widened before multiplying so that a high page number cannot overflow int. With 23 rows at
    // 10 a page, page 3 spans 20 to 23 and has 3 rows; page 4 would start at 30, past the end, and
    // has none.
    const long long start = static_cast<long long>(page - 1) * perPage;
    const long long end = std::min<long long>(static_cast<long long>(count), start + perPage);
    return end > start ? static_cast<int>(end - start) : 0;
}

// The property's value as simple text; a property without a value and a value that is not simple
// text both give the empty string.
std::string firstSimpleText(const sgf::Property& property) {
    const sgf::Value* value = property.value();
    if (value == nullptr) return {};
    return value->simpleText().value_or(std::string());
}

}  // namespace

FileChooserDataSource::FileChooserDataSource(const std::string& folder) : currentDirectory_(fromUtf8(folder)) {
    RefreshFiles();
}

FileChooserDataSource::~FileChooserDataSource() { spdlog::debug("FileChooserDataSource destructor called"); }

// The folder and file labels are copied into the entries while scanning, so rows already listed
// keep the old ones until the next RefreshFiles. The ".." label is read at each GetRow, and the
// title template at the next reading of a file.
void FileChooserDataSource::setLabels(const std::string& directory, const std::string& sgfFile, const std::string& up,
                                      const std::string& gameInfoFormat) {
    directoryLabel_ = directory;
    sgfFileLabel_ = sgfFile;
    upLabel_ = up;
    // The template is later filled with four ints (game number, board size twice, moves), so only
    // one that takes exactly those is accepted; a rejected one leaves gameInfoFormat_ untouched.
    if (printfFormatFits(gameInfoFormat, "dddd")) {
        gameInfoFormat_ = gameInfoFormat;
    } else {
        spdlog::warn("File chooser: the game title template '{}' does not fit its numbers; the built-in one is used",
                     gameInfoFormat);
    }
}

// Rescans the current directory and resets everything that depended on the old listing. The
// selections must go too, since they are indexes into lists that have just been replaced.
void FileChooserDataSource::RefreshFiles() {
    spdlog::debug("RefreshFiles() called");
    scanDirectory();
    games_.clear();
    previewProblem_ = ReadProblem::none;
    selectedFile_ = -1;
    selectedGame_ = -1;
    filesPage_ = 1;
    gamesPage_ = 1;
}

// Rebuilds files_ from the current directory. A missing path, or one that is not a folder, gives
// an empty list without a problem text; a folder that cannot be read leaves its error message in
// listingProblem_.
void FileChooserDataSource::scanDirectory() {
    files_.clear();
    listingProblem_.clear();
    std::error_code ec;
    const fs::file_status status = fs::status(currentDirectory_, ec);
    // Tested before ec, because the status call may report a missing path through ec as well, and
    // that case is to stay a plain empty list.
    if (status.type() == fs::file_type::not_found) return;
    if (ec) {
        spdlog::error("Error reading directory: {}", ec.message());
        listingProblem_ = ec.message();
        return;
    }
    if (!fs::is_directory(status)) return;

    fs::directory_iterator it(currentDirectory_, ec);
    bool complete = !ec;
    // The error_code form of increment is used because ++ would throw on a read error. A failure
    // ends the loop with ec set, and the entries gathered so far stay in the list.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        FileEntry entry;
        entry.name = utf8(path.filename());
        std::error_code statusError;
        // Follows symbolic links, so a link to a folder is listed as a folder. An entry whose
        // status cannot be read is left out without ending the scan.
        const fs::file_status entryStatus = fs::status(path, statusError);
        if (statusError) {
            spdlog::debug("Error getting file status for {}: {}", entry.name, statusError.message());
            continue;
        }
        entry.isDirectory = fs::is_directory(entryStatus);
        // Folders pass whatever their name. For other entries the extension is compared exactly,
        // case included, so "game.SGF" is not listed.
        if (!entry.isDirectory && path.extension().string() != ".sgf") continue;
        entry.type = entry.isDirectory ? directoryLabel_ : sgfFileLabel_;
        entry.path = path;
        files_.push_back(std::move(entry));
    }
    if (ec) {
        complete = false;
        spdlog::error("Error reading directory: {}", ec.message());
        listingProblem_ = ec.message();
    }
    // Only a full listing is sorted; after a read error the partial one keeps the order in which
    // the file system delivered it.
    if (complete) std::sort(files_.begin(), files_.end(), entryBefore);
}

bool FileChooserDataSource::hasUpRow() const { return currentDirectory_.has_parent_path(); }

int FileChooserDataSource::filesPageCount() const { return pagesFor(files_.size(), filesPerPage()); }

int FileChooserDataSource::gamesPageCount() const { return pagesFor(games_.size(), kGamesPerPage); }

// Pages count from 1. A page out of range is ignored rather than clamped, so the current page
// stays; the same holds for setGamesPage.
void FileChooserDataSource::setFilesPage(int page) {
    if (page >= 1 && page <= filesPageCount()) filesPage_ = page;
}

void FileChooserDataSource::setGamesPage(int page) {
    if (page >= 1 && page <= gamesPageCount()) gamesPage_ = page;
}

// Rows on the table's current page. The ".." row comes on top of the entries of every files page,
// not just the first, and an unknown table name has no rows.
int FileChooserDataSource::GetNumRows(const std::string& table) const {
    if (table == "files") {
        const int k = rowsOnPage(files_.size(), filesPage_, filesPerPage());
        return hasUpRow() ? k + 1 : k;
    }
    if (table == "games") return rowsOnPage(games_.size(), gamesPage_, kGamesPerPage);
    return 0;
}

// One cell per known column, in the order asked for. Unknown column names add no cell, so the
// result can be shorter than `columns`; a row outside the current page or an unknown table gives
// an empty result.
std::vector<std::string> FileChooserDataSource::GetRow(const std::string& table, int row,
                                                        const std::vector<std::string>& columns) const {
    std::vector<std::string> cells;
    if (row < 0 || row >= GetNumRows(table)) return cells;
    if (table == "files") {
        const bool up = hasUpRow();
        if (up && row == 0) {
            for (const std::string& column : columns) {
                if (column == "name") cells.push_back("..");
                else if (column == "type") cells.push_back(upLabel_);
                else if (column == "path") cells.push_back(utf8(currentDirectory_.parent_path()));
            }
            return cells;
        }
        // Turns the row on the page into an index into files_, taking off the ".." row when there
        // is one. With 10 files a page, page 2 and a ".." row, row 1 gives 10 + 1 - 1 = 10, the
        // eleventh entry.
        const long long index = static_cast<long long>(filesPage_ - 1) * filesPerPage() + row - (up ? 1 : 0);
        if (index < 0 || index >= static_cast<long long>(files_.size())) return cells;
        const FileEntry& entry = files_[static_cast<size_t>(index)];
        for (const std::string& column : columns) {
            if (column == "name") cells.push_back(entry.name);
            else if (column == "type") cells.push_back(entry.type);
            else if (column == "path") cells.push_back(utf8(entry.path));
        }
        return cells;
    }
    if (table == "games") {
        const long long index = static_cast<long long>(gamesPage_ - 1) * kGamesPerPage + row;
        if (index < 0 || index >= static_cast<long long>(games_.size())) return cells;
        const GameEntry& game = games_[static_cast<size_t>(index)];
        for (const std::string& column : columns) {
            if (column == "title") cells.push_back(game.title);
            else if (column == "players") cells.push_back(game.players);
            else if (column == "black") cells.push_back(game.black);
            else if (column == "white") cells.push_back(game.white);
            else if (column == "result") cells.push_back(game.result);
            else if (column == "moves") cells.push_back(std::to_string(game.moves));
            else if (column == "board_size")
                cells.push_back(std::to_string(game.boardSize) + "\xC3\x97" + std::to_string(game.boardSize));
            else if (column == "komi") {
                char text[32];
                // One decimal place, so 6.5 shows as "6.5" and 7 as "7.0"; snprintf keeps an
                // extreme value within the buffer.
                std::snprintf(text, sizeof text, "%.1f", static_cast<double>(game.komi));
                cells.push_back(text);
            }
        }
    }
    return cells;
}

// Gives an index into files_, not a table row, or -1. The exact text is tried first, as it needs
// no file system access; only then are both sides resolved, so that a spelling with ".." or
// through a symbolic link still finds its entry.
int FileChooserDataSource::findEntryByPath(const std::string& path) const {
    for (size_t i = 0; i < files_.size(); ++i) {
        if (utf8(files_[i].path) == path) return static_cast<int>(i);
    }
    std::error_code ec;
    const fs::path wanted = fs::weakly_canonical(fromUtf8(path), ec);
    if (ec) return -1;
    for (size_t i = 0; i < files_.size(); ++i) {
        std::error_code entryError;
        const fs::path candidate = fs::weakly_canonical(files_[i].path, entryError);
        if (!entryError && candidate == wanted) return static_cast<int>(i);
    }
    return -1;
}

// Takes an index into files_. A file stays selected and is previewed; a folder becomes the current
// directory, and the refresh then clears the selection again. An index out of range changes
// nothing.
void FileChooserDataSource::selectFile(int index) {
    if (index < 0 || index >= static_cast<int>(files_.size())) return;
    selectedFile_ = index;
    // A copy, not a reference: RefreshFiles below empties files_, which would leave a reference
    // dangling.
    const FileEntry entry = files_[static_cast<size_t>(index)];
    if (!entry.isDirectory) {
        previewSelected();
        return;
    }
    std::error_code ec;
    // The folder may have vanished since the scan, so it is checked again; if it is gone, the
    // current directory and its listing stay.
    if (fs::is_directory(fs::status(entry.path, ec)) && !ec) {
        currentDirectory_ = entry.path;
        RefreshFiles();
    }
}

void FileChooserDataSource::setSelectedGame(int index) {
    if (index >= 0 && index < static_cast<int>(games_.size())) selectedGame_ = index;
}

// Null when nothing is selected. The pointer leads into files_ and is invalid after the next
// rescan; the one from selectedGameEntry likewise after the next preview or rescan.
const FileChooserDataSource::FileEntry* FileChooserDataSource::selectedFileEntry() const {
    if (selectedFile_ < 0 || selectedFile_ >= static_cast<int>(files_.size())) return nullptr;
    return &files_[static_cast<size_t>(selectedFile_)];
}

const FileChooserDataSource::GameEntry* FileChooserDataSource::selectedGameEntry() const {
    if (selectedGame_ < 0 || selectedGame_ >= static_cast<int>(games_.size())) return nullptr;
    return &games_[static_cast<size_t>(selectedGame_)];
}

std::string FileChooserDataSource::selectedFilePath() const {
    const FileEntry* entry = selectedFileEntry();
    if (entry == nullptr || entry->isDirectory) return {};
    return utf8(entry->path);
}

void FileChooserDataSource::previewSelected() {
    const FileEntry* entry = selectedFileEntry();
    if (entry != nullptr && !entry->isDirectory && entry->path.extension().string() == ".sgf") {
        previewSGF(utf8(entry->path));
    }
}

void FileChooserDataSource::previewSGF(const std::string& path) {
    spdlog::debug("previewSGF() called for: {}", path);
    // Replaces the whole list, and the reason for an empty or partial one goes to previewProblem_.
    // Page and selection are reset below because the old ones may lie beyond the new list.
    games_ = readGames(path, previewProblem_);
    gamesPage_ = 1;
    selectedGame_ = games_.empty() ? -1 : 0;
    spdlog::debug("Parsed {} games from SGF file", games_.size());
}

void FileChooserDataSource::goUp() {
    if (!hasUpRow()) return;
    currentDirectory_ = currentDirectory_.parent_path();
    RefreshFiles();
}

// Checks the folder before switching, so a path that is missing, unreadable or not a folder leaves
// the directory, listing and selections as they were.
void FileChooserDataSource::setCurrentDirectory(const std::string& path) {
    const fs::path folder = fromUtf8(path);
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (ec || !fs::is_directory(status)) return;
    currentDirectory_ = folder;
    RefreshFiles();
}

// Guesses from the previewed games whether the file is a problem collection: no game has a result,
// at least 80% place white setup stones, and the games average at most 50 moves. Of 10 games, 8
// with white stones pass and 7 do not; 500 moves in total pass and 501 do not.
bool FileChooserDataSource::looksLikeTsumego() const {
    if (games_.empty()) return false;
    float withWhite = 0.0f;
    float moves = 0.0f;
    for (const GameEntry& game : games_) {
        if (!game.result.empty()) return false;
        if (game.hasWhiteSetupStones) withWhite += 1.0f;
        moves += static_cast<float>(game.moves);
    }
    const float n = static_cast<float>(games_.size());
    if (withWhite / n < 0.8f) return false;
    return moves / n <= 50.0f;
}

// Walks the main line by taking the first child of each node, so variations are not counted. A
// root without a move followed by a B node and a W node gives 3 nodes and 2 moves.
int FileChooserDataSource::countMovesInGame(const sgf::Game& game) {
    int nodes = 0;
    int moves = 0;
    for (const sgf::Node* node = game.root().get(); node != nullptr; node = node->firstChild().get()) {
        ++nodes;
        for (const sgf::Property& property : node->properties()) {
            if (property.type() == sgf::PropertyType::B || property.type() == sgf::PropertyType::W) {
                ++moves;
                spdlog::trace("countMovesInGame: node {} has {} move, total={}", nodes,
                              property.type() == sgf::PropertyType::B ? "B" : "W", moves);
                // A node counts as one move at most, even if it holds both B and W.
                break;
            }
        }
    }
    spdlog::debug("countMovesInGame: {} nodes traversed, {} moves counted", nodes, moves);
    return moves;
}

// Builds one entry per game in file order and reports through `problem` how far it got. It leaves
// the object's own lists alone; previewSGF stores the result.
std::vector<FileChooserDataSource::GameEntry> FileChooserDataSource::readGames(const std::string& path,
                                                                               ReadProblem& problem) const {
    std::vector<GameEntry> entries;
    problem = ReadProblem::none;
    const std::optional<std::string> content = readWholeFile(path);
    if (!content) {
        spdlog::error("Failed to read SGF file: {}", path);
        problem = ReadProblem::unreadable;
        return entries;
    }
    try {
        // The list shows each game's root and main-line length: a summary
        // reads every game as the full read would, without building the
        // trees of a collection that may hold thousands.
        const sgf::SummaryResult result = sgf::readSummaries(*content);
        if (!result.valid) {
            spdlog::error("Failed to parse SGF file: {}", path);
            problem = ReadProblem::unparsable;
            return entries;
        }
        const auto& games = result.games;
        spdlog::debug("Found {} games in SGF file", games.size());
        entries.reserve(games.size());
        for (size_t i = 0; i < games.size(); ++i) {
            GameEntry entry;
            entry.index = static_cast<int>(i);
            // A game without a root still gets an entry, with default fields, so positions in the
            // list keep matching those in the file.
            const sgf::Node* root = games[i].game ? games[i].game->root().get() : nullptr;
            if (root != nullptr) {
                for (const sgf::Property& property : root->properties()) {
                    const sgf::Value* value = property.value();
                    if (value == nullptr) continue;
                    switch (property.type()) {
                    case sgf::PropertyType::AB:
                        entry.hasSetupStones = true;
                        break;
                    case sgf::PropertyType::AW:
                        entry.hasSetupStones = true;
                        entry.hasWhiteSetupStones = true;
                        break;
                    case sgf::PropertyType::SZ:
                        // A composed size (two numbers, as in "19:13") is passed over and
                        // boardSize keeps its default, because an entry holds a single number for
                        // both sides.
                        if (!value->isComposed()) {
                            if (auto size = value->number()) entry.boardSize = static_cast<int>(*size);
                        }
                        break;
                    case sgf::PropertyType::DT:
                        if (auto text = value->simpleText()) entry.date = *text;
                        break;
                    case sgf::PropertyType::PB:
                        if (auto text = value->simpleText()) entry.black = *text;
                        break;
                    case sgf::PropertyType::PW:
                        if (auto text = value->simpleText()) entry.white = *text;
                        break;
                    case sgf::PropertyType::RE:
                        // Any text here, even for one game, makes looksLikeTsumego answer no for
                        // the whole file.
                        entry.result = firstSimpleText(property);
                        break;
                    case sgf::PropertyType::KM:
                        if (auto komi = value->real()) entry.komi = static_cast<float>(*komi);
                        break;
                    default:
                        break;
                    }
                }
                // Some files place the setup stones in the first node after the root, so that node
                // is searched when the root has none.
                if (!entry.hasSetupStones && root->hasChildren()) {
                    const auto child = root->firstChild();
                    for (const sgf::Property& property : child->properties()) {
                        if (property.type() == sgf::PropertyType::AB) entry.hasSetupStones = true;
                        if (property.type() == sgf::PropertyType::AW) {
                            entry.hasSetupStones = true;
                            entry.hasWhiteSetupStones = true;
                        }
                    }
                }
                entry.moves = games[i].mainLineMoves;
            }
            // Numbers games from 1 for display while entry.index stays 0-based: the first game, on
            // 19x19 with 120 moves, reads "Game 1 (19x19, 120 moves)" with the literal template.
            entry.title = formatChecked(gameInfoFormat_, "Game %d (%dx%d, %d moves)", "dddd",
                                        static_cast<int>(i) + 1, entry.boardSize, entry.boardSize, entry.moves);
            if (entry.title.size() > 127) {
                // Cut on a character boundary so the title stays valid UTF-8.
                size_t cut = 127;
                while (cut > 0 && (static_cast<unsigned char>(entry.title[cut]) & 0xC0) == 0x80) --cut;
                // `cut` is the first byte dropped. If a three-byte character fills bytes 126 to
                // 128, the loop steps back from 127 to its lead byte at 126, and the title keeps
                // bytes 0 to 125.
                entry.title.resize(cut);
            }
            entry.players = entry.black + " vs " + entry.white;
            entries.push_back(std::move(entry));
        }
    } catch (const std::exception& e) {
        spdlog::error("Error parsing SGF file: {}", e.what());
        // Entries finished before the exception are still returned, so `incomplete` can come with
        // a non-empty list, unlike the two problems above.
        problem = ReadProblem::incomplete;
    }
    return entries;
}

}  // namespace kivra
