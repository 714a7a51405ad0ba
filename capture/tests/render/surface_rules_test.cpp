// The acquire/reconfigure/present rules and the surface configuration, on a
// scripted surface; and what construction does with refusals.
#include <gtest/gtest.h>

#include <deque>

#include "borvix/capture/render/overlay_renderer.hpp"
#include "render/surface_rules.hpp"

namespace borvix::capture::render {
namespace {

// Stands in for a real surface: acquire() plays back the script, while the counters and last
// record what the code under test asked for. Nothing here draws, so a test judges a frame purely
// by which calls were made and how often.
class ScriptedSurface final : public DrawSurface {
 public:
  // The smallest offer that configuration accepts, so a test can replace one of the two lists and
  // know that the other is not the cause of its result.
  SurfaceCapabilities caps{{SurfaceFormat::Bgra8Unorm}, {PresentMode::Fifo}};
  std::deque<AcquireStatus> script;  // the last entry repeats
  // encodes is not touched by the surface itself; the encode callback handed to present_frame
  // increments it.
  int configures = 0, encodes = 0, presents = 0;
  SurfaceConfiguration last;

  SurfaceCapabilities capabilities() override { return caps; }
  bool configure(const SurfaceConfiguration& config, std::string&) override {
    ++configures;
    last = config;
    return true;
  }
  AcquireStatus acquire() override {
    // front() needs an entry, so a script must be set before the first acquire. With {Lost,
    // Acquired} the first call returns Lost and drops it, and later calls keep returning Acquired.
    AcquireStatus s = script.front();
    if (script.size() > 1) script.pop_front();
    return s;
  }
  unsigned framebuffer() const override { return 0; }
  bool present(std::string&) override {
    ++presents;
    return true;
  }
};

// Sets only the id and size; tests change orientation or scale on their own copy. The id matters
// because it appears in the expected error texts.
DisplayInfo display7() {
  DisplayInfo d;
  d.id = 7;
  d.width = 1920;
  d.height = 1080;
  return d;
}

TEST(SurfaceRules, ConfigurationNeedsBgraAndPrefersImmediate) {
  ScriptedSurface srgb;
  // Only the formats are replaced. Fifo is still offered, so the missing Bgra8Unorm alone causes
  // the refusal, and the message must list the formats in the order offered.
  srgb.caps.formats = {SurfaceFormat::Bgra8UnormSrgb, SurfaceFormat::Rgba8Unorm, SurfaceFormat::Rgba8UnormSrgb};
  auto refused = configure_overlay_surface(srgb, display7());
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()),
            "overlay surface: display 7: surface cannot present Bgra8Unorm; it offers [Bgra8UnormSrgb, Rgba8Unorm, "
            "Rgba8UnormSrgb]");
  // The format check has to come before configure(), so a refused surface is left untouched.
  EXPECT_EQ(srgb.configures, 0);

  struct Case {
    std::vector<PresentMode> offered;
    PresentMode chosen;
  };
  // The choice follows a fixed ranking, Immediate over Mailbox over Fifo, and not the order of the
  // offer: in the first case Immediate is listed last and still wins.
  for (const Case& c : {Case{{PresentMode::Fifo, PresentMode::Mailbox, PresentMode::Immediate}, PresentMode::Immediate},
                        Case{{PresentMode::Mailbox, PresentMode::Fifo}, PresentMode::Mailbox},
                        Case{{PresentMode::Fifo}, PresentMode::Fifo}}) {
    ScriptedSurface s;
    s.caps.present_modes = c.offered;
    auto config = configure_overlay_surface(s, display7());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->present_mode, c.chosen);
    EXPECT_EQ(config->width, 1920u);
    EXPECT_EQ(config->height, 1080u);
    EXPECT_EQ(config->max_frame_latency, 1u);
    // The returned configuration must equal the applied one, because callers keep it and pass it
    // back to present_frame for reconfiguring.
    EXPECT_EQ(s.last, *config);
  }
}

TEST(SurfaceRules, AcquireRetriesOnceAfterReconfiguring) {
  const SurfaceConfiguration stored{SurfaceFormat::Bgra8Unorm, 1920, 1080, PresentMode::Immediate, 1, true};
  struct Case {
    std::deque<AcquireStatus> script;
    int configures;
    const char* error;  // nullptr: drawn
  };
  using S = AcquireStatus;
  // Lost and Outdated earn one reconfigure and one more acquire; the other failures are reported
  // at once with no reconfigure. For {Lost, Lost} the count stays at 1, and the error names the
  // second status, as {Outdated, Timeout} shows by reporting Timeout.
  const Case cases[] = {
      {{S::Acquired}, 0, nullptr},
      {{S::Suboptimal}, 0, nullptr},
      {{S::Lost, S::Acquired}, 1, nullptr},
      {{S::Outdated, S::Suboptimal}, 1, nullptr},
      {{S::Lost, S::Lost}, 1, "overlay surface: display 7: swapchain still Lost after reconfigure"},
      {{S::Outdated, S::Timeout}, 1, "overlay surface: display 7: swapchain still Timeout after reconfigure"},
      {{S::Timeout}, 0, "overlay surface: display 7: swapchain Timeout"},
      {{S::Occluded}, 0, "overlay surface: display 7: swapchain Occluded"},
      {{S::Validation}, 0, "overlay surface: display 7: swapchain Validation"},
  };
  for (const Case& c : cases) {
    // A fresh surface for each row starts the counters at zero.
    ScriptedSurface s;
    s.script = c.script;
    auto drawn = present_frame(s, stored, 7, [&] { ++s.encodes; });
    EXPECT_EQ(s.configures, c.configures);
    if (c.configures > 0) {
      // Reconfiguring reuses the stored configuration unchanged instead of choosing a new one.
      EXPECT_EQ(s.last, stored);
    }
    if (c.error == nullptr) {
      EXPECT_TRUE(drawn);
      EXPECT_EQ(s.encodes, 1);
      EXPECT_EQ(s.presents, 1);
    } else {
      ASSERT_FALSE(drawn);
      EXPECT_EQ(message(drawn.error()), c.error);
      // Encoding must wait for a successful acquire, so a failed row records neither an encode nor
      // a present.
      EXPECT_EQ(s.encodes, 0);
      EXPECT_EQ(s.presents, 0);
    }
  }
}

// A backend on the offscreen context whose windows present through scripted surfaces.
class ScriptedWindow final : public OverlayWindow {
 public:
  DrawSurface& surface() override { return surface_; }
  void show() override {}
  void hide() override {}
  bool visible() const override { return false; }
  std::uint64_t native_id() const override { return 0; }
  // Public so that the backend can write the script before it hands the window over as an
  // OverlayWindow.
  ScriptedSurface surface_;
};

// Passes make_current() to a real offscreen backend, so the renderer has a working context, but
// creates windows whose acquire result the test decides.
class ScriptedBackend final : public OverlayBackend {
 public:
  explicit ScriptedBackend(std::unique_ptr<OverlayBackend> gl) : gl_(std::move(gl)) {}
  bool make_current() override { return gl_->make_current(); }
  Result<std::unique_ptr<OverlayWindow>, CaptureError> create_window(const DisplayInfo& d) override {
    ++created;
    if (d.id == refuse_id) {
      return tl::make_unexpected(CaptureError::with_text(CaptureErrorKind::OverlayWindow, "display 3: refused"));
    }
    auto w = std::make_unique<ScriptedWindow>();
    // A single entry repeats, so each acquire on this window returns the status. With the default
    // Timeout the warm-up frame cannot be presented.
    w->surface_.script = {status};
    return std::unique_ptr<OverlayWindow>(std::move(w));
  }
  AcquireStatus status = AcquireStatus::Timeout;
  std::uint32_t refuse_id = 0;
  int created = 0;

 private:
  std::unique_ptr<OverlayBackend> gl_;
};

// Returns the concrete type so a test can set refuse_id before build() takes ownership.
std::unique_ptr<ScriptedBackend> scripted() {
  auto gl = make_offscreen_backend();
  EXPECT_TRUE(gl);
  return std::make_unique<ScriptedBackend>(std::move(*gl));
}

TEST(RendererConstruction, RefusalsAndWarnings) {
  auto none = OverlayRenderer::build(scripted(), {});
  ASSERT_FALSE(none);
  EXPECT_EQ(message(none.error()), "no displays were found");

  DisplayInfo rotated = display7();
  rotated.id = 5;
  rotated.width = 40000;
  rotated.height = 100;
  // Orientation 1 swaps the sides for the texture: 40000 wide by 100 high is checked, and
  // reported, as 100x40000. The limit itself depends on the device, so only the text before it is
  // compared.
  rotated.orientation = 1;
  auto huge = OverlayRenderer::build(scripted(), {rotated});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind, CaptureErrorKind::OverlaySurface);
  EXPECT_TRUE(message(huge.error()).starts_with("overlay surface: display 5: 100x40000 exceeds the device's maximum 2D "
                                                "texture size of "))
      << message(huge.error());

  auto backend = scripted();
  backend->refuse_id = 3;
  DisplayInfo second = display7();
  second.id = 3;
  ScriptedBackend* raw = backend.get();
  // One refused window fails the whole build, even though display 7 came first and was accepted.
  auto refused = OverlayRenderer::build(std::move(backend), {display7(), second});
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "overlay window: display 3: refused");
  (void)raw;

  // A warm-up that cannot present leaves a usable renderer and says so.
  DisplayInfo quarter = display7();
  quarter.orientation = 1;
  auto warned = OverlayRenderer::build(scripted(), {quarter});
  ASSERT_TRUE(warned) << message(warned.error());
  ASSERT_EQ((*warned)->warnings.size(), 1u);
  EXPECT_EQ((*warned)->warnings[0],
            "display 7: overlay warm-up did not present (overlay surface: display 7: swapchain Timeout); the first "
            "capture will be slower than the budget");
  DisplayWindow& w = (*warned)->windows.front();
  EXPECT_EQ(w.frozen, nullptr);
  // The surface keeps the display's own width under orientation 1, unlike the texture size in the
  // 100x40000 case above.
  EXPECT_EQ(w.surface_config.width, 1920u);
  EXPECT_FLOAT_EQ((*warned)->font().size_px, 17.0f);
}

TEST(RendererConstruction, AtlasFollowsTheFirstDisplay) {
  DisplayInfo first = display7();
  // The atlas size is 17 px times the first display's scale: 17 x 1.5 = 25.5. The other scales lie
  // on both sides, so using the largest (42.5) or the smallest (23.8) would fail.
  first.scale = 1.5;
  DisplayInfo second = display7();
  second.id = 8;
  second.scale = 2.5;
  DisplayInfo third = display7();
  third.id = 9;
  third.scale = 1.4;
  auto r = OverlayRenderer::build(scripted(), {first, second, third});
  ASSERT_TRUE(r) << message(r.error());
  EXPECT_EQ((*r)->warnings.size(), 3u);  // one per window that could not present
  EXPECT_FLOAT_EQ((*r)->font().size_px, 25.5f);
}

}  // namespace
}  // namespace borvix::capture::render
