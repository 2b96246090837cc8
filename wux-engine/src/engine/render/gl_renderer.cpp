/*
 * Draws a frame of 3D views, a screen layer and UI through OpenGL 3.3 or later, and reads the
 * results back as RGBA pixels. A frame runs in a fixed order: removed assets are freed, targets
 * cleared, wanted pictures uploaded, the screen layer prepared, views drawn, then UI drawn on each
 * target. Meshes, pictures and programs are made on the GPU at first use and kept in caches
 * checked against the asset's generation and version. Each view is drawn into its own half-float
 * colour and depth textures, goes through its post passes, and is then copied to the window or a
 * picture. The screen layer comes before the views because its largest opaque area decides which
 * of the window's pixels they may leave out.
 */
#include "engine/render/gl_renderer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <unordered_map>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/log.hpp"
#include "engine/render/shaders.hpp"
#include "engine/render/upload_once.hpp"
#include "engine/render/warm.hpp"
#include "engine/ui/font.hpp"
#include "engine/ui/screen_layer.hpp"

namespace wux::engine {

// Turns a depth test written for reversed depth, where nearer is greater, into its mirror for
// conventional depth, where nearer is smaller. For example, with reversed depth 0.8 lies in front
// of 0.3 and passes GreaterEqual; mirrored, 0.2 against 0.7 has to pass LessEqual. Equal,
// NotEqual, Always and Never do not depend on the direction and come back unchanged.
DepthCompare conventional_compare(DepthCompare c) {
    switch (c) {
        case DepthCompare::Less: return DepthCompare::Greater;
        case DepthCompare::LessEqual: return DepthCompare::GreaterEqual;
        case DepthCompare::Greater: return DepthCompare::Less;
        case DepthCompare::GreaterEqual: return DepthCompare::LessEqual;
        default: return c;
    }
}

namespace {

// Maps one to one; the direction of depth is not considered here, so apply_state mirrors the
// comparison first when depth is conventional.
GLenum gl_compare(DepthCompare c) {
    switch (c) {
        case DepthCompare::Never: return GL_NEVER;
        case DepthCompare::Less: return GL_LESS;
        case DepthCompare::Equal: return GL_EQUAL;
        case DepthCompare::LessEqual: return GL_LEQUAL;
        case DepthCompare::Greater: return GL_GREATER;
        case DepthCompare::NotEqual: return GL_NOTEQUAL;
        case DepthCompare::GreaterEqual: return GL_GEQUAL;
        case DepthCompare::Always: return GL_ALWAYS;
    }
    // Reached only by a value outside the enumerators; it falls back to the nearer-or-equal test
    // of reversed depth.
    return GL_GEQUAL;
}

// A linked program with the uniform locations used per draw and per view looked up in advance. A
// location of -1 means the program has no such uniform, and GL ignores a glUniform call on -1, so
// most setters need no test. An id of 0 marks a program that failed to build.
struct Program {
    GLuint id = 0;
    GLint world_from_local = -1, normal_from_local = -1, mesh_tag = -1, alpha_cutoff = -1;
    GLint clip_from_world = -1, view_from_world = -1, world_from_view = -1, clip_from_view = -1;
    GLint camera_position = -1, viewport_size = -1, depth_sign = -1;
    // The Impl::view_stamp this program's view uniforms were last set for. It starts at 0 while
    // draw_view raises the renderer's stamp before drawing, so a new program differs from the
    // first view's stamp and gets its matrices.
    std::uint64_t view_stamp = 0;
    std::unordered_map<std::string, GLint> locations;

    // Looks up a uniform that is known only by name, asking the driver once per name. A result of
    // -1 is stored as well, so a name the shader compiled away costs one query and not one per
    // draw.
    GLint location(const std::string& name) {
        auto it = locations.find(name);
        if (it != locations.end()) return it->second;
        GLint l = glGetUniformLocation(id, name.c_str());
        locations.emplace(name, l);
        return l;
    }
};

// An object's info log, through the matching glGet*iv / glGet*InfoLog pair.
template <class GetIv, class GetLog>
std::string info_log(GLuint object, GetIv get_iv, GetLog get_log) {
    // The length GL reports includes the terminating zero. The buffer holds at least one zero
    // byte, so an empty log still gives a valid C string, and returning through c_str() cuts the
    // result at the first zero.
    GLint len = 0;
    get_iv(object, GL_INFO_LOG_LENGTH, &len);
    std::string log(std::size_t(len > 0 ? len : 1), '\0');
    get_log(object, len, nullptr, log.data());
    return log.c_str();
}

// Returns 0 with the compiler's message in `error` when compiling fails, and the failed shader is
// deleted here. On success the caller owns the shader object.
GLuint compile_stage(GLenum kind, const std::string& source, std::string& error) {
    GLuint s = glCreateShader(kind);
    const char* src = source.c_str();
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        error = fmt::format("{} shader: {}", kind == GL_VERTEX_SHADER ? "vertex" : "fragment",
                            info_log(s, glGetShaderiv, glGetShaderInfoLog));
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Zero with the compiler's words in `error` on failure.
GLuint link_program(const std::string& vs, const std::string& fs, std::string& error) {
    // The stages are compiled in turn, so `error` describes the first one that fails, and a vertex
    // shader that did compile is deleted when the fragment shader does not.
    GLuint v = compile_stage(GL_VERTEX_SHADER, vs, error);
    if (!v) return 0;
    GLuint f = compile_stage(GL_FRAGMENT_SHADER, fs, error);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // Deleting an attached shader only flags it: GL keeps it until the program it is attached to
    // goes away. That leaves the program as the single object to free later.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        error = fmt::format("link: {}", info_log(p, glGetProgramiv, glGetProgramInfoLog));
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

// Wraps a program id, 0 included: the caches store the wrapped 0 as a remembered failure, and its
// locations all stay at -1.
Program make_program(GLuint id) {
    Program p;
    p.id = id;
    if (!id) return p;
    auto loc = [&](const char* n) { return glGetUniformLocation(id, n); };
    p.world_from_local = loc("u_world_from_local");
    p.normal_from_local = loc("u_normal_from_local");
    p.mesh_tag = loc("u_mesh_tag");
    p.alpha_cutoff = loc("u_alpha_cutoff");
    p.clip_from_world = loc("u_clip_from_world");
    p.view_from_world = loc("u_view_from_world");
    p.world_from_view = loc("u_world_from_view");
    p.clip_from_view = loc("u_clip_from_view");
    p.camera_position = loc("u_camera_position");
    p.viewport_size = loc("u_viewport_size");
    p.depth_sign = loc("u_depth_sign");
    return p;
}

// The GPU copy of a mesh. It sits in Impl::meshes at its asset's index, and generation and version
// tell whether the copy still matches the asset now using that index. A vao of 0 means the slot is
// empty.
struct GpuMesh {
    GLuint vao = 0, vbo = 0, ebo = 0;
    std::uint32_t generation = 0;
    std::uint64_t version = 0;
    GLsizei count = 0;
    bool indexed = false;
    GLenum mode = GL_TRIANGLES;
};

// The GPU copy of a picture, which may also be a render target. It is kept by asset index like
// GpuMesh, and a texture of 0 means the slot is empty. free_image resets the whole struct, so the
// framebuffer, the sampler and the opaque rectangle do not outlive the texture they were made for.
struct GpuImage {
    GLuint texture = 0;
    GLuint fbo = 0;  // once drawn into
    std::uint32_t generation = 0;
    std::uint64_t version = 0;
    glm::uvec2 size{0, 0};
    ImageFormat format = ImageFormat::Rgba8Srgb;
    // For a picture with mips: its filter and wrap on level 0 alone, for the
    // 2D quads that never shrink it (there the mip filter would pick level 0
    // anyway, at the price of a level of detail for every pixel).
    GLuint level0_sampler = 0;
    // Its largest rectangle of opaque texels, looked for when a 2D quad first
    // shows it.
    PixelRect opaque;
    // Tells a picture that was searched and has no opaque texels, whose rectangle is empty, from
    // one not searched yet, so the search runs once per upload.
    bool opaque_known = false;
};

constexpr std::uint64_t kColourTexelBytes = 8;  // RGBA16F
constexpr std::uint64_t kDepthTexelBytes = 4;   // 32-bit float

// A view's colour and depth, and the one more colour texture its post passes
// need (made with the first pass): they take turns with the colour, each
// pass reading one and writing the other.
struct ViewTargets {
    glm::uvec2 size{0, 0};
    GLuint fbo = 0, color = 0, depth = 0;
    GLuint ping_fbo = 0, ping_tex = 0;
};

GLint gl_wrap(Wrap w) {
    switch (w) {
        case Wrap::ClampToEdge: return GL_CLAMP_TO_EDGE;
        case Wrap::Repeat: return GL_REPEAT;
        case Wrap::MirroredRepeat: return GL_MIRRORED_REPEAT;
    }
    return GL_REPEAT;
}

// Creates a texture and leaves it bound to the active texture unit, so callers that have filled
// units must mind which one is active. With null `data` the storage is allocated with undefined
// contents, which suits render targets that are cleared or fully drawn before they are read.
GLuint make_texture(GLenum internal, glm::uvec2 size, GLenum format, GLenum type, const void* data,
                    const Sampler& sampler) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // Rows are tightly packed. With GL's default alignment of 4, a one-channel picture 5 texels
    // wide would be read as 8 bytes per row instead of 5, and every row after the first would be
    // shifted.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), GLsizei(size.x), GLsizei(size.y), 0, format, type, data);
    // Without pixels there is nothing to build mips from. The minifying filter below has to follow
    // this choice: a mip filter on a texture with level 0 alone makes it incomplete, and it would
    // sample as black.
    const bool mips = sampler.mipmaps && data;
    if (mips) glGenerateMipmap(GL_TEXTURE_2D);
    const GLint min = mips ? (sampler.linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST)
                           : (sampler.linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, sampler.linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, gl_wrap(sampler.u()));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, gl_wrap(sampler.v()));
    return t;
}

// The sampler of a mipmapped texture's level 0: its magnifying filter for
// both directions, its wrap.
GLuint make_level0_sampler(const Sampler& sampler) {
    GLuint s = 0;
    glGenSamplers(1, &s);
    const GLint filter = sampler.linear ? GL_LINEAR : GL_NEAREST;
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, filter);
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, filter);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, gl_wrap(sampler.u()));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, gl_wrap(sampler.v()));
    return s;
}

// A shorthand for textures without mips, used for the view targets, the font atlas and the white
// texel; settings other than filter and repeat keep the Sampler's defaults.
GLuint make_texture(GLenum internal, glm::uvec2 size, GLenum format, GLenum type, const void* data, bool linear,
                    bool repeat) {
    Sampler s;
    s.linear = linear;
    s.repeat = repeat;
    return make_texture(internal, size, format, type, data, s);
}

// Leaves the new framebuffer bound, so every caller has to bind the one it means to draw into
// afterwards. Pass 0 as `depth` for a target with colour alone, as post passes and pictures use.
GLuint make_fbo(GLuint color, GLuint depth) {
    GLuint f = 0;
    glGenFramebuffers(1, &f);
    glBindFramebuffer(GL_FRAMEBUFFER, f);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    if (depth) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    return f;
}

// What an unblended inside of a 2D quad saves comes from the whole tiles of a
// tiling rasterizer it covers, where what was drawn before is dropped unshaded;
// the blending itself is cheap. With fewer whole tiles (the quad's diagonal
// parts about a side's worth of them between its triangles) four more draws
// cost more than they save.
constexpr int kTile = 64;
// An inside of 256 x 128 pixels lying on the grid covers 4 x 2 = 8 whole tiles and just qualifies;
// moved off the grid by a few pixels across, it covers 3 x 2 = 6 and is drawn blended like the
// rest.
constexpr int kLeastWholeTiles = 8;

// The tiles within a rectangle of the window's pixels, counted on the grid
// from its top and from its bottom, whichever gives fewer.
int whole_tiles(const PixelRect& r, int window_height) {
    // Rounds the start up and the end down to tile edges. From 10 to 200 this is 200 / 64 = 3 less
    // (10 + 63) / 64 = 1, so 2 tiles, the pixels 64 to 192. A span that lies within one tile can
    // come out as -1, hence the max with 0.
    auto span = [](int lo, int hi) { return std::max(0, hi / kTile - (lo + kTile - 1) / kTile); };
    const int across = span(r.min.x, r.max.x);
    return across * std::min(span(r.min.y, r.max.y), span(window_height - r.max.y, window_height - r.min.y));
}

// One corner of a quad as the UI program reads it. The mode picks how a pixel gets its colour:
// draw_ui passes 0 for plain colour, 1 for an sRGB picture, 2 for pictures in other formats and 3
// for glyphs from the font atlas. The attribute pointers set in create() follow this layout.
struct UiVertex {
    glm::vec2 position;
    glm::vec2 uv;
    glm::vec4 color;
    float mode;
};

// GL state as last set, to skip redundant calls.
struct StateCache {
    // -1 means unknown, so the first apply_state after a reset sets each of these whatever GL
    // currently holds. Code that changes such state directly has to update the cache or reset it,
    // otherwise a needed call would be skipped.
    int cull = -1, front = -1, depth_write = -1, blend = -1;
    // 0 is none of GL's comparison constants, so it serves as the unknown value here.
    GLenum compare = 0;
    void reset() { *this = {}; }
};

}  // namespace

// The renderer's state and all GL objects it owns. The methods assume the context they were
// created in is current, and many of them leave bindings behind, so each drawing step binds what
// it needs rather than trusting what came before.
struct GlRenderer::Impl {
    RendererOptions options;
    // Whether depth runs from 1 at the nearest to 0 at the farthest. It is fixed in create() and
    // decides the clear values, the depth comparisons, the sign handed to shaders and the way
    // frames are extracted; these have to agree or the scene is sorted back to front.
    bool reversed = true;
    RenderStats stats;
    // A std::map keeps its elements in place when others are added, so the Program pointers that
    // draw_items holds and compares stay valid while new pipelines are built.
    std::map<PipelineId, Program> pipelines;
    std::map<std::string, Program> post_programs;
    Program final_program, ui_program;
    GLuint empty_vao = 0, ui_vao = 0, ui_vbo = 0, layer_vao = 0, layer_vbo = 0;
    ScreenBatch layer_batch;  // kept, so its buffers stay grown
    // Kept from frame to frame too: once grown, a frame allocates nothing here.
    RenderFrame frame;
    // Working memory that render() hands to extract_frame again each time.
    ExtractScratch scratch;
    std::vector<AssetId<Image>> targets;
    std::vector<AssetId<Image>> uploaded_once;  // their pixels are let go of after the frame
    OpaqueScratch opaque_scratch;               // kept: a picture first drawn in play looks for its opaque texels
    std::vector<UiVertex> ui_batch;
    std::vector<GLuint> layer_level0;  // per run of layer_batch: its level-0 sampler, or 0
    // The screen layer's quads drawn with their opaque insides unblended
    // (first vertex, inside), in order, and the largest of those insides.
    std::vector<std::pair<std::uint32_t, PixelRect>> unblended;
    // In window pixels with rows counted from the top, and empty when no quad qualifies; culled()
    // turns it into a view's own pixels.
    PixelRect hidden;
    std::vector<GlyphQuad> glyphs;
    GLuint white = 0;
    // Meshes and images are indexed by asset index and grow on demand. Growing moves the elements,
    // so a pointer from mesh() or image() should not be held across a call for another id.
    std::vector<GpuMesh> meshes;
    std::vector<GpuImage> images;
    // Indexed by a view's place in the frame, so a view that keeps its place and size from frame
    // to frame also keeps its textures.
    std::vector<ViewTargets> view_targets;
    // Raised once per view drawn, so that set_view can tell with one comparison whether a program
    // already has this view's uniforms.
    std::uint64_t view_stamp = 0;
    StateCache state;
    std::unique_ptr<FallbackFont> font;
    bool font_tried = false;
    GLuint font_texture = 0;
    std::vector<std::string> reported;  // problems already logged once

    // A picture or program that fails may be asked for again every frame. Comparing the full text
    // keeps the log to one line per distinct problem, and the search stays short as long as few
    // problems occur.
    void report_once(const std::string& text) {
        for (const auto& r : reported) {
            if (r == text) return;
        }
        reported.push_back(text);
        log::error("render", "{}", text);
    }

    // The context must still be current here. GL ignores the name 0 in these delete calls, so
    // empty slots, failed programs and a renderer given up halfway through create() need no tests.
    ~Impl() {
        for (auto& [k, p] : pipelines) glDeleteProgram(p.id);
        for (auto& [k, p] : post_programs) glDeleteProgram(p.id);
        glDeleteProgram(final_program.id);
        glDeleteProgram(ui_program.id);
        for (auto& m : meshes) free_mesh(m);
        for (auto& i : images) free_image(i);
        for (auto& v : view_targets) free_targets(v);
        glDeleteVertexArrays(1, &empty_vao);
        glDeleteVertexArrays(1, &ui_vao);
        glDeleteBuffers(1, &ui_vbo);
        glDeleteVertexArrays(1, &layer_vao);
        glDeleteBuffers(1, &layer_vbo);
        glDeleteTextures(1, &white);
        glDeleteTextures(1, &font_texture);
    }

    // Assigning an empty struct after the deletes clears the names, so freeing a slot twice does
    // no harm and the next lookup sees an empty slot. The same holds for the two functions below.
    static void free_mesh(GpuMesh& m) {
        glDeleteVertexArrays(1, &m.vao);
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ebo);
        m = {};
    }
    static void free_image(GpuImage& i) {
        glDeleteTextures(1, &i.texture);
        glDeleteFramebuffers(1, &i.fbo);
        glDeleteSamplers(1, &i.level0_sampler);
        i = {};
    }
    static void free_targets(ViewTargets& v) {
        glDeleteFramebuffers(1, &v.fbo);
        glDeleteTextures(1, &v.color);
        glDeleteTextures(1, &v.depth);
        glDeleteFramebuffers(1, &v.ping_fbo);
        glDeleteTextures(1, &v.ping_tex);
        v = {};
    }

    // ---- assets

    GpuMesh* mesh(World& world, AssetId<Mesh> id) {
        const auto* info = world.resource<RenderAssetVersions>().mesh(id);
        if (!info) return nullptr;
        if (id.index >= meshes.size()) meshes.resize(id.index + 1);
        GpuMesh& g = meshes[id.index];
        if (g.vao && g.generation == id.generation && g.version == info->version) return &g;
        const Mesh* m = world.resource<Assets<Mesh>>().get(id);
        if (!m || !m->valid()) return nullptr;
        free_mesh(g);
        ++stats.uploads;
        const std::size_t n = m->positions.size();
        // Attributes 0 to 4 are position, normal, two sets of texture coordinates and colour, laid
        // one after the other in a single buffer and not interleaved. With 4 vertices that have
        // positions, normals and uv0, the blocks start at bytes 0, 48 and 96 and the total is 128.
        const std::size_t sizes[5] = {n * 12, m->normals.size() * 12, m->uv0.size() * 8, m->uv1.size() * 8,
                                      m->colors.size() * 16};
        const void* data[5] = {m->positions.data(), m->normals.data(), m->uv0.data(), m->uv1.data(), m->colors.data()};
        const GLint comps[5] = {3, 3, 2, 2, 4};
        std::size_t total = 0;
        for (std::size_t s : sizes) total += s;
        glGenVertexArrays(1, &g.vao);
        glBindVertexArray(g.vao);
        glGenBuffers(1, &g.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(total), nullptr, GL_STATIC_DRAW);
        std::size_t offset = 0;
        for (GLuint a = 0; a < 5; ++a) {
            if (sizes[a] == 0) {
                // A disabled attribute reads the context's current value for it, the same for
                // every vertex; create() sets that value to +Z for normals.
                glDisableVertexAttribArray(a);
                continue;
            }
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(sizes[a]), data[a]);
            glEnableVertexAttribArray(a);
            // The last argument is a byte offset into the buffer bound to GL_ARRAY_BUFFER, passed
            // as a pointer because of GL's old signature. A stride of 0 means the values are
            // tightly packed within their block.
            glVertexAttribPointer(a, comps[a], GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void*>(offset));
            offset += sizes[a];
        }
        if (!m->indices.empty()) {
            glGenBuffers(1, &g.ebo);
            // The element buffer binding is part of the vertex array object, so this has to happen
            // while g.vao is bound, and drawing then needs only the vertex array. Unbinding the
            // array below keeps later element buffer bindings from changing this mesh.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m->indices.size() * 4), m->indices.data(), GL_STATIC_DRAW);
        }
        glBindVertexArray(0);
        g.generation = id.generation;
        g.version = info->version;
        g.count = GLsizei(m->vertex_count());
        g.indexed = !m->indices.empty();
        g.mode = m->topology == Topology::Lines ? GL_LINES : GL_TRIANGLES;
        return &g;
    }

    // Returns the GPU copy of a picture, uploading it when it is new or changed. An upload binds
    // the new texture to the active unit. Null means the picture is unknown or its data is not
    // valid, and callers then skip the draw or use the white texel.
    GpuImage* image(World& world, AssetId<Image> id) {
        const auto* info = world.resource<RenderAssetVersions>().image(id);
        if (!info) return nullptr;
        if (id.index >= images.size()) images.resize(id.index + 1);
        GpuImage& g = images[id.index];
        if (g.texture && g.generation == id.generation && g.version == info->version) return &g;
        const Image* img = world.resource<Assets<Image>>().get(id);
        if (!img || img->width == 0 || img->height == 0 || !img->valid()) {
            report_once(fmt::format("image {} cannot be drawn: its data does not match its size", id.index));
            return nullptr;
        }
        // Empty data means there are no pixels to upload, as for a render target. If size and
        // format are also unchanged, making the texture anew would only lose what was drawn into
        // it. A picture whose pixels were let go of after its upload meets the same test, so a
        // version change alone does not wipe it.
        const bool same_target = g.texture && g.generation == id.generation && img->data.empty() &&
                                 g.size == glm::uvec2(img->width, img->height) && g.format == img->format;
        // Recorded before the early return too, so that the kept texture passes the quick check
        // above from the next call on.
        g.generation = id.generation;
        g.version = info->version;
        // A render target that only had its settings touched keeps its picture.
        if (same_target) return &g;
        free_image(g);
        // free_image has just reset the whole slot, so both have to be written again; without them
        // the next call would find a mismatch and upload once more.
        g.generation = id.generation;
        g.version = info->version;
        ++stats.uploads;
        const void* pixels = img->data.empty() ? nullptr : img->data.data();
        g.size = {img->width, img->height};
        g.format = img->format;
        switch (img->format) {
            case ImageFormat::Rgba8Srgb:
                g.texture = make_texture(GL_SRGB8_ALPHA8, g.size, GL_RGBA, GL_UNSIGNED_BYTE, pixels, img->sampler);
                break;
            case ImageFormat::Rgba8Unorm:
                g.texture = make_texture(GL_RGBA8, g.size, GL_RGBA, GL_UNSIGNED_BYTE, pixels, img->sampler);
                break;
            case ImageFormat::R8Unorm:
                g.texture = make_texture(GL_R8, g.size, GL_RED, GL_UNSIGNED_BYTE, pixels, img->sampler);
                break;
        }
        // The condition matches the one in make_texture: a separate level-0 sampler is of use only
        // where the texture really has mips.
        if (img->sampler.mipmaps && pixels) g.level0_sampler = make_level0_sampler(img->sampler);
        if (pixels) {
            if (auto* once = world.get_resource_mut<UploadOnce>(); once && once->take(id)) {
                // What a 2D quad would look for later, while the pixels are here.
                g.opaque = opaque_texels(*img, opaque_scratch);
                // Marking the search as done matters here: after the frame the pixels are gone,
                // and a later search would have nothing to look at.
                g.opaque_known = true;
                uploaded_once.push_back(id);
            }
        }
        return &g;
    }

    // After the frame: nothing reads them between here and the next upload.
    void let_go_of_uploaded_pixels(World& world) {
        // Called at the end of draw(), when the frame's uploads and opaque searches are over.
        // Swapping with an empty vector returns the memory, while clear() would keep the capacity
        // allocated.
        if (uploaded_once.empty()) return;
        auto& assets = world.resource_mut<Assets<Image>>();
        for (AssetId<Image> id : uploaded_once) {
            if (Image* img = assets.get_mut(id)) std::vector<std::uint8_t>().swap(img->data);
        }
        uploaded_once.clear();
    }

    // A picture that can be drawn into. The framebuffer is made the first time it is wanted, and
    // again after a new upload, since that resets the slot. When it is made it is left bound, so
    // callers bind their target after this call.
    GpuImage* target_image(World& world, AssetId<Image> id) {
        GpuImage* g = image(world, id);
        if (g && !g->fbo) g->fbo = make_fbo(g->texture, 0);
        return g;
    }

    // ---- programs

    Program* pipeline(const RenderMaterials& materials, const DrawItem& d) {
        // Finds or builds the program for a draw. A program that fails to build is stored with id
        // 0, so it is reported once and its draws are skipped in later frames without compiling
        // again.
        PipelineId key = pipeline_of(d);
        // Add and Blend differ only in the blend function, which apply_state sets per draw, so
        // sharing the program avoids compiling the same shader twice.
        if (key.alpha == AlphaMode::Kind::Add) key.alpha = AlphaMode::Kind::Blend;  // one program for both
        auto it = pipelines.find(key);
        if (it == pipelines.end()) {
            const auto& type = materials.type(key.type);
            const auto& defines = materials.key(key.key_id).defines;
            std::string error;
            GLuint id =
                link_program(shaders::mesh_vertex(key.layout, defines),
                             shaders::mesh_fragment(type.fragment, key.layout, defines, key.alpha, reversed), error);
            if (!id) report_once(fmt::format("material {} does not compile: {}", type.name, error));
            it = pipelines.emplace(key, make_program(id)).first;
        }
        return it->second.id ? &it->second : nullptr;
    }

    Program* post_program(const PostPass& pass) {
        // Keyed by the fragment source itself, so passes with the same source share a program
        // whatever their names are. Failures are remembered as in pipeline().
        auto it = post_programs.find(pass.fragment);
        if (it == post_programs.end()) {
            std::string error;
            GLuint id = link_program(shaders::fullscreen_vertex(), shaders::post_fragment(pass.fragment), error);
            if (!id) report_once(fmt::format("post pass {} does not compile: {}", pass.name, error));
            it = post_programs.emplace(pass.fragment, make_program(id)).first;
        }
        return it->second.id ? &it->second : nullptr;
    }

    // Sets a material's or pass's values and textures on `p`, which must be the program in use,
    // since glUniform writes to the current one. Textures take consecutive units from first_unit:
    // materials start at 0, post passes at 1 because unit 0 holds the picture they read. Values
    // whose names the shader does not have are skipped and take no unit.
    void set_uniforms(Program& p, const MaterialUniforms& u, World& world, GLint first_unit) {
        for (const UniformValue& v : u.values) {
            const GLint l = p.location(v.name);
            if (l < 0) continue;
            switch (v.type) {
                case UniformValue::Type::Float: glUniform1f(l, v.f[0]); break;
                case UniformValue::Type::Vec2: glUniform2fv(l, 1, v.f.data()); break;
                case UniformValue::Type::Vec3: glUniform3fv(l, 1, v.f.data()); break;
                case UniformValue::Type::Vec4: glUniform4fv(l, 1, v.f.data()); break;
                case UniformValue::Type::Int: glUniform1i(l, v.i); break;
                case UniformValue::Type::UInt: glUniform1ui(l, v.u); break;
                case UniformValue::Type::Mat4: glUniformMatrix4fv(l, 1, GL_FALSE, v.f.data()); break;
            }
        }
        // Uploads first: an upload binds its new texture to the active unit,
        // which must not be one this material has already filled.
        for (const TextureBinding& t : u.textures) {
            if (t.image != AssetId<Image>{} && p.location(t.name) >= 0) image(world, t.image);
        }
        GLint unit = first_unit;
        for (const TextureBinding& t : u.textures) {
            const GLint l = p.location(t.name);
            if (l < 0) continue;
            // The uploads are done by now, so this is a plain lookup. A binding without a picture,
            // or with one that cannot be drawn, gets the white texel, which leaves a colour
            // multiplied by it unchanged.
            GpuImage* g = t.image == AssetId<Image>{} ? nullptr : image(world, t.image);
            glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            glBindTexture(GL_TEXTURE_2D, g ? g->texture : white);
            glUniform1i(l, unit);
            ++unit;
        }
        // Unit 0 is made active again, so that a texture uploaded or bound later does not land on
        // the last unit used here.
        glActiveTexture(GL_TEXTURE0);
    }

    // Uniform values stay with their program, so each program needs the view's matrices once per
    // view even when it is used in both the opaque and the transparent list. The program must
    // already be in use.
    void set_view(Program& p, const ExtractedView& v) {
        if (p.view_stamp == view_stamp) return;
        p.view_stamp = view_stamp;
        const ViewUniforms& u = v.uniforms;
        glUniformMatrix4fv(p.clip_from_world, 1, GL_FALSE, glm::value_ptr(u.clip_from_world));
        glUniformMatrix4fv(p.view_from_world, 1, GL_FALSE, glm::value_ptr(u.view_from_world));
        glUniformMatrix4fv(p.world_from_view, 1, GL_FALSE, glm::value_ptr(u.world_from_view));
        glUniformMatrix4fv(p.clip_from_view, 1, GL_FALSE, glm::value_ptr(u.clip_from_view));
        glUniform3fv(p.camera_position, 1, glm::value_ptr(u.camera_position));
        glUniform2f(p.viewport_size, float(v.viewport.size.x), float(v.viewport.size.y));
        glUniform1f(p.depth_sign, reversed ? 1.0f : -1.0f);
    }

    // Brings culling, winding, depth writes, depth test and blending to what a draw asks for, and
    // calls GL only where the cached value differs. The depth test itself is switched on and off
    // by draw_view, not here.
    void apply_state(const MaterialKey& key, AlphaMode::Kind alpha) {
        const int cull = int(key.cull);
        if (cull != state.cull) {
            state.cull = cull;
            if (key.cull == CullMode::None) {
                glDisable(GL_CULL_FACE);
            } else {
                glEnable(GL_CULL_FACE);
                glCullFace(key.cull == CullMode::Back ? GL_BACK : GL_FRONT);
            }
        }
        const int front = int(key.front_face);
        if (front != state.front) {
            state.front = front;
            glFrontFace(key.front_face == FrontFace::Ccw ? GL_CCW : GL_CW);
        }
        const int write = key.depth_write ? 1 : 0;
        if (write != state.depth_write) {
            state.depth_write = write;
            glDepthMask(key.depth_write ? GL_TRUE : GL_FALSE);
        }
        const GLenum compare = gl_compare(reversed ? key.depth_compare : conventional_compare(key.depth_compare));
        if (compare != state.compare) {
            state.compare = compare;
            glDepthFunc(compare);
        }
        const int blend = alpha == AlphaMode::Kind::Blend ? 1 : alpha == AlphaMode::Kind::Add ? 2 : 0;
        if (blend != state.blend) {
            state.blend = blend;
            if (blend == 0) {
                glDisable(GL_BLEND);
            } else {
                glEnable(GL_BLEND);
                // Blend weighs the source colour by its alpha, Add takes it whole; both keep one
                // minus alpha of what is there. A colour of 0.8 with alpha 0.25 over 0.4 gives 0.2
                // + 0.3 = 0.5 with Blend and 0.8 + 0.3 = 1.1 with Add, which the half-float target
                // can hold. Alpha itself adds up as coverage in both cases.
                glBlendFuncSeparate(blend == 1 ? GL_SRC_ALPHA : GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                                    GL_ONE_MINUS_SRC_ALPHA);
            }
        }
    }

    // The textures for the view at place i, remade when its size changes. Freeing also drops the
    // post passes' texture, which add_ping then makes again at the new size. The reference goes
    // into view_targets and is good until the vector next grows, which does not happen while a
    // view is being drawn.
    ViewTargets& targets_for(std::size_t i, glm::uvec2 size) {
        if (view_targets.size() <= i) view_targets.resize(i + 1);
        ViewTargets& v = view_targets[i];
        if (v.fbo && v.size == size) return v;
        free_targets(v);
        v.size = size;
        v.color = make_texture(GL_RGBA16F, size, GL_RGBA, GL_HALF_FLOAT, nullptr, true, false);
        // A float depth buffer goes with reversed depth: floats are densest near 0, where reversed
        // depth puts the far distance, which evens out the loss of precision there.
        v.depth = make_texture(GL_DEPTH_COMPONENT32F, size, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr, false, false);
        v.fbo = make_fbo(v.color, v.depth);
        return v;
    }

    // Has no depth attachment, as post passes run with the depth test off. Making it leaves its
    // framebuffer bound; draw_view binds the pass's target right after.
    static void add_ping(ViewTargets& v) {
        if (v.ping_fbo) return;
        v.ping_tex = make_texture(GL_RGBA16F, v.size, GL_RGBA, GL_HALF_FLOAT, nullptr, true, false);
        v.ping_fbo = make_fbo(v.ping_tex, 0);
    }

    // Bytes of the views' targets held: colour and depth, and the post
    // passes' texture where a view has one.
    std::uint64_t view_target_bytes() const {
        std::uint64_t bytes = 0;
        for (const ViewTargets& v : view_targets) {
            if (!v.fbo) continue;
            const std::uint64_t texels = std::uint64_t(v.size.x) * v.size.y;
            // A view of 1920 x 1080 has 2,073,600 texels: at 8 + 4 bytes each that is 24,883,200
            // bytes, and with the post passes' texture, at 20 bytes each, 41,472,000.
            bytes += texels * (kColourTexelBytes + kDepthTexelBytes + (v.ping_tex ? kColourTexelBytes : 0));
        }
        return bytes;
    }

    // ---- drawing

    void draw_items(World& world, const ExtractedView& view, const std::vector<DrawItem>& items,
                    const RenderMaterials& materials) {
        Program* current = nullptr;
        // No real material is expected to carry these values, so the first draw binds its own.
        MaterialRef bound_material{UINT32_MAX, UINT32_MAX, UINT32_MAX};
        Program* p = nullptr;
        PipelineId last{UINT32_MAX, UINT32_MAX, AlphaMode::Kind::Opaque, 0};
        for (const DrawItem& d : items) {
            // Draws come grouped by pipeline: look the program up on changes only.
            if (const PipelineId id = pipeline_of(d); !p || id != last) {
                p = pipeline(materials, d);
                last = id;
            }
            const PreparedMaterial* m = materials.get(d.material);
            GpuMesh* g = mesh(world, d.mesh);
            // A draw whose program failed, or whose material or mesh is not there, is left out
            // before any GL state is touched, so the tracking of what is bound stays right for the
            // next item.
            if (!p || !m || !g) continue;
            if (p != current) {
                glUseProgram(p->id);
                current = p;
                ++stats.program_switches;
                set_view(*p, view);
                // The material has to be set again even if it is the same one: the new program
                // holds its own uniform values, and another material may have filled the texture
                // units in between.
                bound_material = {UINT32_MAX, UINT32_MAX, UINT32_MAX};
            }
            if (!(bound_material == d.material)) {
                bound_material = d.material;
                set_uniforms(*p, m->uniforms, world, 0);
                if (p->alpha_cutoff >= 0) glUniform1f(p->alpha_cutoff, m->alpha.cutoff);
                ++stats.material_binds;
            }
            // Checked for every draw and not on program changes alone, because Blend and Add share
            // a program and differ only in this state.
            apply_state(materials.key(d.key_id), d.alpha);
            glUniformMatrix4fv(p->world_from_local, 1, GL_FALSE, glm::value_ptr(d.world_from_local));
            if (p->normal_from_local >= 0) {
                // Normals need the inverse transpose to stay perpendicular to a surface under
                // uneven scaling: with a scale of 2 along x, positions stretch by 2 while the x of
                // normals is halved. Programs without the uniform skip the cost of the inverse.
                const glm::mat3 n = glm::inverseTranspose(glm::mat3(d.world_from_local));
                glUniformMatrix3fv(p->normal_from_local, 1, GL_FALSE, glm::value_ptr(n));
            }
            glUniform1ui(p->mesh_tag, d.tag);
            glBindVertexArray(g->vao);
            if (g->indexed) {
                glDrawElements(g->mode, g->count, GL_UNSIGNED_INT, nullptr);
            } else {
                glDrawArrays(g->mode, 0, g->count);
            }
            ++stats.draws;
        }
    }

    // Draws one triangle without any vertex data, so the vertex shader has to work out the corners
    // from the vertex number. The empty vertex array is there because a core profile context
    // refuses to draw with none bound. `source` goes to unit 0, which is why pass textures start
    // at unit 1.
    void fullscreen(Program& p, GLuint source) {
        glUseProgram(p.id);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, source);
        glUniform1i(p.location("u_source"), 0);
        glBindVertexArray(empty_vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }

    // A full-screen pass; with a culled rectangle of its size x size pixels
    // (rows from the bottom) only around it. `origin`: where its viewport
    // starts in the framebuffer.
    void fullscreen_around(Program& p, GLuint source, const PixelRect& cull, glm::ivec2 origin, glm::ivec2 size) {
        if (cull.empty()) {
            fullscreen(p, source);
            return;
        }
        glEnable(GL_SCISSOR_TEST);
        // The bands do not overlap, so each pixel outside the culled rectangle is shaded once. A
        // band is empty where the rectangle touches an edge of the picture.
        for (const PixelRect& band : around(cull, size)) {
            if (band.empty()) continue;
            glScissor(origin.x + band.min.x, origin.y + band.min.y, band.max.x - band.min.x, band.max.y - band.min.y);
            fullscreen(p, source);
        }
        glDisable(GL_SCISSOR_TEST);
    }

    // The part of a window view that the screen layer's largest opaque inside
    // hides, in its target's pixels with rows from the bottom; none unless
    // every post pass reads only the pixel it writes. It is kept a pixel per
    // pass, the final one too, inside that inside: more than a pass sampling
    // at pixel centres can reach.
    PixelRect culled(const ExtractedView& view) const {
        if (!view.to_window || hidden.empty()) return {};
        for (const PostPass& pass : view.post_passes)
            if (!pass.pointwise) return {};
        // One pixel per post pass, one for the final pass and one to spare. Without passes the
        // margin is 2: an inside from (100, 100) to (500, 400) in a window-filling view of 800 x
        // 600 becomes (102, 202) to (498, 498), the lower row coming from 600 - (400 - 2).
        const int margin = int(view.post_passes.size()) + 2;
        const glm::ivec2 pos(view.viewport.position), size(view.viewport.size);
        // Window rows from the top become the viewport's rows from the bottom.
        PixelRect r{{hidden.min.x + margin - pos.x, pos.y + size.y - (hidden.max.y - margin)},
                    {hidden.max.x - margin - pos.x, pos.y + size.y - (hidden.min.y + margin)}};
        // A view may cover only part of the inside, or none of it. Clamping to the view's size
        // leaves the shared part, and a rectangle that ends up without area is returned as the
        // plain empty one.
        r.min = glm::clamp(r.min, glm::ivec2(0), size);
        r.max = glm::clamp(r.max, glm::ivec2(0), size);
        return r.empty() ? PixelRect{} : r;
    }

    // Draws one view from clearing to its place on the target: the scene into the view's own
    // textures, the post passes over it, then the final pass into the window or picture. It relies
    // on prepare_screen_layer having set `hidden` for this frame. `materials` may be null, in
    // which case the view shows its clear colour with the passes applied.
    void draw_view(World& world, std::size_t index, const ExtractedView& view, const RenderMaterials* materials) {
        ++view_stamp;
        ++stats.views;
        ViewTargets& t = targets_for(index, view.viewport.size);
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, GLsizei(t.size.x), GLsizei(t.size.y));
        // glClear obeys both the scissor and the depth mask, and a draw of the previous view may
        // have left depth writes off. The cache is told of the change so that apply_state does not
        // skip a call it needs.
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        state.depth_write = 1;
        glClearColor(view.clear_color.r, view.clear_color.g, view.clear_color.b, view.clear_color.a);
        // The clear value is the farthest depth: 0 when reversed, 1 otherwise.
        glClearDepth(reversed ? 0.0 : 1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const PixelRect cull = culled(view);
        if (!cull.empty()) {
            // There the depth starts at the nearest, so the scene's fragments
            // fail their depth test before they are shaded.
            glEnable(GL_SCISSOR_TEST);
            glScissor(cull.min.x, cull.min.y, cull.max.x - cull.min.x, cull.max.y - cull.min.y);
            glClearDepth(reversed ? 1.0 : 0.0);
            glClear(GL_DEPTH_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        }
        glEnable(GL_DEPTH_TEST);
        if (materials) {
            // Opaque items go first so that transparent ones blend over finished colours and are
            // tested against the opaque depth.
            draw_items(world, view, view.opaque, *materials);
            draw_items(world, view, view.transparent, *materials);
        }
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        // The calls above changed GL behind the cache's back, and the passes and UI that follow do
        // so too, so the next view starts with everything unknown.
        state.reset();

        // Each pass writes the texture the last one did not (the depth is
        // no longer tested, so the colour's framebuffer serves as it is).
        GLuint source = t.color;
        for (const PostPass& pass : view.post_passes) {
            Program* p = post_program(pass);
            // A pass that does not build is left out: `source` stays as it is, and the next pass
            // reads the picture this one would have read.
            if (!p) continue;
            add_ping(t);
            // With three passes the first reads the colour and writes ping, the second goes back,
            // and the third writes ping again, which the final pass then reads. Reading and
            // writing the same texture in one pass would be undefined in GL.
            const bool to_ping = source == t.color;
            glBindFramebuffer(GL_FRAMEBUFFER, to_ping ? t.ping_fbo : t.fbo);
            // fullscreen() binds the program again, but set_uniforms needs it in use already.
            glUseProgram(p->id);
            set_uniforms(*p, pass.uniforms, world, 1);
            fullscreen_around(*p, source, cull, {0, 0}, glm::ivec2(t.size));
            source = to_ping ? t.ping_tex : t.color;
        }

        const Viewport& vp = view.viewport;
        if (view.to_window) {
            // Viewports count rows from the top while GL counts the window's from the bottom: in a
            // window 600 high, a view at y = 50 with height 200 starts at 600 - 50 - 200 = 350.
            // Pictures keep y as it is, and u_flip_y tells the shader to turn the image over
            // instead.
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glViewport(GLint(vp.position.x), GLint(view.target_size.y - vp.position.y - vp.size.y), GLsizei(vp.size.x),
                       GLsizei(vp.size.y));
        } else {
            GpuImage* g = target_image(world, view.target);
            if (!g) return;
            glBindFramebuffer(GL_FRAMEBUFFER, g->fbo);
            glViewport(GLint(vp.position.x), GLint(vp.position.y), GLsizei(vp.size.x), GLsizei(vp.size.y));
        }
        glUseProgram(final_program.id);
        glUniform1f(final_program.location("u_flip_y"), view.to_window ? 0.0f : 1.0f);
        // (A culled view is drawn to the window.)
        const glm::ivec2 origin(vp.position.x, view.target_size.y - vp.position.y - vp.size.y);
        fullscreen_around(final_program, source, cull, origin, glm::ivec2(vp.size));
    }

    // Loads the developer font the first time text needs it and returns its atlas texture, or 0 if
    // loading failed. The attempt is made once, so a missing font costs one warning and no file
    // access per frame.
    GLuint font_atlas() {
        if (!font_tried) {
            font_tried = true;
            std::string error;
            font = FallbackFont::load(kFallbackFontPath, error);
            if (!font) {
                log::warn("render", "{}: developer text is not shown", error);
            } else {
                const Image& a = font->atlas();
                font_texture =
                    make_texture(GL_R8, {a.width, a.height}, GL_RED, GL_UNSIGNED_BYTE, a.data.data(), true, false);
            }
        }
        return font_texture;
    }

    // Draws the UI entries meant for one target, in their order in the frame, with the screen
    // layer placed among them when the target is the window. Quads are gathered into a batch for
    // as long as the texture stays the same, so the order on screen is kept while draw calls are
    // saved.
    void draw_ui(World& world, const RenderFrame& frame, AssetId<Image> target) {
        glm::uvec2 size = frame.window_size;
        bool to_window = target == AssetId<Image>{};
        if (to_window) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        } else {
            GpuImage* g = target_image(world, target);
            if (!g) return;
            glBindFramebuffer(GL_FRAMEBUFFER, g->fbo);
            size = g->size;
        }
        if (size.x == 0 || size.y == 0) return;
        glViewport(0, 0, GLsizei(size.x), GLsizei(size.y));
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(ui_program.id);
        glUniform2f(ui_program.location("u_target_size"), float(size.x), float(size.y));
        glUniform1f(ui_program.location("u_window"), to_window ? 1.0f : -1.0f);
        glUniform1i(ui_program.location("u_texture"), 0);
        glBindVertexArray(ui_vao);
        glBindBuffer(GL_ARRAY_BUFFER, ui_vbo);

        std::vector<UiVertex>& batch = ui_batch;
        batch.clear();
        GLuint batch_texture = white;
        // Sends the gathered quads as one draw. It writes to whatever buffer is bound to
        // GL_ARRAY_BUFFER and draws with the bound vertex array, so ui_vbo and ui_vao must be the
        // current ones.
        auto flush = [&] {
            if (batch.empty()) return;
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, batch_texture);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(batch.size() * sizeof(UiVertex)), batch.data(), GL_STREAM_DRAW);
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(batch.size()));
            ++stats.draws;
            batch.clear();
        };
        auto quad = [&](GLuint texture, glm::vec2 pos, glm::vec2 sz, glm::vec2 uv0, glm::vec2 uv1, glm::vec4 color,
                        float mode) {
            if (texture != batch_texture) {
                flush();
                batch_texture = texture;
            }
            const glm::vec2 a = pos, b = pos + sz;
            const UiVertex v[4] = {{a, uv0, color, mode},
                                   {{b.x, a.y}, {uv1.x, uv0.y}, color, mode},
                                   {b, uv1, color, mode},
                                   {{a.x, b.y}, {uv0.x, uv1.y}, color, mode}};
            // Two triangles that share the diagonal from corner 0 to corner 2.
            for (int i : {0, 1, 2, 0, 2, 3}) batch.push_back(v[i]);
        };
        const ScreenLayer* layer = to_window ? world.get_resource<ScreenLayer>() : nullptr;
        bool layer_drawn = !layer || layer->quads.empty();
        // What was gathered so far lies under the layer and has to be drawn first. The layer binds
        // its own vertex array and buffer, so the UI's are bound again afterwards; the program and
        // blending stay as they are.
        auto draw_layer = [&] {
            layer_drawn = true;
            flush();
            draw_screen_layer(world, size);
            glBindVertexArray(ui_vao);
            glBindBuffer(GL_ARRAY_BUFFER, ui_vbo);
        };
        for (const UiDraw& d : frame.ui) {
            if (!(d.target == target)) continue;
            // The layer goes in just before the first entry with a higher z_index, so entries with
            // the same z_index lie under it. This counts on frame.ui being in rising z_index
            // order.
            if (!layer_drawn && d.z_index > layer->z_index) draw_layer();
            if (d.kind == UiDraw::Kind::Text) {
                GLuint atlas = font_atlas();
                if (!atlas) continue;
                glm::vec2 origin = d.position;
                // From the right, position.x is the gap to the edge: in a target 800 wide, text
                // 100 wide with x = 20 starts at 680. Centred, x is an offset from the middle: the
                // same text with x = 10 starts at 350 + 10 = 360.
                if (d.text_from_right) origin.x = float(size.x) - d.position.x - font->width(d.text, d.text_size);
                if (d.text_centred) origin.x = (float(size.x) - font->width(d.text, d.text_size)) * 0.5f + d.position.x;
                if (d.shadow_color.a > 0.0f) {
                    font->layout(d.text, origin + d.shadow_offset, d.text_size, glyphs);
                    for (const GlyphQuad& q : glyphs) {
                        quad(atlas, q.position, q.size, q.uv_min, q.uv_max, d.shadow_color, 3.0f);
                    }
                }
                font->layout(d.text, origin, d.text_size, glyphs);
                for (const GlyphQuad& q : glyphs) {
                    quad(atlas, q.position, q.size, q.uv_min, q.uv_max, d.image_color, 3.0f);
                }
                continue;
            }
            // Plain colour is passed with whichever texture the batch already has, so backgrounds
            // and borders do not break the batch.
            if (d.background.a > 0.0f) quad(batch_texture, d.position, d.size, {0, 0}, {1, 1}, d.background, 0.0f);
            if (d.has_image) {
                GpuImage* g = image(world, d.image);
                if (!g) continue;
                const float mode = g->format == ImageFormat::Rgba8Srgb ? 1.0f : 2.0f;
                quad(g->texture, d.position, d.size, d.uv_min, d.uv_max, d.image_color, mode);
            }
            if (d.border > 0.0f && d.border_color.a > 0.0f) {
                // The border is limited to half the shorter side so that opposite strips do not
                // overlap: on a box of 10 x 6 a border of 5 becomes 3. The side strips start below
                // the top one and end above the bottom one, so a translucent border is not blended
                // twice in the corners.
                const float b = std::min(d.border, std::min(d.size.x, d.size.y) * 0.5f);
                const glm::vec2 p = d.position, s = d.size;
                quad(batch_texture, p, {s.x, b}, {0, 0}, {1, 1}, d.border_color, 0.0f);
                quad(batch_texture, {p.x, p.y + s.y - b}, {s.x, b}, {0, 0}, {1, 1}, d.border_color, 0.0f);
                quad(batch_texture, {p.x, p.y + b}, {b, s.y - 2.0f * b}, {0, 0}, {1, 1}, d.border_color, 0.0f);
                quad(batch_texture, {p.x + s.x - b, p.y + b}, {b, s.y - 2.0f * b}, {0, 0}, {1, 1}, d.border_color,
                     0.0f);
            }
        }
        // No entry lay above the layer, so it comes last, over all the UI gathered so far.
        if (!layer_drawn) draw_layer();
        flush();
        glDisable(GL_BLEND);
    }

    // The screen layer's vertices and runs for this frame, with the quads
    // whose opaque insides are drawn unblended, before any view is drawn: the
    // largest of those insides hides part of the window's views.
    void prepare_screen_layer(World& world, const ScreenLayer* layer, glm::uvec2 window) {
        layer_batch.clear();
        layer_level0.clear();
        unblended.clear();
        hidden = {};
        if (!layer || layer->quads.empty()) return;
        const bool any_text = std::any_of(layer->quads.begin(), layer->quads.end(),
                                          [](const ScreenQuad& q) { return q.kind == ScreenQuad::Kind::Text; });
        // The font is loaded only when the layer has text, and before the build, which takes
        // glyphs from it.
        if (any_text) font_atlas();
        layer_batch.build(
            *layer,
            [&](AssetId<Image> id) {
                GpuImage* g = image(world, id);
                if (!g) return 0;
                return g->format == ImageFormat::Rgba8Srgb ? 1 : 2;
            },
            font_texture ? font.get() : nullptr);
        const glm::ivec2 size(window);
        for (const ScreenRun& run : layer_batch.runs) {
            const GpuImage* g = run.texture == ScreenRun::Texture::Image ? image(world, run.image) : nullptr;
            const GLuint level0 = g ? level0_sampler_for(world, run) : 0;
            // Pushed for every run, before the tests below can skip it, because draw_screen_layer
            // finds the sampler by the run's index.
            layer_level0.push_back(level0);
            // Only level 0 is sampled where the run's quads are drawn at their
            // pictures' size or larger; a mip filter might reach further.
            if (!g || !options.unblended_opaque_quads || (!level0 && g->level0_sampler)) continue;
            const PixelRect& texels = opaque_texels_of(world, run.image);
            if (texels.empty()) continue;
            // A quad takes six vertices in a row, so v is the first vertex of each and is also
            // what draw_run uses to find the quad again.
            for (std::uint32_t v = run.first; v + 6 <= run.first + run.count; v += 6) {
                PixelRect in = opaque_pixels(&layer_batch.vertices[v], g->size, texels);
                in.min = glm::clamp(in.min, glm::ivec2(0), size);
                in.max = glm::clamp(in.max, glm::ivec2(0), size);
                if (in.empty() || whole_tiles(in, size.y) < kLeastWholeTiles) continue;
                // Runs and vertices are walked upwards, so the list ends up sorted by first
                // vertex; draw_run depends on that to go through it once.
                unblended.push_back({v, in});
                // A single rectangle is kept for hiding the views, as culling around one needs
                // just four bands.
                if (area(in) > area(hidden)) hidden = in;
            }
        }
    }

    // The first factor is widened before multiplying, so the product is worked out in 64 bits. An
    // empty rectangle counts as 0, so the first real one replaces it.
    static long long area(const PixelRect& r) {
        return r.empty() ? 0 : (long long)(r.max.x - r.min.x) * (r.max.y - r.min.y);
    }

    // The prepared screen layer in one upload, a draw call per run (the UI
    // program is bound, blending on), into the window of that size.
    void draw_screen_layer(World& world, glm::uvec2 window) {
        if (layer_batch.vertices.empty()) return;
        glBindVertexArray(layer_vao);
        glBindBuffer(GL_ARRAY_BUFFER, layer_vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(layer_batch.vertices.size() * sizeof(ScreenVertex)),
                     layer_batch.vertices.data(), GL_STREAM_DRAW);
        glActiveTexture(GL_TEXTURE0);
        // Carried on from run to run, so the whole list of unblended quads is walked once per
        // frame.
        std::size_t next_unblended = 0;
        for (std::size_t k = 0; k < layer_batch.runs.size(); ++k) {
            const ScreenRun& run = layer_batch.runs[k];
            GLuint texture = white;
            if (run.texture == ScreenRun::Texture::Font) texture = font_texture;
            if (run.texture == ScreenRun::Texture::Image) {
                GpuImage* g = image(world, run.image);
                texture = g ? g->texture : white;
            }
            glBindTexture(GL_TEXTURE_2D, texture);
            const GLuint level0 = layer_level0[k];
            // A sampler object bound to a unit overrides the filter and wrap of the texture there.
            // It is taken off again right after the run, since otherwise later textures on unit 0
            // would be sampled with it too.
            if (level0) glBindSampler(0, level0);
            draw_run(run, glm::ivec2(window), next_unblended);
            if (level0) glBindSampler(0, 0);
        }
    }

    void draw_vertices(std::uint32_t first, std::uint32_t count) {
        // draw_run often has nothing between two unblended quads; returning here keeps such empty
        // ranges out of GL and out of the draw count.
        if (count == 0) return;
        glDrawArrays(GL_TRIANGLES, GLint(first), GLsizei(count));
        ++stats.draws;
    }

    // The picture's largest opaque rectangle in texels, searched for on first need. A picture
    // whose pixels were let go of had its search done at upload. The id must have been found by
    // image() in this frame, as the slot is read without a check.
    const PixelRect& opaque_texels_of(World& world, AssetId<Image> id) {
        GpuImage& g = images[id.index];  // uploaded: image() found it
        if (!g.opaque_known) {
            g.opaque_known = true;
            const Image* img = world.resource<Assets<Image>>().get(id);
            g.opaque = img ? opaque_texels(*img, opaque_scratch) : PixelRect{};
        }
        return g.opaque;
    }

    // A run of quads, each opaque inside found for it drawn unblended. Such a
    // quad is drawn within scissor rectangles (its inside, and the four bands
    // of the window around it, blended), so every pixel it covers is drawn
    // once from the same triangles and interpolates the same values.
    // Unblended, the rasterizer shades those pixels without reading them, and
    // whole tiles of them let it drop what was drawn there before.
    void draw_run(const ScreenRun& run, glm::ivec2 size, std::size_t& next_unblended) {
        // `pending` is the first vertex not drawn yet. In a run of 18 vertices with an unblended
        // quad at 6, vertices 0 to 5 are drawn first, then that quad in its parts, then 12 to 17,
        // so the quads still cover each other in their order.
        std::uint32_t pending = run.first;
        const std::uint32_t end = run.first + run.count;
        for (; next_unblended < unblended.size() && unblended[next_unblended].first < end; ++next_unblended) {
            const auto& [v, in] = unblended[next_unblended];
            draw_vertices(pending, v - pending);
            pending = v + 6;
            glEnable(GL_SCISSOR_TEST);
            // Blending is off for the inside alone; the bands hold the quad's translucent or
            // partly covered edges and need it on again.
            glDisable(GL_BLEND);
            scissor_window(in, size.y);
            draw_vertices(v, 6);
            glEnable(GL_BLEND);
            for (const PixelRect& band : around(in, size)) {
                if (band.empty()) continue;
                scissor_window(band, size.y);
                draw_vertices(v, 6);
            }
            glDisable(GL_SCISSOR_TEST);
        }
        draw_vertices(pending, end - pending);
    }

    // The four bands of a width x height picture around a rectangle in it.
    static std::array<PixelRect, 4> around(const PixelRect& r, glm::ivec2 size) {
        // For a picture of 100 x 80 and a rectangle from (20, 10) to (60, 50), the bands are the
        // full-width rows 0 to 10 and 50 to 80, then the columns 0 to 20 and 60 to 100 of the rows
        // between. Together with the rectangle they cover every pixel once, provided it lies
        // within the picture.
        return {PixelRect{{0, 0}, {size.x, r.min.y}}, PixelRect{{0, r.max.y}, size},
                PixelRect{{0, r.min.y}, {r.min.x, r.max.y}}, PixelRect{{r.max.x, r.min.y}, {size.x, r.max.y}}};
    }

    // A rectangle of window pixels (rows from the top) as the scissor: GL
    // counts the window's rows from the bottom.
    static void scissor_window(const PixelRect& r, int window_height) {
        // In a window 600 high, the rows 100 to 400 from the top start at 600 - 400 = 200 from the
        // bottom and are 300 high.
        glScissor(r.min.x, window_height - r.max.y, r.max.x - r.min.x, r.max.y - r.min.y);
    }

    // The level-0 sampler of a run's picture when none of the run's quads
    // shows it smaller than it is: with no texel spread over less than a
    // pixel the level of detail stays at or below 0, where the picture's own
    // filter samples level 0 with its magnifying filter, the same as this one.
    GLuint level0_sampler_for(World& world, const ScreenRun& run) {
        GpuImage* g = image(world, run.image);
        if (!g || !g->level0_sampler) return 0;
        const glm::vec2 texels(g->size);
        for (std::uint32_t v = run.first; v + 2 < run.first + run.count; v += 6) {
            const ScreenVertex& a = layer_batch.vertices[v];
            const ScreenVertex& b = layer_batch.vertices[v + 2];  // the quad's opposite corner
            const glm::vec2 pixels = glm::abs(b.position - a.position);
            const glm::vec2 span = glm::abs(b.uv - a.uv) * texels;
            // A picture 256 texels wide shown whole over 300 pixels passes, over 200 it does not.
            // One shrunken quad rules out the whole run, since the sampler is bound for the run
            // and not per quad.
            if (span.x > pixels.x || span.y > pixels.y) return 0;
        }
        return g->level0_sampler;
    }
};

GlRenderer::GlRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because deleting the Impl through its unique_ptr needs the complete type.
GlRenderer::~GlRenderer() = default;

// Builds a renderer for the context that is current, or returns null with the reason in `error`.
// The context's clip control, the current normal attribute and the sRGB switch are set here once
// and relied on from then on.
std::unique_ptr<GlRenderer> GlRenderer::create(std::string& error, RendererOptions options) {
    // epoxy gives the version as ten times the major number plus the minor one, so 3.3 is 33.
    if (epoxy_gl_version() < 33) {
        error = fmt::format("render: OpenGL 3.3 is needed, the context offers {}.{}", epoxy_gl_version() / 10,
                            epoxy_gl_version() % 10);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    const bool has_clip_control = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
    impl->reversed = options.use_clip_control && has_clip_control;
    if (impl->reversed) {
        // Reversed depth gains its precision only with clip depth from 0 to 1: the usual range of
        // -1 to 1 is halved and shifted by 0.5, which rounds away the fine steps of a float near
        // 0.
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    } else {
        // The context may have been left in zero-to-one depth by an earlier renderer.
        if (has_clip_control) glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        log::warn("render", "{}: conventional depth, depth offsets flipped",
                  has_clip_control ? "clip control turned off" : "the driver has no clip control");
    }
    std::string e;
    GLuint final_id = link_program(shaders::fullscreen_vertex(), shaders::final_fragment(), e);
    // The UI program is not tried when the final one failed, so `e` still holds the first error.
    GLuint ui_id = final_id ? link_program(shaders::ui_vertex(), shaders::ui_fragment(), e) : 0;
    if (!final_id || !ui_id) {
        glDeleteProgram(final_id);
        error = fmt::format("render: built-in shaders do not compile: {}", e);
        return nullptr;
    }
    impl->final_program = make_program(final_id);
    impl->ui_program = make_program(ui_id);
    glGenVertexArrays(1, &impl->empty_vao);
    glGenVertexArrays(1, &impl->ui_vao);
    glGenBuffers(1, &impl->ui_vbo);
    // glVertexAttribPointer stores the currently bound array buffer in the bound vertex array, so
    // each buffer must be bound before its pointers are set. Later uploads with glBufferData keep
    // the buffer's name, and these pointers stay good.
    glBindVertexArray(impl->ui_vao);
    glBindBuffer(GL_ARRAY_BUFFER, impl->ui_vbo);
    const GLsizei stride = sizeof(UiVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(UiVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(UiVertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(UiVertex, color)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(UiVertex, mode)));
    glGenVertexArrays(1, &impl->layer_vao);
    glGenBuffers(1, &impl->layer_vbo);
    glBindVertexArray(impl->layer_vao);
    glBindBuffer(GL_ARRAY_BUFFER, impl->layer_vbo);
    // The layer's pointers below use the stride of UiVertex, so the two vertex types must have the
    // same size. Their offsets are taken from ScreenVertex itself.
    static_assert(sizeof(ScreenVertex) == sizeof(UiVertex));
    for (GLuint a = 0; a < 4; ++a) glEnableVertexAttribArray(a);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(ScreenVertex, position)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(ScreenVertex, uv)));
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(ScreenVertex, color)));
    glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(ScreenVertex, mode)));
    glBindVertexArray(0);
    const std::uint8_t white_pixel[4] = {255, 255, 255, 255};
    impl->white = make_texture(GL_RGBA8, {1, 1}, GL_RGBA, GL_UNSIGNED_BYTE, white_pixel, false, true);
    // Meshes without normals read +Z (current attribute values are context state).
    glVertexAttrib3f(1, 0.0f, 0.0f, 1.0f);
    // With this off GL stores what the shaders write without encoding it to sRGB, also in pictures
    // with an sRGB format, so encoding is left to the shaders.
    glDisable(GL_FRAMEBUFFER_SRGB);
    return std::unique_ptr<GlRenderer>(new GlRenderer(std::move(impl)));
}

bool GlRenderer::reversed_z() const { return impl_->reversed; }
const RenderStats& GlRenderer::stats() const { return impl_->stats; }

// mesh() and image() read RenderAssetVersions without checking that it is there, so it is put into
// the world before anything is drawn.
void GlRenderer::render(World& world, glm::uvec2 window_size) {
    world.init_resource<RenderAssetVersions>();
    extract_frame(world, window_size, impl_->reversed, impl_->frame, impl_->scratch);
    draw(world, impl_->frame);
}

// Draws an extracted frame. Statistics start from zero here, so stats() describes the last frame
// drawn.
void GlRenderer::draw(World& world, const RenderFrame& frame) {
    Impl& r = *impl_;
    r.stats = {};
    if (auto* versions = world.get_resource_mut<RenderAssetVersions>()) {
        // The generation is compared because the index may already belong to a newer asset, whose
        // copy must stay. The lists are emptied afterwards so that each removal is handled once.
        for (auto id : versions->removed_meshes) {
            if (id.index < r.meshes.size() && r.meshes[id.index].generation == id.generation)
                Impl::free_mesh(r.meshes[id.index]);
        }
        for (auto id : versions->removed_images) {
            if (id.index < r.images.size() && r.images[id.index].generation == id.generation)
                Impl::free_image(r.images[id.index]);
        }
        versions->removed_meshes.clear();
        versions->removed_images.clear();
    }
    // Every target drawn to this frame starts black (images: transparent).
    std::vector<AssetId<Image>>& targets = r.targets;
    targets.clear();
    // Adds a target unless it is already in the list, so it is cleared once and its UI drawn once
    // however many views and entries name it. A default id stands for the window.
    auto note_target = [&](AssetId<Image> t) {
        for (auto& x : targets) {
            if (x == t) return false;
        }
        targets.push_back(t);
        return true;
    };
    if (frame.window_clear) note_target(AssetId<Image>{});
    for (const auto& v : frame.views) note_target(v.target);
    for (const auto& u : frame.ui) note_target(u.target);
    if (const auto* layer = world.get_resource<ScreenLayer>(); layer && !layer->quads.empty())
        note_target(AssetId<Image>{});
    for (AssetId<Image> t : targets) {
        if (t == AssetId<Image>{}) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glViewport(0, 0, GLsizei(frame.window_size.x), GLsizei(frame.window_size.y));
            // The window holds encoded values: the sRGB colour is written as it is.
            const glm::vec4 c = frame.window_clear.value_or(glm::vec4(0, 0, 0, 1));
            glClearColor(c.r, c.g, c.b, c.a);
        } else {
            GpuImage* g = r.target_image(world, t);
            if (!g) continue;
            glBindFramebuffer(GL_FRAMEBUFFER, g->fbo);
            glViewport(0, 0, GLsizei(g->size.x), GLsizei(g->size.y));
            glClearColor(0, 0, 0, 0);
        }
        glClear(GL_COLOR_BUFFER_BIT);
    }
    const auto* materials = world.get_resource<RenderMaterials>();
    // Pictures asked for ahead of use are uploaded here, before the views, and the list is emptied
    // so that they are not asked for again next frame.
    if (auto* wanted = world.get_resource_mut<UploadList>()) {
        for (AssetId<Image> id : wanted->images) r.image(world, id);
        wanted->images.clear();
    }
    r.prepare_screen_layer(world, world.get_resource<ScreenLayer>(), frame.window_size);
    for (std::size_t i = 0; i < frame.views.size(); ++i) r.draw_view(world, i, frame.views[i], materials);
    // The targets of views this frame no longer has (panes closed, a menu's
    // picture gone) are let go.
    for (std::size_t i = frame.views.size(); i < r.view_targets.size(); ++i)
        if (r.view_targets[i].fbo) Impl::free_targets(r.view_targets[i]);
    // Counted after the leftover targets are freed, so it gives what is held on to and not the
    // peak.
    r.stats.view_target_bytes = r.view_target_bytes();
    // UI comes after all views, so it lies over them on every target, and a picture shown in the
    // UI already has this frame's view in it.
    for (AssetId<Image> t : targets) r.draw_ui(world, frame, t);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    r.let_go_of_uploaded_pixels(world);
}

// Reads the back buffer, so call it after drawing and before the buffers are swapped, as a swap
// leaves the back buffer's contents undefined.
Rgba8Image GlRenderer::read_window(glm::uvec2 size) const {
    Rgba8Image out;
    out.width = size.x;
    out.height = size.y;
    out.pixels.resize(std::size_t(size.x) * size.y * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<std::uint8_t> rows(out.pixels.size());
    glReadPixels(0, 0, GLsizei(size.x), GLsizei(size.y), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL's rows run bottom up.
    const std::size_t stride = std::size_t(size.x) * 4;
    for (std::uint32_t y = 0; y < size.y; ++y) {
        // Turns the rows over so that the first one is the top: with three rows, output row 0
        // comes from GL's row 2.
        std::memcpy(&out.pixels[y * stride], &rows[(size.y - 1 - y) * stride], stride);
    }
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;  // the window is opaque
    return out;
}

// Gives back a picture that has been drawn into; one without a framebuffer, or whose slot belongs
// to another generation, gives nothing. Unlike read_window it keeps the rows in GL's order and the
// alpha as it is, since the final pass already turns views over when it draws them into a picture.
std::optional<Rgba8Image> GlRenderer::read_image(AssetId<Image> id) const {
    if (id.index >= impl_->images.size()) return std::nullopt;
    const GpuImage& g = impl_->images[id.index];
    if (!g.fbo || g.generation != id.generation) return std::nullopt;
    Rgba8Image out;
    out.width = g.size.x;
    out.height = g.size.y;
    out.pixels.resize(std::size_t(g.size.x) * g.size.y * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, g.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(g.size.x), GLsizei(g.size.y), GL_RGBA, GL_UNSIGNED_BYTE, out.pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return out;
}

}  // namespace wux::engine
