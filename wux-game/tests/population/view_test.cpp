// The population view and its key, the marker categories and the
// conversions of stored angles.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/input/input.hpp"
#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "game/options/options.hpp"
#include "game/population/population.hpp"
#include "game/tick/tick.hpp"

using namespace wux;
using namespace wux::engine;
using population::Category;
using population::PopulationPart;
using population::PopulationView;

namespace {

// Compares component by component, so q and -q count as different here although they are the same
// rotation. The expected values below therefore also pin the sign that each conversion returns.
void expect_quat(glm::quat q, float x, float y, float z, float w, float tolerance = 1e-6f) {
    EXPECT_NEAR(q.x, x, tolerance);
    EXPECT_NEAR(q.y, y, tolerance);
    EXPECT_NEAR(q.z, z, tolerance);
    EXPECT_NEAR(q.w, w, tolerance);
}

// Goes through from_raw, so codes that fit no named class, such as -1 and 99, can be tested too.
// Fields other than the class and the subtype keep their defaults.
formats::ItemType item(std::int32_t class_code, std::int32_t subtype) {
    formats::ItemType t;
    t.item_class = formats::ItemClass::from_raw(class_code);
    t.subtype = subtype;
    return t;
}

}  // namespace

TEST(PopulationView, ReadsTheVariableExactlyAfterLowerCasing) {
    struct Case {
        const char* value;
        PopulationView view;
    };
    // Case is ignored but spaces are not trimmed: " all" and "hidden " match nothing. Whatever
    // matches nothing, like a null or empty value, falls back to Models, so a misspelt setting
    // still shows the models.
    for (const Case& c :
         {Case{nullptr, PopulationView::Models}, Case{"", PopulationView::Models},
          Case{"MARKERS", PopulationView::Markers}, Case{" all", PopulationView::Models},
          Case{"All", PopulationView::All}, Case{"off", PopulationView::Hidden}, Case{"NONE", PopulationView::Hidden},
          Case{"hidden", PopulationView::Hidden}, Case{"0", PopulationView::Hidden}, Case{"1", PopulationView::Models},
          Case{"models", PopulationView::Models}, Case{"hidden ", PopulationView::Models}}) {
        EXPECT_EQ(PopulationView::parse(c.value), c.view) << (c.value ? c.value : "unset");
    }
}

TEST(PopulationView, LabelsAndWhatEachViewShows) {
    struct Case {
        PopulationView view;
        const char* label;
        bool models, markers;
        PopulationView next;
    };
    // Followed through the last column, the rows form one closed ring: All, Models, Markers,
    // Hidden and back to All. A view added later has to be linked into this ring, or the key could
    // not reach it.
    for (const Case& c : {Case{PopulationView::All, "models + markers", true, true, PopulationView::Models},
                          Case{PopulationView::Models, "models", true, false, PopulationView::Markers},
                          Case{PopulationView::Markers, "markers", false, true, PopulationView::Hidden},
                          Case{PopulationView::Hidden, "hidden", false, false, PopulationView::All}}) {
        EXPECT_EQ(c.view.label(), c.label);
        EXPECT_EQ(c.view.shows(PopulationPart::Model), c.models) << c.label;
        EXPECT_EQ(c.view.shows(PopulationPart::Marker), c.markers) << c.label;
        // A part that is shown gets Inherited, so it still follows its parent's visibility, while
        // a part that is not shown is hidden outright.
        EXPECT_EQ(population::visibility(c.view, PopulationPart::Marker),
                  c.markers ? Visibility::Inherited : Visibility::Hidden);
        EXPECT_EQ(c.view.next(), c.next) << c.label;
    }
}

// Steps the view through the real plugin and compares both entities with population::visibility
// after every step. The two entities start with the visibilities that the Models view gives them,
// so that the first press is a true change for both.
TEST(PopulationView, TheIKeyCyclesTheViewAndRetagsEveryEntity) {
    App app;
    app.use_manual_clock();
    app.add_plugin(TransformPlugin{});
    app.insert_resource(ButtonInput<KeyCode>{});
    app.add_plugin(population::PopulationPlugin{});
    World& w = app.world();
    w.insert_resource(PopulationView{PopulationView::Models});
    const Entity model = spawn_spatial(w, Transform{}, PopulationPart::Model, Visibility::Inherited);
    const Entity marker = spawn_spatial(w, Transform{}, PopulationPart::Marker, Visibility::Hidden);
    // DEV_KEYS outlives this test, so its old value is kept here and put back on the last line.
    // The checks in between are EXPECTs, which do not leave the test on failure, so the restore is
    // reached.
    const bool dev = options::DEV_KEYS.exchange(true);
    // One update with the key freshly pressed. clear() comes first to drop what the previous press
    // left behind, and the release comes after the update so that the plugin sees the key go down.
    // With release false the key stays down for the caller.
    auto press = [&](bool release) {
        auto& keys = w.resource_mut<ButtonInput<KeyCode>>();
        keys.clear();
        keys.press(KeyCode(SDLK_i));
        app.update();
        if (release) w.resource_mut<ButtonInput<KeyCode>>().release(KeyCode(SDLK_i));
    };
    app.update();
    const PopulationView::Code cycle[] = {PopulationView::Markers, PopulationView::Hidden, PopulationView::All,
                                          PopulationView::Models};
    // Starting from Models, four presses visit the other three views and end on Models again,
    // which is where the held-key check below sets out from.
    for (PopulationView::Code expected : cycle) {
        press(true);
        const PopulationView view = w.resource<PopulationView>();
        EXPECT_EQ(view, expected);
        EXPECT_EQ(*w.get<Visibility>(model), population::visibility(view, PopulationPart::Model)) << view.label();
        EXPECT_EQ(*w.get<Visibility>(marker), population::visibility(view, PopulationPart::Marker)) << view.label();
    }
    // Held down: one step only.
    press(false);
    // Clears the fresh press without releasing the key, so the next two updates see a key that is
    // merely held. The view must stay on Markers, one step on from Models.
    w.resource_mut<ButtonInput<KeyCode>>().clear();
    app.update();
    app.update();
    EXPECT_EQ(w.resource<PopulationView>(), PopulationView::Markers);
    EXPECT_EQ(*w.get<Visibility>(model), Visibility::Hidden);
    // Developer keys off: the key does nothing.
    w.resource_mut<ButtonInput<KeyCode>>().release(KeyCode(SDLK_i));
    // The key was released just before, so the press that follows is a new one. Otherwise an
    // unchanged view would show no more than that a held key does not repeat.
    options::DEV_KEYS = false;
    press(true);
    EXPECT_EQ(w.resource<PopulationView>(), PopulationView::Markers);
    options::DEV_KEYS = dev;
}

TEST(PopulationCategory, ClassesAndPowerUpNamesPickTheCategory) {
    struct Case {
        std::int32_t class_code, subtype;
        Category::Code category;
    };
    // The subtype decides within class 1, where 2 is a key, 1 gold, 3 food and 4 a potion, and 10,
    // 11 and -1 fall to OtherPowerup. Class 99 with subtype 2 gives Other and not Key, so the
    // class is looked at first. Some classes share a category: 5 and 12 are both Trigger, 6 and 8
    // both Hazard.
    for (const Case& c :
         {Case{1, 2, Category::Key},           Case{1, 1, Category::Gold},          Case{1, 3, Category::Food},
          Case{1, 4, Category::Potion},        Case{1, 10, Category::OtherPowerup}, Case{1, 11, Category::OtherPowerup},
          Case{1, -1, Category::OtherPowerup}, Case{2, 46, Category::Container},    Case{3, 0, Category::Generator},
          Case{4, 0, Category::Monster},       Case{5, 0, Category::Trigger},       Case{12, 0, Category::Trigger},
          Case{6, 0, Category::Hazard},        Case{8, 0, Category::Hazard},        Case{7, 0, Category::Door},
          Case{9, 0, Category::Exit},          Case{10, 41, Category::Obstacle},    Case{11, 0, Category::Transporter},
          Case{13, 0, Category::Other},        Case{-1, 0, Category::Other},        Case{99, 2, Category::Other}}) {
        EXPECT_EQ(Category::of(item(c.class_code, c.subtype)), c.category) << c.class_code << " " << c.subtype;
    }
}

TEST(PopulationCategory, MarkersStandOnTheirPoint) {
    // (category, lowest and highest y of the shape, its half width across x, lift)
    struct Case {
        Category::Code category;
        float bottom, top, half_x, lift;
    };
    // The shapes are centred on their origin, so the lift has to be at least half the height to
    // keep them out of the ground. A generator reaches from -1 to 1 and is lifted by 1, so it
    // stands from 0 to 2. The transporter has a half height of 0.3 but a lift of 0.4, which leaves
    // it 0.1 above its point.
    for (const Case& c :
         {Case{Category::Start, -1.5f, 1.5f, 1.2f, 1.5f}, Case{Category::Boss, -2.5f, 2.5f, 2.5f, 2.5f},
          Case{Category::Generator, -1.0f, 1.0f, 1.0f, 1.0f}, Case{Category::Monster, -1.2f, 1.2f, 0.6f, 1.2f},
          Case{Category::Key, -0.6f, 0.6f, 0.6f, 0.6f}, Case{Category::Door, -1.5f, 1.5f, 0.3f, 1.5f},
          Case{Category::Trigger, -0.15f, 0.15f, 1.0f, 0.15f}, Case{Category::Exit, -0.4f, 0.4f, 2.2f, 0.4f},
          Case{Category::Transporter, -0.3f, 0.3f, 1.6f, 0.4f}}) {
        const Aabb box = Category(c.category).mesh().aabb();
        EXPECT_NEAR(box.min.y, c.bottom, 1e-5f) << int(c.category);
        EXPECT_NEAR(box.max.y, c.top, 1e-5f) << int(c.category);
        EXPECT_NEAR(box.max.x, c.half_x, 1e-5f) << int(c.category);
        EXPECT_EQ(Category(c.category).lift(), c.lift) << int(c.category);
    }
    // The cone's tip is at +Y: only one vertex row reaches the top, on the axis.
    const Mesh cone = Category(Category::Start).mesh();
    // The tip is at 1.5, so the 1.49 limit picks the top row alone. With the cone upside down, its
    // base ring of radius 1.2 would be up there and fail the distance check.
    for (const glm::vec3& p : cone.positions) {
        if (p.y > 1.49f) {
            EXPECT_NEAR(std::hypot(p.x, p.z), 0.0f, 1e-6f);
        }
    }
    EXPECT_EQ(Category(Category::Exit).color(), (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(Category(Category::Potion).color(), (std::array<float, 3>{0.2f, 0.9f, 1.0f}));
}

TEST(PopulationRotations, StoredAnglesToQuaternions) {
    expect_quat(population::game_rotation(0.0f, 0.0f, 0.0f), 0.0f, 0.0f, 0.0f, 1.0f);
    // Builds the diagonal -1, 1, -1, a half turn about Y. Its trace is -1, which makes w zero, so
    // a conversion that always divides by w would break on it.
    glm::mat3 half_turn(1.0f);
    half_turn[0][0] = -1.0f;
    half_turn[2][2] = -1.0f;
    expect_quat(population::matrix_rotation(half_turn), 0.0f, 1.0f, 0.0f, 0.0f);
    formats::Locator at_zero;
    // With its angles at zero a lookout is not unrotated: it gets a half turn about Y, which takes
    // -Z to +Z.
    expect_quat(population::lookout_transform(at_zero).rotation, 0.0f, 1.0f, 0.0f, 0.0f, 1e-6f);
    // A start's rotation turns +Z to its facing: a quarter turn faces +X or -X.
    const glm::vec3 facing = population::start_transform({1, 2, 3}, 1.5707964f).rotation * glm::vec3(0, 0, 1);
    // The absolute value accepts +X and -X alike, so this pins the size of the turn and not its
    // direction.
    EXPECT_NEAR(std::fabs(facing.x), 1.0f, 1e-6f);
    EXPECT_EQ(population::start_transform({1, 2, 3}, 0.0f).translation, glm::vec3(1, 2, 3));
}

TEST(PopulationRotations, LocatorAnglesSurviveTheMatrix) {
    // Three different angles, one of them negative, so that swapped axes or a lost sign would show
    // up in the round trip.
    const auto back = population::locator_euler(population::locator_matrix(0.3f, 1.1f, -0.7f));
    EXPECT_NEAR(back[0], 0.3f, 1e-5f);
    EXPECT_NEAR(back[1], 1.1f, 1e-5f);
    EXPECT_NEAR(back[2], -0.7f, 1e-5f);
    // Looking straight up: the whole turn about the vertical lands in b.
    const auto up = population::locator_euler(population::locator_matrix(1.5707964f, 0.8f, 0.0f));
    // At a quarter turn up, b and c turn about the same line and cannot be told apart. The
    // conversion settles this by returning c as exactly 0; b is allowed a wider tolerance than in
    // the ordinary case above.
    EXPECT_EQ(up[0], 1.5707964f);
    EXPECT_NEAR(up[1], 0.8f, 1e-3f);
    EXPECT_EQ(up[2], 0.0f);
    // The matrix is Ry(b) Rx(-a) Rz(-c): with only b, +Z turns toward +X.
    const glm::mat3 m = population::locator_matrix(0.0f, 0.5f, 0.0f);
    // glm stores columns, so m[2] is where +Z ends up: sin 0.5 = 0.479 along X and cos 0.5 = 0.878
    // along Z.
    EXPECT_NEAR(m[2].x, std::sin(0.5f), 1e-6f);
    EXPECT_NEAR(m[2].z, std::cos(0.5f), 1e-6f);
}

TEST(Rotations, ArcTakesOneDirectionOntoAnother) {
    const glm::vec3 up{0, 1, 0};
    expect_quat(rotations::arc(up, up), 0, 0, 0, 1);
    // Opposite directions have no single shortest arc, since any axis square to them would do. The
    // axis chosen is pinned here as -Z, with w zero for the half turn.
    expect_quat(rotations::arc(up, -up), 0, 0, -1, 0);
    expect_quat(rotations::arc({0, 0, 1}, {0, 0, -1}), 0, 1, 0, 0);  // about an axis square to +Z
    const float r = 0.70710677f;
    // From +Y to +Z is a quarter turn about +X. A quaternion holds the half angle, so x and w are
    // the sine and cosine of 45 degrees, both 0.7071.
    expect_quat(rotations::arc(up, {0, 0, 1}), r, 0, 0, r);
    const glm::vec3 turned = rotations::arc(up, glm::normalize(glm::vec3(1, 0, 1))) * up;
    EXPECT_NEAR(turned.x, r, 1e-6f);
    EXPECT_NEAR(turned.y, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.z, r, 1e-6f);
    // The length is the root of 9 + 16, which is 5, so 3 and 4 become 0.6 and 0.8.
    expect_quat(rotations::unit(0, 3, 0, 4), 0, 0.6f, 0, 0.8f);
}
