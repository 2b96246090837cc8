#pragma once
// The network side of a session: one thread named "wux-net" per session, which
// builds the runtime and the endpoint and then runs the event loop. The loop
// owns every link, feeds the lockstep core with what arrives and sends what
// the core has queued. The game side meets it only through `Shared`.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/lockstep.hpp"
#include "net/net.hpp"
#include "formats/result.hpp"
#include "net/transport/link.hpp"
#include "net/transport/runtime.hpp"

namespace wux::net::transport {

// What the game side and the network thread share.
struct Shared {
    explicit Shared(Core c) : core(std::move(c)) {}
    std::shared_ptr<Notify> wake = std::make_shared<Notify>();
    std::mutex invite_mutex;
    std::optional<std::string> invite;
    std::vector<std::string> server_problems;  // under invite_mutex
    std::mutex core_mutex;
    Core core;
    // Set before the network thread starts; runs on it, outside the lock.
    ControlChecker check_control;
    // Network thread only: what a failed dial adds to its reason.
    std::string dial_note;
};

// The game side's hold on the network thread.
struct Driver {
    std::optional<StopSender> stop_signal;
    std::optional<std::thread> thread;
    // Stops the event loop and waits for the thread to end.
    void stop();
};

using LinkTable = std::map<std::uint64_t, LinkHandle>;

struct HostStart {
    Driver driver;
    std::string invite;
    std::vector<std::string> relay_failures;
};

// Starts a host's network thread; blocks until the invite exists.
Result<HostStart, NetError> spawn_host(const NetConfig& config, std::shared_ptr<Shared> shared);
// Starts a client's network thread, which dials the host; does not wait.
Result<Driver, NetError> spawn_client(const NetConfig& config, std::shared_ptr<Shared> shared, EndpointAddr host);

// The event loop; ends through its stop path only.
// A handler of the runtime that throws ends the session, as the loop's own
// failure does: the game hears why.
void run(Runtime& runtime, std::shared_ptr<Endpoint> endpoint, Shared& shared, const StopSignal& stop,
         std::optional<EndpointAddr> host);
// Applies one link event.
void handle(LinkEvent event, Shared& shared, LinkTable& links);
// Sends the core's output items.
void dispatch(std::vector<lockstep::Out> items, LinkTable& links);

}  // namespace wux::net::transport
