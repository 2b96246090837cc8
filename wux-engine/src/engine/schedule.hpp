#pragma once
// Systems, system sets, run conditions and schedules.
//
// A system is a free function `void(World&)` or a functor with that call
// operator (it keeps its own state: message reader cursors, counters). A
// schedule runs its systems one after another in a topological order of their
// before/after constraints, ties broken by registration order, so the order is
// the same on every machine and every run. Commands queued by a system are
// applied before the next system starts.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/messages.hpp"
#include "engine/world.hpp"

namespace wux::engine {

namespace detail {

// Tags the label of a functor type apart from any other use of the type's id.
template <class T>
struct SystemType {};

template <class E, std::size_t... I>
constexpr auto enum_names(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{value_name<static_cast<E>(I)>()...};
}

template <class E>
std::string enum_value_name(std::int64_t v) {
    static constexpr auto names = enum_names<E>(std::make_index_sequence<64>{});
    if (v >= 0 && v < 64 && names[std::size_t(v)].find('(') == std::string_view::npos) {
        return std::string(names[std::size_t(v)]);
    }
    return fmt::format("{}({})", type_name<E>(), v);
}

template <auto F>
std::string function_name(std::int64_t) {
    return std::string(value_name<F>());
}

template <class T>
std::string named_type(std::int64_t) {
    return std::string(type_name<T>());
}

}  // namespace detail

// Names a schedule or a system set: any enumerator, or the implicit set of the
// systems made from one free function (`label_of<fn>()`) or from one functor
// or lambda type (`label_of<Type>()`, `label_of<decltype(lambda)>()`).
struct Label {
    std::uint32_t type = 0;
    std::int64_t value = 0;
    std::string (*namer)(std::int64_t) = nullptr;

    Label() = default;
    // Scoped enumerations only (their names are looked up at compile time).
    template <class E>
    requires(std::is_enum_v<E> && !std::is_convertible_v<E, std::underlying_type_t<E>>) Label(E e)
        : type(detail::type_id<E>()), value(std::int64_t(e)), namer(&detail::enum_value_name<E>) {}

    std::string name() const { return namer ? namer(value) : std::string("?"); }
    friend bool operator==(const Label& a, const Label& b) { return a.type == b.type && a.value == b.value; }
};

template <auto F>
Label label_of() {
    Label l;
    l.type = detail::type_id<std::integral_constant<decltype(F), F>>();
    l.namer = &detail::function_name<F>;
    return l;
}
template <class T>
requires std::is_class_v<T> Label label_of() {
    Label l;
    l.type = detail::type_id<detail::SystemType<T>>();
    l.namer = &detail::named_type<T>;
    return l;
}

// The stages of a frame, in the order App::update runs them. Startup runs once,
// before the first frame. RunFixedMainLoop holds the fixed loop itself, which
// runs FixedFirst, FixedPreUpdate, FixedUpdate, FixedPostUpdate once per fixed
// tick (FixedFirst is listed last only to keep the other values).
enum class Stage : std::uint8_t {
    Startup,
    First,
    PreUpdate,
    RunFixedMainLoop,
    FixedPreUpdate,
    FixedUpdate,
    FixedPostUpdate,
    Update,
    PostUpdate,
    Last,
    FixedFirst,
};
inline constexpr Stage Startup = Stage::Startup;
inline constexpr Stage First = Stage::First;
inline constexpr Stage PreUpdate = Stage::PreUpdate;
inline constexpr Stage RunFixedMainLoop = Stage::RunFixedMainLoop;
inline constexpr Stage FixedFirst = Stage::FixedFirst;
inline constexpr Stage FixedPreUpdate = Stage::FixedPreUpdate;
inline constexpr Stage FixedUpdate = Stage::FixedUpdate;
inline constexpr Stage FixedPostUpdate = Stage::FixedPostUpdate;
inline constexpr Stage Update = Stage::Update;
inline constexpr Stage PostUpdate = Stage::PostUpdate;
inline constexpr Stage Last = Stage::Last;

// The parts of RunFixedMainLoop, chained.
enum class RunFixedMainLoopSystems : std::uint8_t {
    BeforeFixedMainLoop,
    FixedMainLoop,
    AfterFixedMainLoop,
};

// A run condition; it reads the world and must not change it. Change-detection
// questions ("changed since") are answered relative to the last run of the
// system or set that carries the condition.
using Condition = std::function<bool(const World&)>;

template <class T>
Condition resource_exists() {
    return [](const World& w) { return w.has_resource<T>(); };
}
template <class T>
Condition resource_added() {
    return [](const World& w) { return w.resource_added<T>(); };
}
// Exists and changed (which includes just added).
template <class T>
Condition resource_changed() {
    return [](const World& w) { return w.resource_changed<T>(); };
}
inline Condition not_(Condition c) {
    return [c = std::move(c)](const World& w) { return !c(w); };
}

class SystemBase {
public:
    virtual ~SystemBase() = default;
    virtual void run(World& world) = 0;
};

namespace detail {
template <class F>
class FnSystem final : public SystemBase {
public:
    explicit FnSystem(F f) : f_(std::move(f)) {}
    void run(World& world) override { f_(world); }

private:
    F f_;
};
}  // namespace detail

struct SystemEntry {
    std::string name;
    std::unique_ptr<SystemBase> system;
    std::vector<Label> sets;
    std::vector<Label> before;
    std::vector<Label> after;
    std::vector<Condition> conditions;
    // The message types it reads and writes, as declared (reads<...>(), writes<...>()).
    std::vector<MessageType> reads;
    std::vector<MessageType> writes;
};

// One or more systems with shared configuration, as handed to add_systems.
class Systems {
public:
    Systems() = default;
    Systems(SystemEntry entry) {
        entries.push_back(std::move(entry));
        groups.push_back({0, 1});
    }

    Systems&& in_set(Label l) && { return std::move(in_set(l)); }
    Systems& in_set(Label l) & {
        return each([&](SystemEntry& e) { e.sets.push_back(l); });
    }
    Systems&& before(Label l) && { return std::move(before(l)); }
    Systems& before(Label l) & {
        return each([&](SystemEntry& e) { e.before.push_back(l); });
    }
    Systems&& after(Label l) && { return std::move(after(l)); }
    Systems& after(Label l) & {
        return each([&](SystemEntry& e) { e.after.push_back(l); });
    }
    // Every system of the group gets the condition (each evaluates its own copy).
    Systems&& run_if(Condition c) && { return std::move(run_if(std::move(c))); }
    Systems& run_if(Condition c) & {
        return each([&](SystemEntry& e) { e.conditions.push_back(c); });
    }
    // The message types the systems read and write. A system that reads or
    // writes a type it did not declare is reported (MessageRegistry::undeclared),
    // so the declarations stay true; message_uses() lists them for the app.
    template <class... T>
    Systems&& reads() && {
        return std::move(reads<T...>());
    }
    template <class... T>
    Systems& reads() & {
        return each([](SystemEntry& e) { (e.reads.push_back(message_type<T>()), ...); });
    }
    template <class... T>
    Systems&& writes() && {
        return std::move(writes<T...>());
    }
    template <class... T>
    Systems& writes() & {
        return each([](SystemEntry& e) { (e.writes.push_back(message_type<T>()), ...); });
    }
    // Each member (as given to group/chain) runs before the next one.
    Systems&& chain() && { return std::move(chain()); }
    Systems& chain() & {
        for (std::size_t g = 1; g < groups.size(); ++g) {
            for (std::uint32_t a = groups[g - 1].first; a < groups[g - 1].second; ++a) {
                for (std::uint32_t b = groups[g].first; b < groups[g].second; ++b) edges.push_back({a, b});
            }
        }
        return *this;
    }

    void append(Systems&& other) {
        auto base = std::uint32_t(entries.size());
        for (auto& e : other.entries) entries.push_back(std::move(e));
        for (auto [a, b] : other.edges) edges.push_back({a + base, b + base});
        groups.push_back({base, std::uint32_t(entries.size())});
    }

    std::vector<SystemEntry> entries;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;   // a runs before b
    std::vector<std::pair<std::uint32_t, std::uint32_t>> groups;  // members, as [begin, end)

private:
    template <class F>
    Systems& each(F f) {
        for (auto& e : entries) f(e);
        return *this;
    }
};

// A free function as a system, named after the function and in its implicit
// set label_of<F>().
template <auto F>
Systems system() {
    SystemEntry e;
    e.name = std::string(detail::value_name<F>());
    e.system = std::make_unique<detail::FnSystem<decltype(F)>>(F);
    e.sets.push_back(label_of<F>());
    return Systems(std::move(e));
}
// A callable with a name for diagnostics. A functor or lambda is in the
// implicit set label_of<F>() of its type, so other modules can order against it.
template <class F>
Systems system(std::string name, F f) {
    SystemEntry e;
    e.name = std::move(name);
    if constexpr (std::is_class_v<F>) e.sets.push_back(label_of<F>());
    e.system = std::make_unique<detail::FnSystem<F>>(std::move(f));
    return Systems(std::move(e));
}
// A functor named after its type (and in its set label_of<F>()).
template <class F>
requires std::is_class_v<F> Systems system(F f) { return system(std::string(detail::type_name<F>()), std::move(f)); }

template <class... S>
Systems group(S&&... s) {
    Systems out;
    out.groups.clear();
    (out.append(std::forward<S>(s)), ...);
    return out;
}
template <class... S>
Systems chain(S&&... s) {
    return group(std::forward<S>(s)...).chain();
}

// Configuration of one or more system sets.
class Sets {
public:
    template <class... L>
    explicit Sets(L... l) : labels{Label(l)...} {}

    Sets&& before(Label l) && {
        before_.push_back(l);
        return std::move(*this);
    }
    Sets&& after(Label l) && {
        after_.push_back(l);
        return std::move(*this);
    }
    // A set's conditions are evaluated once per schedule run, when its first
    // system comes up; false skips every system of the set.
    Sets&& run_if(Condition c) && {
        conditions.push_back(std::move(c));
        return std::move(*this);
    }
    Sets&& chain() && {
        chained = true;
        return std::move(*this);
    }

    std::vector<Label> labels;
    std::vector<Label> before_;
    std::vector<Label> after_;
    std::vector<Condition> conditions;
    bool chained = false;
};

template <class... L>
Sets sets(L... l) {
    return Sets(l...);
}

// A cycle among ordering constraints; the text names the systems on it.
class ScheduleError : public std::runtime_error {
public:
    ScheduleError(std::string schedule, std::vector<std::string> cycle);
    const std::vector<std::string>& cycle() const { return cycle_; }

private:
    std::vector<std::string> cycle_;
};

class Schedule {
public:
    explicit Schedule(Label label) : label_(label) {}

    const Label& label() const { return label_; }
    void add(Systems systems);
    void configure(Sets sets);
    // Orders the systems; throws ScheduleError on a cycle. Run does it when needed.
    void build();
    void run(World& world);
    // The system names in run order (after build).
    std::vector<std::string> order_names();
    std::size_t size() const { return nodes_.size(); }
    // The systems in registration order.
    const SystemEntry& entry(std::size_t i) const { return nodes_[i].entry; }

private:
    struct Node {
        SystemEntry entry;
        Tick last_run = 0;
        std::vector<std::uint32_t> set_ids;
    };
    struct SetInfo {
        Label label;
        std::vector<Condition> conditions;
        std::vector<Label> before;
        std::vector<Label> after;
        Tick last_run = 0;
    };
    std::uint32_t set_id(const Label& l);
    void warn_empty_orderings();
    bool set_allows(World& world, std::uint32_t id, std::vector<std::int8_t>& verdicts);

    Label label_;
    std::vector<Node> nodes_;
    std::vector<SetInfo> sets_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges_;
    std::vector<std::pair<Label, Label>> set_edges_;
    std::vector<std::uint32_t> order_;
    bool dirty_ = true;
    bool running_ = false;
};

// Every schedule of a world, by label.
class Schedules {
public:
    Schedule& get_or_add(const Label& label);
    Schedule* find(const Label& label);
    // Builds every schedule; throws ScheduleError on the first cycle.
    void build_all();
    const std::vector<std::unique_ptr<Schedule>>& all() const { return list_; }

private:
    std::vector<std::unique_ptr<Schedule>> list_;
};

}  // namespace wux::engine
