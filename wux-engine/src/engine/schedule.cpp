/*
 * Works out an order for registered systems from their before, after and set constraints, then
 * runs them one by one on a World. Adding systems or configuring sets only records them and marks
 * the schedule dirty; the graph is sorted at the next build, which throws ScheduleError on a
 * cycle. A run checks set and system conditions, then applies each system's commands before moving
 * on. The World's tick, last_run_ and running_system_ are shared by everything that runs, so
 * nested runs must put the latter two back.
 */
#include "engine/schedule.hpp"

#include <algorithm>
#include <deque>
#include <queue>

#include "engine/log.hpp"

namespace wux::engine {

namespace {

std::string cycle_text(const std::string& schedule, const std::vector<std::string>& cycle) {
    std::string path;
    for (const auto& n : cycle) {
        path += n;
        path += " -> ";
    }
    // The first name is repeated to close the loop: a, b reads "a -> b -> a".
    if (!cycle.empty()) path += cycle.front();
    return fmt::format("ordering cycle in schedule {}: {}", schedule, path);
}

}  // namespace

// The base class is initialised before cycle_, so the text is made before the names are moved
// away.
ScheduleError::ScheduleError(std::string schedule, std::vector<std::string> cycle)
    : std::runtime_error(cycle_text(schedule, cycle)), cycle_(std::move(cycle)) {}

// Registers a label it has not met, so even a lookup can grow sets_ and invalidate references into
// it. Indices stay good.
std::uint32_t Schedule::set_id(const Label& l) {
    for (std::uint32_t i = 0; i < sets_.size(); ++i) {
        if (sets_[i].label == l) return i;
    }
    sets_.push_back(SetInfo{l, {}, {}, {}, 0});
    return std::uint32_t(sets_.size() - 1);
}

void Schedule::add(Systems systems) {
    assert(!running_ && "systems added to a schedule while it runs");
    auto base = std::uint32_t(nodes_.size());
    for (auto& e : systems.entries) {
        Node n;
        // The labels are read here because the entry is moved on the next line.
        for (const Label& l : e.sets) n.set_ids.push_back(set_id(l));
        n.entry = std::move(e);
        nodes_.push_back(std::move(n));
    }
    // Edges count from the start of their own batch: with 5 systems already present, (0, 1)
    // becomes (5, 6).
    for (auto [a, b] : systems.edges) edges_.push_back({a + base, b + base});
    dirty_ = true;
}

void Schedule::configure(Sets s) {
    assert(!running_ && "sets configured while the schedule runs");
    for (const Label& l : s.labels) {
        SetInfo& info = sets_[set_id(l)];
        // Repeated calls add to a set's constraints and conditions rather than replacing them.
        for (const Label& b : s.before_) info.before.push_back(b);
        for (const Label& a : s.after_) info.after.push_back(a);
        for (const Condition& c : s.conditions) info.conditions.push_back(c);
    }
    if (s.chained) {
        for (std::size_t i = 1; i < s.labels.size(); ++i) set_edges_.push_back({s.labels[i - 1], s.labels[i]});
    }
    dirty_ = true;
}

void Schedule::build() {
    if (!dirty_) return;
    // Graph nodes: the systems, then a start and an end node per set, so that
    // constraints through a set hold even when the set has no systems.
    auto labelled = [&](const Label& l) { return set_id(l); };
    // Systems take numbers 0 to n - 1; set s starts at n + 2s and ends at n + 2s + 1. With 3
    // systems, set 1 is nodes 5 and 6.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges = edges_;
    std::vector<std::pair<Label, Label>> set_order = set_edges_;  // first before second
    const auto n = std::uint32_t(nodes_.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        // Before a set means before its start node, after it means after its end node; members lie
        // between the two.
        for (const Label& l : nodes_[i].entry.before) edges.push_back({i, n + 2 * labelled(l)});
        for (const Label& l : nodes_[i].entry.after) edges.push_back({n + 2 * labelled(l) + 1, i});
        for (std::uint32_t s : nodes_[i].set_ids) {
            edges.push_back({n + 2 * s, i});
            edges.push_back({i, n + 2 * s + 1});
        }
    }
    for (std::size_t k = 0; k < sets_.size(); ++k) {
        for (const Label& l : sets_[k].before) set_order.push_back({sets_[k].label, l});
        for (const Label& l : sets_[k].after) set_order.push_back({l, sets_[k].label});
    }
    for (const auto& [a, b] : set_order) edges.push_back({n + 2 * labelled(a) + 1, n + 2 * labelled(b)});
    // Counted only now, since making the edges above may have registered new sets.
    const auto total = std::uint32_t(n + 2 * sets_.size());
    // Carries order through an empty set: if A is before S and S before B, A still precedes B.
    for (std::uint32_t s = 0; s < sets_.size(); ++s) edges.push_back({n + 2 * s, n + 2 * s + 1});
    warn_empty_orderings();

    std::vector<std::vector<std::uint32_t>> out(total);
    std::vector<std::uint32_t> indegree(total, 0);
    for (auto [a, b] : edges) {
        out[a].push_back(b);
        // A duplicate edge is counted here and listed in `out` twice, so the two cancel out.
        ++indegree[b];
    }
    // Kahn's algorithm. Set nodes pass through at once; among ready systems
    // the earliest registered goes first.
    std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> ready;
    std::vector<std::uint32_t> passing;
    for (std::uint32_t i = 0; i < total; ++i) {
        if (indegree[i] == 0) (i < n ? ready.push(i) : passing.push_back(i));
    }
    std::vector<std::uint32_t> order;
    order.reserve(n);
    std::uint32_t done = 0;
    while (!passing.empty() || !ready.empty()) {
        std::uint32_t i;
        // Set nodes are drained first, so that every system they release is in `ready` before the
        // earliest registered is picked.
        if (!passing.empty()) {
            i = passing.back();
            passing.pop_back();
        } else {
            i = ready.top();
            ready.pop();
            order.push_back(i);
        }
        ++done;
        for (std::uint32_t b : out[i]) {
            if (--indegree[b] == 0) (b < n ? ready.push(b) : passing.push_back(b));
        }
    }
    // Nodes on a cycle, or behind one, never reach indegree 0 and so are never counted.
    if (done != total) {
        // Every node left over lies on or behind a cycle: walk blocked
        // predecessors until one repeats.
        std::vector<std::vector<std::uint32_t>> in(total);
        for (auto [a, b] : edges) {
            // A blocked node always has a blocked predecessor, so min_element below never gets an
            // empty list.
            if (indegree[a] > 0 && indegree[b] > 0) in[b].push_back(a);
        }
        std::uint32_t start = 0;
        while (indegree[start] == 0) ++start;
        std::vector<std::int64_t> seen_at(total, -1);
        std::vector<std::uint32_t> walk;
        std::uint32_t cur = start;
        while (seen_at[cur] < 0) {
            seen_at[cur] = std::int64_t(walk.size());
            walk.push_back(cur);
            cur = *std::min_element(in[cur].begin(), in[cur].end());
        }
        std::vector<std::string> systems, all;
        // The walk went against the edges, so it is read backwards, and the lead-in before the
        // repeated node is dropped. A walk x, c, b, a that returns to c yields a, b, c.
        for (std::size_t k = walk.size(); k-- > std::size_t(seen_at[cur]);) {
            std::uint32_t v = walk[k];
            if (v < n) {
                systems.push_back(nodes_[v].entry.name);
                all.push_back(nodes_[v].entry.name);
            } else if ((v - n) % 2 == 0) {
                all.push_back("set " + sets_[(v - n) / 2].label.name());
            }
        }
        // Sets are named only when no system lies on the cycle. Throwing leaves dirty_ set, so the
        // next build sorts again instead of using a stale order.
        throw ScheduleError(label_.name(), systems.empty() ? all : systems);
    }
    order_ = std::move(order);
    dirty_ = false;
}

void Schedule::warn_empty_orderings() {
    // An order against a label without systems here orders nothing: most often
    // the label's systems went to another schedule, or their plug-in is missing.
    std::vector<bool> populated(sets_.size(), false);
    for (const Node& node : nodes_) {
        for (std::uint32_t s : node.set_ids) populated[s] = true;
    }
    std::vector<bool> warned(sets_.size(), false);
    auto check = [&](const std::string& who, const Label& l) {
        // build has already registered every label checked here, so this adds no set and the id
        // fits both vectors.
        const std::uint32_t id = set_id(l);
        if (populated[id] || warned[id]) return;
        warned[id] = true;
        log::warn("engine", "schedule {}: {} is ordered against {}, which has no systems in this schedule",
                  label_.name(), who, l.name());
    };
    for (const Node& node : nodes_) {
        for (const Label& l : node.entry.before) check(node.entry.name, l);
        for (const Label& l : node.entry.after) check(node.entry.name, l);
    }
    for (std::size_t k = 0; k < populated.size(); ++k) {
        for (const Label& l : sets_[k].before) check("set " + sets_[k].label.name(), l);
        for (const Label& l : sets_[k].after) check("set " + sets_[k].label.name(), l);
    }
}

// Asks a set's conditions at most once per run, when the first system needing the answer comes up;
// a verdict of -1 means not asked yet. Conditions after the first false one are not called.
bool Schedule::set_allows(World& world, std::uint32_t id, std::vector<std::int8_t>& verdicts) {
    SetInfo& s = sets_[id];
    if (s.conditions.empty()) return true;
    if (verdicts[id] < 0) {
        world.last_run_ = s.last_run;
        bool ok = true;
        for (const Condition& c : s.conditions) ok = ok && c(world);
        // The set keeps its own last run, moved on even when it refuses: at tick 7 it stores 7 and
        // the world goes on to 8.
        s.last_run = world.tick_++;
        verdicts[id] = ok ? 1 : 0;
    }
    return verdicts[id] == 1;
}

void Schedule::run(World& world) {
    if (running_) {
        log::error("engine", "schedule {} asked to run inside itself; skipped", label_.name());
        return;
    }
    // Built before running_ is set, so a thrown cycle does not leave the schedule marked as
    // running.
    build();
    running_ = true;
    struct Reset {
        bool& flag;
        World& world;
        Tick saved;
        const SystemEntry* system;
        // A destructor, so the flag and the outer system's state also come back when a system
        // throws.
        ~Reset() {
            flag = false;
            world.last_run_ = saved;
            world.running_system_ = system;
        }
    } reset{running_, world, world.last_run_, world.running_system_};

    // The sets' verdicts of this run, in a list per depth of runs within
    // runs (a system may run a schedule), kept per thread so that a run
    // allocates nothing once the lists have grown. A deque keeps the lists
    // of the runs outside this one where they are.
    thread_local std::deque<std::vector<std::int8_t>> verdict_lists;
    thread_local std::size_t depth = 0;
    if (verdict_lists.size() <= depth) verdict_lists.emplace_back();
    std::vector<std::int8_t>& verdicts = verdict_lists[depth];
    verdicts.assign(sets_.size(), -1);
    // A schedule run by a system below takes the next list and cannot overwrite these verdicts.
    ++depth;
    struct Leave {
        std::size_t& depth;
        ~Leave() { --depth; }
    } leave{depth};
    for (std::uint32_t i : order_) {
        Node& node = nodes_[i];
        bool ok = true;
        for (std::uint32_t s : node.set_ids) ok = ok && set_allows(world, s, verdicts);
        if (!ok) continue;
        // Moves on only when the system really runs, so after being skipped it still sees changes
        // made since its last run. Its own conditions compare against the same tick.
        world.last_run_ = node.last_run;
        for (const Condition& c : node.entry.conditions) ok = ok && c(world);
        if (!ok) continue;
        // Taken beforehand, because a schedule run by the system advances the tick itself.
        const Tick this_run = world.tick_;
        world.running_system_ = &node.entry;
        node.entry.system->run(world);
        world.running_system_ = reset.system;
        node.last_run = this_run;
        // Writes after the system (its commands included) are newer than its run.
        ++world.tick_;
        world.last_run_ = 0;
        // Applied at once, so the next system in the order already sees the effects.
        world.apply_commands();
    }
}

std::vector<std::string> Schedule::order_names() {
    // Sorts first if needed, so this can throw ScheduleError too.
    build();
    std::vector<std::string> out;
    for (std::uint32_t i : order_) out.push_back(nodes_[i].entry.name);
    return out;
}

Schedule& Schedules::get_or_add(const Label& label) {
    if (Schedule* s = find(label)) return *s;
    list_.push_back(std::make_unique<Schedule>(label));
    // Schedules are held by pointer, so this reference outlives growth of the list.
    return *list_.back();
}

Schedule* Schedules::find(const Label& label) {
    for (auto& s : list_) {
        if (s->label() == label) return s.get();
    }
    return nullptr;
}

void Schedules::build_all() {
    // Brings cycles to light before anything runs; the first one thrown leaves later schedules
    // unbuilt.
    for (auto& s : list_) s->build();
}

bool World::run_schedule(const Label& label) {
    Schedule* s = schedules_->find(label);
    // False means only that no schedule has this label; a run skipped as re-entrant still returns
    // true.
    if (!s) return false;
    s->run(*this);
    return true;
}

}  // namespace wux::engine
