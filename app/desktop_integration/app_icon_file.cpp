/*
 * Installs and removes the program's icon as a PNG in the user's icon theme. Installing draws the
 * picture, reorders its channels, encodes it and writes it; the first step that fails ends the
 * call with its text. Removal depends on which launcher entries still exist, so a caller has to
 * delete its own entry first.
 */
#include "app/desktop_integration/app_icon_file.hpp"

#include <fmt/format.h>

#include <vector>

#include "app/core/app_icon.hpp"
#include "app/core/settings_store.hpp"
#include "app/desktop_integration/autostart.hpp"
#include "app/desktop_integration/capture_shortcut.hpp"
#include "app/desktop_integration/desktop_entry.hpp"
#include "app/desktop_integration/desktop_file.hpp"
#include "borvix/client/picture.hpp"

namespace borvix::app {

std::optional<std::filesystem::path> app_icon_file_path() {
  auto base = xdg_data_home();
  if (!base) return std::nullopt;
  // The single argument is used twice: 256 gives "256x256".
  const std::string size = fmt::format("{0}x{0}", kAppIconFileSize);
  return *base / "icons" / "hicolor" / size / "apps" / (std::string(kAppIconName) + ".png");
}

TextResult<void> install_app_icon() {
  auto path = app_icon_file_path();
  if (!path) return fail("no XDG_DATA_HOME or HOME to put the icon in");
  const shell::IconImage icon = draw_app_icon(kAppIconFileSize);
  // The icon is drawn as RGBA; the encoder reads BGRA.
  std::vector<std::uint8_t> bgra = icon.rgba;
  // Swapping the first and third byte turns a pixel 10, 20, 30, 255 into 30, 20, 10, 255. The i +
  // 3 bound keeps the loop from touching an incomplete last pixel.
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  auto image = client::make_bgra_image(bgra.data(), bgra.size(), icon.width, icon.height);
  if (!image) return fail(client::message(image.error()));
  auto png = client::encode_png(*image);
  if (!png) return fail(png.error());
  const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
  if (auto written = write_desktop_file(*path, bytes); !written) return fail(message(written.error()));
  return {};
}

TextResult<void> remove_unused_app_icon() {
  auto path = app_icon_file_path();
  // Without a data folder there is no icon to remove, which counts as success.
  if (!path) return {};
  auto shortcut = capture_shortcut_path();
  if (autostart_registered() || (shortcut && desktop_file_exists(*shortcut))) return {};
  if (auto removed = remove_desktop_file(*path); !removed) return fail(message(removed.error()));
  return {};
}

}  // namespace borvix::app
