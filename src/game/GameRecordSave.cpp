// Writing the session collection to disk: the result check, the backups
// ("<file>.bak", "<file>.bak.old"), keeping an unreadable session file aside,
// and the replacement of the file through a flushed temporary file.
#include <spdlog/spdlog.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/DurableFile.h"
#include "game/GameRecord.h"
#include "game/GameRecordDetail.h"

namespace fs = std::filesystem;

namespace kivra {

using namespace record_detail;
using sgf::PropertyType;

namespace {

// What one save has to say. The lines are said once the save is over, when
// it is known whether it failed again the way the save before it did: that
// is no news, and saying it on every move would only bury the first word.
class SaveNotes {
public:
    void add(spdlog::level::level_enum level, std::string text) {
        lines_.push_back({level, std::move(text)});
    }
    // Says every line; `repeated` lowers the warnings and errors to debug.
    void say(bool repeated) const {
        for (const auto& [level, text] : lines_)
            spdlog::log(repeated && level >= spdlog::level::warn ? spdlog::level::debug : level, "{}", text);
    }

private:
    std::vector<std::pair<spdlog::level::level_enum, std::string>> lines_;
};

// writeFile, with its lines kept in `notes`; on failure `reason` receives the
// system's reason.
bool writeFileNoting(const std::string& path, const std::string& text, const RecordFileAccess& access,
                     SaveNotes& notes, std::string& reason) {
    const fs::path file(path);
    const fs::path folder = file.parent_path();
    std::error_code ec;
    if (!folder.empty() && !fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) {
            notes.add(spdlog::level::err,
                      "Could not create folder [" + folder.string() + "]: " + ec.message());
            reason = ec.message();
            return false;
        }
    }
    // The old file stays whole until the finished temporary file replaces it in one step.
    const FileReplacement replaced =
        access.replace ? access.replace(path, text) : replaceFileDurably(path, text);
    switch (replaced.failed) {
        case FileReplacement::Step::None:
            return true;
        case FileReplacement::Step::Open:
            notes.add(spdlog::level::warn, "Could not open " + path + ".tmp: " + replaced.error);
            reason = replaced.error;
            return false;
        case FileReplacement::Step::Write:
            notes.add(spdlog::level::warn, "Could not write " + path + ".tmp: " + replaced.error);
            reason = replaced.error;
            return false;
        case FileReplacement::Step::Rename:
            notes.add(spdlog::level::warn, "Could not replace " + path + ": " + replaced.error);
            reason = replaced.error;
            return false;
        case FileReplacement::Step::SyncFolder:
            // The new file is in place; only its folder entry may not be on
            // disk yet, and a later flush of the folder will take it along.
            notes.add(spdlog::level::warn,
                      "Could not flush the folder of " + path + " to disk: " + replaced.error);
            return true;
    }
    return false;
}

}  // namespace

bool writeFile(const std::string& path, const std::string& text, const RecordFileAccess& access,
               std::string* reason) {
    SaveNotes notes;
    std::string why;
    const bool written = writeFileNoting(path, text, access, notes, why);
    notes.say(false);
    if (!written && reason) *reason = why;
    return written;
}

// ---------------------------------------------------------------------------
// Leftovers of a crash
// ---------------------------------------------------------------------------

namespace {

// "YYYY-MM-DD.sgf.tmp" or "YYYY-MM-DD.sgf.bak.tmp": the names writeFile and
// makeBackup give their temporary files for a session file.
bool sessionTemporaryName(const std::string& name) {
    constexpr std::string_view kDate = "0000-00-00";
    if (name.size() < kDate.size()) return false;
    for (std::size_t i = 0; i < kDate.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (kDate[i] == '-' ? name[i] != '-' : !digit) return false;
    }
    const std::string_view rest = std::string_view(name).substr(kDate.size());
    return rest == ".sgf.tmp" || rest == ".sgf.bak.tmp";
}

}  // namespace

std::vector<std::string> GameRecord::removeLeftoverTemporaryFiles(const std::string& folder) {
    std::vector<std::string> removed;
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path& path = it->path();
        std::error_code kind;
        if (!sessionTemporaryName(path.filename().string()) || !it->is_regular_file(kind)) continue;
        std::error_code gone;
        if (fs::remove(path, gone)) {
            spdlog::info("Removed {}, left by a save that did not finish", path.string());
            removed.push_back(path.string());
        } else if (gone) {
            spdlog::warn("Could not remove {}, left by a save that did not finish: {}", path.string(),
                         gone.message());
        }
    }
    return removed;
}

std::string GameRecord::sessionFolder() {
    return gamesFolder();
}

// ---------------------------------------------------------------------------
// The result check
// ---------------------------------------------------------------------------

bool GameRecord::resultRecordedHere() const {
    if (resultOurs_) return true;
    // A game of ours from an earlier run carries our name.
    const sgf::Property* us = rootProperty(game_.get(), PropertyType::US);
    return firstRaw(us) == kProgramName;
}

bool GameRecord::mainLineContinuedPastEnd() const {
    sgf::NodePtr end = loadedMainLineEnd_;
    if (!end || !end->hasChildren() || !game_) return false;
    // Still on the main line, and the line now goes on below it.
    return onMainLine(std::move(end), game_->root());
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

// The first save over a session file that could not be read (or only in part)
// keeps it under a name no later save touches; without that, three saves would rotate it out
// of the backups. False when it could not be kept: the save must not go on.
bool GameRecord::keepUnreadableSessionAside(const std::string& target) {
    std::lock_guard guard(asideMutex_);
    if (sessionToKeepAside_.empty() || !samePath(sessionToKeepAside_, target)) return true;
    std::error_code ec;
    if (!fs::is_regular_file(target, ec)) {
        sessionToKeepAside_.clear();  // gone since: nothing left to keep
        return true;
    }
    const std::string base = target + ".unreadable-" + timeText(kFileTimeFormat);
    std::string aside = base;
    for (int n = 1; fs::exists(fs::symlink_status(aside, ec)); ++n) aside = base + "-" + std::to_string(n);
    // A second name for the same file is instant and copies nothing; a copy
    // where links are not possible.
    fs::create_hard_link(target, aside, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(target, aside, fs::copy_options::none, ec);
    }
    if (ec) {
        spdlog::error("Not saving [{}]: could not keep the unreadable session file aside as [{}]: {}", target,
                      aside, ec.message());
        return false;
    }
    spdlog::warn("The session file [{}] could not be read whole; kept it as [{}] before saving over it",
                 target, aside);
    sessionToKeepAside_.clear();
    return true;
}

bool GameRecord::save(const std::string& path) {
    return writeSave(prepareSave(path));
}

bool GameRecord::saveUnlocked(const std::string& path) {
    return writeSave(prepareSaveLocked(path));
}

GameRecord::PreparedSave GameRecord::prepareSave(const std::string& path) {
    std::lock_guard lock(recordMutex_);
    return prepareSaveLocked(path);
}

GameRecord::PreparedSave GameRecord::prepareSaveLocked(const std::string& path) {
    PreparedSave save;
    if (!sessionDocument_ || sessionDocument_->games().empty()) return save;

    // A result of ours that the main line no longer supports goes; a result
    // read from a file stays unless play went on past the game's recorded end.
    if (modified_ && game_ && !mainLineFinished() && hasResult() &&
        (resultRecordedHere() || mainLineContinuedPastEnd())) {
        spdlog::info("Removing game result - main line is unfinished after modifications");
        removeResult();
    }

    save.target = path.empty() ? sessionPath_ : path;
    save.toSessionPath = samePath(save.target, sessionPath_);
    // Taken before the text: a change made while it is written is newer.
    save.unsavedStamp = unsaved_.stamp();
    save.sessionStamp = sessionChanged_.stamp();
    try {
        save.text = sgf::writeDocument(*sessionDocument_);
    } catch (const std::exception& e) {
        spdlog::error("Writing sgf file [{}] failed: {}", save.target, e.what());
        save.kind = PreparedSave::Kind::Failed;
        save.text = e.what();
        return save;
    }
    save.ticket = ++saveTickets_;
    save.kind = PreparedSave::Kind::Write;
    return save;
}

namespace {

// "<target>.bak" becomes a copy of the target and the backup before it
// "<target>.bak.old". The copy is made whole beside them first and only then
// renamed into place: a copy that fails (a full disk) leaves no cut-off file
// and the backups as they were.
void makeBackup(const std::string& target, SaveNotes& notes) {
    const std::string bak = target + ".bak";
    const std::string old = target + ".bak.old";
    const std::string copy = bak + ".tmp";
    try {
        fs::copy_file(target, copy, fs::copy_options::overwrite_existing);
        if (fs::exists(bak)) {
            if (!fs::is_regular_file(bak))
                throw fs::filesystem_error("the backup is not a file", bak,
                                           std::make_error_code(std::errc::is_a_directory));
            fs::rename(bak, old);
            spdlog::debug("Rotated backup: {} → {}", bak, old);
        }
        fs::rename(copy, bak);
        spdlog::debug("Created backup: {}", bak);
    } catch (const fs::filesystem_error& e) {
        notes.add(spdlog::level::warn, "Could not create backup " + bak + ": " + e.what());
        std::error_code ignored;
        fs::remove(copy, ignored);
    }
}

}  // namespace

bool GameRecord::writeSave(const PreparedSave& save) {
    if (save.kind == PreparedSave::Kind::Nothing) return true;
    const std::string& target = save.target;
    {
        std::lock_guard writing(writeMutex_);
        if (save.kind == PreparedSave::Kind::Failed) {
            lastSaveError_ = save.text;
            return false;
        }
        uint64_t& last = lastWritten_[target];
        if (last > save.ticket) {
            spdlog::debug("Not writing an older save over [{}]: a newer one is already there", target);
            return true;
        }
        if (!keepUnreadableSessionAside(target)) {
            lastSaveError_ = "the unreadable session file could not be kept aside";
            return false;
        }

        SaveNotes notes;
        std::string reason;
        std::error_code ec;
        if (fs::exists(target, ec)) makeBackup(target, notes);
        try {
            if (!writeFileNoting(target, save.text, files_, notes, reason) && reason.empty())
                reason = "could not write to disk";
        } catch (const std::exception& e) {
            reason = e.what();
        }
        if (!reason.empty()) {
            notes.add(spdlog::level::err, "Writing sgf file [" + target + "] failed: " + reason);
            // The same failure as the save before (every move asks for one
            // while the disk is full) is told once, when it starts.
            notes.say(target == lastFailedTarget_ && reason == lastSaveError_);
            lastSaveError_ = reason;
            lastFailedTarget_ = target;
            return false;
        }
        notes.say(false);
        last = save.ticket;
        if (target == lastFailedTarget_) spdlog::info("Saving to [{}] works again", target);
        lastSaveError_.clear();
        lastFailedTarget_.clear();
    }
    unsaved_.clearUpTo(save.unsavedStamp);
    if (save.toSessionPath) sessionChanged_.clearUpTo(save.sessionStamp);
    spdlog::info("Writing sgf file [{}] success!", target);
    return true;
}

std::string GameRecord::lastSaveError() const {
    std::lock_guard writing(writeMutex_);
    return lastSaveError_;
}

bool GameRecord::writeCopy(const std::string& path, std::string* reason) {
    std::string text;
    {
        std::lock_guard lock(recordMutex_);
        if (!sessionDocument_ || sessionDocument_->games().empty()) {
            if (reason) *reason = "there is no game to write";
            return false;
        }
        try {
            text = sgf::writeDocument(*sessionDocument_);
        } catch (const std::exception& e) {
            if (reason) *reason = e.what();
            return false;
        }
    }
    // Only the file functions of the system: the copy is the way out when
    // the usual ones fail.
    return writeFile(path, text, {}, reason);
}

}  // namespace kivra
