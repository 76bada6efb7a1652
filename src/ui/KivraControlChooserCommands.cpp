// The file chooser's commands: "load" and the "chooser_*" family. Each finds
// the chooser as the event handler registered under "open" and calls its
// dialog operations, so menus, keys and scenario scripts drive the dialog the
// way the mouse does. A missing chooser is a warning and nothing happens.
#include "engine/GameController.h"
#include "game/KivraModel.h"
#include "ui/EventHandlerFileChooser.h"
#include "ui/KivraControl.h"
#include "ui/TextHelpers.h"

#include <spdlog/spdlog.h>

namespace kivra {

namespace {

EventHandlerFileChooser* findChooser(const char* missing) {
    auto* chooser = dynamic_cast<EventHandlerFileChooser*>(EventManager::GetEventHandler("open"));
    if (chooser == nullptr) spdlog::warn("{}", missing);
    return chooser;
}

constexpr const char* kMissing = "chooser: file chooser handler not found";

}  // namespace

void KivraControl::addChooserCommands(BuiltCommands& built) {
    const auto word = [](CommandContext& ctx) -> const std::string& { return (*ctx.args)[0]; };

    // Opens on the file of the current game, at its game, when that file is
    // in the chooser's folder.
    const auto open = [this](const char* missing) {
        return [this, missing](CommandContext&) {
            EventHandlerFileChooser* chooser = findChooser(missing);
            if (chooser == nullptr) return;
            std::string file;
            int gameIndex = -1;
            if (model != nullptr) {
                // The game on the board lives in the collection it was opened
                // from, or else in today's session file.
                file = model->gameRecord().externalPath();
                if (file.empty()) file = model->gameRecord().sessionPath();
                gameIndex = model->gameRecord().getGameIndex();
            }
            chooser->show(file, gameIndex);
        };
    };
    built["load"] = open("File chooser handler not found");
    built["chooser_open"] = open(kMissing);

    const auto simple = [](void (EventHandlerFileChooser::*operation)()) {
        return [operation](CommandContext&) {
            if (EventHandlerFileChooser* chooser = findChooser(kMissing)) (chooser->*operation)();
        };
    };
    built["chooser_cancel"] = simple(&EventHandlerFileChooser::cancel);
    built["chooser_up"] = simple(&EventHandlerFileChooser::goUp);
    built["chooser_confirm"] = [](CommandContext&) {
        if (EventHandlerFileChooser* chooser = findChooser(kMissing)) chooser->openSelected();
    };
    built["chooser_path"] = [word](CommandContext& ctx) {
        if (EventHandlerFileChooser* chooser = findChooser(kMissing)) chooser->setPath(word(ctx));
    };
    built["chooser_select_file"] = [word](CommandContext& ctx) {
        if (EventHandlerFileChooser* chooser = findChooser(kMissing)) chooser->selectFileByName(word(ctx));
    };
    built["chooser_select_game"] = [word](CommandContext& ctx) {
        int index = 0;
        if (!parseIntExact(word(ctx), index)) {
            spdlog::warn("chooser_select_game: '{}' is not an index", word(ctx));
            return;
        }
        if (EventHandlerFileChooser* chooser = findChooser(kMissing)) chooser->selectGameByIndex(index);
    };
    built["chooser_tsumego"] = [word](CommandContext& ctx) {
        const std::optional<bool> on = parseToggleWord(word(ctx));
        if (!on) {
            spdlog::warn("chooser_tsumego: expected on or off, got '{}'", word(ctx));
            return;
        }
        if (EventHandlerFileChooser* chooser = findChooser(kMissing)) chooser->setTsumego(*on);
    };
    const auto paging = [word](const char* name, bool (EventHandlerFileChooser::*page)(int)) {
        return [word, name, page](CommandContext& ctx) {
            const std::string direction = toLowerCopy(word(ctx));
            if (direction != "next" && direction != "prev") {
                spdlog::warn("{}: expected next or prev, got '{}'", name, word(ctx));
                return;
            }
            if (EventHandlerFileChooser* chooser = findChooser(kMissing))
                (chooser->*page)(direction == "next" ? 1 : -1);
        };
    };
    built["chooser_files_page"] = paging("chooser_files_page", &EventHandlerFileChooser::pageFiles);
    built["chooser_games_page"] = paging("chooser_games_page", &EventHandlerFileChooser::pageGames);
}

}  // namespace kivra
