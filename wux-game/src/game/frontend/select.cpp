// The select screen's columns: name entry, the class choice, loading and
// saving heroes, and the hero menu; each column edits one party slot's hero
// through PartyChange messages only.
#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "formats/detmath.hpp"
#include "formats/tables/pdata.hpp"
#include "game/cheats/cheats.hpp"
#include "game/frontend/screens.hpp"
#include "game/player_state/player_state.hpp"
#include "install/install.hpp"

namespace wux::frontend {

namespace {

using K = ItemKind;
using player_state::PartyChange;

// Exact, case-sensitive lookup; the position found is the same index that Column::class_ holds. An
// unknown code gives nullopt, so each caller decides on its own fallback.
std::optional<std::size_t> class_index(std::string_view code) {
    for (std::size_t i = 0; i < cheats::kClassCodes.size(); ++i)
        if (cheats::kClassCodes[i] == code) return i;
    return std::nullopt;
}

// Matches on the prefix alone, so a colour followed by a model name still yields its colour. The
// first table entry that fits wins, which makes the order of COLOURS matter if one entry begins
// another.
std::optional<std::uint32_t> colour_index(std::string_view variant) {
    for (std::uint32_t i = 0; i < cheats::COLOURS.size(); ++i)
        if (variant.starts_with(cheats::COLOURS[i])) return i;
    return std::nullopt;
}

// Name entry offers '_' as its only blank, so names are stored with underscores and turned into
// spaces just for display.
std::string shown_name(std::string_view name) {
    std::string s(name);
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

// Columns stand 128 units apart, so slot 2 shifts its menu by 256. A menu put into a column
// without this shift would be placed as if it were in another slot.
void open_menu(Column& c, Menu m, std::size_t slot) {
    m.shift = 128.0f * float(slot);
    c.menu = std::move(m);
}

// Load is disabled while nothing is saved, which keeps the player from opening an empty list. The
// answer is fixed when the menu is built, so the menu has to be rebuilt after a save.
Menu with_load(const MenuDef& def, bool any_saved) {
    Menu m = Menu::make(def);
    if (!any_saved) m = std::move(m).disabling({Item{K::Load}});
    return m;
}

// Steps through one ring of 38 symbols: A to Z, '_', 0 to 9, the end mark, then A again. The
// special cases are the joins between those runs; within a run the next character code is enough.
char letter_up(char l) {
    if (l == kEndMark) return 'A';
    if (l == 'Z') return '_';
    if (l == '_') return '0';
    if (l == '9') return kEndMark;
    return char(l + 1);
}

// The exact reverse of letter_up, so one press up and one down return to the same symbol. A new
// symbol has to be added to both functions.
char letter_down(char l) {
    if (l == 'A') return kEndMark;
    if (l == kEndMark) return '9';
    if (l == '0') return '_';
    if (l == '_') return 'Z';
    return char(l - 1);
}

// The hero's own record: the one kept aside while it plays the guide.
const player_state::PlayerState& own_record(const party::Member& m) {
    // Kept states can be nested, so the walk goes on until a record has none inside it. The
    // reference returned points into m and is good only as long as m is unchanged.
    const player_state::PlayerState* r = &m.record;
    while (r->olbrey.has_value()) r = &(*r->olbrey).state;
    return *r;
}

// Follows the same chain as own_record but stops at the innermost kept character, since the
// variant is stored beside the state, not in it. Gives nullopt for a hero that has nothing kept
// aside, which callers use as the test for playing the guide.
std::optional<std::string> own_variant(const party::Member& m) {
    if (!m.record.olbrey.has_value()) return std::nullopt;
    const player_state::Character* c = &*m.record.olbrey;
    while (c->state.olbrey.has_value()) c = &*c->state.olbrey;
    return c->variant;
}

// Name and controls come from the column, while class and variant are passed in, because a loaded
// hero must keep its saved strings even if the column couldn't map them to indices. fresh is true
// for new and loaded heroes and false for a class change.
PartyChange put(std::size_t slot, const Column& c, std::string class_code, std::string variant,
                std::optional<saves::SavedCharacter> saved, bool fresh) {
    PartyChange::Set set;
    set.choice = {std::move(class_code), std::move(variant)};
    set.name = c.name;
    set.controls = c.input;
    set.slot = slot;
    set.saved = std::move(saved);
    set.fresh = fresh;
    return PartyChange{set};
}

}  // namespace

const std::array<std::string_view, 16> DEFAULT_NAMES = {"OSKIM", "GIMO",   "ZERUK", "ZOBAL", "WILPOK", "HALVIK",
                                                        "HOSPA", "MOREVO", "ZUQ",   "DAVZ ", "VULD",   "YARNO",
                                                        "DRUV",  "QE",     "OXWU",  "TEDRAL"};

// Classes 0 to 7 are open to everyone; 8 to 23 each need one bit of unlocked. The expression works
// out to bit c - 8: class 8 gives 8 ^ 8 = 0, class 15 gives 7, class 16 gives 0 ^ 8 = 8 and class
// 23 gives 15.
bool class_open(std::size_t c, std::uint16_t unlocked) {
    if (c < 8) return true;
    if (c > 23) return false;
    return (unlocked >> ((c % 16) ^ 8)) & 1u;
}

Menu new_load_menu(bool any_saved) { return with_load(NEW_LOAD, any_saved); }
Menu character_menu(bool any_saved) { return with_load(CHARACTER_MENU, any_saved); }

// Each line carries its index into the saved characters as the item's value, which load_chosen
// uses to find the hero. Lines must therefore stay in file order, and heroes past kLoadListLength
// aren't listed.
Menu load_list(const saves::Saves& saves) {
    std::vector<std::pair<std::string, Item>> lines;
    const auto& list = saves.file.characters;
    for (std::size_t i = 0; i < list.size() && i < kLoadListLength; ++i)
        lines.emplace_back(list[i].label(), Item{K::LoadEntry, 0, 0, i});
    return Menu::with_lines(LOAD_LIST, std::move(lines));
}

// A folder equal to the variant itself means there is no special model, so nullopt stands for the
// ordinary look.
std::optional<std::string> special_model(std::string_view variant) {
    std::string folder = cheats::model_folder(variant);
    if (folder == variant) return std::nullopt;
    return folder;
}

// Wraps at both ends; adding kClassCount - 1 steps back without taking the unsigned index below
// zero. The guide is passed over unless its bit is set, landing on 0 going forwards or on the
// class before it going back. Other locked classes are still shown, and class_choice refuses them.
std::size_t next_class(std::size_t c, bool forwards, std::uint16_t unlocked) {
    const std::size_t n = forwards ? (c + 1) % kClassCount : (c + kClassCount - 1) % kClassCount;
    if (n == kGuideClass && !(unlocked & kGuideBit)) return forwards ? 0 : kGuideClass - 1;
    return n;
}

// Collects experience and bonuses per class so that the card can show what the hero would have
// after a change. Codes are compared without regard to case, unlike in class_index, and entries
// with an unknown code are dropped.
std::vector<KeptClass> classes_kept(const player_state::PlayerState& record) {
    std::vector<KeptClass> out;
    auto index = [](std::string_view code) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < cheats::kClassCodes.size(); ++i)
            if (ascii_iequal(cheats::kClassCodes[i], code)) return i;
        return std::nullopt;
    };
    for (const auto& other : record.others)
        if (auto i = index(other.class_)) out.push_back({*i, other.experience, other.bought});
    // The current class is added last and only if the other classes didn't already supply it, so
    // an entry from others takes precedence over the record's own figures.
    if (auto i = index(record.class_))
        if (std::none_of(out.begin(), out.end(), [&](const KeptClass& k) { return k.class_ == *i; }))
            out.push_back({*i, record.experience, record.bought});
    return out;
}

// Builds the class code and variant that a Set message needs from the card's indices. A class
// above kGuideClass is clamped to it before the lookup, and the colour is taken modulo 4. The
// variant is the colour, followed by the special model if there is one.
std::pair<std::string, std::string> variant_of(const Column& c) {
    const std::size_t cls = std::min(c.class_, kGuideClass);
    std::string variant(cheats::COLOURS[c.colour % 4]);
    if (c.special_model) variant += *c.special_model;
    return {std::string(cheats::kClassCodes[cls]), std::move(variant)};
}

// Turns the card to the guide while keeping the look of the given variant. A variant under three
// characters, or one without a known colour in front, falls back to colour 0.
void olbrey_card(Column& c, std::string_view variant) {
    c.class_ = kGuideClass;
    c.colour = variant.size() >= 3 ? colour_index(variant).value_or(0) : 0;
    c.special_model = special_model(variant);
}

// Any hero in another slot keeps the screen going, so only this column leaves; the last hero to
// quit takes the game to the title.
ColumnResult quit_event(const party::Party& party, std::size_t slot) {
    for (std::size_t s = 0; s < party::kSlots; ++s)
        if (s != slot && party.get(s)) return ColumnResult::Leave;
    return ColumnResult::ToTitle;
}

namespace {

// One column's step meeting one device's presses, with what it may change.
struct ColumnTurn {
    // The column is edited in place, but the party is read-only here: whatever should happen to a
    // hero is appended to changes for the caller.
    Column& col;
    std::size_t slot;
    const Pressed& p;
    const party::Party& party;
    std::vector<PartyChange>& changes;
    saves::Saves& saves;
    std::uint64_t frames;
    std::optional<std::string>& notice;
    const party::Member* member;                   // the slot's hero, if any
    std::optional<saves::SavedCharacter> current;  // that hero as it would be saved

    bool any_saved() const { return !saves.file.characters.empty(); }
    void open(Menu m) { open_menu(col, std::move(m), slot); }
    // Builds the menu anew on every return, so its Load line follows the saves as they are now.
    void to_hero_menu(Item selected) {
        col.step = Step::HeroMenu;
        open(std::move(character_menu(any_saved())).selecting(selected));
    }

    // A ready column waits; accept or start reopens it, on its hero menu
    // when the slot holds a hero.
    void ready_column() {
        // Without a hero in the slot the column returns to the class choice, with the name already
        // entered left as it was.
        if (p.accept || p.start) {
            col.ready = false;
            if (!member) {
                col.step = Step::Class;
            } else {
                to_hero_menu(Item{K::Done});
            }
        }
    }

    ColumnResult new_or_load() {
        const auto chosen = col.menu.update(p);
        if (!chosen) return ColumnResult::Stay;
        if (chosen->kind == K::No) return ColumnResult::Leave;
        // A new hero must not inherit unlocked classes or kept experience from whoever used the
        // column before. The changing flag isn't touched here; select_tick clears it when the
        // name's wait is over.
        if (chosen->kind == K::New) {
            col.step = Step::Name;
            col.letter = kEndMark;
            col.name.clear();
            col.unlocked = 0;
            col.kept.clear();
        } else if (chosen->kind == K::Load) {
            col.changing = false;
            col.step = Step::LoadList;
            open(load_list(saves));
        }
        return ColumnResult::Stay;
    }

    void save_current() {
        if (!current) return;
        // save returns an error text on failure and nothing on success. A failure is both logged
        // and put in notice, and the hero menu carries on either way.
        if (auto err = saves.save(*current)) {
            engine::log::warn("front end", "saving {} failed: {}", current->name, *err);
            notice = fmt::format("{} could not be saved", shown_name(current->name));
        } else {
            engine::log::info("front end", "saved {} to {}", current->name, saves::path().string());
        }
    }

    // Changing class starts from the hero's own record, not the guide's.
    void change_class() {
        // The flag makes class_choice send its message with fresh false and return to the hero
        // menu, and makes backing out go there too.
        col.changing = true;
        col.step = Step::Class;
        col.unlocked = member ? own_record(*member).secret_characters : 0;
        col.kept = member ? classes_kept(own_record(*member)) : std::vector<KeptClass>{};
        // A hero playing the guide starts the choice on the guide's card, in the colour and model
        // of its own kept variant.
        if (member)
            if (auto v = own_variant(*member)) olbrey_card(col, *v);
    }

    ColumnResult hero_menu() {
        const auto chosen = col.menu.update(p);
        if (!chosen) return ColumnResult::Stay;
        switch (chosen->kind) {
            case K::Done:
            case K::No: col.ready = true; break;
            case K::Load:
                // Remembered so that backing out of the list returns to the hero menu and not to
                // the new-or-load one.
                col.changing = true;
                col.step = Step::LoadList;
                open(load_list(saves));
                break;
            case K::Save:
                save_current();
                // The first save is what makes Load available, so the menu is rebuilt here. The
                // selection moves to Done, the likely next step.
                open(std::move(character_menu(any_saved())).selecting(Item{K::Done}));
                break;
            case K::Change: change_class(); break;
            case K::Quit: {
                // A hero saved as it stands quits at once; any other is asked about first.
                const auto& list = saves.file.characters;
                if (current && std::find(list.begin(), list.end(), *current) != list.end())
                    return quit_event(party, slot);
                // The question opens on No, so pressing accept once more by reflex doesn't drop an
                // unsaved hero.
                col.step = Step::QuitAsk;
                open(std::move(Menu::make(YES_NO)).selecting(Item{K::No}));
                break;
            }
            default: break;
        }
        return ColumnResult::Stay;
    }

    ColumnResult quit_asked() {
        const auto chosen = col.menu.update(p);
        if (!chosen) return ColumnResult::Stay;
        if (chosen->kind == K::Yes) return quit_event(party, slot);
        if (chosen->kind == K::No) to_hero_menu(Item{K::Quit});
        return ColumnResult::Stay;
    }

    void load_chosen() {
        const auto chosen = col.menu.update(p);
        if (!chosen) return;
        if (chosen->kind == K::No) {
            // Backing out returns to whichever menu opened the list, with Load still selected.
            col.step = col.changing ? Step::HeroMenu : Step::NewLoad;
            Menu back = col.changing ? character_menu(any_saved()) : new_load_menu(any_saved());
            open(std::move(back).selecting(Item{K::Load}));
        } else if (chosen->kind == K::LoadEntry && chosen->value < saves.file.characters.size()) {
            const saves::SavedCharacter h = saves.file.characters[chosen->value];
            // A class or colour that isn't recognised leaves the card's previous value. The hero
            // itself isn't affected, since the message below carries the saved strings and not
            // these indices.
            if (auto c = class_index(h.class_)) col.class_ = *c;
            if (auto c = colour_index(h.variant)) col.colour = *c;
            col.special_model = special_model(h.variant);
            col.name = h.name;
            engine::log::info("front end", "player {}: loaded {} the {} ({}), level {}", slot + 1, h.name, h.class_,
                              h.variant, h.level);
            col.loaded = h;
            // Sent as fresh even when the list was opened from the hero menu: a loaded hero
            // replaces the one in the slot, where a class change carries on with it.
            changes.push_back(put(slot, col, h.class_, h.variant, h, true));
            col.ready = true;
        }
    }

    // The order matters within one tick: the letter moves first, then one may be taken back, and
    // accept then acts on the letter that results. Accept also wins over back when both are
    // pressed.
    void name_entry() {
        if (p.up || p.plus) col.letter = letter_up(col.letter);
        if (p.down || p.minus) col.letter = letter_down(col.letter);
        // Backspace takes the last letter back; only on an empty name
        // does it cancel, as the other back keys do.
        const bool erase = p.erase && !col.name.empty();
        // The letter taken back becomes the one shown, so "AB" turns into "A" with B on display,
        // and accept would restore it. erase was settled before the pop; testing for an empty name
        // afterwards would make removing the last letter cancel the entry as well.
        if ((p.l || p.r || erase) && !col.name.empty()) {
            col.letter = col.name.back();
            col.name.pop_back();
        }
        if (p.accept) {
            if (letter_accepted()) {
                // Named takes no presses; the column rests there until wait reaches kNameWait and
                // select_tick moves it on. The special model is cleared so that an earlier hero's
                // look doesn't pass to this one.
                col.step = Step::Named;
                col.special_model.reset();
                col.wait = 0.0f;
            }
        } else if (p.back && !erase) {
            col.step = Step::NewLoad;
            open(new_load_menu(any_saved()));
        }
    }

    // The letter shown goes onto the name; true when that ends the name (the
    // end mark, which on an empty name takes a default one, or a full name).
    bool letter_accepted() {
        if (col.letter == kEndMark) {
            // Adding the slot gives columns that finish on the same frame different names: at
            // frame 30, slot 1 takes entry 31 % 16 = 15, TEDRAL, and slot 2 takes entry 0, OSKIM.
            if (col.name.empty()) col.name = DEFAULT_NAMES[(frames + slot) % DEFAULT_NAMES.size()];
            return true;
        }
        if (col.name.size() < kNameLength) col.name.push_back(col.letter);
        // Going back to the end mark means a second accept finishes the name. The letter that
        // fills the last place ends it at once, without needing the mark.
        col.letter = kEndMark;
        return col.name.size() >= kNameLength;
    }

    // Left and right turn the class, up and down the colour; any turn drops
    // a special model.
    void turn_card() {
        if (p.left || p.l) {
            // The clamp gives next_class a usable start when the hero's class wasn't recognised
            // and the column holds kNoClass.
            col.class_ = next_class(std::min(col.class_, kGuideClass), false, col.unlocked);
            col.special_model.reset();
        }
        if (p.right || p.r) {
            col.class_ = next_class(std::min(col.class_, kGuideClass), true, col.unlocked);
            col.special_model.reset();
        }
        if (p.up) {
            col.colour = (col.colour + 1) % 4;
            col.special_model.reset();
        }
        if (p.down) {
            // Adding 3 modulo 4 is one step back: 0 becomes 3 and 2 becomes 1, with no negative
            // value on the way.
            col.colour = (col.colour + 3) % 4;
            col.special_model.reset();
        }
    }

    // Turning comes before accepting, so a direction and accept pressed together choose the card
    // just turned to.
    void class_choice() {
        turn_card();
        bool accept = p.accept;
        // Set by select_tick for a secret name, this stands in for one press of accept. It is
        // cleared before use, so a choice that is refused isn't tried again on every tick.
        if (!accept && col.auto_accept) {
            col.auto_accept = false;
            accept = true;
        }
        // Accept on a locked class does nothing, and the column stays where it is. On an open one
        // the message goes out, and then a changing hero returns to its menu while a new one
        // becomes ready.
        if (accept && class_open(col.class_, col.unlocked)) {
            auto [code, variant] = variant_of(col);
            engine::log::info("front end", "player {}: {} the {} ({})", slot + 1, col.name, code, variant);
            col.loaded.reset();
            changes.push_back(put(slot, col, code, variant, std::nullopt, !col.changing));
            if (col.changing)
                to_hero_menu(Item{K::Done});
            else
                col.ready = true;
            return;
        }
        if (p.back) {
            if (col.changing) {
                to_hero_menu(Item{K::Change});
            } else {
                col.step = Step::NewLoad;
                open(new_load_menu(any_saved()));
            }
        }
    }
};

}  // namespace

Column Column::make(const PlayerDevices& input, bool any_saved) {
    Column c;
    c.menu = new_load_menu(any_saved);
    c.input = input;
    return c;
}

// Builds the column for a hero already in the party, opening on its menu. An unknown class code
// becomes kNoClass, for which card_values gives no figures, and an unknown colour becomes 0.
Column Column::member(const party::Member& m, bool any_saved, bool ready) {
    Column c;
    c.name = m.name;
    c.menu = std::move(character_menu(any_saved)).selecting(Item{K::Done});
    c.class_ = class_index(m.class_).value_or(kNoClass);
    c.colour = colour_index(m.variant).value_or(0);
    c.special_model = frontend::special_model(m.variant);
    c.step = Step::HeroMenu;
    c.input = m.controls;
    c.ready = ready;
    // Has to come last, because for a hero playing the guide it replaces the class, colour and
    // model set above.
    if (auto v = own_variant(m)) olbrey_card(c, *v);
    return c;
}

ColumnResult select_column(Column& col, std::size_t slot, const Pressed& p, const party::Party& party,
                           std::vector<PartyChange>& changes, saves::Saves& saves, std::uint64_t frames,
                           std::optional<std::string>& notice) {
    // The values fill ColumnTurn in the order its fields are declared, so the two must be changed
    // together.
    ColumnTurn turn{col, slot, p, party, changes, saves, frames, notice, party.get(slot), std::nullopt};
    // Taken afresh on every call, so that comparing it with the saved list shows whether the hero
    // has changed since it was saved.
    if (turn.member)
        turn.current = saves::SavedCharacter::of(turn.member->name, turn.member->class_, turn.member->variant,
                                                 turn.member->record);
    // Ready is tested before the step, so a ready column's menu gets no presses until it is
    // reopened.
    if (col.ready) {
        turn.ready_column();
        return ColumnResult::Stay;
    }
    switch (col.step) {
        case Step::NewLoad: return turn.new_or_load();
        case Step::HeroMenu: return turn.hero_menu();
        case Step::QuitAsk: return turn.quit_asked();
        case Step::LoadList: turn.load_chosen(); break;
        case Step::Name: turn.name_entry(); break;
        case Step::Named: break;
        case Step::Class: turn.class_choice(); break;
    }
    return ColumnResult::Stay;
}

void start_select(Frontend& fe, SelectStart mode, bool any_saved, const party::Party& party,
                  std::vector<PartyChange>& changes, bool save_only) {
    for (auto& c : fe.columns) c.reset();
    switch (mode) {
        case SelectStart::Fresh: {
            changes.push_back(PartyChange{PartyChange::Clear{}});
            PlayerDevices d;
            // The lead player can use the keyboard in any case, and a pad as well if that is what
            // led here.
            if (fe.lead_device.kind == Device::Kind::Pad) d.pad = fe.lead_device.pad;
            d.keyboard = true;
            fe.columns[0] = Column::make(d, any_saved);
            break;
        }
        case SelectStart::FromParty: {
            const auto members = party.members();
            const bool several = members.size() >= 2;
            // Players who joined during play come in: every hero already here is ready.
            const bool joined = fe.any_waiting();
            // With two or more heroes, only the lead device's column opens for editing and the
            // rest start ready; a lone hero's column stays open. joined overrides this, and it has
            // to be read before the loop below empties the waiting devices.
            for (const auto& [slot, m] : members) {
                const bool lead = fe.lead_device.kind == Device::Kind::Keyboard ? m->controls.keyboard
                                                                                : m->controls.pad == fe.lead_device.pad;
                fe.columns[slot] = Column::member(*m, any_saved, joined || (!lead && several));
            }
            for (std::size_t s = 0; s < fe.devices.size(); ++s) {
                // Taking the device out of its slot makes sure that it joins only once. It is
                // dropped even when the slot already has a hero's column.
                std::optional<PlayerDevices> d = std::exchange(fe.devices[s], std::nullopt);
                if (d && !fe.columns[s]) fe.columns[s] = Column::make(*d, any_saved);
            }
            break;
        }
        case SelectStart::AfterShop:
            for (const auto& [slot, m] : party.members()) {
                fe.columns[slot] = Column::member(*m, any_saved, false);
                if (save_only) {
                    Menu& menu = fe.columns[slot]->menu;
                    menu = std::move(menu)
                               .disabling({Item{ItemKind::Change}, Item{ItemKind::Load}, Item{ItemKind::Quit}})
                               .selecting(Item{ItemKind::Done});
                }
            }
            break;
        case SelectStart::Online:
            // The online lobby sets its columns up itself.
            for (const auto& [slot, m] : party.members()) fe.columns[slot] = Column::member(*m, any_saved, false);
            break;
    }
    // Column::make and Column::member build their menus without a shift, since they don't know the
    // slot, so it is set here for every mode.
    for (std::size_t s = 0; s < fe.columns.size(); ++s)
        if (fe.columns[s]) fe.columns[s]->menu.shift = 128.0f * float(s);
}

// Moves columns from a finished name to the class choice once their wait is long enough; it reads
// wait but doesn't advance it. Clearing changing marks what follows as a new hero.
void select_tick(std::array<std::optional<Column>, 4>& columns) {
    for (auto& c : columns) {
        if (!c || c->step != Step::Named || c->wait < kNameWait) continue;
        c->step = Step::Class;
        c->changing = false;
        if (auto row = cheats::secret_character(c->name)) {
            engine::log::info("front end", "{} is a secret character: {} {}", c->name, cheats::kClassCodes[row->class_],
                              cheats::variant(*row));
            // A secret name fills in the whole card, and auto_accept makes class_choice take it on
            // its next turn without a press. That choice still goes through class_open like any
            // other.
            c->class_ = row->class_;
            c->colour = row->colour;
            c->special_model = std::string(row->folder);
            c->auto_accept = true;
        }
    }
}

ClassStats ClassStats::load(const install::GameInstall& install) {
    ClassStats out;
    for (std::size_t i = 0; i < kClassCount; ++i) {
        auto bytes = install.read(fmt::format("PDATA/{}.WAD", cheats::kClassCodes[i]));
        // A class whose file is missing or can't be parsed is left empty instead of failing the
        // whole load; card_values then returns nothing for it.
        if (!bytes) continue;
        auto parsed = formats::PlayerStats::parse(*bytes);
        if (!parsed || !*parsed) continue;
        // The card's four: each statistic's value at level 1 (its ceiling follows it).
        const formats::PlayerStats& p = **parsed;
        // Indices 0 and 2 are used because each value is followed by its ceiling, so 1 and 3 hold
        // ceilings.
        const float strength = p.stats_a[0], speed = p.stats_a[2], armour = p.stats_b[0], magic = p.stats_b[2];
        out.entries[i] = std::array<float, 4>{strength, speed, armour, magic};
    }
    return out;
}

// Counts how many of the thresholds for leaving levels 1 to 98 have been reached, starting from 1.
// The result therefore runs from 1, below the first threshold, to 99 with all of them met.
std::uint32_t level_of(std::uint32_t experience) {
    std::uint32_t level = 1;
    for (std::uint32_t l = 1; l <= 98; ++l)
        if (experience >= player_state::PlayerState::experience_to_leave(l)) ++level;
    return level;
}

// The guide shows 999 throughout without needing any loaded figures. Other classes return nullopt
// when the index is out of range or their statistics didn't load.
std::optional<std::array<std::int32_t, 4>> card_values(const Column& col, const ClassStats& stats) {
    if (col.class_ == kGuideClass) return std::array<std::int32_t, 4>{999, 999, 999, 999};
    if (col.class_ >= kClassCount || !stats.entries[col.class_]) return std::nullopt;
    const auto kept =
        std::find_if(col.kept.begin(), col.kept.end(), [&](const KeptClass& k) { return k.class_ == col.class_; });
    const player_state::StatBonus b = kept != col.kept.end() ? kept->bonus : player_state::StatBonus{};
    // Each level above the first adds 5 to all four rows: at level 3, a base of 300 with a bonus
    // of 20 shows 300 + 20 + 10 = 330. A class the hero hasn't kept gets neither growth nor bonus.
    const float growth = 5.0f * float(kept != col.kept.end() ? level_of(kept->experience) - 1 : 0);
    const std::array<float, 4>& base = *stats.entries[col.class_];
    // Rows are Strength, Speed, Armor, Magic; the bonus is read by name.
    const std::array<float, 4> bonus = {b.strength, b.speed, b.armour, b.magic};
    std::array<std::int32_t, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        // The saturating cast comes before the cap because a plain conversion of a float too large
        // for the integer would be undefined.
        out[i] = std::min(saturating_cast<std::int32_t>(base[i] + bonus[i] + growth), 999);
    }
    return out;
}

}  // namespace wux::frontend
