#pragma once
// Start-up before any window opens: the command line, then finding the game
// copy (command line, QUILLMAR_GAME, QUILLMAR_DISC, the remembered path, the
// file dialog, the terminal prompt) and remembering a path that worked in
// settings.txt.
//
// Everything start-up talks to outside the process (environment variables, the
// native dialogs, standard error and standard input) sits behind the small
// interfaces below, so tests drive it with their own.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec4.hpp>

#include "engine/app.hpp"
#include "engine/world.hpp"
#include "formats/result.hpp"
#include "game/party/party.hpp"
#include "install/install.hpp"

namespace wux::bootstrap {

extern const std::string_view USAGE;
// The default play keys, keyboard and pad (the default scheme), as `--help` lists them.
std::string play_keys();
// What `--help` prints: the usage text, then the play keys.
std::string help_text();

struct Args {
    std::optional<std::filesystem::path> game;
    std::optional<std::string> level;
    std::optional<std::string> name;  // letters a-z upper-cased
    std::optional<std::string> character;
    std::optional<std::string> monster;
    std::optional<std::string> variant;
    std::optional<std::string> action;
    bool forget = false;
    bool viewer = false;

    // `argv` as the process got it, the program's name first. The error is the
    // whole message to print: the usage text for -h/--help, or what is wrong.
    // Arguments are kept byte for byte (a game path need not be UTF-8).
    static Result<Args, std::string> parse(const std::vector<std::string>& argv);
};

// ---- What start-up talks to ----

class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value when it is set (possibly empty), none when unset.
    virtual std::optional<std::string> get(const char* name) const = 0;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // "iso"; "*" for every file
};

// A file-open dialog for one file (not a folder), as the caller describes it.
struct FilePicker {
    std::string title;
    std::vector<FileFilter> filters;
};

// The dialog could not be shown at all (no dialog program, no display, an error exit).
struct CannotOpen {};
// The chosen file, or none when the user cancelled.
using PickOutcome = Result<std::optional<std::filesystem::path>, CannotOpen>;

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual PickOutcome pick_file(const FilePicker& picker) = 0;
    // An error message box with one OK button; returns once it is closed, false
    // when it could not be shown.
    virtual bool message_box(std::string_view title, std::string_view text) = 0;
};

class Terminal {
public:
    virtual ~Terminal() = default;
    // Writes to standard error and flushes.
    virtual void error(std::string_view text) = 0;
    // One line of standard input without its line feed; none at the end or on a read error.
    virtual std::optional<std::string> read_line() = 0;
};

struct Host {
    Environment& env;
    Dialogs& dialogs;
    Terminal& terminal;
};

// The process's own environment, dialogs (zenity, else kdialog; SDL's message
// box) and standard streams.
Host system_host();

// How the native dialog programs are started: by name through PATH, with an
// argument list and never a shell, their standard error silenced.
struct DialogProgram {
    enum class Kind { Zenity, Kdialog };
    std::string program;  // a name looked up in PATH, or a path
    Kind kind = Kind::Zenity;
};
std::vector<std::string> dialog_arguments(const FilePicker& picker, DialogProgram::Kind kind);
// Runs the first program of the list that exists: its exit status 0 gives the
// path it printed, 1 a cancel, anything else (or no program at all) CannotOpen.
PickOutcome run_file_dialog(const FilePicker& picker, const std::vector<DialogProgram>& programs);

// ---- Finding and remembering the game ----

// WUX_ARTIFACTS exactly as set, else "wux-artifacts" beside the executable
// (inside "." when the executable's folder is unknown).
std::filesystem::path artifacts_dir(const Environment& env);

struct Settings {
    std::filesystem::path path;                 // settings.txt
    std::optional<std::filesystem::path> game;  // the remembered game path

    // Never fails: a missing or unreadable file remembers nothing.
    static Settings load(const std::filesystem::path& file);
    // Writes the file whole; a failure is a warning on the terminal.
    void save(Terminal& terminal) const;
};

// Remembers the canonical form of a path that just opened, writing settings.txt
// only when it changes. A path with a line break in it is not remembered (a
// warning says so).
void remember(Settings& settings, const std::filesystem::path& opened, Terminal& terminal);

// The file-open dialog for the game copy.
PickOutcome pick_game(Dialogs& dialogs);
// Shows why a chosen file did not open: a message box, or standard error.
void tell_problem(Dialogs& dialogs, Terminal& terminal, std::string_view problem);
// Runs one dialog call; a failure that escapes it is caught and reported as
// false (the dialog cannot open), with nothing printed.
bool quietly(const std::function<void()>& call);

// What the user typed at the prompt as a path: quotes around it removed, or
// backslash escapes undone. None for an empty answer.
std::optional<std::filesystem::path> typed_path(std::string_view line);

// The game copy found, and the settings that remember it once it has
// opened (the program entry remembers a copy only when its levels load).
struct Found {
    install::GameInstall game;
    Settings settings;
    // The path to remember, when the command line, a variable or the user's
    // choice gave it (not for the remembered path itself).
    std::optional<std::filesystem::path> to_remember;
    // Remembers that path, once.
    void remember(Terminal& terminal);
};
// Finds and opens the game copy without remembering it; the error is the
// whole text to print.
Result<Found, std::string> find_game(const Args& args, const Host& host);
// Finds and opens the game copy and remembers it; the error is the whole
// text to print.
Result<install::GameInstall, std::string> resolve(const Args& args, const Host& host);

// Runs the program's start and play: an allocation that fails (a file or a
// level too large for this machine's memory) ends it with a message on the
// terminal and status 1, not an abort.
int guarded(const std::function<int()>& body, Terminal& terminal);

// ---- The application ----

// The window's colour where nothing is drawn (sRGB).
inline constexpr glm::vec4 kClearColour{0.02f, 0.02f, 0.03f, 1.0f};
// The frame-time diagnostics: samples kept and the weight of each new one.
inline constexpr std::size_t kDiagnosticHistory = 120;
inline constexpr double kDiagnosticSmoothing = 2.0 / 121.0;

// How the game starts: on which level (none: the level list's own choice)
// and whether the party plays at once or the front end opens on its title.
struct StartMode {
    std::optional<std::string> level;
    bool play_at_once = false;
};
StartMode start_mode(const Args& args);

// The hero who plays at once: --name (OSKIM by default), and a secret
// character's class and variant when the name is its code, else --character
// and --variant (WAR and BLU by default).
struct FirstHero {
    std::string name;
    std::string class_;
    std::string variant;
};
FirstHero first_hero(const Args& args);

// Four empty slots; with play_at_once the first hero in slot 0, played from
// the keyboard.
party::Party first_party(const install::GameInstall& install, const Args& args, bool play_at_once);

// The modules added through the lists below, by type name in the order they
// were added: what the order test reads.
struct AddedModules {
    std::vector<std::string_view> names;
};
template <class P>
void add_module(engine::App& app, P plugin) {
    app.world().init_resource<AddedModules>().names.push_back(engine::detail::type_name<P>());
    app.add_plugin(std::move(plugin));
}

// The modules that draw, the same in the game and the viewer, in their order.
void add_view_modules(engine::App& app);
// The modules of both modes: those that draw, then the frame-time
// diagnostics (logged once a second with log_fps) and the frame rate.
void add_common_modules(engine::App& app, bool log_fps);
// The game's modules in their fixed order: the schedule breaks ties between
// systems by this order, so the program entry and the determinism gate both
// take it from here.
void add_game_modules(engine::App& app, bool play_at_once);

// WUX_STEP_CLOCK: the fixed ticks every frame moves play on by, however long
// the frame took, from 1 to kMostStepTicks (as many as fit in the engine's
// cap on one frame's time); 0 when unset or anything else: play follows the
// wall clock.
inline constexpr std::uint32_t kMostStepTicks = 7;
std::uint32_t step_clock_ticks(const char* value);
// Gives the app that clock when the value asks for one; the game's timestep
// must be set first.
void use_step_clock(engine::App& app, const char* value);

// Logs each frame slower than 20 ms, after the first 60.
struct LogSlowFrames {
    std::uint64_t frames = 0;
    void operator()(engine::World& world);
};

// Logs counts of entities and assets about every two seconds.
struct LogMemstats {
    float next = 0.0f;
    // Counts the level material assets (the entry knows their type).
    std::function<std::size_t(const engine::World&)> level_materials = [](const engine::World&) { return 0; };
    void operator()(engine::World& world);
};

}  // namespace wux::bootstrap
