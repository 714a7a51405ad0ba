#pragma once
// The app's pages from ui/, embedded by the build (library borvix_ui_assets).
#include <span>

#include "borvix/shell/assets.hpp"

namespace borvix::embedded {
std::span<const shell::EmbeddedAsset> ui_assets();
}  // namespace borvix::embedded
