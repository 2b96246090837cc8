#pragma once
// An X display of a test's own: an Xvfb server the test starts and ends.
// Programs that run side by side under one display share its clipboard (and
// its load); a test whose processes hand each other text through the
// clipboard gives them a display of their own, so that no other test's copy
// replaces the text or ends it with its process.
#include <optional>
#include <string>
#include <utility>

namespace wux::testkit {

class OwnDisplay {
public:
    // Starts the server (a screen of that size and depth); none, with the
    // reason, when it did not come up.
    static std::optional<OwnDisplay> start(const std::string& screen, std::string& why);
    OwnDisplay(OwnDisplay&& other) noexcept;
    OwnDisplay& operator=(OwnDisplay&&) = delete;
    ~OwnDisplay();  // ends the server

    // The DISPLAY value, ":N".
    const std::string& name() const { return name_; }

private:
    OwnDisplay(int pid, std::string name) : pid_(pid), name_(std::move(name)) {}
    int pid_ = -1;
    std::string name_;
};

}  // namespace wux::testkit
