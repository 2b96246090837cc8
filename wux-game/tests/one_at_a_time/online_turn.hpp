#pragma once
// The machine-wide turn of the online process tests.
#include <chrono>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

namespace wux::online_tests {

// At most two online games at once on this machine: ctest runs these tests
// in two lanes, and the turn keeps it so when test binaries of several
// checkouts run side by side; more sanitized game processes at once would
// starve each other's lockstep of its real time. A turn is one of two lock
// files, whichever comes free first.
class OnlineTurn {
public:
    OnlineTurn() {
        for (;;) {
            for (int lane = 0; lane < kLanes; ++lane) {
                const std::filesystem::path file =
                    std::filesystem::temp_directory_path() / fmt::format("wux-online-process-{}.lock", lane);
                const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0666);
                if (fd < 0) return;  // no turn to be had: play anyway
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    fd_ = fd;
                    return;
                }
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    ~OnlineTurn() {
        if (fd_ >= 0) ::close(fd_);
    }
    OnlineTurn(const OnlineTurn&) = delete;
    OnlineTurn& operator=(const OnlineTurn&) = delete;

private:
    static constexpr int kLanes = 2;
    int fd_ = -1;
};

}  // namespace wux::online_tests
