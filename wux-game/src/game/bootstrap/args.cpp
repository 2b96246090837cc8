/*
 * Parses the command line into Args and builds the text that `--help` prints. Parsing goes through
 * the words once from left to right and stops at the first problem, handing back a complete
 * message as the error; help takes the same way out. Options with a value are driven by a table
 * that pairs each word with its Args field and its error text. The play keys in the help come from
 * the default bindings, while the menu keys are written out by hand.
 */
#include <fmt/format.h>

#include "game/bootstrap/bootstrap.hpp"
#include "game/controls/controls.hpp"

namespace wux::bootstrap {

const std::string_view USAGE =
    "usage: wux-game [GAME] [--level NAME] [--name NAME] [--forget]\n"
    "       wux-game [GAME] --viewer [--character CLASS | --monster NAME] [--variant V] [--action NAME]\n"
    "\n"
    "  GAME             your Quillmar: Emberwake disc image (.iso/.gcm), extracted\n"
    "                   disc folder, or its main.dol. Remembered for next time.\n"
    "  --level NAME     level to load (e.g. levelA1). Defaults to levelL1.\n"
    "  --name NAME      the hero's name there (default OSKIM); a code name works\n"
    "                   as on the select screen (a secret character, a cheat).\n"
    "  --forget         forget the remembered game path and ask again.\n"
    "  --viewer         character viewer instead of the levels.\n"
    "  --character CLS  player class to show (e.g. ARC, KNI, WIZ).\n"
    "  --monster NAME   monster to show instead (e.g. GRU, DEM, LICH).\n"
    "  --variant V      colour/armour folder (default BLU; e.g. RED, YEL40).\n"
    "  --action NAME    action to start with (e.g. RUN1).\n"
    "\n"
    "  env: QUILLMAR_GAME (same as GAME), WUX_ARTIFACTS (settings folder)";

// Reads the built-in defaults and not options.txt, so the text is the same on every machine even
// after the user has rebound keys.
std::string play_keys() {
    using controls::Action;
    const controls::Bindings bindings = controls::Bindings::defaults();
    auto keys = [&](Action a) {
        std::string out;
        // An action may have several keys; they are joined with ", ", and the separator is left
        // out before the first.
        for (const controls::Input in : controls::default_keys(a))
            out += (out.empty() ? "" : ", ") + std::string(controls::input_name(in));
        return out;
    };
    auto pad = [&](Action a) {
        std::string out;
        for (const controls::PadButton b : bindings.pad(a, 0))
            out += (out.empty() ? "" : ", ") + std::string(controls::pad_name(b));
        return out;
    };
    std::string text = "play keys (options.txt rebinds them):\n";
    auto row = [&](std::string_view what, const std::string& key, const std::string& button) {
        // The widths 8 and 24 are minimums: a longer key list is not cut, it pushes its pad column
        // to the right.
        text += fmt::format("  {:<8} {:<24} pad: {}\n", what, key, button);
    };
    row("move",
        fmt::format("{} {} {} {}", keys(Action::MoveUp), keys(Action::MoveLeft), keys(Action::MoveDown),
                    keys(Action::MoveRight)),
        "left stick");
    row("walk", keys(Action::Walk), "left stick, part way");
    const std::pair<std::string_view, Action> actions[] = {
        {"attack", Action::Attack}, {"power", Action::Power},   {"turbo", Action::Turbo}, {"magic", Action::Magic},
        {"charge", Action::Charge}, {"strafe", Action::Strafe}, {"combo", Action::Combo}};
    for (const auto& [what, a] : actions) row(what, keys(a), pad(a));
    // The menus read their own keys, which options.txt does not rebind.
    text += "menu keys:\n";
    // These rows are literal text, so a change to the keys the menus read has to be repeated here
    // by hand.
    row("choose", "arrow keys, W A S D", "D-pad, left stick");
    row("accept", "Enter, Space, J", "A");
    row("back", "Escape, Backspace, H", "B, X");
    row("menu", "Enter, Escape", "Start");
    text += "  - and = change the volume.";
    return text;
}

std::string help_text() { return fmt::format("{}\n\n{}", USAGE, play_keys()); }

namespace {

struct ValueOption {
    std::string_view word;
    // A pointer to member lets one branch in parse fill any of these fields. A new option with a
    // value needs a row in the table and an optional string in Args.
    std::optional<std::string> Args::*field;
    std::string_view missing;
};

constexpr ValueOption kValueOptions[] = {
    {"--level", &Args::level, "--level needs a level name"},
    {"--name", &Args::name, "--name needs a name"},
    {"--character", &Args::character, "--character needs a class"},
    {"--monster", &Args::monster, "--monster needs a name"},
    {"--variant", &Args::variant, "--variant needs a folder name"},
    {"--action", &Args::action, "--action needs an action name"},
};

}  // namespace

Result<Args, std::string> Args::parse(const std::vector<std::string>& argv) {
    Args args;
    // Starts at 1 because argv[0] is the program's name; an empty argv skips the loop and gives
    // the defaults.
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (arg == "-h" || arg == "--help") return Err(help_text());
        if (arg == "--forget") {
            args.forget = true;
            continue;
        }
        if (arg == "--viewer") {
            args.viewer = true;
            continue;
        }
        const ValueOption* option = nullptr;
        // There is no break, but the words in the table all differ, so at most one row matches.
        for (const ValueOption& o : kValueOptions)
            if (arg == o.word) option = &o;
        if (option) {
            if (i + 1 >= argv.size()) return Err(std::string(option->missing));
            // The next word is taken as the value whatever it looks like, and the increment keeps
            // the loop from reading it again. When an option is repeated, the last value stays.
            args.*(option->field) = argv[++i];
            continue;
        }
        // Tested after the known options, so what reaches it with a dash is unknown. A game path
        // that begins with a dash has to be given as ./-name.
        if (arg.starts_with('-')) return Err(fmt::format("unknown option {}\n\n{}", arg, USAGE));
        if (args.game) return Err(fmt::format("unexpected argument {}\n\n{}", arg, USAGE));
        args.game = std::filesystem::path(arg);
    }
    if (args.name) {
        // Done after the loop so that only the final name is converted. first_hero compares this
        // form with the code names, which lets the user type one in small letters.
        for (char& c : *args.name)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return args;
}

}  // namespace wux::bootstrap
