// FileChooserDataSource: the model behind the SGF file chooser. It lists a
// folder (folders first, then .sgf files), previews the games of the chosen
// file (players, result, size, komi, main-line moves), keeps the file and game
// selections and the page of each table, and offers both tables as rows of
// named columns. It touches no document: the dialog turns rows into elements.
// Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sgf {
class Game;
}

namespace kivra {

class FileChooserDataSource {
public:
    struct FileEntry {
        std::string name;  // last path component, UTF-8
        std::string type;  // the directory or SGF-file label at listing time
        bool isDirectory = false;
        std::filesystem::path path;
    };

    struct GameEntry {
        std::string title;
        std::string players;
        std::string black = "Unknown";
        std::string white = "Unknown";
        std::string result;
        std::string date;
        int moves = 0;
        int boardSize = 19;
        float komi = 0.0f;
        int index = 0;
        bool hasSetupStones = false;
        bool hasWhiteSetupStones = false;
    };

    // Why a file shows no games, or not all of them.
    enum class ReadProblem { none, unreadable, unparsable, incomplete };

    // Rows per page: the ".." row takes one place of a files page.
    static constexpr int kFilesPerPageWithUpRow = 9999;
    static constexpr int kFilesPerPage = 10000;
    static constexpr int kGamesPerPage = 10000;

    explicit FileChooserDataSource(const std::string& folder);
    ~FileChooserDataSource();

    // Texts from the dialog's templates. A game-info format that does not fit
    // (game number, size, size, moves) as four ints is not taken.
    void setLabels(const std::string& directory, const std::string& sgfFile, const std::string& up,
                   const std::string& gameInfoFormat);

    // Lists the folder again; clears the games, both selections and pages.
    void RefreshFiles();

    // Rows of "files" or "games" on the current page; 0 for another table.
    int GetNumRows(const std::string& table) const;
    // The cells of a row for the columns asked, in their order; unknown
    // columns give nothing; a row off the page gives an empty vector.
    std::vector<std::string> GetRow(const std::string& table, int row, const std::vector<std::string>& columns) const;

    int filesPageCount() const;
    int gamesPageCount() const;
    void setFilesPage(int page);
    void setGamesPage(int page);
    int filesPage() const { return filesPage_; }
    int gamesPage() const { return gamesPage_; }
    bool hasUpRow() const;

    int findEntryByPath(const std::string& path) const;
    // Selects an entry: a file is previewed, a folder is entered.
    void selectFile(int index);
    void setSelectedGame(int index);
    const FileEntry* selectedFileEntry() const;
    const GameEntry* selectedGameEntry() const;
    // The selected file's path as UTF-8; "" for a folder or no selection.
    std::string selectedFilePath() const;
    int selectedFileIndex() const { return selectedFile_; }
    int selectedGameIndex() const { return selectedGame_; }

    void previewSelected();
    void previewSGF(const std::string& path);
    void goUp();
    void setCurrentDirectory(const std::string& path);

    // A collection of problems: every game without a result, at least 80 % of
    // them with white setup stones, and at most 50 main-line moves on average.
    bool looksLikeTsumego() const;

    static int countMovesInGame(const sgf::Game& game);
    // Reads the games of a file; `problem` says when the file cannot be read
    // or parsed, or was read only in part (the games before the fault stay).
    std::vector<GameEntry> readGames(const std::string& path, ReadProblem& problem) const;

    const std::vector<FileEntry>& files() const { return files_; }
    const std::vector<GameEntry>& games() const { return games_; }
    const std::filesystem::path& currentDirectory() const { return currentDirectory_; }
    // Why the folder could not be listed, or "" when it could.
    const std::string& listingProblem() const { return listingProblem_; }
    // Why the previewed file shows no games, or not all; none when it read.
    ReadProblem previewProblem() const { return previewProblem_; }

private:
    void scanDirectory();
    int filesPerPage() const { return hasUpRow() ? kFilesPerPageWithUpRow : kFilesPerPage; }

    std::string directoryLabel_ = "Directory";
    std::string sgfFileLabel_ = "SGF File";
    std::string upLabel_ = "Up";
    std::string gameInfoFormat_ = "Game %d (%dx%d, %d moves)";
    std::filesystem::path currentDirectory_;
    std::vector<FileEntry> files_;
    std::vector<GameEntry> games_;
    int selectedFile_ = -1;
    int selectedGame_ = -1;
    int filesPage_ = 1;
    int gamesPage_ = 1;
    std::string listingProblem_;
    ReadProblem previewProblem_ = ReadProblem::none;
};

}  // namespace kivra
