// The launcher entries name their icon "com.tellarbow.borvix"; the desktop's
// menus find it through the icon theme. GTK's own lookup, over the user's data
// folder and the system's hicolor theme, must find the installed file.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/desktop_integration/app_icon_file.hpp"
#include "app/desktop_integration/capture_shortcut.hpp"
#include "app/desktop_integration/desktop_entry.hpp"

namespace borvix::app {
namespace {

namespace fs = std::filesystem;

TEST(AppIconTheme, MenusFindTheIconTheEntriesName) {
  const fs::path root = fs::temp_directory_path() / ("borvix-icon-" + std::to_string(::getpid()));
  fs::remove_all(root);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

  auto lookup = [&]() -> std::string {
    GtkIconTheme* theme = gtk_icon_theme_new();
    const std::string user = (root / "data" / "icons").string();
    const gchar* path[] = {user.c_str(), "/usr/share/icons"};
    gtk_icon_theme_set_search_path(theme, path, 2);
    gtk_icon_theme_set_custom_theme(theme, "hicolor");
    std::string found;
    if (GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme, kAppIconName, 48, GtkIconLookupFlags(0))) {
      if (const gchar* file = gtk_icon_info_get_filename(info)) found = file;
      GError* error = nullptr;
      GdkPixbuf* pixbuf = gtk_icon_info_load_icon(info, &error);
      EXPECT_NE(pixbuf, nullptr) << (error ? error->message : "");
      if (pixbuf) g_object_unref(pixbuf);
      if (error) g_error_free(error);
      g_object_unref(info);
    }
    g_object_unref(theme);
    return found;
  };

  ASSERT_TRUE(apply_capture_shortcut(true));
  EXPECT_EQ(lookup(), app_icon_file_path()->string());
  EXPECT_FALSE(apply_capture_shortcut(false));
  EXPECT_EQ(lookup(), "");
  fs::remove_all(root);
}

}  // namespace
}  // namespace borvix::app
