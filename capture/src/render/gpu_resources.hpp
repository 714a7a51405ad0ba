#pragma once
// The GL objects the renderer shares across windows, and one window's frozen
// frame.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "borvix/common/result.hpp"
#include "render/chrome_boxes.hpp"
#include "render/gl_objects.hpp"

namespace borvix::capture::render {

inline constexpr GLuint FRAME_UNIT = 0;
inline constexpr GLuint HELD_UNIT = 1;
inline constexpr GLuint ATLAS_UNIT = 2;
inline constexpr GLuint BACKDROP_BLOCK = 0;
inline constexpr GLuint TEXT_BLOCK = 1;

enum BackdropVariant : std::uint8_t { PLAIN_BACKDROP = 0, REGIONS_BACKDROP = 1, HELD_BACKDROP = 2 };

struct GpuResources {
  // The backdrop without chrome: dimmed frame only; with regions and borders;
  // with held regions too. Indexed by BackdropVariant.
  std::array<GlProgram, 3> backdrop;
  GlProgram backdrop_chrome;  // everything, drawn only inside the chrome boxes
  std::array<GLint, 4> bgra_target{};  // the flag's location in backdrop[0..2] and backdrop_chrome
  GlProgram text;
  GlVertexArray vertex_array;  // core profile draws need one bound, even with no attributes
  GlSampler frame_sampler;     // linear, clamp to edge
  GlSampler nearest_sampler;   // nearest, clamp to edge: text atlas and held atlas
  GlBuffer text_uniforms;
  GlTexture atlas;
  GlTexture held;
  GlFramebuffer scratch;  // for clearing textures explicitly
};

struct FrozenFrame {
  GlTexture texture;
  GlBuffer uniforms;
  std::uint8_t rotation = 0;
  std::uint32_t width = 0, height = 0;
  // Of the uniforms last written: where regions and chrome lie, and which
  // variant draws the region boxes.
  std::vector<PixelBox> regions;
  std::vector<PixelBox> chrome;
  BackdropVariant region_variant = REGIONS_BACKDROP;
  std::optional<PixelBox> text_extent;  // of the glyph quads last written
  float dim = 0.4f;

  // What the surface's kept framebuffer holds of this frame: nothing until a
  // whole draw, then the extent of the regions, chrome and text of the last
  // draw, so the next one redraws only what changed.
  bool redraw_all = true;
  std::uint64_t drawn_generation = 0;
  float drawn_dim = 0;
  std::optional<PixelBox> drawn_extent;
};

// Compiles the programs and makes the shared samplers, text buffer and
// scratch framebuffer; the text says what failed.
TextResult<GpuResources> create_gpu_resources();

// Compiles and links a program; the text is the compiler's log on failure.
TextResult<GlProgram> link_program(std::string_view label, std::string_view vertex, std::string_view fragment);

// A BGRA texture (stored as RGBA; the backdrop program swaps red and blue),
// one level. GL leaves new storage undefined, so it is cleared to zero through
// `scratch` unless the caller overwrites every texel at once.
GlTexture make_bgra_texture(std::uint32_t width, std::uint32_t height, GLuint scratch, bool clear = true);
// A framebuffer drawing into a new RGBA8 renderbuffer of the given size; the
// text says why it is not complete.
struct ColorTarget {
  GlRenderbuffer renderbuffer;
  GlFramebuffer framebuffer;
};
TextResult<ColorTarget> make_color_target(std::uint32_t width, std::uint32_t height);
// Replaces `target` by a new one of the given size; false with the reason
// (and `target` as it was) when the new one is not complete.
bool remake_color_target(ColorTarget& target, std::uint32_t width, std::uint32_t height, std::string& why);

// Sets every texel of a texture to zero, through the scratch framebuffer.
void clear_bgra_texture(GLuint texture, GLuint scratch);

// Writes B,G,R,X rows of `stride` bytes into a BGRA texture at (x, y).
void upload_bgra(GLuint texture, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                 const std::uint8_t* pixels, std::uint64_t stride);

// Writes one line "borvix-overlay: OpenGL error: ..." per pending GL error.
void report_gl_errors(std::string_view during);

}  // namespace borvix::capture::render
