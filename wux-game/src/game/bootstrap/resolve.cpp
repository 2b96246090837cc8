/*
 * Works out which game install to run and keeps its path for the next start. A path from the
 * command line or the environment is tried first, and its failure ends the search. Next comes the
 * path in settings.txt, whose failure is only reported, and then the user is asked until a path
 * opens or no choice is given. The search hands back the install together with the settings and
 * the path still to be saved, so that saving is a separate step, which resolve takes at once.
 */
#include <cstdio>
#include <exception>
#include <new>

#include <fmt/format.h>

#include "game/bootstrap/bootstrap.hpp"
#include "game/files/files.hpp"
#include "formats/ron/utf8.hpp"

namespace wux::bootstrap {
namespace fs = std::filesystem;
using install::GameInstall;

namespace {

constexpr std::string_view kPrompt = "Drag your Quillmar: Emberwake disc image (or its folder) here and press Enter: ";

// The first present of the command line and the two variables; a variable set
// to the empty text counts.
std::optional<fs::path> candidate(const Args& args, const Environment& env) {
    if (args.game) return args.game;
    for (const char* name : {"QUILLMAR_GAME", "QUILLMAR_DISC"})
        if (auto v = env.get(name)) return fs::path(*v);
    return std::nullopt;
}

// The dialog, else the terminal prompt. None when the user gave nothing.
std::optional<fs::path> ask(const Host& host) {
    // Starts as an error so that a picker that throws inside quietly looks the same as one that
    // couldn't open. What a working picker returns is final and skips the prompt.
    PickOutcome picked = Err(CannotOpen{});
    if (quietly([&] { picked = pick_game(host.dialogs); }) && picked) return *picked;
    host.terminal.error("The file picker couldn't open.\n");
    host.terminal.error(kPrompt);
    auto line = host.terminal.read_line();
    return line ? typed_path(*line) : std::nullopt;
}

// Equal as paths: component by component, so "a//b/" and "a/./b" are "a/b"
// (".." is left as it is).
bool same_path(const fs::path& a, const fs::path& b) {
    auto parts = [](const fs::path& p) {
        std::vector<fs::path> out;
        for (const fs::path& e : p) {
            // Iterating a path with a trailing slash yields an empty last component, which is
            // dropped here. A leading "." is kept, so "./a" and "a" count as different.
            if (e.empty() || (e == "." && !out.empty())) continue;
            out.push_back(e);
        }
        return out;
    };
    return parts(a) == parts(b);
}

}  // namespace

fs::path artifacts_dir(const Environment& env) {
    if (auto v = env.get("WUX_ARTIFACTS")) return fs::path(*v);
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Sits beside the executable, so the result doesn't depend on the working directory unless the
    // link can't be read.
    if (!ec && exe.has_parent_path()) return exe.parent_path() / "wux-artifacts";
    return fs::path(".") / "wux-artifacts";
}

Settings Settings::load(const fs::path& file) {
    Settings s{file, std::nullopt};
    auto text = files::read_text(file);
    // The file's path is already in s, so a later save still knows where to write.
    if (!text || !wux::valid_utf8(*text)) return s;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // The last line may lack a newline. Without the npos case, npos + 1 would wrap to 0 and
        // the loop would read the same text forever.
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("game=")) {
            s.game = fs::path(std::string(files::trim(line.substr(5))));
            break;
        }
    }
    return s;
}

void Settings::save(Terminal& terminal) const {
    // No game writes an empty file, in which load then finds no "game=" line; this is how a
    // forgotten path stays forgotten.
    const std::string text = game ? fmt::format("game={}\n", install::display(*game)) : std::string();
    if (auto failed = files::write_whole_or_why(path, text))
        terminal.error(
            fmt::format("warning: couldn't save settings to {}: {}\n", install::display(path), failed->reason));
}

void remember(Settings& settings, const fs::path& opened, Terminal& terminal) {
    std::error_code ec;
    fs::path canonical = fs::canonical(opened, ec);
    if (ec) canonical = opened;
    // settings.txt holds the path on one line: one with a line break in it would
    // be read back cut short, so it is not remembered at all.
    const std::string shown = install::display(canonical);
    if (shown.find_first_of("\r\n") != std::string::npos) {
        std::string escaped;
        // Turns each break into two visible characters, so the warning itself stays on one line.
        for (char c : shown) escaped += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
        terminal.error(
            fmt::format("warning: the game path {} has a line break in it, so it isn't remembered\n", escaped));
        return;
    }
    // An unchanged path causes no write.
    if (settings.game && same_path(*settings.game, canonical)) return;
    settings.game = std::move(canonical);
    settings.save(terminal);
}

PickOutcome pick_game(Dialogs& dialogs) {
    static const FilePicker picker{
        "Select your Quillmar: Emberwake (GameCube) disc image or main.dol",
        {{"GameCube disc image or main.dol", {"iso", "gcm", "dol", "rvz"}}, {"All files", {"*"}}},
    };
    return dialogs.pick_file(picker);
}

void tell_problem(Dialogs& dialogs, Terminal& terminal, std::string_view problem) {
    constexpr std::string_view kTitle = "That isn't Quillmar: Emberwake";
    // Stays false when the message box throws or reports failure; either way the text goes to the
    // terminal.
    bool shown = false;
    quietly([&] { shown = dialogs.message_box(kTitle, problem); });
    if (!shown) terminal.error(fmt::format("{}: {}\n", kTitle, problem));
}

// Turns only std::bad_alloc into exit code 1; other exceptions pass through to the caller.
int guarded(const std::function<int()>& body, Terminal& terminal) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        terminal.error("The game ran out of memory and stops.\n");
        return 1;
    }
}

// Swallows every exception, so a caller passes results out through captured variables and presets
// them to the failed state.
bool quietly(const std::function<void()>& call) {
    try {
        call();
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<fs::path> typed_path(std::string_view line) {
    const std::string_view t = files::trim(line);
    // The size test keeps a lone quote from matching itself as both ends. Inside quotes a
    // backslash is an ordinary character.
    if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front()) {
        const std::string_view inner = t.substr(1, t.size() - 2);
        if (inner.empty()) return std::nullopt;
        return fs::path(std::string(inner));
    }
    if (t.empty()) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\\' && i + 1 < t.size()) ++i;
        out.push_back(t[i]);
    }
    return fs::path(std::move(out));
}

void Found::remember(Terminal& terminal) {
    if (!to_remember) return;
    bootstrap::remember(settings, *to_remember, terminal);
    // Clearing it makes a second call do nothing.
    to_remember.reset();
}

Result<GameInstall, std::string> resolve(const Args& args, const Host& host) {
    auto found = find_game(args, host);
    if (!found) return Err(std::move(found.error()));
    found->remember(host.terminal);
    return std::move(found->game);
}

Result<Found, std::string> find_game(const Args& args, const Host& host) {
    Settings settings = Settings::load(artifacts_dir(host.env) / "settings.txt");
    // Saved before the search, so the old path is gone even if no game is found.
    if (args.forget) {
        settings.game.reset();
        settings.save(host.terminal);
    }
    // Moves settings out, so it may run once only; each call is returned directly. The path is
    // copied before game is moved from.
    auto opened = [&](GameInstall game, bool to_remember) {
        std::optional<fs::path> path;
        if (to_remember) path = game.path;
        return Found{std::move(game), std::move(settings), std::move(path)};
    };

    if (auto path = candidate(args, host.env)) {
        auto game = GameInstall::locate(*path);
        if (!game) return Err(game.error().text());
        return opened(std::move(*game), true);
    }

    if (settings.game) {
        auto game = GameInstall::locate(*settings.game);
        if (game) return opened(std::move(*game), false);
        host.terminal.error(
            fmt::format("The remembered game path no longer works ({}); asking again.\n", game.error().text()));
    }

    std::optional<std::string> problem;
    for (;;) {
        if (problem) {
            tell_problem(host.dialogs, host.terminal, *problem);
            problem.reset();
        }
        auto choice = ask(host);
        if (!choice)
            return Err(fmt::format("No game selected. You can also pass it on the command line.\n\n{}", USAGE));
        auto game = GameInstall::locate(*choice);
        if (game) return opened(std::move(*game), true);
        problem = game.error().text();
    }
}

}  // namespace wux::bootstrap
