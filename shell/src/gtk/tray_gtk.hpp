#pragma once
// The tray icon: a GtkStatusIcon where an XEmbed tray exists, else an
// application indicator. With no tray host at all the icon simply stays unseen.
#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>

#include "borvix/common/result.hpp"
#include "borvix/shell/tray.hpp"

namespace borvix::shell::gtk {

class GtkApp;

class Tray final : public TrayIcon {
 public:
  static TextResult<std::unique_ptr<Tray>> create(GtkApp& app, TrayConfig config);
  ~Tray() override;

  const std::string& id() const override { return config_.id; }
  bool set_tooltip(const std::string& text) override;
  bool set_item_text(const std::string& item_id, const std::string& text) override;
  bool set_item_enabled(const std::string& item_id, bool enabled) override;

  // Which host shows the icon.
  bool uses_status_icon() const { return status_icon_ != nullptr; }

 private:
  Tray(GtkApp& app, TrayConfig config) : app_(app), config_(std::move(config)) {}
  void build_menu();
  void icon_event(const TrayIconEvent& event);
  void popup_menu();

  GtkApp& app_;
  TrayConfig config_;
  GtkWidget* menu_ = nullptr;
  std::map<std::string, GtkWidget*> items_;
  GObject* status_icon_ = nullptr;  // GtkStatusIcon
  void* indicator_ = nullptr;       // AppIndicator
  std::string icon_dir_;
};

// Whether an XEmbed system tray owns its selection on the default screen.
bool xembed_tray_present();

}  // namespace borvix::shell::gtk
