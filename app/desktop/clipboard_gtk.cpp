#include "app/desktop/clipboard_gtk.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace borvix::app {

namespace {

constexpr int kAttempts = 25;
constexpr std::chrono::milliseconds kRetryWait{10};
// Far beyond a busy main loop's turn; only a loop that has ended takes this long.
constexpr std::chrono::seconds kMainLoopAnswer{5};

enum Target : guint { kPng = 0, kBmp = 1 };

void serve(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* image = static_cast<const ClipboardImage*>(data);
  const auto& bytes = info == kBmp ? image->bmp : image->png;
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, bytes.data(),
                         static_cast<gint>(bytes.size()));
}

void release(GtkClipboard*, gpointer data) { delete static_cast<ClipboardImage*>(data); }

// Main thread: offers the picture; false when the selection could not be claimed.
bool offer_image(const ClipboardImage& image) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return false;
  const GtkTargetEntry targets[] = {{const_cast<gchar*>("image/png"), 0, kPng},
                                    {const_cast<gchar*>("image/bmp"), 0, kBmp}};
  auto* owned = new ClipboardImage(image);
  if (!gtk_clipboard_set_with_data(clipboard, targets, G_N_ELEMENTS(targets), serve, release, owned)) {
    delete owned;  // GTK drops the callbacks of a refused offer
    return false;
  }
  // A clipboard manager may keep the picture after this process ends.
  gtk_clipboard_set_can_store(clipboard, targets, G_N_ELEMENTS(targets));
  return true;
}

bool offer_text(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return false;
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return true;
}

struct MainThreadCall {
  std::function<bool()> work;
  std::mutex mutex;
  std::condition_variable done;
  std::optional<bool> answer;
};

// Calls waiting for the main thread, in order. GLib's queue carries only the
// wake-up: the call itself passes through this lock, which thread checkers
// see, so what the calling thread built is seen as written before it is read.
std::mutex g_calls_mutex;
std::deque<std::shared_ptr<MainThreadCall>> g_calls;

gboolean run_next_call(gpointer) {
  std::shared_ptr<MainThreadCall> call;
  {
    std::lock_guard lock(g_calls_mutex);
    if (g_calls.empty()) return G_SOURCE_REMOVE;
    call = std::move(g_calls.front());
    g_calls.pop_front();
  }
  bool ok = call->work();
  {
    std::lock_guard lock(call->mutex);
    call->answer = ok;
  }
  call->done.notify_all();
  return G_SOURCE_REMOVE;
}

// Runs `work` on the main thread and answers what it answered; none when the
// main loop did not take it in time (it has ended).
std::optional<bool> on_main_thread(std::function<bool()> work) {
  if (g_main_context_is_owner(g_main_context_default())) return work();
  auto call = std::make_shared<MainThreadCall>();
  call->work = std::move(work);
  {
    std::lock_guard lock(g_calls_mutex);
    g_calls.push_back(call);
  }
  g_main_context_invoke(nullptr, run_next_call, nullptr);
  std::unique_lock lock(call->mutex);
  if (!call->done.wait_for(lock, kMainLoopAnswer, [&] { return call->answer.has_value(); })) return std::nullopt;
  return call->answer;
}

class GtkClipboardSink final : public ClipboardSink {
 public:
  Result<void, CopyError> put_image(ClipboardImage image) override {
    auto shared = std::make_shared<const ClipboardImage>(std::move(image));
    // Another client may be claiming the selection at this moment: try again shortly.
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      auto taken = on_main_thread([shared] { return offer_image(*shared); });
      if (!taken)
        return tl::make_unexpected(CopyError(CopyError::Kind::Clipboard, "the desktop session did not answer"));
      if (*taken) return {};
      if (attempt < kAttempts) std::this_thread::sleep_for(kRetryWait);
    }
    return tl::make_unexpected(CopyError(CopyError::Kind::Busy, "the X server refused the selection"));
  }

  Result<void, CopyError> put_text(std::string text) override {
    auto taken = on_main_thread([text = std::move(text)] { return offer_text(text); });
    if (!taken) return tl::make_unexpected(CopyError(CopyError::Kind::Clipboard, "the desktop session did not answer"));
    if (!*taken)
      return tl::make_unexpected(CopyError(CopyError::Kind::Clipboard, "there is no clipboard on this display"));
    return {};
  }
};

}  // namespace

std::shared_ptr<ClipboardSink> make_gtk_clipboard() { return std::make_shared<GtkClipboardSink>(); }

}  // namespace borvix::app
