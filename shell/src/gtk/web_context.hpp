#pragma once
// The one web context all views share: one web process, one persistent data
// store (local storage is shared), the app scheme serving the asset table.
#include <webkit2/webkit2.h>

#include <string>

#include "borvix/shell/assets.hpp"

namespace borvix::shell::gtk {

// `assets` must outlive the context.
WebKitWebContext* make_web_context(const std::string& identifier, const AssetTable* assets);

}  // namespace borvix::shell::gtk
