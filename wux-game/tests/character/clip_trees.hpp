#pragma once
// Builders of the clip trees the animator's suites write: a bone that takes
// clip bone `clip_bone`'s keys, an action, and the tree as read back from
// the file it makes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "formats/models/anim.hpp"
#include "testkit/anim_writer.hpp"

namespace wux::character_testing {

inline testkit::AnimNodeSpec clip_bone(std::string name, std::int32_t parent, std::int32_t clip_bone,
                                       std::array<float, 3> offset) {
    testkit::AnimNodeSpec n;
    n.name = std::move(name);
    n.raw_kind = 1;
    n.parent = parent;
    n.ref = testkit::NodeRef::ClipBone;
    n.data = clip_bone;
    n.offset = offset;
    return n;
}

inline testkit::AnimActionSpec clip_action(std::string name, std::uint16_t frames, std::uint16_t rate, bool loops,
                                           bool backwards = false) {
    testkit::AnimActionSpec a;
    a.name = std::move(name);
    a.frames = frames;
    a.rate = rate;
    a.flags = loops ? 1 : 0;
    a.extra[2] = backwards ? 1 : 0;
    return a;
}

inline std::shared_ptr<const formats::Atree> written_tree(const testkit::TreeSpec& tree) {
    testkit::AnimSpec spec;
    spec.trees = {tree};
    auto file = formats::AnimFile::parse(testkit::write_anim(spec));
    EXPECT_TRUE(file.ok());
    return std::make_shared<const formats::Atree>(std::move(file->trees.front()));
}

}  // namespace wux::character_testing
