// Writing the session collection to disk: the result check, the backups
// ("<file>.bak", "<file>.bak.old"), keeping an unreadable session file aside,
// and the replacement of the file through a flushed temporary file.
#include <spdlog/spdlog.h>

#include <filesystem>

#include "config/DurableFile.h"
#include "game/GameRecord.h"
#include "game/GameRecordDetail.h"

namespace fs = std::filesystem;

namespace kivra {

using namespace record_detail;
using sgf::PropertyType;

bool writeFile(const std::string& path, const std::string& text, const RecordFileAccess& access,
               std::string* reason) {
    const auto because = [reason](std::string why) {
        if (reason) *reason = std::move(why);
    };
    const fs::path file(path);
    const fs::path folder = file.parent_path();
    std::error_code ec;
    if (!folder.empty() && !fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) {
            spdlog::error("Could not create folder [{}]: {}", folder.string(), ec.message());
            because(ec.message());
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
            spdlog::warn("Could not open {}.tmp: {}", path, replaced.error);
            because(replaced.error);
            return false;
        case FileReplacement::Step::Write:
            spdlog::warn("Could not write {}.tmp: {}", path, replaced.error);
            because(replaced.error);
            return false;
        case FileReplacement::Step::Rename:
            spdlog::warn("Could not replace {}: {}", path, replaced.error);
            because(replaced.error);
            return false;
        case FileReplacement::Step::SyncFolder:
            // The new file is in place; only its folder entry may not be on
            // disk yet, and a later flush of the folder will take it along.
            spdlog::warn("Could not flush the folder of {} to disk: {}", path, replaced.error);
            return true;
    }
    return false;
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
void makeBackup(const std::string& target) {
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
        spdlog::warn("Could not create backup {}: {}", bak, e.what());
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

        std::error_code ec;
        if (fs::exists(target, ec)) makeBackup(target);

        try {
            std::string reason;
            if (!writeFile(target, save.text, files_, &reason)) {
                spdlog::error("Writing sgf file [{}] failed: could not write to disk", target);
                lastSaveError_ = reason.empty() ? "could not write to disk" : reason;
                return false;
            }
        } catch (const std::exception& e) {
            spdlog::error("Writing sgf file [{}] failed: {}", target, e.what());
            lastSaveError_ = e.what();
            return false;
        }
        last = save.ticket;
        lastSaveError_.clear();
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
