#include "game/viewer/viewer.hpp"

namespace wux::viewer {

Result<Viewer, std::string> Viewer::create(install::GameInstall, std::optional<std::string>, std::optional<std::string>,
                                           std::optional<std::string>, std::optional<std::string>) {
    return Err(std::string("The character viewer (--viewer) is not built yet."));
}

}  // namespace wux::viewer
