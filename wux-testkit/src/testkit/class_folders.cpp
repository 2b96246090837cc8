/*
 * Builds sample model folders in a GameCopy: heroes, monsters, creatures, power-ups, weapons and
 * effects. A figure is a list of nodes carrying boxes. The boxes become named pieces, which
 * write_pieces packs into an object file and a texture bank, while tree_of samples a pose function
 * over each clip into an animation tree; add_folder then stores the three files together. The two
 * halves meet only through names and numbers: an object is named after its tree and node, and a
 * box's texture is a position in the folder's texture list, so each list must keep the order of
 * its slot enum.
 */
#include "testkit/class_folders.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <glm/vec3.hpp>

#include "formats/detmath.hpp"
#include "testkit/anim_writer.hpp"
#include "testkit/model_writer.hpp"
#include "testkit/texture_writer.hpp"

namespace wux::testkit {
namespace {

using glm::vec3;

// The figures face +z. The game's view is mirrored left to right, so a
// figure's right hand shows on its right only when its right side is +x and
// its left side -x.
constexpr float kLeftSide = -1.0f;

// ---------------------------------------------------------------- textures

std::uint16_t rgb(int r, int g, int b) { return std::uint16_t(0x8000 | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)); }
// RGB5A3 with alpha: 3 bits of alpha, 4 bits a channel.
std::uint16_t rgba(int r, int g, int b, int a) {
    // Bit 15 stays clear here, which tells these texels from the opaque ones of rgb, where it is
    // set. Alpha keeps its top three bits, so 110 becomes 3 of 7 and 255 becomes 7. The arguments
    // must lie in 0..255, or a channel would spill into its neighbour.
    return std::uint16_t(((a >> 5) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
}

// The texels run row by row and must number width x height, as write_pieces hands all three to the
// tile encoder. A texture's place in its list becomes its binding number.
struct Texture {
    std::string name;
    std::vector<std::uint16_t> texels;  // 8 x 8 unless said otherwise
    std::uint16_t width = 8, height = 8;
};

Texture solid(std::string name, std::uint16_t c) { return {std::move(name), std::vector<std::uint16_t>(64, c), 8, 8}; }

// Two tones in horizontal bands: cloth.
Texture banded(std::string name, std::uint16_t a, std::uint16_t b) {
    Texture t{std::move(name), {}, 8, 8};
    // Rows 3 and 7 take the second tone and the other six the first, so the pattern repeats
    // without a seam every four rows.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) t.texels.push_back(y % 4 == 3 ? b : a);
    return t;
}

// Skin with two eyes in the upper half, open or shut.
Texture face(std::string name, bool open) {
    Texture t = solid(std::move(name), rgb(232, 180, 140));
    const std::uint16_t eye = open ? rgb(20, 20, 40) : rgb(150, 100, 80);
    // Columns 2 and 5 lie at equal distances from the middle of the eight. An open eye is a dark
    // texel in row 3 with a white one above it in row 2; a shut eye is the single brownish texel.
    for (int x : {2, 5}) {
        t.texels[3 * 8 + x] = eye;
        if (open) t.texels[2 * 8 + x] = rgb(250, 250, 250);
    }
    return t;
}

// ---------------------------------------------------------------- meshes

struct Box {
    // The corners are in the frame of the node that carries the box, and min must not exceed max
    // on any axis: box_batch builds its faces and their normals from the two corners as they
    // stand.
    vec3 min, max;
    std::uint16_t texture = 0;  // index into the model's texture list
};

// The faces of a box as strips of four vertices, shaded by facing.
void box_batch(const Box& b, BatchSpec& batch) {
    // A box adds 24 vertices to the batch, four for each face. Corners are not shared between
    // faces, because the normal and the shade differ from one face to the next.
    struct Face {
        vec3 n;
        std::array<vec3, 4> corners;  // strip order
        float shade;
    };
    const vec3 lo = b.min, hi = b.max;
    const Face faces[6] = {
        {{0, 1, 0}, {{{lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}}}, 1.0f},
        {{0, -1, 0}, {{{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}}}, 0.45f},
        {{0, 0, 1}, {{{lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}}}, 0.9f},
        {{0, 0, -1}, {{{hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, lo.y, lo.z}}}, 0.6f},
        {{1, 0, 0}, {{{hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}}}, 0.75f},
        {{-1, 0, 0}, {{{lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}}}, 0.7f},
    };
    const std::array<std::array<std::uint16_t, 2>, 4> uvs = {{{0, 0}, {128, 0}, {0, 128}, {128, 128}}};
    for (const Face& f : faces) {
        // Each component of the normal goes from -1..1 to 0..30 and takes five bits, x lowest.
        // Straight up (0, 1, 0) becomes 15, 30, 15. That leaves bit 15 free for the strip mark set
        // further down.
        const std::uint16_t n = std::uint16_t((std::lround(f.n.x * 15) + 15) | ((std::lround(f.n.y * 15) + 15) << 5) |
                                              ((std::lround(f.n.z * 15) + 15) << 10));
        // Vertex colours are doubled when drawn: 16 of 31 is the texture as it is.
        const int c = std::min(31, int(std::lround(16.5f * f.shade)));
        // The top face, with shade 1.0, gets level 17 from 16.5 rounded, and the underside, with
        // 0.45, gets level 7. The same level goes into all three colour channels, so the shading
        // darkens a texture without tinting it.
        for (int k = 0; k < 4; ++k) {
            const vec3 p = f.corners[std::size_t(k)];
            // Positions are whole 128ths of a unit: 0.5 becomes 64, and 0.2 becomes 26 after
            // rounding 25.6.
            batch.positions.push_back({std::int32_t(std::lround(p.x * 128)), std::int32_t(std::lround(p.y * 128)),
                                       std::int32_t(std::lround(p.z * 128))});
            batch.normals.push_back(std::uint16_t(n | (k < 2 ? 0x8000 : 0)));  // the first two start a strip
            // The colours are an optional list, read here without a test, so the caller must have
            // created it. write_pieces does so when it first meets a texture.
            batch.colors->push_back(std::uint16_t(c | (c << 5) | (c << 10)));
            batch.uvs.push_back({uvs[std::size_t(k)][0], uvs[std::size_t(k)][1], 0, 0});
        }
    }
}

// One named object of the model file. For a node's own object the name must be the tree's name
// followed by the node's; flip-book parts and held weapons go by a bare name of their own.
struct Piece {
    std::string object;
    std::vector<Box> boxes;
};

// An objects.ngc of the pieces and the textures.ngc of their textures.
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> write_pieces(const std::vector<Piece>& pieces,
                                                                             const std::vector<Texture>& textures) {
    ModelSpec m;
    std::vector<std::uint8_t> bank;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const Texture& t = textures[i];
        // The offset is the size of the bank before this texture's bytes go in, so the binding
        // must be made ahead of the insertion below. Binding and texture name both carry i, which
        // is what lets a box name its texture by position.
        m.bindings.push_back(
            {.selector = 0x00, .aux = 0, .offset = std::uint32_t(bank.size()), .width = t.width, .height = t.height});
        m.texture_names.push_back({t.name, std::uint16_t(i), 0});
        const auto bytes = tiles_rgb5a3(t.width, t.height, t.texels);
        bank.insert(bank.end(), bytes.begin(), bytes.end());
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        m.object_names.push_back({pieces[i].object, std::uint16_t(i)});
        ObjectSpec object;
        // Boxes that share a texture share a batch, and each texture becomes one submesh. The map
        // keeps them in order of texture number, so the same input gives the same bytes. The
        // sword, with one wooden and two metal boxes, yields two submeshes: metal (slot 3, 48
        // vertices) and then wood (slot 9, 24 vertices).
        std::map<std::uint16_t, BatchSpec> by_texture;
        for (const Box& b : pieces[i].boxes) {
            BatchSpec& batch = by_texture[b.texture];
            if (!batch.colors) batch.colors.emplace();
            box_batch(b, batch);
        }
        for (auto& [texture, batch] : by_texture) {
            PacketSpec packet;
            packet.batches = {batch};
            SubmeshSpec sub;
            sub.binding = texture;
            sub.packet = encode_packet(packet);
            object.submeshes.push_back(std::move(sub));
        }
        m.objects.push_back(std::move(object));
    }
    return {write_model(m), std::move(bank)};
}

// One model folder: objects.ngc and textures.ngc of the pieces, and the ANIM.PS2.
void add_folder(GameCopy& copy, const std::string& dir, const std::vector<Piece>& pieces,
                const std::vector<Texture>& textures, const AnimSpec& anim) {
    auto [objects, bank] = write_pieces(pieces, textures);
    copy.add(dir + "/objects.ngc", std::move(objects));
    copy.add(dir + "/textures.ngc", std::move(bank));
    copy.add(dir + "/ANIM.PS2", write_anim(anim));
}

// A box from its centre in x and z, its bottom and top in y.
Box column(float half_x, float half_z, float bottom, float top, std::uint16_t texture, float cx = 0, float cz = 0) {
    // The first two arguments are half sizes: a half_x of 0.3 around cx = 0 spans -0.3 to 0.3. The
    // height is given by its two ends instead, so a box can hang down from its node's origin.
    return {{cx - half_x, bottom, cz - half_z}, {cx + half_x, top, cz + half_z}, texture};
}

// ---------------------------------------------------------------- skeletons and clips

struct Node {
    std::string name;
    // An index into the same node list, or -1 for a root. The figures built here list a parent
    // before its children.
    std::int32_t parent = -1;
    vec3 offset{0};
    // tree_of turns kind 1 into a clip bone when a pose is given and ties kind 2 to the tree's
    // flip-book. A node of another kind gets neither, so no pose moves it.
    std::uint16_t kind = 1;  // a bone unless said otherwise
    std::uint16_t model_flags = 0;
    std::uint32_t flags = 0;
    std::vector<Box> boxes;  // the node's own object, "{tree}{name}"
};

// A joint's key: three angles (radians) and a translation.
struct Key {
    vec3 rotation{0};
    vec3 translation{0};
};

// The motion a clip shows, apart from its name: many clip names share one style. Each pose
// function reads the styles in its own way and may ignore some; the gate's, for one, tells only
// Idle from the rest.
enum class Style {
    Stand,
    Idle,
    Walk,
    Run,
    Swing,
    Recover,
    Defend,
    Hurt,
    Death,
    GetUp,
    Victory,
    Pick,
    Pivot,
    Fly,
    Throw,
    Cast
};

// A clip's place in its list matters beyond the name. It is the number of the tree's action, the
// column of the keyed data within each bone, and the place of the matching flip-book entry, so
// these must be built from the same list in the same order.
struct Clip {
    std::string name;
    std::uint16_t frames = 20;
    std::uint16_t rate = 0;
    bool loops = false;
    Style style = Style::Stand;
};

using PoseFn = std::function<Key(std::string_view node, Style style, float u)>;

// A full sine wave over the clip: 0 at both ends, 1 at u = 0.25 and -1 at 0.75. A looping clip
// built on it joins its own start without a jump.
float sin_turn(float u) { return Det::dsin(u * 6.2831855f); }
// Goes from 0 to 1 with no speed at either end, passing 0.5 at u = 0.5. It is meant for 0..1 only,
// so callers that use a part of the clip rescale u first, as in (u - 0.4) / 0.6.
float ease(float u) { return u * u * (3.0f - 2.0f * u); }

// How a two-legged figure moves: u runs from 0 to 1 over the clip.
Key biped(std::string_view node, Style style, float u) {
    // Starts from a key of zeros and fills in angles by the node's name, so a node that no test
    // matches stays at rest. The hands, the feet and a folder's special nodes are such nodes; they
    // move only through their parents.
    Key k;
    const float s = sin_turn(u);
    const bool left = node.starts_with("L_"), right = node.starts_with("R_");
    // The sign mirrors a motion between left and right. Nodes without a side prefix also get the
    // right side's sign, so it is of use only behind a limb test.
    const float side = left ? kLeftSide : -kLeftSide;
    const bool uparm = node.ends_with("UPARM"), forearm = node.ends_with("FOREARM");
    const bool thigh = node.ends_with("THIGH"), shin = node.ends_with("SHIN");
    // Arms hang a little away from the body in every pose.
    if (uparm) k.rotation.z = -side * 0.12f;
    switch (style) {
        case Style::Stand:
            if (forearm) k.rotation.x = 0.25f;
            break;
        case Style::Idle:
            if (node == "CHEST") k.rotation.x = 0.04f * s;
            if (node == "HEAD") k.rotation.y = 0.25f * s;
            if (forearm) k.rotation.x = 0.25f + 0.08f * s;
            break;
        case Style::Walk:
        case Style::Run: {
            const float amp = style == Style::Run ? 0.9f : 0.5f;
            // Legs swing against each other, and each arm against the leg of its own side. In a
            // walk at u = 0.25 the right thigh is at 0.5 and the left at -0.5, while the right arm
            // is at -0.4 and the left at 0.4.
            if (thigh) k.rotation.x = side * amp * s;
            // The knee bends one way only, hence the max with zero. The right shin bends between u
            // = 0.25 and 0.75, deepest at 0.5 with -0.4 in a walk, and the left one during the
            // other half.
            if (shin) k.rotation.x = -amp * 0.8f * std::max(0.0f, side * -Det::dcos(u * 6.2831855f));
            if (uparm) k.rotation.x = -side * amp * 0.8f * s;
            if (forearm) k.rotation.x = style == Style::Run ? 1.2f : 0.4f;
            // The absolute value lifts the body twice in a cycle, once for each step: by up to
            // 0.06 in a walk and 0.12 in a run.
            if (node == "PELVIS") k.translation.y = 0.06f * std::abs(s) * (style == Style::Run ? 2.0f : 1.0f);
            if (node == "CHEST" && style == Style::Run) k.rotation.x = 0.25f;
            break;
        }
        case Style::Swing:
        case Style::Recover: {
            // Raised overhead, then brought down in front; the recovery returns to the side.
            const float e = ease(u);
            const float a = style == Style::Swing
                                ? (u < 0.4f ? 2.8f * ease(u / 0.4f) : 2.8f - 3.4f * ease((u - 0.4f) / 0.6f))
                                : -0.6f * (1.0f - e);
            // The arm's angle climbs from 0 to 2.8 by u = 0.4 and then falls by 3.4 to end at
            // -0.6. The recovery starts at that -0.6 and returns to 0, so the two clips play one
            // after the other without a jump. A change to one end value needs the same change in
            // the other.
            if (right && uparm) k.rotation.x = a;
            if (right && forearm) k.rotation.x = 0.3f;
            // The chest turns with the swinging right arm.
            if (node == "CHEST")
                k.rotation.y = style == Style::Swing ? -kLeftSide * 0.5f * Det::dsin(u * 3.1415927f) : 0.0f;
            if (left && uparm) k.rotation.x = 0.4f * (style == Style::Swing ? Det::dsin(u * 3.1415927f) : 0.0f);
            // The same joining as for the right arm: the swing leaves this thigh at 0.5 and the
            // recovery takes it from 0.5 back to 0. The left arm needs no such care, as its half
            // sine is back at 0 when the swing ends.
            if (left && thigh) k.rotation.x = style == Style::Swing ? 0.5f * e : 0.5f * (1.0f - e);
            break;
        }
        case Style::Defend:
            if (uparm) k.rotation.x = 1.3f;
            // Replaces the small outward hang set before the switch with a larger angle of the
            // opposite sign. This pose does not depend on u, so the guard is held still for the
            // whole clip.
            if (uparm) k.rotation.z = side * 0.5f;
            if (forearm) k.rotation.x = 0.9f;
            if (node == "PELVIS") k.translation.y = -0.15f;
            if (thigh) k.rotation.x = 0.35f;
            if (shin) k.rotation.x = -0.6f;
            break;
        case Style::Hurt:
            // Half a sine wave is 0 at the start, largest at u = 0.5 and 0 again at the end, so
            // the flinch returns the body to where it began.
            if (node == "CHEST") k.rotation.x = -0.5f * Det::dsin(u * 3.1415927f);
            if (node == "HEAD") k.rotation.x = -0.4f * Det::dsin(u * 3.1415927f);
            if (uparm) k.rotation.z = -side * 0.9f * Det::dsin(u * 3.1415927f);
            break;
        case Style::Death:
        case Style::GetUp: {
            // Getting up is the fall played backwards. Death ends at d = 1, with the pelvis tipped
            // by 1.5 radians and sunk by 1.25, and GetUp starts from exactly that pose.
            const float d = style == Style::Death ? ease(u) : 1.0f - ease(u);
            if (node == "PELVIS") {
                k.rotation.x = -1.5f * d;
                k.translation.y = -1.25f * d;
            }
            if (uparm) k.rotation.z = -side * 1.4f * d;
            if (thigh) k.rotation.x = 0.3f * d;
            if (node == "HEAD") k.rotation.x = -0.3f * d;
            break;
        }
        case Style::Victory:
            // The arms are held up at about 2.6 radians from hanging and wave by 0.2 either way.
            // The assignment replaces the hang angle set before the switch.
            if (uparm) {
                k.rotation.x = 0.3f;
                k.rotation.z = -side * (2.6f + 0.2f * s);
            }
            if (forearm) k.rotation.x = 0.2f;
            if (node == "HEAD") k.rotation.x = -0.3f;
            if (node == "PELVIS") k.translation.y = 0.25f * std::abs(s);
            break;
        case Style::Pick:
            if (node == "CHEST") k.rotation.x = 1.1f * Det::dsin(u * 3.1415927f);
            if (right && uparm) k.rotation.x = 1.0f * Det::dsin(u * 3.1415927f);
            break;
        case Style::Pivot:
            if (node == "PELVIS") k.rotation.y = 0.8f * Det::dsin(u * 3.1415927f);
            break;
        case Style::Fly:
            if (uparm) k.rotation.z = -side * (1.5f + 0.5f * s);
            if (thigh) k.rotation.x = 0.2f;
            if (shin) k.rotation.x = -0.5f;
            break;
        case Style::Throw:
            // Draws back to -1.2 by the middle of the clip, then comes through to 2.0 at its end.
            // Both halves give -1.2 at u = 0.5, so the arm does not jump where they meet.
            if (right && uparm) k.rotation.x = u < 0.5f ? -1.2f * ease(u * 2) : -1.2f + 3.2f * ease(u * 2 - 1);
            if (node == "CHEST") k.rotation.y = kLeftSide * 0.4f * Det::dsin(u * 3.1415927f);
            break;
        case Style::Cast:
            if (uparm) k.rotation.x = 1.7f * Det::dsin(u * 3.1415927f);
            if (uparm) k.rotation.z = side * 0.3f;
            if (node == "HEAD") k.rotation.x = -0.2f;
            break;
    }
    return k;
}

// A tree of the nodes, with clips for the bones when `moves` are given, and
// flip-book entries and actions as given.
TreeSpec tree_of(std::string name, const std::vector<Node>& nodes, const std::vector<Clip>& clips, const PoseFn* pose,
                 std::vector<FlipEntrySpec> flipbook = {}) {
    TreeSpec t;
    t.name = std::move(name);
    // The node index of each clip bone, in bone order. The keyed data below is written in this
    // order too, so a bone's number must be its position in this list.
    std::vector<std::size_t> bones;
    std::map<std::size_t, std::int32_t> flip_refs;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        AnimNodeSpec s;
        s.name = n.name;
        s.offset = {n.offset.x, n.offset.y, n.offset.z};
        s.raw_kind = n.kind;
        s.model_flags = n.model_flags;
        s.flags = n.flags;
        s.parent = n.parent;
        // The node stores its bone number, not its own index, as the two part ways once a node
        // that is no bone comes earlier. In the WINGS tree ROOT has kind 0, so LWING is node 1 but
        // bone 0. Without a pose no node is given a bone at all.
        if (n.kind == 1 && pose) {
            s.ref = NodeRef::ClipBone;
            s.data = std::int32_t(bones.size());
            bones.push_back(i);
        } else if (n.kind == 2) {
            s.ref = NodeRef::Flipbook;
            s.data = 0;
        }
        t.nodes.push_back(std::move(s));
    }
    for (const Clip& c : clips) {
        // One action for each clip, in the same order, whether or not there is keyed data. Bit 0
        // of the flags marks a loop.
        AnimActionSpec a;
        a.name = c.name;
        a.frames = c.frames;
        a.rate = c.rate;
        a.flags = c.loops ? 1 : 0;
        t.actions.push_back(std::move(a));
    }
    // Without a pose the tree keeps its skeleton and actions but carries no keyed clips. The
    // colour folders of the heroes are written so, while the class's own animation file has the
    // keys.
    if (pose && !bones.empty() && !clips.empty()) {
        ClipSpec spec;
        spec.per_bone = std::uint32_t(clips.size());
        spec.bones = std::uint32_t(bones.size());
        // The entries go bone by bone, and within a bone clip by clip, so the entry of bone b and
        // clip c is number b x per_bone + c. With five clips, bone 2 and clip 3 is entry 13.
        // Swapping the two loops would hand bones each other's motion.
        for (std::size_t b : bones) {
            const std::string_view node = nodes[b].name;
            // Only nodes with these two names store a translation. One that a pose function sets
            // for another node is dropped here, and that node just turns about its fixed offset.
            const bool moves_body = node == "PELVIS" || node == "BODY";
            for (const Clip& c : clips) {
                // At most nine keys for a clip, and one on each frame when it has nine or fewer.
                const std::uint32_t keys = std::min<std::uint32_t>(c.frames, 9);
                std::vector<std::uint16_t> frames;
                std::vector<std::vector<float>> values;
                for (std::uint32_t i = 0; i < keys; ++i) {
                    // Spreads the keys evenly from the first frame to the last. For 30 frames and
                    // nine keys the step is 29 / 8 = 3.625, so the keys fall on frames 0, 4, 7,
                    // 11, 15, 18, 22, 25 and 29.
                    const std::uint16_t f =
                        keys > 1 ? std::uint16_t(std::lround(float(i) * float(c.frames - 1) / float(keys - 1))) : 0;
                    // Taken from the rounded frame and not from i, so that each value belongs to
                    // the frame it is stored under. A clip of one frame gets 0, which avoids
                    // dividing by zero.
                    const float u = c.frames > 1 ? float(f) / float(c.frames - 1) : 0.0f;
                    const Key k = (*pose)(node, c.style, u);
                    frames.push_back(f);
                    std::vector<float> v = {k.rotation.x, k.rotation.y, k.rotation.z};
                    if (moves_body) v.insert(v.end(), {k.translation.x, k.translation.y, k.translation.z});
                    values.push_back(std::move(v));
                }
                ClipEntrySpec e;
                // The flags must agree with the number of floats in each key above: six for
                // rotation and translation, three for rotation alone.
                e.flags = moves_body ? 0x0077 : 0x0007;
                e.keys = full_keys(c.frames, frames, values);
                spec.entries.push_back(std::move(e));
            }
        }
        t.clips = std::move(spec);
    }
    if (!flipbook.empty()) t.flipbook = std::move(flipbook);
    return t;
}

// ---------------------------------------------------------------- heroes

Style style_of(std::string_view n) {
    // The first rule that matches wins, so the order carries meaning. PUSH is compared whole,
    // which leaves PUSHED to the Hurt rule further down. ATTBREATHER and ATTPWRATHROWR end in R
    // but are caught as Cast and Throw before the rule for recoveries.
    auto is = [&](std::string_view p) { return n.starts_with(p); };
    if (n == "READY" || n == "INIT" || n == "START" || n == "SHIELD_READY") return Style::Stand;
    if (is("IDLE")) return Style::Idle;
    if (is("WALK") || is("STRAFE_WLK") || n == "PUSH" || n == "SHIELD_RUN") return Style::Walk;
    if (is("RUN")) return Style::Run;
    if (is("DEFEND") || n == "SHOVE") return Style::Defend;
    if (is("PIVOT")) return Style::Pivot;
    if (n == "PICK") return Style::Pick;
    if (is("DEATH") || n == "FALLDOWN" || n == "FALLFRNT") return Style::Death;
    if (is("GETUP")) return Style::GetUp;
    if (n == "VICTORY") return Style::Victory;
    if (n == "FLYUP") return Style::Fly;
    if (is("HITREACT") || is("STUN") || n == "WEBREACT" || n == "PUSHED" || n == "GRABBED") return Style::Hurt;
    if (is("MAGIC") || is("ATTBREATHE")) return Style::Cast;
    if (is("THROW") || is("ATTPWRATHROW")) return Style::Throw;
    // An attack or shot name ending in R is a recovery: ATTSLOW1 swings and ATTSLOW1R returns.
    // What is left over, such as the COMBO and STRAFE_ATK names, counts as a swing.
    if (n.ends_with("R") && (is("ATT") || is("SSHOT"))) return Style::Recover;
    return Style::Swing;
}

// Every distinct clip name of the hero actions, in action-code order.
const std::vector<std::string_view>& all_action_names() {
    static const std::vector<std::string_view> names = {
        "READY",        "IDLE1",         "IDLE2",        "IDLE2_LOOP",   "DEFENDLEFT",   "DEFENDRIGHT",
        "DEFENDBACK",   "SHOVE",         "STRAFE_WLKF1", "STRAFE_WLKF2", "STRAFE_WLKB1", "STRAFE_WLKB2",
        "STRAFE_WLKL1", "STRAFE_WLKL2",  "STRAFE_WLKR1", "STRAFE_WLKR2", "WALK1",        "WALK2",
        "RUN1",         "RUN2",          "SHIELD_READY", "SHIELD_RUN",   "PIVOTL",       "PIVOTR",
        "PUSH",         "PUSHED",        "HITREACT",     "PICK",         "DEATHGRABS",   "DEATHGRAB",
        "DEATHGRABR",   "ATTSTART",      "ATTSLOW1",     "ATTSLOW1R",    "ATTPWRACLOSE", "ATTPWRACLOSER",
        "ATTPWRAMED",   "ATTPWRAMEDR",   "ATTQUICK1",    "ATTQUICK2",    "ATTQUICK3",    "ATTQUICK2R",
        "ATTQUICK3R",   "ATTQ3RIGHT",    "ATTQ2RIGHT",   "ATTQ3RIGHTR",  "ATTQ2RIGHTR",  "ATTQ3LEFT",
        "ATTQ2LEFT",    "ATTQ3LEFTR",    "ATTQ2LEFTR",   "ATTQ2180",     "ATTQ3180",     "ATTQ2180R",
        "ATTQ3180R",    "ATTQ2180L",     "ATTQ3180L",    "ATTQ2180LR",   "ATTQ3180LR",   "ATT360",
        "ATT360R",      "ATTSTEP1",      "ATTSTEP2",     "ATTSTEP3",     "ATTSTEP2R",    "ATTSTEP3R",
        "ATTQ3TOSTEP1", "ATTQ3TOSTEP1R", "ATTWALK2",     "ATTWALK2R",    "STRAFE_ATKF1", "STRAFE_ATKF2",
        "STRAFE_ATKB1", "STRAFE_ATKB2",  "STRAFE_ATKL1", "STRAFE_ATKL2", "STRAFE_ATKR1", "STRAFE_ATKR2",
        "ATTLOW1",      "ATTLOW2",       "ATTLOWR",      "ATTLOWK",      "ATTLOWKR",     "ATTPWRALOW",
        "ATTPWRALOWR",  "ATTPWRB",       "ATTPWRC",      "COMBOACT1",    "COMBOACT2",    "COMBOACT3",
        "THROW1S",      "THROW2S",       "THROW1",       "THROW2",       "THROW1R",      "THROW2R",
        "ATTPWRATHROW", "ATTPWRATHROWR", "ATTFIREL",     "ATTFIRELR",    "ATTFIRER",     "ATTFIRERR",
        "SSHOT1",       "SSHOT2",        "SSHOTR",       "ATTBREATHE",   "ATTBREATHER",  "ATTCHOP",
        "ATTCHOPR",     "ATTACK1",       "MAGICS",       "MAGICR",       "THROWPOTIONS", "THROWPOTIONR",
        "DEFEND1",      "DEFEND2",       "DEFENDR",      "STUN2",        "VICTORY",      "START",
        "INIT",         "DEATH",         "STUN1",        "WEBREACT",     "FALLDOWN",     "GETUP",
        "FALLFRNT",     "GETUP2",        "FLYUP",        "COMBOWAR1",    "COMBOWAR2",    "COMBOWAR3",
        "COMBOVAL",     "COMBOWIZ",      "COMBOARC",     "COMBODWF1",    "COMBODWF2",    "COMBODWF3",
        "COMBOKNI",     "COMBOSOR",      "COMBOJES",     "GRABBED"};
    return names;
}

std::vector<Clip> hero_clips(std::string_view code) {
    std::vector<Clip> clips;
    // Keeps the order of hero_clip_names, on which the action numbers and the mouth entries in
    // add_hero rest.
    for (const std::string& name : hero_clip_names(code)) {
        Clip c;
        c.name = name;
        c.style = style_of(name);
        // The styles marked as loops have a pose at u = 1 equal to the one at u = 0, so they
        // repeat without a jerk. Swing and Recover have no such match and are played once.
        switch (c.style) {
            case Style::Stand: c.frames = 30, c.loops = true; break;
            case Style::Idle: c.frames = 60, c.loops = true; break;
            case Style::Walk: c.frames = 24, c.loops = true; break;
            case Style::Run: c.frames = 16, c.loops = true; break;
            case Style::Victory: c.frames = 40, c.loops = true; break;
            case Style::Fly: c.frames = 20, c.loops = true; break;
            case Style::Death: c.frames = 30; break;
            case Style::Swing: c.frames = 14, c.rate = 30; break;
            case Style::Recover: c.frames = 8; break;
            // Covers Defend, Hurt, GetUp, Pick, Pivot, Throw and Cast: 16 frames, played once.
            default: c.frames = 16; break;
        }
        clips.push_back(std::move(c));
    }
    return clips;
}

// The proportions of a figure as factors on the plain body. Height stretches limbs and chest and
// places the head, but not the size of the skull; width acts on the pelvis and chest and on how
// far out the limbs sit. The weapon number selects a case of weapon_boxes.
struct Build {
    float height = 1.0f;  // scales the body upward
    float width = 1.0f;
    std::uint16_t weapon = 0;  // the weapon's shape
    bool hat = false;
};

Build build_of(std::size_t row) {
    static const Build builds[8] = {
        {1.0f, 1.1f, 0, false},    // WAR: broad, sword
        {0.95f, 0.95f, 1, false},  // VAL: spear
        {1.05f, 0.85f, 2, true},   // WIZ: staff, hat
        {1.0f, 0.9f, 3, false},    // ARC: bow
        {0.75f, 1.25f, 4, false},  // DWF: short, wide, axe
        {1.05f, 1.15f, 0, false},  // KNI
        {1.0f, 0.85f, 2, true},    // SOR
        {0.9f, 0.9f, 5, true},     // JES: club, hat
    };
    // Eight builds serve all rows. Row 12 takes the short, wide build 4 and enlarges it to a
    // height of 0.7875 and a width of 1.375. Rows from 16 on repeat the builds at their plain
    // size.
    Build b = builds[row % 8];
    if (row >= 8 && row < 16) b.width *= 1.1f, b.height *= 1.05f;  // the alternate classes: bigger
    return b;
}

// Texture slots of a hero's model folder.
enum : std::uint16_t { kSkin, kBody, kLegs, kMetal, kShadow, kFace, kFaceShut, kFaceOpen, kMouth, kWood };

// The order of the returned list is the slot enum's, since boxes name their texture by number.
// FACE, FACESHUT and FACEOPEN must also stay next to each other, because the blink steps through
// them by number.
std::vector<Texture> hero_textures(std::string_view variant, std::size_t row) {
    // The colours used for any variant not named below.
    std::uint16_t body = rgb(40, 80, 200), trim = rgb(230, 200, 60);
    if (variant == "RED") body = rgb(190, 40, 40), trim = rgb(240, 240, 240);
    if (variant == "GRE") body = rgb(40, 150, 60), trim = rgb(90, 60, 30);
    if (variant == "YEL") body = rgb(220, 185, 40), trim = rgb(70, 60, 50);
    // Each class a slightly different shade, so that the classes tell apart.
    const int tint = int(row % 8) * 12;
    // Only the legs carry the class shade. The red channel runs from 60 in row 0 to 144 in row 7,
    // and steps of 12 are wide enough to stay distinct after rgb drops the low three bits.
    const std::uint16_t legs = rgb(60 + tint, 50, 40 + tint / 2);
    return {solid("SKIN", rgb(232, 180, 140)),
            banded("BODY", body, trim),
            solid("LEGS", legs),
            banded("METAL", rgb(200, 200, 210), rgb(150, 150, 160)),
            solid("SHADOW", rgba(0, 0, 0, 110)),
            face("FACE", true),
            face("FACESHUT", false),
            face("FACEOPEN", true),
            solid("MOUTH", rgb(120, 20, 20)),
            solid("WOOD", rgb(120, 80, 40))};
}

// The figure: about twenty nodes from the pelvis up and down.
std::vector<Node> hero_nodes(std::size_t row, const Build& b) {
    // The hand bones as the class table names them.
    static constexpr std::array<std::string_view, 8> right_hands = {"R_WRIST",  "R_WRIST",  "R_WRIST",  "R_WRIST",
                                                                    "RIGHTHAN", "RIGHTHAN", "RIGHTHAN", "RHEND"};
    // The test on the row comes first, so that rows outside the class table fall back to one
    // common name. Rows 8 to 15 repeat the names of rows 0 to 7.
    const std::string_view hand = row < 16 ? right_hands[row % 8] : std::string_view("R_WRIST");
    const std::string_view left_hand =
        row < 16 && (row % 8) >= 4 ? std::string_view("LEFTHAND") : std::string_view("L_WRIST");
    const float h = b.height, w = b.width;
    const float arm = 0.5f * h, fore = 0.45f * h, thigh = 0.65f * h, shin = 0.6f * h;
    // Sums up the leg so that the ankles land on y = 0. For height 1 the hip is at 1.37; the thigh
    // starts 0.12 below it, and 0.65 + 0.6 uses up the rest. The foot's box reaches 0.12 further
    // down.
    const float hip = thigh + shin + 0.12f;
    std::vector<Node> n;
    // Returns the new node's index for use as a parent, so a joint must be added before what hangs
    // from it.
    auto add = [&](std::string name, std::int32_t parent, vec3 offset, std::vector<Box> boxes) {
        Node node;
        node.name = std::move(name);
        node.parent = parent;
        node.offset = offset;
        node.boxes = std::move(boxes);
        n.push_back(std::move(node));
        return std::int32_t(n.size() - 1);
    };
    // The root, whose name matters: biped moves the whole figure through PELVIS, and tree_of
    // stores translations for it.
    const std::int32_t pelvis = add("PELVIS", -1, {0, hip, 0}, {column(0.3f * w, 0.18f, -0.15f, 0.15f, kLegs)});
    const std::int32_t chest = add("CHEST", pelvis, {0, 0.15f, 0}, {column(0.34f * w, 0.2f, 0, 0.75f * h, kBody)});
    // The face is a plate on the front of the skull, so that only the front shows eyes.
    std::vector<Box> head = {column(0.2f, 0.2f, 0.08f, 0.5f, kSkin),
                             {{-0.17f, 0.12f, 0.2f}, {0.17f, 0.46f, 0.215f}, kFace}};
    // The brim and the crown both take the body slot, so a hat follows the colour variant.
    if (b.hat) {
        head.push_back(column(0.3f, 0.3f, 0.48f, 0.54f, kBody));
        head.push_back(column(0.13f, 0.13f, 0.54f, 0.95f, kBody));
    }
    const std::int32_t headi = add("HEAD", chest, {0, 0.78f * h, 0}, head);
    // Left first, then right. A limb's box hangs down from its own joint and the next joint sits
    // at the box's lower end, so turning a joint swings everything below it and the parts stay
    // attached. The shoulders lie 0.1 outside the chest's half width.
    for (int s = 0; s < 2; ++s) {
        const float side = s == 0 ? kLeftSide : -kLeftSide;
        const std::string p = s == 0 ? "L_" : "R_";
        const std::int32_t up = add(p + "UPARM", chest, {side * (0.34f * w + 0.1f), 0.68f * h, 0},
                                    {column(0.09f, 0.09f, -arm, 0.05f, kBody)});
        const std::int32_t fo = add(p + "FOREARM", up, {0, -arm, 0}, {column(0.075f, 0.075f, -fore, 0, kSkin)});
        add(std::string(s == 0 ? left_hand : hand), fo, {0, -fore, 0}, {column(0.07f, 0.09f, -0.16f, 0, kSkin)});
    }
    for (int s = 0; s < 2; ++s) {
        const float side = s == 0 ? kLeftSide : -kLeftSide;
        const std::string p = s == 0 ? "L_" : "R_";
        const std::int32_t th =
            add(p + "THIGH", pelvis, {side * 0.16f * w, -0.12f, 0}, {column(0.12f, 0.12f, -thigh, 0, kLegs)});
        const std::int32_t sh = add(p + "SHIN", th, {0, -thigh, 0}, {column(0.1f, 0.1f, -shin, 0, kLegs)});
        add(p + "FOOT", sh, {0, -shin, 0}, {{{-0.1f, -0.12f, -0.1f}, {0.1f, 0.0f, 0.28f}, kMetal}});
    }
    Node mouth;
    // Has no boxes of its own: as a node of kind 2 it shows the MOUTH_ parts that the flip-book
    // entry of the running action names.
    mouth.name = "MOUTH";
    mouth.parent = headi;
    mouth.offset = {0, 0.17f, 0.2f};
    mouth.kind = 2;
    n.push_back(mouth);
    // A glow node and a dummy: their objects, present in the file, are never shown.
    add("EYEGLOW", headi, {0, 0.3f, 0.2f}, {column(0.05f, 0.02f, 0, 0.05f, kMetal)});
    // Kind 0 keeps the node out of the clip bones, so it has no keys and follows its parent.
    n.back().kind = 0;
    add("DUMMY", pelvis, {0, 0, -0.3f}, {column(0.1f, 0.1f, 0, 0.1f, kMetal)});
    n.back().kind = 0;
    n.back().model_flags = 1;
    return n;
}

// The texture slots are those of the hero folders, so these boxes suit only a folder written with
// hero_textures. Only the sword's blade uses h; the other shapes keep one size. A number without a
// case of its own, such as 5, gives the club.
std::vector<Box> weapon_boxes(std::uint16_t shape, float h) {
    // In the hand node's frame the hand hangs down (-y) and the figure faces +z.
    switch (shape) {
        case 0:  // sword: grip, guard, blade forward
            return {{{-0.03f, -0.14f, -0.12f}, {0.03f, -0.06f, 0.05f}, kWood},
                    {{-0.15f, -0.14f, 0.05f}, {0.15f, -0.06f, 0.1f}, kMetal},
                    {{-0.05f, -0.12f, 0.1f}, {0.05f, -0.08f, 1.2f * h}, kMetal}};
        case 1:  // spear
            return {{{-0.03f, -0.12f, -0.8f}, {0.03f, -0.07f, 1.2f}, kWood},
                    {{-0.07f, -0.13f, 1.2f}, {0.07f, -0.06f, 1.5f}, kMetal}};
        case 2:  // staff, upright
            return {{{-0.04f, -0.6f, 0.0f}, {0.04f, 1.0f, 0.08f}, kWood},
                    {{-0.1f, 1.0f, -0.05f}, {0.1f, 1.2f, 0.13f}, kMetal}};
        case 3:  // bow
            return {{{-0.03f, -0.7f, 0.05f}, {0.03f, 0.6f, 0.12f}, kWood},
                    {{-0.01f, -0.65f, -0.05f}, {0.01f, 0.55f, -0.03f}, kMetal}};
        case 4:  // axe
            return {{{-0.03f, -0.12f, -0.1f}, {0.03f, -0.06f, 0.9f}, kWood},
                    {{-0.03f, -0.35f, 0.6f}, {0.03f, 0.15f, 0.9f}, kMetal}};
        default:  // club
            return {{{-0.04f, -0.13f, -0.05f}, {0.04f, -0.05f, 0.6f}, kWood},
                    {{-0.1f, -0.18f, 0.6f}, {0.1f, 0.0f, 0.85f}, kBody}};
    }
}

// Declared early because add_hero calls it, while its body needs add_animated_look, which comes
// much later.
void add_thrown_looks(std::vector<Piece>& pieces, std::vector<TreeSpec>& trees, std::size_t row);

// Writes the class's keyed clips once and then a model folder for each colour. Both are built from
// the same nodes and clips, so that their trees agree in node order and action numbers.
void add_hero(GameCopy& copy, std::size_t row) {
    const std::string code(kClassCodes[row]);
    const Build b = build_of(row);
    const std::vector<Node> nodes = hero_nodes(row, b);
    const std::vector<Clip> clips = hero_clips(code);
    const PoseFn pose = biped;

    // The class's clips.
    AnimSpec clip_file;
    clip_file.trees = {tree_of(code, nodes, clips, &pose)};
    copy.add("PLAYERS/" + code + "/ANIM/ANIM.PS2", write_anim(clip_file));

    for (std::string_view variant : kVariants) {
        std::vector<Piece> pieces;
        for (const Node& n : nodes) {
            // The mouth has no boxes and so no object here; its parts are added by name below.
            if (!n.boxes.empty()) pieces.push_back({code + n.name, n.boxes});
        }
        // The held weapon: the wizard holds a generic staff, the others their colour's own weapon.
        pieces.push_back(
            {row == 2 ? "WEAP_HOLD" : "WEAP_" + std::string(variant) + "_HD1", weapon_boxes(b.weapon, b.height)});
        // Row 2 already has a WEAP_HOLD, its staff. The other rows get one as well, in the shape
        // of a club, beside the weapon of their colour.
        if (row != 2) pieces.push_back({"WEAP_HOLD", weapon_boxes(5, b.height)});
        // An object bearing a node's name alone is never used.
        pieces.push_back({"HEAD", {column(1, 1, 0, 2, kMetal)}});
        pieces.push_back({"SHADOWL1", {column(0.7f, 0.7f, -0.1f, -0.08f, kShadow)}});
        // The mouth's flip-book parts: shut, half open, open.
        pieces.push_back({"MOUTH_0", {column(0.08f, 0.02f, -0.01f, 0.01f, kMouth)}});
        pieces.push_back({"MOUTH_1", {column(0.08f, 0.02f, -0.03f, 0.02f, kMouth)}});
        pieces.push_back({"MOUTH_2", {column(0.07f, 0.02f, -0.06f, 0.03f, kMouth)}});

        // The model folder's tree: the skeleton, the actions (with their
        // texture modifiers: blinking while idle, fading while dying) and one
        // mouth entry per action of the class's clips.
        std::vector<FlipEntrySpec> mouth;
        // Adds exactly one entry for each clip, as an entry belongs to the action at the same
        // position. Leaving a clip out would shift the mouths of those after it. Shouting styles
        // run through three parts, the rest show one, and PICK names a part that none of the
        // pieces carries.
        for (const Clip& c : clips) {
            if (c.style == Style::Victory || c.style == Style::Hurt || c.style == Style::Cast) {
                mouth.push_back({"MOUTH_0", 3, 1});
            } else if (c.name == "PICK") {
                mouth.push_back({"NO_SUCH_PART", 2, 0});
            } else {
                mouth.push_back({"MOUTH_0", 1, 0});
            }
        }
        // No pose is passed, so this tree holds skeleton, actions and mouth entries but no keys.
        TreeSpec skeleton = tree_of(code, nodes, clips, nullptr, mouth);
        for (std::size_t a = 0; a < clips.size(); ++a) {
            // The value is the position of the modifier in the list below: 0 for BLINK and 1 for
            // FADE. Reordering that list means changing these numbers. The index a serves both
            // lists, since tree_of makes one action for each clip.
            if (clips[a].name == "IDLE1") skeleton.actions[a].extra[1] = 1, skeleton.actions[a].value = 0;
            if (clips[a].name == "DEATH") skeleton.actions[a].extra[1] = 1, skeleton.actions[a].value = 1;
        }
        AnimSpec model_file;
        model_file.trees = {skeleton};
        // BLINK starts at the face's own slot and runs over three textures in a row: FACE,
        // FACESHUT and FACEOPEN. It relies on those slots being neighbours in the enum.
        model_file.texmods = {
            {.tag = 0,
             .name = "BLINK",
             .kind_name = "",
             .target = kFace,
             .kind = kFace,
             .count = 3,
             .first = 0,
             .step = 20},
            {.tag = 0,
             .name = "FADE",
             .kind_name = "",
             .target = kBody,
             .kind = -5,
             .count = 20,
             .first = 8,
             .step = 1},
        };
        // Has to come before add_folder, as it appends to the pieces and to the trees that are
        // about to be written.
        add_thrown_looks(pieces, model_file.trees, row);
        add_folder(copy, "PLAYERS/" + code + "/" + std::string(variant), pieces, hero_textures(variant, row),
                   model_file);
    }
}

// ---------------------------------------------------------------- monsters

// Texture slots of the monsters.
enum : std::uint16_t { kStone, kMoss, kEye, kHide, kWing, kIron, kGlow, kShade };

// In the order of the slot enum above. Callers that need more textures append them, which leaves
// the numbers of these eight as they are.
std::vector<Texture> monster_textures() {
    return {banded("STONE", rgb(130, 125, 120), rgb(100, 95, 90)),
            solid("MOSS", rgb(70, 110, 50)),
            solid("EYE", rgb(255, 60, 20)),
            banded("HIDE", rgb(70, 40, 60), rgb(50, 30, 45)),
            solid("WING", rgba(90, 50, 80, 200)),
            banded("IRON", rgb(90, 90, 100), rgb(60, 60, 70)),
            solid("GLOW", rgb(255, 200, 60)),
            solid("SHADE", rgba(0, 0, 0, 110))};
}

void add_golem(GameCopy& copy) {
    Build big{1.5f, 1.8f, 0, false};
    std::vector<Node> nodes = hero_nodes(0, big);
    // Stone all over, with moss on the shoulders and glowing eyes.
    for (Node& n : nodes) {
        // Every box needs a new texture, because the borrowed hero figure numbers its slots for
        // another list: its metal, slot 3, would show as HIDE here. The eyes are added after this
        // loop so that they keep their own slot.
        for (Box& b : n.boxes) b.texture = n.name == "HEAD" ? kStone : (n.name.ends_with("UPARM") ? kMoss : kStone);
        if (n.name == "HEAD") n.boxes.push_back({{-0.15f, 0.3f, 0.19f}, {0.15f, 0.36f, 0.23f}, kEye});
    }
    const std::vector<Clip> clips = {{"IDLE", 60, 0, true, Style::Idle},
                                     {"WALK", 30, 0, true, Style::Walk},
                                     {"ATTACK", 20, 0, false, Style::Swing},
                                     {"HIT", 12, 0, false, Style::Hurt},
                                     {"DEATH", 30, 0, false, Style::Death}};
    const PoseFn pose = biped;
    std::vector<Piece> pieces;
    for (const Node& n : nodes) {
        if (!n.boxes.empty()) pieces.push_back({"GOLEM1" + n.name, n.boxes});
    }
    pieces.push_back({"SHADOWL1", {column(1.1f, 1.1f, -0.1f, -0.08f, kShade)}});
    AnimSpec file;
    // A second tree before the one the folder's name picks.
    file.trees = {tree_of("GOLEM2", nodes, {clips[0]}, &pose), tree_of("GOLEM1", nodes, clips, &pose)};
    add_folder(copy, "MONSTERS/GOLEM", pieces, monster_textures(), file);
}

// A bat: a body that bobs, and wings shown frame by frame (a flip-book node).
void add_bat(GameCopy& copy) {
    std::vector<Node> nodes(3);
    nodes[0] = {"BODY",
                -1,
                {0, 2.0f, 0},
                1,
                0,
                0,
                {column(0.25f, 0.35f, -0.2f, 0.2f, kHide), {{-0.12f, 0.0f, 0.3f}, {0.12f, 0.15f, 0.42f}, kEye}}};
    nodes[1] = {"EARS", 0, {0, 0.2f, 0.1f}, 1, 0, 0, {column(0.2f, 0.05f, 0, 0.2f, kHide)}};
    // Kind 2 and no boxes: the wings are the WING_ parts chosen by the flip-book, hung from the
    // body so that they bob along with it.
    nodes[2] = {"WINGS", 0, {0, 0, 0}, 2, 0, 0, {}};
    // Four wing frames at 7.5 frames a second: about two flaps a second.
    const std::vector<Clip> clips = {{"FLY", 4, 120, true, Style::Idle},
                                     {"ATTACK", 10, 0, false, Style::Swing},
                                     {"DEATH", 20, 0, false, Style::Death}};
    // Only the body moves. In death it drops by 1.9 from its height of 2.0 and comes to rest just
    // above the ground; in the other clips it bobs by 0.2 around that height.
    const PoseFn pose = [](std::string_view node, Style style, float u) {
        Key k;
        if (node == "BODY") {
            k.translation.y = style == Style::Death ? -1.9f * ease(u) : 0.2f * sin_turn(u);
            if (style == Style::Swing) k.rotation.x = 0.6f * Det::dsin(u * 3.1415927f);
        }
        return k;
    };
    std::vector<Piece> pieces;
    pieces.push_back({"BATBODY", nodes[0].boxes});
    pieces.push_back({"BATEARS", nodes[1].boxes});
    // Wings up, level, down and level again.
    for (int f = 0; f < 4; ++f) {
        // Frame 0 has the tips up, frame 2 down, and frames 1 and 3 level, so the sequence runs
        // round smoothly.
        const float tip = f == 0 ? 0.5f : (f == 2 ? -0.5f : 0.0f);
        std::vector<Box> wing;
        for (float side : {1.0f, -1.0f}) {
            // Three segments out from the body, each raised (or lowered) further.
            const float xs[4] = {0.25f, 0.8f, 1.3f, 1.75f};
            for (int k = 0; k < 3; ++k) {
                // The innermost segment stays at the body's height and the rest step away from it:
                // in frame 0 the three lie at 0, 0.25 and 0.5.
                const float y = tip * float(k) * 0.5f;
                // On the mirrored side the outer end is the smaller number, -0.8 against -0.25, so
                // the box below sorts the two with min and max.
                const float a = side * xs[k], b = side * xs[k + 1];
                wing.push_back({{std::min(a, b), y - 0.03f, -0.25f + 0.05f * float(k)},
                                {std::max(a, b), y + 0.03f, 0.2f - 0.03f * float(k)},
                                kWing});
            }
        }
        // The parts are numbered from 0 without gaps, because a flip-book entry gives only a first
        // part and a count.
        pieces.push_back({"WING_" + std::to_string(f), std::move(wing)});
    }
    AnimSpec file;
    // FLY flaps through all four frames; kAttack holds the wings up; DEATH folds them down.
    file.trees = {tree_of("BAT", nodes, clips, &pose, {{"WING_0", 4, 0}, {"WING_0", 1, 0}, {"WING_2", 1, 0}})};
    add_folder(copy, "MONSTERS/BAT", pieces, monster_textures(), file);
}

// A generator gate whose ring turns, and its auxiliary folder (a spark).
void add_gate(GameCopy& copy) {
    std::vector<Node> nodes(2);
    nodes[0] = {"FRAME",
                -1,
                {0, 0, 0},
                1,
                0,
                0,
                {column(1.2f, 0.3f, 0, 0.3f, kIron), column(0.2f, 0.2f, 0.3f, 2.4f, kIron, -1.0f),
                 column(0.2f, 0.2f, 0.3f, 2.4f, kIron, 1.0f), column(1.2f, 0.3f, 2.4f, 2.7f, kIron)}};
    nodes[1] = {
        "RING",
        0,
        {0, 1.4f, 0},
        1,
        0,
        0,
        {column(0.6f, 0.06f, 0.45f, 0.6f, kGlow), column(0.6f, 0.06f, -0.6f, -0.45f, kGlow),
         column(0.08f, 0.06f, -0.45f, 0.45f, kGlow, -0.55f), column(0.08f, 0.06f, -0.45f, 0.45f, kGlow, 0.55f)}};
    const std::vector<Clip> clips = {{"SPIN", 30, 0, true, Style::Idle}, {"BREAK", 20, 0, false, Style::Death}};
    // FRAME always keeps a key of zeros. Idle swings the ring by up to 3 radians each way and ends
    // where it began, so SPIN can loop; any other style tips it steadily to 1.5.
    const PoseFn pose = [](std::string_view node, Style style, float u) {
        Key k;
        // The ring swings to and fro while spinning up, and tips over when the gate breaks.
        if (node == "RING") k.rotation.z = style == Style::Idle ? 3.0f * sin_turn(u) : 1.5f * u;
        return k;
    };
    std::vector<Piece> pieces;
    // Adds a piece for each node without a test for boxes, as both nodes have some.
    for (const Node& n : nodes) pieces.push_back({"GATE" + n.name, n.boxes});
    AnimSpec file;
    file.trees = {tree_of("GATE", nodes, clips, &pose)};
    add_folder(copy, "MONSTERS/GATE", pieces, monster_textures(), file);

    std::vector<Node> spark(1);
    spark[0] = {"SPARK", -1, {0, 1.4f, 0}, 1, 0, 0, {column(0.2f, 0.2f, -0.2f, 0.2f, kGlow)}};
    AnimSpec aux;
    // Borrows the gate's pose, which looks only for a node named RING, so the spark stays still.
    aux.trees = {tree_of("GATEAUX", spark, {{"SPARK", 10, 0, true, Style::Idle}}, &pose)};
    add_folder(copy, "MONSTERS/GATEAUX", {{"GATEAUXSPARK", spark[0].boxes}}, monster_textures(), aux);
}

// ---------------------------------------------------------------- death flip-books

// Frames of a dissolving body: the element's colour eaten away a little more
// in each frame. Appends them to `textures` and gives the modifier naming the
// first by number; its target is its own first frame, which no mesh wears.
TexModSpec death_flipbook(std::vector<Texture>& textures, const std::string& name, std::size_t element) {
    static constexpr std::array<std::array<int, 3>, 6> kColours = {
        {{170, 20, 20}, {250, 120, 20}, {90, 150, 255}, {255, 250, 200}, {120, 230, 60}, {120, 60, 200}}};
    // An element beyond the table gets the last colour, the purple that the monsters' DEATHALT
    // asks for with 5.
    const auto c = kColours[std::min<std::size_t>(element, kColours.size() - 1)];
    // Taken before the frames go in, so it is the number of frame 0. The frames must follow one
    // another in the list, as the modifier stores only this first number and a count.
    const auto first = std::uint16_t(textures.size());
    for (int f = 0; f < kDeathFrames; ++f) {
        Texture t{name + std::to_string(f), {}, 8, 8};
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // Along a row, x * 5 runs through all eight remainders once, so frame f clears 2 x
                // f texels of each row, scattered and not side by side. Frame 0 is whole and frame
                // 1 has lost a quarter. A texel once gone stays gone, since the limit only rises.
                const bool gone = (x * 5 + y * 3) % 8 < 2 * f;
                t.texels.push_back(gone ? rgba(0, 0, 0, 0) : rgba(c[0], c[1], c[2], 255));
            }
        textures.push_back(std::move(t));
    }
    return {.tag = 0,
            .name = name,
            .kind_name = "",
            .target = first,
            .kind = first,
            .count = kDeathFrames,
            .first = 0,
            .step = 2};
}

// ---------------------------------------------------------------- monster families

// The clip of each monster action the sample figures carry.
const std::vector<Clip>& monster_clips() {
    static const std::vector<Clip> clips = {
        {"READY", 40, 0, true, Style::Idle},        {"START", 10, 0, false, Style::Stand},
        {"TAUNT", 24, 0, false, Style::Victory},    {"WALK", 30, 0, true, Style::Walk},
        {"RUN", 20, 0, true, Style::Run},           {"ATTACK1", 20, 0, false, Style::Swing},
        {"ATTACK1R", 12, 0, false, Style::Recover}, {"THROW1", 20, 0, false, Style::Throw},
        {"HIT1", 12, 0, false, Style::Hurt},        {"HIT2", 12, 0, false, Style::Hurt},
        {"GETUP", 20, 0, false, Style::GetUp},      {"DEATH", 30, 0, false, Style::Death},
    };
    return clips;
}

// The family's generator at each strength ("GEN_SCO0" .. "GEN_SCO3"): a
// heap of rubble once wrecked, then a stone hut with a glowing mouth that
// stands taller the stronger it is.
void add_generator_looks(std::vector<Piece>& pieces, const std::string& family) {
    pieces.push_back({fmt::format("GEN_{}0", family),
                      {column(1.6f, 1.4f, 0.0f, 0.35f, kStone), column(0.6f, 0.8f, 0.0f, 0.7f, kStone, 0.5f, -0.3f)}});
    for (int s = 1; s <= 3; ++s) {
        // The strengths 1, 2 and 3 stand 1.7, 2.4 and 3.1 high.
        const float top = 1.0f + 0.7f * float(s);
        // The glowing mouth is centred at z = 1.52 with a half depth of 0.05, so it sticks out
        // 0.07 from the wall at 1.5 and is not hidden inside it. Its height grows with the hut.
        pieces.push_back({fmt::format("GEN_{}{}", family, s),
                          {column(1.5f, 1.5f, 0.0f, top, kStone), column(1.1f, 1.1f, top, top + 0.4f, kMoss),
                           column(0.6f, 0.05f, 0.2f, 0.2f + 0.5f * top, kGlow, 0.0f, 1.52f)}});
    }
}

void add_monster_family_impl(GameCopy& copy, const MonsterFamilySpec& spec) {
    static constexpr std::array<std::uint16_t, 4> kTones = {kHide, kStone, kIron, kMoss};
    std::vector<Piece> pieces;
    std::vector<TreeSpec> trees;
    const PoseFn pose = biped;
    for (std::size_t t = 0; t < spec.trees.size(); ++t) {
        // Later trees of a family are larger: the third has factors of 1.3 for height and 1.2 for
        // width, so a spec height of 2 gives 2.6 and 2.4. The spec has no width of its own, so its
        // height scales both.
        Build build{spec.height * (1.0f + 0.15f * float(t)), spec.height * (1.0f + 0.1f * float(t)), 0, false};
        std::vector<Node> nodes = hero_nodes(0, build);
        // Neighbouring trees get different tones, and the remainder wraps any starting tone into
        // the four.
        const std::uint16_t tone = kTones[(spec.tone + t) % kTones.size()];
        for (Node& n : nodes) {
            for (Box& b : n.boxes) b.texture = tone;
            if (n.name == "HEAD") n.boxes.push_back({{-0.15f, 0.3f, 0.19f}, {0.15f, 0.36f, 0.23f}, kEye});
            // The tree's name goes in front of the node's, which keeps the objects of several
            // trees apart in the one folder.
            if (!n.boxes.empty()) pieces.push_back({spec.trees[t] + n.name, n.boxes});
        }
        trees.push_back(tree_of(spec.trees[t], nodes, monster_clips(), &pose));
    }
    if (spec.suicide) {
        std::vector<Node> blast(1);
        // The pose function knows no node of this name, so the blast stays still for its ten
        // frames. The same holds for the missiles' BAR.
        blast[0] = {"BLAST", -1, {0, 1.0f, 0}, 1, 0, 0, {column(0.8f, 0.8f, -0.8f, 0.8f, kGlow)}};
        pieces.push_back({"SUICIDEEXPBLAST", blast[0].boxes});
        trees.push_back(tree_of("SUICIDEEXP", blast, {{"BOOM", 10, 0, false, Style::Idle}}, &pose));
    }
    for (const std::string& missile : spec.missiles) {
        std::vector<Node> bar(1);
        // A thin bar 1.8 long on z, the way the figures face, and 0.2 across.
        bar[0] = {"BAR", -1, {0, 0, 0}, 1, 0, 0, {{{-0.1f, -0.1f, -0.9f}, {0.1f, 0.1f, 0.9f}, kEye}}};
        pieces.push_back({missile + "BAR", bar[0].boxes});
        trees.push_back(tree_of(missile, bar, {{"FLY", 10, 0, true, Style::Idle}}, &pose));
    }
    if (spec.generator_looks) add_generator_looks(pieces, spec.folder);
    AnimSpec file;
    file.trees = trees;
    std::vector<Texture> textures = monster_textures();
    // Appends its frames to the copied texture list, so it must run before add_folder writes that
    // list. The boxes' slots lie in front and keep their numbers.
    if (spec.alt_death) file.texmods.push_back(death_flipbook(textures, "DEATHALT", 5));
    add_folder(copy, "MONSTERS/" + spec.folder, pieces, textures, file);
}

// ---------------------------------------------------------------- look banks

// An animated look: a small tree named like the look, its objects "{name}{node}".
void add_animated_look(std::vector<Piece>& pieces, std::vector<TreeSpec>& trees, const std::string& name,
                       std::vector<Node> nodes, std::uint16_t frames) {
    for (const Node& n : nodes) {
        if (!n.boxes.empty()) pieces.push_back({name + n.name, n.boxes});
    }
    const PoseFn pose = [](std::string_view node, Style style, float u) {
        Key k;
        const float s = sin_turn(u);
        // Left and right parts move as mirror images: both up, then both down.
        if (node.starts_with("L")) k.rotation.z = kLeftSide * 0.6f * s;
        // The test looks at the first letter alone, so any bone whose name begins with L or R will
        // flap. ROOT in the WINGS tree escapes this because it is of kind 0 and is never given
        // keys.
        if (node.starts_with("R")) k.rotation.z = -kLeftSide * 0.6f * s;
        // Comes on top of the flapping and returns to 0 at the clip's end.
        if (style == Style::Swing) k.rotation.x = 0.8f * Det::dsin(u * 3.1415927f);
        return k;
    };
    std::vector<Clip> clips = {{"IDLE", frames, 0, true, Style::Idle}, {"ACT", 12, 0, false, Style::Swing}};
    // This look gets six clips in place of the usual two. The pose tells only Swing from the rest,
    // so MOVE, FALL and DIE show the same flapping as IDLE, at their own lengths.
    if (name == "VIMO") {
        clips = {{"IDLE", frames, 0, true, Style::Idle}, {"MOVE", 20, 0, true, Style::Walk},
                 {"STRIKE", 12, 0, false, Style::Swing}, {"BREATHE", 16, 0, false, Style::Swing},
                 {"FALL", 20, 0, false, Style::Death},   {"DIE", 20, 0, false, Style::Death}};
    }
    trees.push_back(tree_of(name, nodes, clips, &pose));
}

// The thrown weapon of each class row (the first sixteen) as its model
// folder keeps it: "AXE_THROW0" for the classes whose weapon looks the same
// at every level, and "AXE_THROW1" for the look of the first levels where
// no colour folder has one (a metal bar along the flight).
constexpr std::array<std::string_view, 16> kThrownWords = {"AXE", "SWD", "STF", "BOW", "HAM", "MAC", "WND", "BOM",
                                                           "MIN", "FAL", "STF", "BOW", "OGR", "UNI", "WND", "BOM"};

void add_thrown_looks(std::vector<Piece>& pieces, std::vector<TreeSpec>& trees, std::size_t row) {
    // Rows past the table add nothing to the folder. Row 0 adds AXE_THROW0 and AXE_THROW1, two
    // bars of the same shape under different names.
    if (row >= kThrownWords.size()) return;
    for (int d = 0; d < 2; ++d)
        add_animated_look(pieces, trees, fmt::format("{}_THROW{}", kThrownWords[row], d),
                          {{"BAR", -1, {0, 0, 0}, 1, 0, 0, {{{-0.2f, -0.2f, -1.0f}, {0.2f, 0.2f, 1.0f}, kMetal}}}}, 10);
}

// A burst of fire: two hot cores, turned across each other so that they
// show as a star rather than a box, swell at once and then shrink away as
// they rise and spin, and six flames are thrown up and out, turning as
// they fly and burning down. The keys carry rotation, translation and
// scale, so the fire grows and dies over the one clip the effect plays;
// each face is a translucent glow, as the textures fade out to their rims.
void add_fire_burst(std::vector<Piece>& pieces, std::vector<TreeSpec>& trees, const std::string& name,
                    std::uint16_t core, std::uint16_t flame, std::uint16_t frames) {
    constexpr int kCores = 2, kFlames = 6;
    TreeSpec t;
    t.name = name;
    // All the nodes are bones, so the node number serves as the bone number too. The cores come
    // first, and the key loop below depends on that when it compares the bone with kCores.
    for (int n = 0; n < kCores + kFlames; ++n) {
        AnimNodeSpec node;
        node.name = n < kCores ? fmt::format("CORE{}", n + 1) : fmt::format("FLAME{}", n - kCores + 1);
        node.raw_kind = 1;
        node.ref = NodeRef::ClipBone;
        node.data = n;
        t.nodes.push_back(node);
        pieces.push_back(
            {name + node.name,
             {n < kCores ? column(1.0f, 1.0f, -1.0f, 1.0f, core) : column(0.5f, 0.5f, -0.5f, 0.5f, flame)}});
    }
    t.actions.push_back({.name = "IDLE", .frames = frames});

    ClipSpec clips;
    // With a single clip the entries are simply one for each bone, in bone order.
    clips.per_bone = 1;
    clips.bones = kCores + kFlames;
    constexpr std::uint16_t kKeys = 16;
    for (int bone = 0; bone < kCores + kFlames; ++bone) {
        std::vector<std::uint16_t> at;
        std::vector<std::vector<float>> values;
        for (std::uint16_t i = 0; i < kKeys; ++i) {
            // Needs more than one frame, or the divisor would be 0, and at least 16 for the keys
            // to land on separate frames. With 60 frames the step is 59 / 15, so the first keys
            // are at 0, 4, 8 and 12 and the last at 59.
            const auto f = std::uint16_t(std::lround(float(i) * float(frames - 1) / float(kKeys - 1)));
            const float u = float(f) / float(frames - 1);
            at.push_back(f);
            if (bone < kCores) {
                // Full size within the first sixth, then down to a spark at the end.
                const float grown = u < 0.16f ? 0.3f + 1.1f * ease(u / 0.16f) : 1.4f - 1.3f * ease((u - 0.16f) / 0.84f);
                // The size grows from 0.3 to 1.4 at u = 0.16 and shrinks to 0.1 at the end; both
                // formulas give 1.4 where they meet. The second core is a little smaller, leans
                // the other way and spins in the opposite direction.
                const float s = bone == 0 ? grown : 0.85f * grown;
                const float tilt = bone == 0 ? 0.6f : -0.6f;
                values.push_back(
                    {tilt, 0.785f + 2.0f * u * (bone == 0 ? 1.0f : -1.0f), 0.5f * tilt, 0.0f, 1.0f * u, 0.0f, s, s, s});
            } else {
                const int k = bone - kCores;
                // The flames stand a sixth of a turn (1.047 radians) apart, shifted by 0.3.
                const float a = float(k) * 1.0471976f + 0.3f;
                // Flames fly out to 2.2 or, for every second one, 2.6. They get there by the
                // middle of the clip and from then on only rise, since the min holds the eased
                // value at 1.
                const float out = (2.2f + 0.4f * float(k % 2)) * ease(std::min(u / 0.5f, 1.0f));
                // The size starts at 0.4, peaks near 1.36 at about u = 0.38 and falls back to
                // about 0.3. The min stops the sine at half a wave from u = 0.77 on; past that
                // point it would turn negative and shrink the flame too far.
                const float s = 0.3f + 1.0f * Det::dsin(3.1415927f * std::min(u * 1.3f, 1.0f)) + 0.1f * (1.0f - u);
                // Nine floats in a fixed order, three each for rotation, translation and scale, to
                // match the flags set below.
                values.push_back({4.0f * u + float(k), 5.0f * u, 0.0f, out * Det::dsin(a),
                                  0.2f + (1.2f + 0.3f * float(k % 3)) * u, out * Det::dcos(a), s, s, s});
            }
        }
        ClipEntrySpec e;
        e.flags = 0x0777;  // rotation, translation and scale
        e.keys = full_keys(frames, at, values);
        clips.entries.push_back(std::move(e));
    }
    t.clips = std::move(clips);
    trees.push_back(std::move(t));
}

// A texture whose colour runs from `inner` at the middle to `outer` at the
// rim, its alpha falling the same way: a glow on each face of a box.
Texture glow(std::string name, std::array<int, 4> inner, std::array<int, 4> outer) {
    Texture t{std::move(name), {}, 8, 8};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const float dx = (float(x) - 3.5f) / 3.5f, dy = (float(y) - 3.5f) / 3.5f;
            // The blend is 0 at the middle and 1 from a distance of 1.2 outward. The texels
            // nearest the middle are at about 0.17, those halfway along an edge at about 0.84, and
            // only the corners reach the full outer colour.
            const float w = std::min(1.0f, std::sqrt(dx * dx + dy * dy) / 1.2f);
            auto mix = [&](std::size_t i) {
                return int(std::lround(float(inner[i]) + (float(outer[i] - inner[i])) * w));
            };
            t.texels.push_back(rgba(mix(0), mix(1), mix(2), mix(3)));
        }
    return t;
}

// The hourglass pictures: the glass, the sand of both bulbs full, and the
// falling stream's first frame and five more. A bulb is as wide as
// `half_width` gives at a row; the neck is at row 66.
float bulb_half_width(int y) {
    // Rows outside the glass have no width, which callers test for. Inside it the half width falls
    // evenly from 40 at row 8 to 4 at row 66 and grows back to 40 at row 124.
    if (y < 8 || y > 124) return 0.0f;
    return y <= 66 ? 40.0f - float(y - 8) * 36.0f / 58.0f : 4.0f + float(y - 66) * 36.0f / 58.0f;
}

void add_hourglass(std::vector<Texture>& textures) {
    Texture glass{"TIMER", {}, 128, 132};
    for (int y = 0; y < 132; ++y)
        for (int x = 0; x < 128; ++x) {
            // The middle line lies between columns 63 and 64, so the picture is the same on both
            // sides.
            const float d = std::abs(float(x) - 63.5f), w = bulb_half_width(y);
            // Clear unless a test below claims the texel, and the first claim counts: the wooden
            // caps, then the posts, then a rim two texels thick, and last the pale glass inside
            // it.
            std::uint16_t c = rgba(0, 0, 0, 0);
            if (y < 7 || y >= 125)
                c = x >= 14 && x < 114 ? rgb(120, 80, 40) : c;
            else if ((x >= 14 && x < 18) || (x >= 110 && x < 114))
                c = rgb(150, 100, 50);
            else if (w > 0.0f && d < w && d > w - 2.0f)
                c = rgba(220, 240, 255, 220);
            else if (w > 0.0f && d < w)
                c = rgba(180, 210, 240, 70);
            glass.texels.push_back(c);
        }
    textures.push_back(std::move(glass));
    Texture sand{"TIMER_SAND", {}, 128, 128};
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // One row down from the glass's own measure and two texels narrower, so the sand stays
            // within the rim. At the neck the half width of 4 leaves 2, which is four columns of
            // sand.
            const float d = std::abs(float(x) - 63.5f), w = bulb_half_width(y + 1) - 2.0f;
            sand.texels.push_back(w > 0.0f && d < w ? rgb(230, 190, 100) : rgba(0, 0, 0, 0));
        }
    textures.push_back(std::move(sand));
    for (int frame = 0; frame < 6; ++frame) {
        Texture s{frame == 0 ? "SAND_ANIM" : "SAND_ANIM" + std::to_string(frame), {}, 4, 48};
        // Two columns of sand in stripes of four rows with gaps of two. Each frame shifts the
        // stripes by three rows, half their period, so they seem to fall.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 4; ++x)
                s.texels.push_back(x >= 1 && x < 3 && (y + frame * 3) % 6 < 4 ? rgb(230, 190, 100) : rgba(0, 0, 0, 0));
        textures.push_back(std::move(s));
    }
}

void add_look_banks_impl(GameCopy& copy) {
    // Numbers the first eight entries of the list that follows, in its order. The white at the end
    // has no name here, as no box uses it.
    enum : std::uint16_t { kGold, kSilver, kBone, kRed, kGlass, kChromeSilver, kChromeGold, kFeather };
    const std::vector<Texture> textures = {banded("GOLD", rgb(230, 190, 40), rgb(200, 150, 30)),
                                           banded("SILVER", rgb(210, 210, 220), rgb(160, 160, 175)),
                                           solid("BONE", rgb(230, 225, 200)),
                                           solid("RED", rgb(200, 30, 30)),
                                           solid("GLASS", rgba(180, 220, 255, 120)),
                                           banded("CHROMESILVER", rgb(240, 240, 250), rgb(90, 90, 110)),
                                           banded("CHROMEGOLD", rgb(255, 220, 90), rgb(140, 90, 20)),
                                           banded("FEATHER", rgb(250, 120, 30), rgb(250, 220, 60)),
                                           solid("AAAWHITE", rgb(255, 255, 255))};  // the hit flashes' white
    // A separate copy, so that the hourglass pictures enter only this bank. They go after the
    // shared textures and leave the slot numbers valid.
    std::vector<Texture> powerup_textures = textures;
    add_hourglass(powerup_textures);

    std::vector<Piece> powerups = {
        {"BOSSQUILLL", {column(0.12f, 0.3f, -0.2f, 0.0f, kBone), column(0.03f, 0.03f, 0.0f, 0.4f, kBone, 0, 0.2f)}},
        {"BOSSQUILLR", {column(0.12f, 0.3f, -0.2f, 0.0f, kBone), column(0.03f, 0.03f, 0.0f, 0.4f, kBone, 0, 0.2f)}},
        {"BOSSHORNS", {column(0.04f, 0.04f, 0.4f, 0.8f, kBone, -0.2f), column(0.04f, 0.04f, 0.4f, 0.8f, kBone, 0.2f)}},
        {"BOSSMASK", {column(0.22f, 0.03f, 0.15f, 0.45f, kBone, 0, 0.22f)}},
        {"HEAD_HALO", {column(0.3f, 0.3f, 0.75f, 0.8f, kGold)}},
        {"HEAD_GAS", {column(0.15f, 0.1f, 0.1f, 0.3f, kSilver, 0, 0.25f)}},
        {"HEAD_XRAY", {column(0.22f, 0.03f, 0.28f, 0.36f, kGlass, 0, 0.22f)}},
        {"HEAD_HANDOFDEAT", {column(0.12f, 0.12f, 0.55f, 0.8f, kBone)}},
        {"HEAD_HEALTHVAMP", {column(0.12f, 0.12f, 0.55f, 0.8f, kRed)}},
    };
    std::vector<TreeSpec> trees;
    add_animated_look(powerups, trees, "VIMO",
                      {{"BODY", -1, {0, 1.0f, -1.0f}, 1, 0, 0, {column(0.5f, 0.8f, -0.4f, 0.4f, kRed)}},
                       {"LPAW", 0, {kLeftSide * 0.4f, -0.4f, 0.4f}, 1, 0, 0, {column(0.12f, 0.12f, -0.6f, 0, kRed)}},
                       {"RPAW", 0, {-kLeftSide * 0.4f, -0.4f, 0.4f}, 1, 0, 0, {column(0.12f, 0.12f, -0.6f, 0, kRed)}}},
                      30);
    // Each wing's box begins at its node's origin and reaches outward, so turning the node flaps
    // the wing about the point where it meets the body.
    add_animated_look(
        powerups, trees, "PHOENIX",
        {{"BODY", -1, {0, 3.2f, 0}, 1, 0, 0, {column(0.2f, 0.4f, -0.15f, 0.15f, kFeather)}},
         {"LWING", 0, {kLeftSide * 0.2f, 0, 0}, 1, 0, 0, {{{-0.9f, -0.02f, -0.2f}, {0, 0.02f, 0.2f}, kFeather}}},
         {"RWING", 0, {-kLeftSide * 0.2f, 0, 0}, 1, 0, 0, {{{0, -0.02f, -0.2f}, {0.9f, 0.02f, 0.2f}, kFeather}}}},
        16);
    for (const char* breath : {"HEAD_BREATHEF", "HEAD_BREATHEA", "HEAD_BREATHEE"}) {
        add_animated_look(powerups, trees, breath,
                          {{"JAW", -1, {0, 0.2f, 0.25f}, 1, 0, 0, {column(0.1f, 0.15f, -0.05f, 0.05f, kRed)}}}, 10);
    }
    // ROOT has no boxes and no keys; it only places the two wings behind the back, and they turn
    // about their own nodes.
    add_animated_look(
        powerups, trees, "WINGS",
        {{"ROOT", -1, {0, 0.5f, -0.25f}, 0, 1, 0, {}},
         {"LWING", 0, {kLeftSide * 0.1f, 0, 0}, 1, 0, 0, {{{-1.2f, -0.6f, -0.03f}, {0, 0.3f, 0.03f}, kFeather}}},
         {"RWING", 0, {-kLeftSide * 0.1f, 0, 0}, 1, 0, 0, {{{0, -0.6f, -0.03f}, {1.2f, 0.3f, 0.03f}, kFeather}}}},
        20);
    // The menus' pointer: a gold shaft along -x ending in a red point at the
    // origin, stepped down to the tip.
    add_animated_look(powerups, trees, "ICON_ARROW",
                      {{"SHAFT", -1, {0, 0, 0}, 1, 0, 0, {{{-4.2f, -0.3f, -0.3f}, {-1.6f, 0.3f, 0.3f}, kGold}}},
                       {"HEAD",
                        0,
                        {0, 0, 0},
                        1,
                        0,
                        0,
                        {{{-1.6f, -1.0f, -0.5f}, {-1.0f, 1.0f, 0.5f}, kRed},
                         {{-1.0f, -0.7f, -0.4f}, {-0.5f, 0.7f, 0.4f}, kRed},
                         {{-0.5f, -0.35f, -0.25f}, {0.0f, 0.35f, 0.25f}, kRed}}}},
                      10);
    AnimSpec file;
    file.trees = trees;
    add_folder(copy, "POWERUPS", powerups, powerup_textures, file);

    // The shields are worn on the left hand, on its outer side.
    std::vector<Piece> weapons = {
        {"RF_SHLD", {column(0.05f, 0.35f, -0.45f, 0.05f, kRed, kLeftSide * 0.1f)}},
        {"FW_SHLD", {column(0.05f, 0.4f, -0.5f, 0.1f, kGold, kLeftSide * 0.1f)}},
        {"L_SHLD", {column(0.05f, 0.3f, -0.4f, 0.0f, kSilver, kLeftSide * 0.1f)}},
        {"SUPERXBOW",
         {{{-0.05f, -0.15f, -0.1f}, {0.05f, -0.05f, 0.8f}, kSilver},
          {{-0.5f, -0.12f, 0.6f}, {0.5f, -0.08f, 0.7f}, kGold}}},
        {"HAMMER_HD",
         {{{-0.03f, -0.12f, -0.1f}, {0.03f, -0.06f, 0.9f}, kBone},
          {{-0.15f, -0.25f, 0.8f}, {0.15f, 0.05f, 1.1f}, kSilver}}},
    };
    std::vector<TreeSpec> weapon_trees;
    add_animated_look(weapons, weapon_trees, "FW_SHLD_ACTIVE",
                      {{"CORE", -1, {0, 1.6f, 0}, 1, 0, 0, {column(1.0f, 1.0f, -1.4f, 1.4f, kGlass)}}}, 20);
    // The effects: the elements' magic, explosions and their poison stages,
    // the ring, the chest's burst, a breath, a level-up flash, a
    // translucent blood splash, and the splinters, smoke and rubble of
    // things broken. Each lives its first clip's frames at 30 a
    // second.
    struct Effect {
        const char* name;
        std::uint16_t texture;
        // The width goes to column as a half size: MP_FIRE's 1.2 makes a box 2.4 wide, while its
        // height of 2.0 is the full height from y = 0.
        float width, height;
        std::uint16_t frames;
    };
    // The explosion's fire (the weapons bank's own textures, after the shared ones).
    const auto kFireCore = std::uint16_t(textures.size()), kFlame = std::uint16_t(kFireCore + 1);
    // The slots given here, 9 and 10, are past the end of the shared list. They become valid only
    // when the two glow textures are appended below.
    add_fire_burst(weapons, weapon_trees, "EXPLOSION", kFireCore, kFlame, 60);
    for (const Effect& fx :
         {Effect{"MP_FIRE", kRed, 1.2f, 2.0f, 45}, Effect{"MP_ELEC", kSilver, 1.2f, 2.0f, 45},
          Effect{"MP_LIGHT", kGold, 1.2f, 2.0f, 45}, Effect{"MP_ACID", kGlass, 1.2f, 2.0f, 45},
          Effect{"EXPRING", kSilver, 3.0f, 0.2f, 20}, Effect{"EXPCHEST", kGold, 1.0f, 1.5f, 30},
          Effect{"POISONEXP1", kGlass, 1.5f, 1.5f, 45}, Effect{"POISONEXP2", kGlass, 1.5f, 1.0f, 30},
          Effect{"POISONEXP3", kGlass, 1.0f, 0.5f, 30}, Effect{"FIREBREATHE", kRed, 0.3f, 0.3f, 30},
          Effect{"LEVELUP_BLU", kSilver, 0.8f, 4.0f, 30}, Effect{"BLOODHIT", kRed, 0.4f, 0.4f, 15},
          Effect{"CHESTDEST", kBone, 1.4f, 0.6f, 20}, Effect{"DESTSMOKE", kSilver, 1.6f, 2.0f, 30},
          Effect{"GENDEST", kBone, 2.0f, 1.0f, 30},
          // The elements' shields (a flat ring at a hero's feet) and their thrown potions.
          Effect{"MS_FIRE", kRed, 2.4f, 0.4f, 30}, Effect{"MS_ELEC", kSilver, 2.4f, 0.4f, 30},
          Effect{"MS_LIGHT", kGold, 2.4f, 0.4f, 30}, Effect{"MS_ACID", kGlass, 2.4f, 0.4f, 30},
          Effect{"POT_RED_TW", kRed, 0.3f, 0.5f, 10}, Effect{"POT_BLU_TW", kSilver, 0.3f, 0.5f, 10},
          Effect{"POT_YEL_TW", kGold, 0.3f, 0.5f, 10}, Effect{"POT_GRE_TW", kGlass, 0.3f, 0.5f, 10}}) {
        // The node's name starts with neither L nor R, so the box holds still through its first
        // clip, whose length is the effect's frame count.
        add_animated_look(weapons, weapon_trees, fx.name,
                          {{"CORE", -1, {0, 0, 0}, 1, 0, 0, {column(fx.width, fx.width, 0.0f, fx.height, fx.texture)}}},
                          fx.frames);
    }
    AnimSpec wfile;
    wfile.trees = weapon_trees;
    // The death flip-books: each element's frames after the shared textures.
    std::vector<Texture> weapon_textures = textures;
    // These two must be the first additions to the list, in this order, because the explosion's
    // boxes already refer to them as slots 9 and 10. The death frames follow from 11 on.
    weapon_textures.push_back(glow("FIRECORE", {255, 250, 190, 255}, {255, 120, 20, 40}));
    weapon_textures.push_back(glow("FLAME", {255, 230, 90, 255}, {230, 60, 10, 40}));
    for (std::size_t e = 0; e < kDeathFlipbooks.size(); ++e) {
        // The position e picks the colour as well as the name, so the order of the names must
        // follow that of the colours in death_flipbook. The modifiers land in the file in the same
        // order.
        wfile.texmods.push_back(death_flipbook(weapon_textures, std::string(kDeathFlipbooks[e]), e));
    }
    add_folder(copy, "WEAPONS", weapons, weapon_textures, wfile);

    // The thrown weapons of the eight base classes, each colour's own folder
    // "PLAYERS/{class}/SFX{colour}" with every level's model ("BOW_THROW1"
    // ...): a long bar along the flight, gold for the first levels, then
    // silver, chrome and chrome gold.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kThrown = {{{"WAR", "AXE"},
                                                                                       {"VAL", "SWD"},
                                                                                       {"WIZ", "STF"},
                                                                                       {"ARC", "BOW"},
                                                                                       {"DWF", "HAM"},
                                                                                       {"KNI", "MAC"},
                                                                                       {"SOR", "WND"},
                                                                                       {"JES", "BOM"}}};
    constexpr std::array<std::uint16_t, 4> kLevelLooks = {kGold, kSilver, kChromeSilver, kChromeGold};
    for (const auto& [code, word] : kThrown) {
        // Pieces and trees are built once for a class and written unchanged to each of its colour
        // folders, as the looks differ by level and not by colour.
        std::vector<Piece> pieces;
        std::vector<TreeSpec> thrown;
        // The number in the name is the position in the list of looks: for ARC, BOW_THROW0 is gold
        // and BOW_THROW3 chrome gold.
        for (std::size_t d = 0; d < kLevelLooks.size(); ++d) {
            add_animated_look(
                pieces, thrown, fmt::format("{}_THROW{}", word, d),
                {{"BAR", -1, {0, 0, 0}, 1, 0, 0, {{{-0.2f, -0.2f, -1.0f}, {0.2f, 0.2f, 1.0f}, kLevelLooks[d]}}}}, 10);
        }
        AnimSpec tfile;
        tfile.trees = thrown;
        for (std::string_view colour : kVariants) {
            add_folder(copy, fmt::format("PLAYERS/{}/SFX{}", code, colour), pieces, textures, tfile);
        }
    }
}

}  // namespace

std::vector<std::string> hero_clip_names(std::string_view code) {
    const bool no_low_power = code == "VAL" || code == "ARC" || code == "KNI" || code == "JES" || code == "SUM";
    std::vector<std::string> out;
    for (std::string_view name : all_action_names()) {
        // Drops the combos of other classes. The three letters after COMBO name the class, so
        // COMBOWAR2 is kept for WAR only, while the COMBOACT names are for everyone. The names
        // with this prefix have at least eight characters, so the cut stays inside them.
        if (name.starts_with("COMBO") && !name.starts_with("COMBOACT") && name.substr(5, 3) != code) continue;
        // The clips missing for some classes are left out and not blanked, so the same action can
        // have a different number in another class. Look a clip up by name and not by position.
        if (no_low_power && (name == "ATTPWRALOW" || name == "ATTPWRALOWR")) continue;
        if (code == "SUM" && (name == "ATTPWRACLOSE" || name == "ATTPWRACLOSER")) continue;
        out.emplace_back(name);
    }
    return out;
}

namespace {

// How a four-legged creature moves: u runs from 0 to 1 over the clip.
Key beast(std::string_view node, Style style, float u) {
    // The counterpart of biped for nodes named LEG.., NECK.., TAIL, CHEST and PELVIS; a node with
    // another name keeps a key of zeros.
    Key k;
    const float s = sin_turn(u);
    const bool leg = node.starts_with("LEG"), neck = node.starts_with("NECK"), tail = node == "TAIL";
    // Diagonal pairs step together.
    const float pair = node == "LEGFL" || node == "LEGBR" ? 1.0f : -1.0f;
    const float strike = Det::dsin(u * 3.1415927f);
    switch (style) {
        case Style::Idle:
            if (neck) k.rotation.x = 0.08f * s;
            // The neck called NECKL sways against any other, so two heads do not move in step.
            if (neck) k.rotation.y = (node == "NECKL" ? 0.2f : -0.2f) * s;
            if (tail) k.rotation.y = 0.3f * s;
            break;
        case Style::Walk:
        case Style::Run:
            // LEGFL and LEGBR share one sign and the other legs the opposite one, which gives a
            // trot: at u = 0.25 the first pair is at 0.45 and the rest at -0.45.
            if (leg) k.rotation.x = pair * 0.45f * s;
            if (tail) k.rotation.y = 0.25f * s;
            if (node == "PELVIS") k.translation.y = 0.08f * std::abs(s);
            break;
        case Style::Swing:
        case Style::Recover:
        case Style::Throw:
        case Style::Cast:
            // Rear back, then strike down and forwards.
            if (neck) k.rotation.x = u < 0.4f ? -0.5f * ease(u / 0.4f) : -0.5f + 1.4f * ease((u - 0.4f) / 0.6f);
            // The chest only leans in and returns, but the neck does not come back: it goes to
            // -0.5 by u = 0.4 and stays at 0.9 when the clip ends.
            if (node == "CHEST") k.rotation.x = 0.15f * strike;
            break;
        case Style::Hurt:
            if (neck) k.rotation.x = -0.4f * strike;
            if (node == "CHEST") k.rotation.z = 0.2f * strike;
            break;
        case Style::Death:
        case Style::GetUp: {
            // As with biped, rising is the fall in reverse. The body rolls over sideways by 1.3
            // radians and sinks by 0.8, and the necks and legs go along with it.
            const float d = style == Style::Death ? ease(u) : 1.0f - ease(u);
            if (node == "PELVIS") {
                k.rotation.z = 1.3f * d;
                k.translation.y = -0.8f * d;
            }
            if (neck) k.rotation.x = 0.8f * d;
            if (leg) k.rotation.x = 0.4f * d;
            break;
        }
        // Styles without a case, Stand among them, leave the creature in the pose its nodes were
        // built in.
        default: break;
    }
    return k;
}

// Decides by the start of the name alone. A name it does not know gives Stand, for which beast has
// no motion, so a clip with an unforeseen name still gets written but shows the figure at rest.
Style creature_style(std::string_view n) {
    if (n.starts_with("IDLE")) return Style::Idle;
    if (n.starts_with("WALK")) return Style::Walk;
    if (n.starts_with("BITE") || n.starts_with("ATT")) return Style::Swing;
    if (n.starts_with("HIT")) return Style::Hurt;
    if (n.starts_with("DEATH")) return Style::Death;
    return Style::Stand;
}

}  // namespace

void add_creature_folder(GameCopy& copy, const std::string& dir, const std::vector<CreatureTree>& trees,
                         const std::vector<FolderPicture>& pictures) {
    std::vector<Piece> pieces;
    AnimSpec file;
    const PoseFn pose = beast;
    for (const CreatureTree& t : trees) {
        std::vector<Node> nodes;
        for (const CreatureNode& c : t.nodes) {
            // The kind stays at its default, so every node of a creature becomes a bone with keys.
            // Only a node named PELVIS or BODY can also be shifted.
            Node n;
            n.name = c.name;
            n.parent = c.parent;
            n.offset = {c.offset[0], c.offset[1], c.offset[2]};
            for (const CreatureBox& b : c.boxes)
                n.boxes.push_back({{b.min[0], b.min[1], b.min[2]}, {b.max[0], b.max[1], b.max[2]}, b.tone});
            if (!n.boxes.empty()) pieces.push_back({t.name + n.name, n.boxes});
            nodes.push_back(std::move(n));
        }
        std::vector<Clip> clips;
        // The rate is left at 0 and the style comes from the name, so renaming a clip can change
        // how it moves.
        for (const CreatureClip& c : t.clips) clips.push_back({c.name, c.frames, 0, c.loops, creature_style(c.name)});
        file.trees.push_back(tree_of(t.name, nodes, clips, &pose));
    }
    // The pictures come after the model's own textures, whose bindings the boxes name.
    std::vector<Texture> textures = monster_textures();
    // The eight monster textures take numbers 0 to 7, so the first picture is number 8. Each
    // picture must bring width x height texels.
    for (const FolderPicture& p : pictures) textures.push_back({p.name, p.texels, p.width, p.height});
    add_folder(copy, dir, pieces, textures, file);
}

void add_class_folders(GameCopy& copy) {
    // Goes through the whole class table; the row number, and not just the code, decides build,
    // hands, weapon and leg shade.
    for (std::size_t row = 0; row < kClassCodes.size(); ++row) add_hero(copy, row);
}

void add_monster_folders(GameCopy& copy) {
    add_bat(copy);
    add_gate(copy);
    add_golem(copy);
}

void add_look_banks(GameCopy& copy) { add_look_banks_impl(copy); }

void add_burst_bank(GameCopy& copy, const std::string& folder, const std::string& name) {
    const std::vector<Texture> textures = {glow("FIRECORE", {255, 250, 190, 255}, {255, 120, 20, 40}),
                                           glow("FLAME", {255, 230, 90, 255}, {230, 60, 10, 40})};
    std::vector<Piece> pieces;
    AnimSpec file;
    // The numbers 0 and 1 are the positions of FIRECORE and FLAME in the list above. The burst
    // lasts 45 frames, enough for its 16 keys to fall on separate frames.
    add_fire_burst(pieces, file.trees, name, 0, 1, 45);
    add_folder(copy, folder, pieces, textures, file);
}

std::vector<std::string> monster_clip_names() {
    std::vector<std::string> out;
    // The same list that each tree of a monster family is built from, so a position here is also
    // the action's number in those trees.
    for (const Clip& c : monster_clips()) out.push_back(c.name);
    return out;
}

void add_monster_family(GameCopy& copy, const MonsterFamilySpec& spec) { add_monster_family_impl(copy, spec); }

// Adds the fixed sample set only. Monster families, creature folders and burst banks depend on
// arguments, so a caller adds them with separate calls.
void add_characters(GameCopy& copy) {
    add_class_folders(copy);
    add_monster_folders(copy);
    add_look_banks(copy);
}

}  // namespace wux::testkit
