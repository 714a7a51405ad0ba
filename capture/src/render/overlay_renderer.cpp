/*
 * Draws frozen display frames through OpenGL, one window per display, with regions, chrome and
 * text over a dimmed picture. Building makes the windows first, then the programs, atlases and
 * text buffer they share, and then warms up each window. After that a frame is uploaded, its
 * uniforms and text are written, and the draw repaints only the changed part when the surface
 * still holds the last one. The text buffer is shared, so a window's text must be written before
 * its draw with no other window's text in between. A released frame is kept so that the next
 * capture can reuse its texture.
 */
#include "borvix/capture/render/overlay_renderer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/gpu_resources.hpp"
#include "render/surface_rules.hpp"

namespace borvix::capture::render {
namespace {

constexpr std::uint32_t MAX_GLYPHS_U32 = static_cast<std::uint32_t>(MAX_GLYPHS);

CaptureError device_error(std::string text) {
  return CaptureError::with_text(CaptureErrorKind::OverlayDevice, "could not create a device: " + std::move(text));
}

CaptureError upload_error(std::string text) {
  return CaptureError::with_text(CaptureErrorKind::OverlayUpload, std::move(text));
}

// The window's side as the text pass takes it, capped at INT32_MAX.
float window_side(std::uint32_t v) {
  return static_cast<float>(std::min<std::uint32_t>(v, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

DisplayWindow::DisplayWindow() = default;
DisplayWindow::DisplayWindow(DisplayWindow&&) noexcept = default;
DisplayWindow& DisplayWindow::operator=(DisplayWindow&&) noexcept = default;
DisplayWindow::~DisplayWindow() = default;

OverlayRenderer::OverlayRenderer() = default;

OverlayRenderer::~OverlayRenderer() {
  // Every GL object goes while the shared context is current, and before it.
  if (backend_) backend_->make_current();
  windows.clear();
  gpu_.reset();
  backend_.reset();
}

Result<std::unique_ptr<OverlayRenderer>, CaptureError> OverlayRenderer::build(std::unique_ptr<OverlayBackend> backend,
                                                                              std::vector<DisplayInfo> displays) {
  if (displays.empty()) return tl::make_unexpected(CaptureError::simple(CaptureErrorKind::NoDisplays));
  // On an early return, locals go in reverse order, so windows still in the list below are
  // destroyed before r takes down the backend they came from.
  std::unique_ptr<OverlayRenderer> r(new OverlayRenderer());
  r->backend_ = std::move(backend);
  if (!r->backend_->make_current()) return tl::make_unexpected(device_error("the GL context cannot be made current"));

  // Every window first, so a display that cannot have one fails before any
  // GPU work is done.
  std::vector<std::unique_ptr<OverlayWindow>> made;
  for (const DisplayInfo& d : displays) {
    auto w = r->backend_->create_window(d);
    if (!w) return tl::make_unexpected(w.error());
    made.push_back(std::move(*w));
  }
  // The GL calls below need the shared context, whatever creating the windows left current.
  r->backend_->make_current();
  // One atlas serves all windows, so its size follows the scale of the first display.
  const float text_px = atlas_size_for(displays.front().scale, 1.0);

  GLint max_uniform_block = 0, max_texture = 0;
  glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &max_uniform_block);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
  // The text uniforms are bound as a single block, so a device with a smaller limit could not run
  // the text program.
  if (max_uniform_block < static_cast<GLint>(TEXT_UNIFORMS_SIZE)) {
    return tl::make_unexpected(device_error(fmt::format("uniform blocks are limited to {} bytes", max_uniform_block)));
  }
  // The clamp keeps a negative answer from becoming a huge unsigned limit. At 0, set_up_window
  // refuses a display with any nonzero side.
  r->max_texture_size_ = static_cast<std::uint32_t>(std::max(max_texture, 0));
  auto gpu = create_gpu_resources();
  if (!gpu) return tl::make_unexpected(device_error(gpu.error()));
  r->gpu_ = std::make_unique<GpuResources>(std::move(*gpu));

  // The warm-up draws in the loop below bind both the glyph atlas and the held texture, so these
  // are made first.
  r->ensure_glyph_atlas(text_px);
  r->use_held_placeholder();

  for (std::size_t i = 0; i < displays.size(); ++i) {
    auto window = r->set_up_window(displays[i], std::move(made[i]));
    if (!window) return tl::make_unexpected(window.error());
    r->windows.push_back(std::move(*window));
  }
  // Waits for the warm-up draws to finish, so that their cost falls on startup and not on the
  // first capture.
  glFinish();
  return r;
}

// The result is not added to windows. Until the caller stores it there, find_window and
// redraw_exposed do not see it.
Result<DisplayWindow, CaptureError> OverlayRenderer::create_display_window(const DisplayInfo& d) {
  auto window = backend_->create_window(d);
  if (!window) return tl::make_unexpected(window.error());
  backend_->make_current();
  return set_up_window(d, std::move(*window));
}

Result<DisplayWindow, CaptureError> OverlayRenderer::set_up_window(const DisplayInfo& d,
                                                                   std::unique_ptr<OverlayWindow> window) {
  const PixelSize size = frame_pixel_size(d);
  // The longer side decides, and a side equal to the limit passes: 5120x1440 fails on a device
  // limited to 4096.
  if (std::max(d.width, d.height) > max_texture_size_) {
    return tl::make_unexpected(CaptureError::with_text(
        CaptureErrorKind::OverlaySurface,
        fmt::format("display {}: {}x{} exceeds the device's maximum 2D texture size of {}px", d.id, size.width,
                    size.height, max_texture_size_)));
  }
  auto config = configure_overlay_surface(window->surface(), d);
  if (!config) return tl::make_unexpected(config.error());
  DisplayWindow made;
  made.display = d;
  made.window = std::move(window);
  // Has to be set before the warm-up, which takes its viewport and clipping from it.
  made.surface_config = *config;
  // A failed warm-up costs only speed, so it becomes a warning and the window is still returned.
  if (auto warning = warm_up_overlay(made)) warnings.push_back(std::move(*warning));
  return made;
}

void OverlayRenderer::hide_window(DisplayWindow& w) {
  w.window->hide();
  release_frame(w);
}

// Starts a new FrozenFrame but carries over the texture and uniform buffer of a kept one of the
// same size. The flags and extents start fresh, so redraw_all is true and the first draw is whole.
// With cleared false the texels are old or undefined, and the caller must overwrite them all
// before drawing.
void OverlayRenderer::create_frame_bind_group(DisplayWindow& overlay, bool cleared) {
  backend_->make_current();
  const PixelSize size = frame_pixel_size(overlay.display);
  // Moves the current frame to kept, so that its texture can be reused right below.
  release_frame(overlay);
  auto frame = std::make_unique<FrozenFrame>();
  if (overlay.kept && overlay.kept->width == size.width && overlay.kept->height == size.height) {
    frame->texture = std::move(overlay.kept->texture);
    frame->uniforms = std::move(overlay.kept->uniforms);
    if (cleared) clear_bgra_texture(frame->texture.get(), gpu_->scratch.get());
  } else {
    frame->texture = make_bgra_texture(size.width, size.height, gpu_->scratch.get(), cleared);
    frame->uniforms = make_buffer();
    glBindBuffer(GL_UNIFORM_BUFFER, frame->uniforms.get());
    // Only reserves storage. Its contents are undefined until write_overlay_uniforms fills it,
    // which must happen before a draw.
    glBufferData(GL_UNIFORM_BUFFER, UNIFORMS_SIZE, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
  }
  // Frees a kept frame of another size while the context is current; after a reuse only the
  // emptied frame goes.
  overlay.kept.reset();
  // The mask keeps the rotation within 0 to 3, so 5 would become 1.
  frame->rotation = overlay.display.orientation & 3;
  frame->width = size.width;
  frame->height = size.height;
  overlay.frozen = std::move(frame);
}

// Without a frozen frame, kept stays as it is, so a second call does not lose the spare texture.
// Replacing an older kept frame deletes its GL objects, which is why the context is made current
// first.
void OverlayRenderer::release_frame(DisplayWindow& overlay) {
  backend_->make_current();
  if (overlay.frozen) overlay.kept = std::move(overlay.frozen);
}

// The checks all come before anything is created or changed, so a rejected frame leaves the
// overlay as it was.
Result<void, CaptureError> OverlayRenderer::upload_frame(DisplayWindow& overlay, std::span<const std::uint8_t> pixels,
                                                         std::uint64_t stride, std::uint32_t width,
                                                         std::uint32_t height) {
  const PixelSize size = frame_pixel_size(overlay.display);
  if (width != size.width || height != size.height) {
    return tl::make_unexpected(upload_error(fmt::format("display {}: frame is {}x{} but the overlay texture is {}x{}",
                                                        overlay.display.id, width, height, size.width, size.height)));
  }
  // This bound also keeps stride * height from overflowing 64 bits.
  if (stride > std::numeric_limits<std::uint32_t>::max()) {
    return tl::make_unexpected(upload_error(fmt::format("stride {} does not fit in u32", stride)));
  }
  // The last row counts with its full stride: 100x10 at stride 512 needs 5120 bytes, although its
  // last pixel ends at byte 5008.
  const std::uint64_t needed = stride * height;
  if (pixels.size() < needed) {
    return tl::make_unexpected(upload_error(fmt::format("frame is {} bytes but {}x{} at stride {} needs {}",
                                                        pixels.size(), width, height, stride, needed)));
  }
  // A stride shorter than a row would read the next row's pixels as this one's.
  if (stride < static_cast<std::uint64_t>(width) * 4) {
    return tl::make_unexpected(upload_error(fmt::format("stride {} is shorter than a row of {} pixels", stride, width)));
  }
  // The upload below writes every texel, so a new texture needs no clearing.
  if (!overlay.frozen) create_frame_bind_group(overlay, false);
  backend_->make_current();
  upload_bgra(overlay.frozen->texture.get(), 0, 0, width, height, pixels.data(), stride);
  // The surface may still hold the previous picture, and a partial redraw would leave it showing
  // outside the boxes.
  overlay.frozen->redraw_all = true;
  report_gl_errors("uploading a frame");
  return {};
}

// The boxes and the uniform buffer come from the same packed block, so the areas draw_overlay
// clips to agree with what the programs read. Without a frozen frame nothing is written.
void OverlayRenderer::write_overlay_uniforms(DisplayWindow& overlay, const OverlayScene& scene) {
  if (!overlay.frozen) return;
  const Uniforms u = pack_overlay_uniforms(scene, overlay.frozen->rotation);
  overlay.frozen->regions = region_boxes(u, overlay.surface_config.width, overlay.surface_config.height);
  overlay.frozen->chrome = chrome_boxes(u, overlay.surface_config.width, overlay.surface_config.height);
  overlay.frozen->region_variant = u.region_meta.z > 0 ? HELD_BACKDROP : REGIONS_BACKDROP;
  // Dimming affects the picture outside the boxes too, so draw_overlay redraws everything when
  // this differs from the value last drawn.
  overlay.frozen->dim = u.uv_offset_dim.z;
  backend_->make_current();
  glBindBuffer(GL_UNIFORM_BUFFER, overlay.frozen->uniforms.get());
  glBufferSubData(GL_UNIFORM_BUFFER, 0, UNIFORMS_SIZE, &u);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

// The glyph count and the shared buffer are updated even without a frozen frame; only the text
// extent needs one. The loop takes the packed glyphs to be the first glyph_count entries of quads.
void OverlayRenderer::write_text(DisplayWindow& overlay, std::span<const GlyphQuad> quads) {
  TextUniforms block;
  overlay.glyph_count =
      pack_text_uniforms(quads, window_side(overlay.display.width), window_side(overlay.display.height),
                         font_.atlas_width, font_.atlas_height, block);
  if (overlay.frozen) {
    std::vector<PixelBox> boxes;
    for (std::uint32_t i = 0; i < overlay.glyph_count; ++i) {
      const GlyphQuad& q = quads[i];
      // Rounds outwards so that partly covered pixels count: x 10.4 with width 5.2 spans 10 to 16.
      const double l = std::floor(q.x), t = std::floor(q.y);
      const double r = std::ceil(static_cast<double>(q.x) + q.width), b = std::ceil(static_cast<double>(q.y) + q.height);
      // Clips to the surface, so a quad from -3 to 5 becomes 0 to 5. One wholly outside ends up
      // with no positive span and is dropped.
      const double cl = std::max(l, 0.0), ct = std::max(t, 0.0);
      const double cr = std::min(r, static_cast<double>(overlay.surface_config.width));
      const double cb = std::min(b, static_cast<double>(overlay.surface_config.height));
      if (cr > cl && cb > ct) {
        boxes.push_back(PixelBox{static_cast<std::int32_t>(cl), static_cast<std::int32_t>(ct),
                                 static_cast<std::int32_t>(cr - cl), static_cast<std::int32_t>(cb - ct)});
      }
    }
    overlay.frozen->text_extent = bounding_box(boxes);
  }
  backend_->make_current();
  glBindBuffer(GL_UNIFORM_BUFFER, gpu_->text_uniforms.get());
  glBufferSubData(GL_UNIFORM_BUFFER, 0, TEXT_UNIFORMS_SIZE, &block);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

// The drawing sits in encode, which is handed to present_frame. It ends by recording what the
// framebuffer now holds, and a failed present cancels that record by setting redraw_all.
Result<DrawTiming, CaptureError> OverlayRenderer::draw_overlay(DisplayWindow& overlay) {
  DrawSurface& surface = overlay.window->surface();
  const SurfaceConfiguration config = overlay.surface_config;
  auto encode = [&] {
    glBindFramebuffer(GL_FRAMEBUFFER, surface.framebuffer());
    glViewport(0, 0, static_cast<GLsizei>(config.width), static_cast<GLsizei>(config.height));
    // State left over from other GL work could clip or mask the clear and the draws, so it is set
    // anew each time.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // A surface that kept the last frame of this frozen frame needs only
    // the part where regions, chrome or text were or now are; outside it the
    // frame is the same dimmed picture as before.
    FrozenFrame* frame = overlay.frozen.get();
    const std::uint64_t generation = surface.contents_generation();
    std::optional<PixelBox> extent;
    std::optional<PixelBox> damage;
    if (frame) {
      // Covers what this draw puts on top of the dimmed picture. It is also stored for the next
      // draw, which has to paint over it.
      extent = bounding_box(bounding_box(bounding_box(frame->regions), bounding_box(frame->chrome)),
                            frame->text_extent);
      // A generation of 0 never counts as kept contents. Otherwise the surface must be unchanged
      // since this frame's last draw, with the same dimming and no full redraw pending.
      const bool partial = generation != 0 && generation == frame->drawn_generation && !frame->redraw_all &&
                           frame->drawn_dim == frame->dim;
      // Joins the old and new extents so that what moved away is painted over: a region going from
      // columns 10-20 to 30-40 damages 10-40. If both are absent, the empty box means nothing
      // changed, while no value means a whole draw.
      if (partial) damage = bounding_box(extent, frame->drawn_extent).value_or(PixelBox{0, 0, 0, 0});
    }
    surface.set_damage(damage);
    if (damage) {
      glEnable(GL_SCISSOR_TEST);
      // Boxes count y from the top and GL from the bottom: in a window 100 high, a box at y 10
      // with height 20 starts at GL row 70.
      glScissor(damage->x, static_cast<GLint>(config.height) - damage->y - damage->height, damage->width,
                damage->height);
    }
    // The clear obeys the scissor, so a partial draw keeps the pixels outside the damage. Without
    // a frozen frame, this black is the whole picture.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (frame && !(damage && (damage->width == 0 || damage->height == 0))) {
      glBindVertexArray(gpu_->vertex_array.get());
      // The dimmed frame everywhere, then the same triangle again where the
      // regions and the chrome lie, clipped to their boxes. There is no
      // blending, so overlapping boxes write the same values twice.
      const GLint swap = surface.swaps_red_blue() ? 1 : 0;
      glUseProgram(gpu_->backdrop[PLAIN_BACKDROP].get());
      // A uniform location belongs to one program and the call writes to the program in use, so
      // the flag is set again after each switch of backdrop program.
      glUniform1i(gpu_->bgra_target[PLAIN_BACKDROP], swap);
      // These texture, sampler and buffer bindings also serve the region and chrome passes, which
      // change only the program and the scissor.
      glActiveTexture(GL_TEXTURE0 + FRAME_UNIT);
      glBindTexture(GL_TEXTURE_2D, overlay.frozen->texture.get());
      glBindSampler(FRAME_UNIT, gpu_->frame_sampler.get());
      glActiveTexture(GL_TEXTURE0 + HELD_UNIT);
      glBindTexture(GL_TEXTURE_2D, gpu_->held.get());
      glBindSampler(HELD_UNIT, gpu_->nearest_sampler.get());
      glBindBufferBase(GL_UNIFORM_BUFFER, BACKDROP_BLOCK, overlay.frozen->uniforms.get());
      glDrawArrays(GL_TRIANGLES, 0, 3);
      glDisable(GL_SCISSOR_TEST);
      // Every box below lies inside the damage, so it needs no further clip.
      auto draw_clipped = [&](std::size_t program, const std::vector<PixelBox>& boxes) {
        if (boxes.empty()) return;
        // Indices 0 to 2 name a backdrop variant and 3 names backdrop_chrome, in the same order as
        // bgra_target.
        glUseProgram(program < 3 ? gpu_->backdrop[program].get() : gpu_->backdrop_chrome.get());
        glUniform1i(gpu_->bgra_target[program], swap);
        glEnable(GL_SCISSOR_TEST);
        for (const PixelBox& b : boxes) {
          glScissor(b.x, static_cast<GLint>(config.height) - b.y - b.height, b.width, b.height);
          glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glDisable(GL_SCISSOR_TEST);
      };
      draw_clipped(overlay.frozen->region_variant, overlay.frozen->regions);
      // Chrome comes after the regions because its program draws everything, and so replaces the
      // region pixels where the boxes overlap.
      draw_clipped(3, overlay.frozen->chrome);
      // Text is blended, so it must land only on pixels repainted in this draw, or its edges would
      // grow more opaque each time. Including text_extent in the damage ensures that.
      if (overlay.glyph_count > 0) {
        glUseProgram(gpu_->text.get());
        glActiveTexture(GL_TEXTURE0 + ATLAS_UNIT);
        glBindTexture(GL_TEXTURE_2D, gpu_->atlas.get());
        glBindSampler(ATLAS_UNIT, gpu_->nearest_sampler.get());
        glBindBufferBase(GL_UNIFORM_BUFFER, TEXT_BLOCK, gpu_->text_uniforms.get());
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        // Colour is weighted by the glyph's alpha. The alpha channel takes the source in full, so
        // an opaque target stays opaque: 0.3 + 1 * 0.7 = 1.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        // Each instance is one glyph, made of two triangles. The cap holds the count to
        // MAX_GLYPHS.
        glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(std::min(overlay.glyph_count, MAX_GLYPHS_U32)));
        glDisable(GL_BLEND);
      }
      glUseProgram(0);
    }
    glDisable(GL_SCISSOR_TEST);
    glFlush();
    report_gl_errors("drawing the overlay");
    if (frame) {
      // Stores the extent of this draw and not the damage: the rest of the damage now shows the
      // plain dimmed picture, so the next draw need not cover it.
      frame->redraw_all = false;
      frame->drawn_generation = generation;
      frame->drawn_dim = frame->dim;
      frame->drawn_extent = extent;
    }
  };
  auto drawn = present_frame(surface, config, overlay.display.id, encode);
  // A frame that did not reach the screen is drawn whole next time.
  if (!drawn && overlay.frozen) overlay.frozen->redraw_all = true;
  return drawn;
}

// Returns a warning text if a draw fails and nothing on success. Either way the frame is released,
// which leaves its texture and uniform buffer ready for the first upload.
std::optional<std::string> OverlayRenderer::warm_up_overlay(DisplayWindow& overlay) {
  create_frame_bind_group(overlay);
  write_overlay_uniforms(overlay, warm_up_scene());
  // A software rasteriser compiles each program on its first draw, which
  // would stall the first drag by about a second. Every program draws once
  // here into the top-left pixel: with nothing selected they all compute the
  // same dimmed colour there, and the text quad is fully transparent.
  const PixelBox corner{0, 0, 1, 1};
  // These replace the boxes that write_overlay_uniforms has just computed, so they must be set
  // after it.
  overlay.frozen->regions = {corner};
  overlay.frozen->chrome = {corner};
  overlay.frozen->region_variant = HELD_BACKDROP;
  const GlyphQuad invisible{0, 0, 1, 1, 0, 0, 0.0f};
  write_text(overlay, {&invisible, 1});
  auto drawn = draw_overlay(overlay);
  if (drawn) {
    // The first draw used the plain, held, chrome and text programs; this second one adds the
    // variant for regions alone.
    overlay.frozen->region_variant = REGIONS_BACKDROP;
    drawn = draw_overlay(overlay);
  }
  // Takes the invisible quad back out, so that it does not stay behind as this window's text.
  write_text(overlay, {});
  release_frame(overlay);
  if (drawn) return std::nullopt;
  return fmt::format("display {}: overlay warm-up did not present ({}); the first capture will be slower than the budget",
                     overlay.display.id, message(drawn.error()));
}

// False means there was nothing to repaint: an unknown id, no frozen frame or a hidden window. An
// error comes only from the draw itself.
Result<bool, CaptureError> OverlayRenderer::redraw_exposed(std::uint64_t native_id) {
  DisplayWindow* w = find_native_window(native_id);
  if (w == nullptr || !w->frozen || !w->window->visible()) return false;
  // An exposed window may have lost its pixels, so the record of what was last drawn cannot be
  // relied on.
  w->frozen->redraw_all = true;
  auto drawn = draw_overlay(*w);
  if (!drawn) return tl::make_unexpected(drawn.error());
  return true;
}

// Blocks until the commands issued so far are done or the limit has passed. The caller is not told
// which of the two happened.
void OverlayRenderer::wait_for_gpu(std::chrono::milliseconds limit) {
  backend_->make_current();
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (fence == nullptr) return;
  // A negative limit becomes 0 instead of wrapping to a huge unsigned timeout; 5 ms gives 5000000.
  const auto ns = static_cast<GLuint64>(std::max<std::int64_t>(std::chrono::nanoseconds(limit).count(), 0));
  // The flush flag sends the fence to the GPU. Without it the wait could use up the whole limit on
  // commands still queued.
  glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, ns);
  glDeleteSync(fence);
}

void OverlayRenderer::ensure_glyph_atlas(float size_px) {
  // The first test covers the initial call, when there is no texture yet and the font's size says
  // nothing.
  if (gpu_->atlas && !atlas_needs_rebuild(font_.size_px, size_px)) return;
  upload_atlas(rasterize_glyph_atlas(embedded_font(), size_px));
}

void OverlayRenderer::upload_atlas(GlyphAtlasImage image) {
  backend_->make_current();
  GlTexture texture = make_texture();
  glBindTexture(GL_TEXTURE_2D, texture.get());
  // Rows of one-byte texels have no padding. With an alignment of 4, an atlas 10 wide would be
  // read as 12 bytes per row and come out skewed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, static_cast<GLsizei>(image.font.atlas_width),
               static_cast<GLsizei>(image.font.atlas_height), 0, GL_RED, GL_UNSIGNED_BYTE, image.pixels.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  // Level 0 is declared the only level, so the texture is complete without mipmaps.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // Map, metrics and texture are swapped together, never mixed across sizes.
  gpu_->atlas = std::move(texture);
  font_ = std::move(image.font);
  report_gl_errors("building the glyph atlas");
}

// Gives the held unit a real texture to bind until use_held_atlas replaces it.
void OverlayRenderer::use_held_placeholder() {
  backend_->make_current();
  GlTexture texture = make_bgra_texture(1, 1, gpu_->scratch.get());
  const std::uint8_t opaque_black[4] = {0x00, 0x00, 0x00, 0xFF};
  upload_bgra(texture.get(), 0, 0, 1, 1, opaque_black, 4);
  gpu_->held = std::move(texture);
}

void OverlayRenderer::use_held_atlas(std::uint32_t width, std::uint32_t height, std::span<const HeldPiece> pieces) {
  backend_->make_current();
  // A zero side would give a texture without texels, so an empty atlas becomes at least one
  // cleared texel.
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  // Starts out cleared, so gaps between pieces and pieces skipped below read as zero.
  GlTexture texture = make_bgra_texture(width, height, gpu_->scratch.get());
  for (const HeldPiece& p : pieces) {
    const std::uint64_t row = static_cast<std::uint64_t>(p.width) * 4;
    // A piece with fewer bytes than its size calls for is skipped, as the upload would read past
    // its end.
    if (p.width == 0 || p.height == 0 || p.pixels.size() < row * p.height) continue;
    // The sums are made in 64 bits: in 32 bits, x 4294967290 plus width 10 would wrap to 4 and
    // pass.
    if (p.x + static_cast<std::uint64_t>(p.width) > width || p.y + static_cast<std::uint64_t>(p.height) > height) continue;
    upload_bgra(texture.get(), p.x, p.y, p.width, p.height, p.pixels.data(), row);
  }
  // The old atlas is replaced only once the new one is filled.
  gpu_->held = std::move(texture);
  report_gl_errors("uploading held regions");
}

// The pointer leads into windows, so adding or removing entries can leave it dangling.
DisplayWindow* OverlayRenderer::find_window(std::uint32_t display_id) {
  for (DisplayWindow& w : windows)
    if (w.display.id == display_id) return &w;
  return nullptr;
}

DisplayWindow* OverlayRenderer::find_native_window(std::uint64_t native_id) {
  // Entries that hold no window are passed over, and the first match wins if ids repeat.
  for (DisplayWindow& w : windows)
    if (w.window && w.window->native_id() == native_id) return &w;
  return nullptr;
}

}  // namespace borvix::capture::render
