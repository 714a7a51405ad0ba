// The four actions that end or change a freeze: send (with every check made
// before a picture leaves), copy, hold and dismiss.
#include <chrono>

#include <fmt/format.h>

#include "borvix/client/composite.hpp"
#include "overlay/overlay.hpp"
#include "overlay/region_capture.hpp"

namespace borvix::capture {

namespace {

constexpr const char* SPANNING = "selections spanning two monitors are not supported yet";
constexpr const char* DRM_NOTE = "DRM-protected content looks like this \xE2\x80\x94 nothing was sent and nothing was charged.";

// Held regions bring their own pixels and may come from elsewhere; only regions to be cut from the
// frame must lie on its display.
bool all_fresh_on_display(const std::vector<CaptureRegion>& regions, std::uint32_t display_id) {
  for (const auto& r : regions) {
    if (!r.held_slot && r.display.id != display_id) return false;
  }
  return true;
}

// The results point into the pictures' buffers without owning them, so the pictures must outlive
// them unchanged.
std::vector<client::RegionPixels> pixels_of(const std::vector<RegionPicture>& pictures) {
  std::vector<client::RegionPixels> out;
  for (const auto& p : pictures) out.push_back(client::RegionPixels{p.pixels.data(), p.pixels.size(), p.width, p.height});
  return out;
}

void failed(CaptureThreadState& state, std::string text) {
  send_outcome(state.outcomes, out::OverlayFailed{std::move(text)});
}

}  // namespace

// Turns the selection into one encoded picture and submits it with the prompt's text and tier.
// Selection, question and tier are read first, then the overlay is hidden, so the work runs with
// the window gone. Past that point the freeze is used up: each failure ends in an OverlayFailed
// outcome, and neither the frame nor the held pictures remain for a second try.
void Overlay::send_selection(DisplayOverlay& o) {
  auto regions = collect_capture_regions(o.view.selection, o.display);
  // An empty selection returns before hiding, so the overlay stays up.
  if (regions.empty()) return;
  auto question = trimmed_prompt_text(o.view.prompt);
  const Tier tier = o.view.tier;
  hide_overlay();
  // The outcome of a send brings the panel back by itself.
  state_.panel_hidden = false;
  if (!frozen_) {
    held_regions_.clear();
    return failed(state_, "nothing frozen to crop");
  }
  CapturedFrame frame = std::move(*frozen_);
  frozen_.reset();
  if (!all_fresh_on_display(regions, frame.display.id)) {
    held_regions_.clear();
    return failed(state_, SPANNING);
  }
  // Starts the local time reported with the submission; it covers cropping, checks, compositing
  // and encoding.
  const auto t0 = clock_.now();
  std::vector<std::optional<RegionPicture>> held;
  // Every held picture is passed in order, even one no longer selected, because a region's
  // held_slot is an index into this list.
  for (auto& h : held_regions_) held.emplace_back(std::move(h.picture));
  held_regions_.clear();

  auto cropped = crop_regions(regions, frame, held);
  if (!cropped) return failed(state_, cropped.error());
  auto& pictures = cropped->pictures;

  // The black check looks only at pictures cut fresh from the frame.
  bool any_view = false, all_black = true;
  // These are positions in the cropped pictures. A position out of range or a picture without a
  // valid view clears any_view, so the check gives no verdict and the later steps decide.
  for (std::size_t pos : cropped->fresh) {
    if (pos >= pictures.size()) {
      any_view = false;
      break;
    }
    const auto& p = pictures[pos];
    auto view = client::make_bgra_image(p.pixels.data(), p.pixels.size(), p.width, p.height);
    if (!view) {
      any_view = false;
      break;
    }
    any_view = true;
    all_black = all_black && client::is_entirely_black(*view);
  }
  // With one black held picture and one fresh picture that is not black, this passes; with a
  // bright held picture and only black fresh ones, it stops the send, which a check over all
  // pictures together would miss.
  if (any_view && all_black) {
    return failed(state_, std::string("The region you just captured came back black. ") + DRM_NOTE);
  }

  std::optional<client::ComposedPicture> composed;
  if (pictures.size() > 1) {
    auto px = pixels_of(pictures);
    auto c = client::composite_regions(px, /*hide_numbers=*/false, /*skip_black_check=*/false);
    if (!c) {
      if (c.error().kind() == client::CompositeError::Kind::AllBlack) {
        return failed(state_, fmt::format("All {} regions came back black. {}", pictures.size(), DRM_NOTE));
      }
      return failed(state_, "composite: " + c.error().text());
    }
    composed = std::move(*c);
  }
  // The view borrows its pixels from composed or from pictures, so both have to stay alive until
  // the encoding is done. A single picture skips compositing and is encoded as it was cut.
  auto view = composed ? client::view_composed(*composed)
                       : client::make_bgra_image(pictures[0].pixels.data(), pictures[0].pixels.size(),
                                                 pictures[0].width, pictures[0].height);
  if (!view) return failed(state_, "encode: " + message(view.error()));
  auto encoded = client::encode_capture(*view, client::EncodeSettings{409600, 1200, 85});
  if (!encoded) {
    if (encoded.error().kind() == client::EncodeError::Kind::Black) {
      return failed(state_, fmt::format("That {}\xC3\x97{} region came back black. {}", encoded.error().width(),
                                        encoded.error().height(), DRM_NOTE));
    }
    return failed(state_, "encode: " + message(encoded.error()));
  }
  auto submission = std::make_unique<CaptureSubmission>();
  submission->picture = std::move(*encoded);
  submission->question = std::move(question);
  submission->local_time = clock_.now() - t0;
  // With several regions, the submission reports the desktop position of the first one only.
  const auto& first = regions.front().desktop_rect;
  submission->rect = ScreenRect{first.x, first.y, static_cast<std::uint32_t>(first.width),
                                static_cast<std::uint32_t>(first.height)};
  submission->tier = tier;
  send_outcome(state_.outcomes, out::Submitted{std::move(submission)});
}

void Overlay::copy_selection(DisplayOverlay& o) {
  auto regions = collect_capture_regions(o.view.selection, o.display);
  if (regions.empty()) return;
  hide_overlay();
  // The work sits in a lambda so that every failure comes back as one result, reported once below,
  // and the cleanup after it runs on success and failure alike.
  auto copy = [&]() -> TextResult<void> {
    if (!frozen_) return fail("nothing frozen to copy");
    if (!all_fresh_on_display(regions, frozen_->display.id)) return fail(SPANNING);
    std::vector<std::optional<RegionPicture>> held;
    for (const auto& h : held_regions_) held.emplace_back(h.picture);
    auto cropped = crop_regions(regions, *frozen_, held);
    if (!cropped) return fail(cropped.error());
    const auto& pictures = cropped->pictures;
    if (pictures.size() > 1) {
      auto px = pixels_of(pictures);
      // Unlike a send, a copy accepts black pictures, and numbering follows the state's
      // number_copies setting.
      auto c = client::composite_regions(px, /*hide_numbers=*/!state_.number_copies, /*skip_black_check=*/true);
      if (!c) return fail("composite: " + c.error().text());
      return pictures_->copy_png_to_clipboard(c->pixels.data(), c->pixels.size(), c->width, c->height);
    }
    const auto& p = pictures.front();
    return pictures_->copy_png_to_clipboard(p.pixels.data(), p.pixels.size(), p.width, p.height);
  };
  if (auto copied = copy(); !copied) send_outcome(state_.outcomes, out::CopyFailed{copied.error()});
  frozen_.reset();
  held_regions_.clear();
  state_.restore_panel_if_hidden();
}

// Keeps the selected regions with their pixels for the next show_frame. Regions held before hand
// over their old picture, while new ones are cut from the frozen frame; a region that yields no
// picture is left out. An empty selection therefore ends with nothing held.
void Overlay::hold_selection(DisplayOverlay& o) {
  auto regions = collect_capture_regions(o.view.selection, o.display);
  // Hiding takes the focus away; that focus loss must not dismiss what is held.
  closing_ = true;
  hide_overlay();
  std::vector<std::optional<RegionPicture>> old;
  for (auto& h : held_regions_) old.emplace_back(std::move(h.picture));
  held_regions_.clear();
  std::vector<HeldRegion> next;
  bool any_held = false;
  for (const auto& r : regions) {
    std::optional<RegionPicture> picture;
    if (r.held_slot) {
      any_held = true;
      if (*r.held_slot < old.size() && old[*r.held_slot]) {
        picture = std::move(old[*r.held_slot]);
        // A slot gives its picture away once; emptying it keeps a second region from taking the
        // moved-out remains.
        old[*r.held_slot].reset();
      }
    } else if (frozen_) {
      if (auto cut = crop_frame_region(*frozen_, r.frame_rect)) picture = std::move(*cut);
    }
    if (!picture) continue;
    const auto& w = r.window_rect;
    // Converts a position and size to edges: x 10, y 20, width 30, height 40 becomes {10, 20, 40,
    // 60}.
    next.push_back(HeldRegion{std::move(*picture), IRect{w.x, w.y, w.x + w.width, w.y + w.height}});
    if (next.size() == MAX_REGIONS) break;
  }
  held_regions_ = std::move(next);
  held_fingerprint_.reset();
  // The fingerprint stands for the frame all held pixels were cut from. Once any region was
  // already held, its pixels may be from an older frame, so no fingerprint is kept. It must be
  // taken before frozen_ is reset.
  if (!any_held && frozen_) held_fingerprint_ = frame_fingerprint(*frozen_);
  frozen_.reset();
  state_.restore_panel_if_hidden();
}

// Discards the freeze and everything held, then reports it; the window must already be hidden by
// the caller.
void Overlay::dismiss_overlay() {
  frozen_.reset();
  held_regions_.clear();
  state_.restore_panel_if_hidden();
  send_outcome(state_.outcomes, out::Dismissed{});
}

}  // namespace borvix::capture
