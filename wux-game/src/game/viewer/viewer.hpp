#pragma once
// The character viewer (`--viewer`): one hero class or monster with its
// animations. Not built yet: asking for it is an error.
#include <optional>
#include <string>

#include "formats/result.hpp"
#include "install/install.hpp"

namespace wux::viewer {

struct Viewer {
    // The texts exactly as typed on the command line.
    static Result<Viewer, std::string> create(install::GameInstall install, std::optional<std::string> character,
                                              std::optional<std::string> monster, std::optional<std::string> variant,
                                              std::optional<std::string> action);
};

}  // namespace wux::viewer
