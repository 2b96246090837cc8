#pragma once
// Scroll message boxes.
//
// Only the request exists yet; the boxes come with their own issue.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/app.hpp"

namespace wux::message_box {

// Queues a scroll message box of a text key, with an optional number.
struct ShowMessage {
    std::string key;
    std::optional<std::int32_t> number;

    static ShowMessage make(std::string key) { return {std::move(key), std::nullopt}; }
    bool operator==(const ShowMessage&) const = default;
};

// Registers ShowMessage.
struct MessageBoxPlugin {
    void build(engine::App& app) const;
};

}  // namespace wux::message_box
