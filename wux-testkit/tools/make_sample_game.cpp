// Writes the sample game copy into a folder: the extracted disc under
// extracted/ and the same copy as a disc image, sample.iso.
//
//   wux-sample-game build/sample-game
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "testkit/game_copy.hpp"
#include "testkit/sample_game.hpp"

// Builds one copy in memory and derives both outputs from it, tree first, image second. Exits 2 on
// a wrong argument count, 1 on a caught exception.
int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::fprintf(stderr, "usage: wux-sample-game FOLDER\n");
        return 2;
    }
    const fs::path out = argv[1];
    const wux::testkit::GameCopy copy = wux::testkit::sample_game();
    try {
        // Files left by an earlier run would otherwise linger in the new tree.
        fs::remove_all(out / "extracted");
        wux::testkit::write_extracted(out / "extracted", copy);
        const auto iso = wux::testkit::disc_image(copy).bytes;
        const fs::path tmp = out / "sample.iso.tmp";
        {
            std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(iso.data()), std::streamsize(iso.size()));
            // Pushes out buffered bytes so that a late write error shows in the check below.
            f.flush();
            if (!f) throw std::runtime_error("cannot write " + tmp.string());
        }
        // The inner scope has closed the stream; a failed write never reaches here, so an earlier
        // sample.iso survives it.
        fs::rename(tmp, out / "sample.iso");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wux-sample-game: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n%s\n", (out / "extracted").c_str(), (out / "sample.iso").c_str());
    return 0;
}
