#pragma once
// A game copy written to a temporary folder once per benchmark run, and
// opened afresh by each benchmark that reads it.
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "install/install.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/temp_dir.hpp"

namespace wux::bench {

class WrittenCopy {
public:
    explicit WrittenCopy(const testkit::GameCopy& copy) : folder_(dir_.path() / "game") {
        testkit::write_extracted(folder_, copy);
    }
    // Ends the run when the copy does not open: every figure would be wrong.
    install::GameInstall open() const {
        auto g = install::GameInstall::locate(folder_);
        if (!g) std::abort();
        return std::move(*g);
    }

private:
    testkit::TempDir dir_;
    std::filesystem::path folder_;
};

}  // namespace wux::bench
