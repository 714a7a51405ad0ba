/*
 * Hands closures posted from other threads to the GLib main loop. A post queues its closure and
 * schedules one idle source if none is pending; the dispatch then swaps out the whole queue and
 * runs it unlocked.
 */
#include "main_queue.hpp"

#include <glib.h>

namespace borvix::shell::gtk {

MainQueue::~MainQueue() { close(); }

bool MainQueue::post(std::function<void()> f) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  items_.push_back(std::move(f));
  if (source_ == 0) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::dispatch, this, nullptr);
  return true;
}

int MainQueue::dispatch(void* self) {
  static_cast<MainQueue*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void MainQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    source_ = 0;
    batch.swap(items_);
  }
  // Closures run without the lock, so they may post again (to the next batch).
  for (auto& f : batch) {
    // An earlier closure may have closed the queue, so the rest are then dropped unrun.
    if (closed()) break;
    f();
  }
}

void MainQueue::close() {
  // Declared outside the lock, so the dropped closures are destroyed after its release.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    if (source_ != 0) g_source_remove(source_);
    source_ = 0;
    dropped.swap(items_);
  }
}

bool MainQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace borvix::shell::gtk
