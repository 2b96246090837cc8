#pragma once
// The testkit's characters (every class, the monsters, the look banks) in an
// extracted copy, written once per test run and shared by the suites.
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "install/install.hpp"
#include "testkit/class_folders.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/temp_dir.hpp"

namespace wux::character_testing {

// The copy's data root.
inline const std::filesystem::path& sample_characters_root() {
    static const testkit::TempDir dir;
    static const std::filesystem::path root = [] {
        testkit::GameCopy copy = testkit::GameCopy().level("levelA1");
        testkit::add_characters(copy);
        return testkit::write_extracted(dir.path(), copy);
    }();
    return root;
}

// A fresh install of that copy.
inline install::GameInstall open_sample_characters() {
    auto game = install::GameInstall::locate(sample_characters_root());
    EXPECT_TRUE(game.ok()) << game.error().text();
    return std::move(game).value();
}

// One install of that copy, shared.
inline const install::GameInstall& sample_characters() {
    static const install::GameInstall game = open_sample_characters();
    return game;
}

}  // namespace wux::character_testing
