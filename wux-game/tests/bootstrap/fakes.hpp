#pragma once
// Stand-ins for what start-up talks to: a fixed environment, scripted dialogs
// and a terminal that records standard error and answers from a list of lines.
#include <deque>
#include <map>
#include <stdexcept>

#include "game/bootstrap/bootstrap.hpp"

namespace wux::bootstrap::fakes {

class Env final : public Environment {
public:
    std::map<std::string, std::string> vars;
    std::optional<std::string> get(const char* name) const override {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    }
};

// Each pick takes the next scripted outcome; with none left the dialog cannot open.
class ScriptedDialogs final : public Dialogs {
public:
    struct Pick {
        enum class Kind { File, Cancel, CannotOpen, Throw } kind = Kind::Cancel;
        std::filesystem::path file{};
    };
    std::deque<Pick> picks;
    std::vector<FilePicker> shown_pickers;
    bool boxes_show = true;
    std::vector<std::pair<std::string, std::string>> boxes;  // title, text

    PickOutcome pick_file(const FilePicker& picker) override {
        shown_pickers.push_back(picker);
        if (picks.empty()) return Err(CannotOpen{});
        Pick p = picks.front();
        picks.pop_front();
        switch (p.kind) {
            case Pick::Kind::File: return std::optional<std::filesystem::path>(p.file);
            case Pick::Kind::Cancel: return std::optional<std::filesystem::path>();
            case Pick::Kind::CannotOpen: return Err(CannotOpen{});
            case Pick::Kind::Throw: throw std::runtime_error("dialog library failed");
        }
        return Err(CannotOpen{});
    }
    bool message_box(std::string_view title, std::string_view text) override {
        if (!boxes_show) return false;
        boxes.emplace_back(title, text);
        return true;
    }
};

class RecordingTerminal final : public Terminal {
public:
    std::string err;
    std::deque<std::string> lines;  // standard input; its end after the last
    int reads = 0;
    void error(std::string_view text) override { err += text; }
    std::optional<std::string> read_line() override {
        ++reads;
        if (lines.empty()) return std::nullopt;
        std::string l = lines.front();
        lines.pop_front();
        return l;
    }
};

}  // namespace wux::bootstrap::fakes
