/*
 * Compares the message types systems declare with what they use, and swaps the buffers of all
 * registered types when due. The declarations come from the schedules' entries, the registered
 * types and the swap state from MessageRegistry.
 */
#include "engine/messages.hpp"

#include <algorithm>

#include "engine/log.hpp"
#include "engine/schedule.hpp"

namespace wux::engine {

namespace detail {
void throw_unregistered_message(std::string_view type) {
    throw MissingResource(fmt::format("message not registered: {} (App::add_message)", type));
}

// Call it only while a system runs, as check_read and check_write do: the system pointer is used
// without a test.
void check_access(const World& world, const MessageType& type, bool write) {
    const SystemEntry* system = world.running_system();
    const std::vector<MessageType>& declared = write ? system->writes : system->reads;
    if (std::find(declared.begin(), declared.end(), type) != declared.end()) return;
    const auto* reg = world.get_resource<MessageRegistry>();
    // Without a registry there is nowhere to remember a report, so none is made.
    if (!reg) return;
    std::string what = fmt::format("{} {} {}", system->name, write ? "writes" : "reads", type.name);
    // The whole phrase is the key, so a system that both reads and writes an undeclared type is
    // reported twice, once for each.
    if (std::find(reg->undeclared.begin(), reg->undeclared.end(), what) != reg->undeclared.end()) return;
    log::warn("engine", "{} without declaring it", what);
    reg->undeclared.push_back(std::move(what));
}
}  // namespace detail

std::vector<MessageUse> message_uses(const World& world) {
    std::vector<MessageUse> uses;
    // Finds the type's entry or appends one. The reference lasts only until the next append, so it
    // is used at once.
    auto use = [&](const MessageType& t) -> MessageUse& {
        for (MessageUse& u : uses) {
            if (u.type == t.name) return u;
        }
        uses.push_back(MessageUse{std::string(t.name), {}, {}, false});
        return uses.back();
    };
    auto add = [](std::vector<std::string>& list, const std::string& name) {
        if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
    };
    for (const auto& schedule : world.schedules().all()) {
        for (std::size_t i = 0; i < schedule->size(); ++i) {
            const SystemEntry& e = schedule->entry(i);
            for (const MessageType& t : e.reads) add(use(t).readers, e.name);
            for (const MessageType& t : e.writes) add(use(t).writers, e.name);
        }
    }
    if (const auto* reg = world.get_resource<MessageRegistry>()) {
        for (const MessageType& t : reg->types) use(t).registered = true;
    }
    std::sort(uses.begin(), uses.end(), [](const MessageUse& a, const MessageUse& b) { return a.type < b.type; });
    return uses;
}

std::vector<std::string> unread_messages(const World& world) {
    std::vector<std::string> out;
    for (const MessageUse& u : message_uses(world)) {
        if (!u.writers.empty() && u.readers.empty()) out.push_back(u.type);
    }
    return out;
}

void message_update_system(World& world) {
    auto* reg = world.get_resource<MessageRegistry>();
    // With a fixed loop, frames without a tick leave the buffers as they are: if frames 1 and 2
    // run no tick and frame 3 does, the next swap comes in frame 4.
    if (!reg || (reg->fixed_loop && !reg->ticked_since_swap)) return;
    auto& r = world.resource_mut<MessageRegistry>();
    r.ticked_since_swap = false;
    for (auto update : r.updaters) update(world);
}

void register_written_messages(World& world) {
    std::vector<MessageType> written;
    for (const auto& schedule : world.schedules().all()) {
        for (std::size_t i = 0; i < schedule->size(); ++i) {
            for (const MessageType& t : schedule->entry(i).writes) written.push_back(t);
        }
    }
    // Runs after the walk, so the world is not changed while its schedules are read. A type
    // written by several systems is listed several times, but register_message adds it once.
    for (const MessageType& t : written) t.add(world);
}

}  // namespace wux::engine
