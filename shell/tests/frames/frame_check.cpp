/*
 * Compares the pixels the X server holds for a window with a snapshot WebKit draws of the same
 * page. A comparison reads the window first, then asks for the snapshot and ends in a callback, so
 * the main loop must be running for a result to arrive. Waiting for a match repeats whole
 * comparisons with a pause between them until one matches or the deadline has passed. The state of
 * each step lives on the heap and is handed from callback to callback.
 */
#include "frame_check.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace borvix::shell::test {

namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// An ARGB32 surface of the given size holding whatever `set_source` puts on `cr`.
template <class SetSource>
SurfacePtr argb32_copy(int width, int height, SetSource set_source) {
  SurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
  cairo_t* cr = cairo_create(out.get());
  set_source(cr);
  // SOURCE copies colour and alpha as they are instead of blending them, so transparent pixels
  // stay comparable.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Cairo may still hold drawing back; the flush must come before compare reads the raw bytes.
  cairo_surface_flush(out.get());
  return out;
}

// Gives null for a window that is not realized or not visible, as there are no pixels to read;
// compare_with_fresh turns that into nullopt.
SurfacePtr window_pixels(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (!gdk || !gdk_window_is_visible(gdk)) return {nullptr, cairo_surface_destroy};
  // Reads what the X server has for the window: the frames as they were put there.
  return argb32_copy(gdk_window_get_width(gdk), gdk_window_get_height(gdk),
                     [gdk](cairo_t* cr) { gdk_cairo_set_source_window(cr, gdk, 0, 0); });
}

// Two surfaces of one size, premultiplied ARGB32.
FrameDiff compare(cairo_surface_t* a, cairo_surface_t* b) {
  FrameDiff d;
  d.width = cairo_image_surface_get_width(a);
  d.height = cairo_image_surface_get_height(a);
  // Rows may be padded, so each surface is stepped through by its own stride and not by width
  // times four.
  const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
  const unsigned char* pa = cairo_image_surface_get_data(a);
  const unsigned char* pb = cairo_image_surface_get_data(b);
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      int worst = 0;
      // A pixel counts once, by its worst channel: differences of 1, 0, 5 and 2 give 5, which is
      // above the tolerance of 3 and adds one to differing.
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(pa[y * sa + x * 4 + c] - pb[y * sb + x * 4 + c]));
      d.largest = std::max(d.largest, worst);
      if (worst > FrameDiff::kChannelTolerance) ++d.differing;
    }
  return d;
}

struct Comparison {
  SurfacePtr window{nullptr, cairo_surface_destroy};
  std::function<void(std::optional<FrameDiff>)> done;
};

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes the job back from the raw pointer at once, so it is freed on each way out, after done
  // has run.
  std::unique_ptr<Comparison> job(static_cast<Comparison*>(data));
  GError* error = nullptr;
  cairo_surface_t* fresh = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!fresh) {
    g_clear_error(&error);
    job->done(std::nullopt);
    return;
  }
  const int width = cairo_image_surface_get_width(job->window.get());
  const int height = cairo_image_surface_get_height(job->window.get());
  if (cairo_image_surface_get_width(fresh) != width || cairo_image_surface_get_height(fresh) != height) {
    // The page was drawn at another size than the window has: a frame of another layout.
    cairo_surface_destroy(fresh);
    // Reported as wholly different: a 300 by 200 window gives 60000 differing pixels, far beyond
    // what matches() allows. The cast comes first so that the product is not computed in int.
    job->done(FrameDiff{width, height, static_cast<std::size_t>(width) * height, 255});
    return;
  }
  // The snapshot may come in another image format; draw it into ARGB32 as the window's pixels are.
  SurfacePtr flat = argb32_copy(width, height, [fresh](cairo_t* cr) { cairo_set_source_surface(cr, fresh, 0, 0); });
  cairo_surface_destroy(fresh);
  FrameDiff d = compare(job->window.get(), flat.get());
  job->done(d);
}

struct Await {
  // Plain pointers without a reference: the window and its view must stay alive until done has
  // been called.
  ShownView shown;
  gint64 deadline = 0;
  std::function<void(std::optional<FrameDiff>)> done;
};

void await_step(std::shared_ptr<Await> a) {
  compare_with_fresh(a->shown, [a](std::optional<FrameDiff> d) {
    // The deadline is looked at only after a comparison, so even a limit of zero gets one, and the
    // wait may overrun by a pause and a comparison.
    if ((d && d->matches()) || g_get_monotonic_time() >= a->deadline) {
      a->done(d);
      return;
    }
    // GLib passes a single plain pointer, so the shared pointer itself goes on the heap. The
    // callback frees it and removes the timer; the next step sets a new one if needed.
    g_timeout_add(
        50,
        +[](gpointer p) -> gboolean {
          std::unique_ptr<std::shared_ptr<Await>> next(static_cast<std::shared_ptr<Await>*>(p));
          await_step(*next);
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Await>(a));
  });
}

}  // namespace

std::optional<ShownView> find_shown_view(const std::string& page) {
  std::optional<ShownView> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it && !found; it = it->next) {
    if (!GTK_IS_WINDOW(it->data) || !gtk_widget_get_visible(GTK_WIDGET(it->data))) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data));
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child));
    // The slash makes the whole file name match: "index.html" does not find "/myindex.html". An
    // address with a query or fragment after the name is not found either.
    if (uri && std::string_view(uri).ends_with("/" + page))
      found = ShownView{GTK_WIDGET(it->data), WEBKIT_WEB_VIEW(child)};
  }
  // Frees only the list; the windows in it belong to GTK.
  g_list_free(windows);
  return found;
}

void compare_with_fresh(const ShownView& shown, std::function<void(std::optional<FrameDiff>)> done) {
  auto job = std::make_unique<Comparison>();
  job->window = window_pixels(shown.window);
  if (!job->window) {
    // Here done runs before this function returns, so callers must be ready for an immediate
    // answer.
    done(std::nullopt);
    return;
  }
  job->done = std::move(done);
  webkit_web_view_get_snapshot(shown.view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr, on_snapshot, job.release());
}

void await_match_with_fresh(const ShownView& shown, std::chrono::milliseconds limit,
                            std::function<void(std::optional<FrameDiff>)> done) {
  auto a = std::make_shared<Await>();
  a->shown = shown;
  // The monotonic clock counts microseconds: a limit of 250 ms adds 250000.
  a->deadline = g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  a->done = std::move(done);
  await_step(a);
}

}  // namespace borvix::shell::test
