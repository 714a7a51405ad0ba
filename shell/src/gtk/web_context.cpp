#include "web_context.hpp"

#include <libsoup/soup.h>

#include "borvix/common/log.hpp"
#include "borvix/shell/window_config.hpp"

namespace borvix::shell::gtk {

namespace {

void finish(WebKitURISchemeRequest* request, guint status, const std::string& mime, GBytes* body) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  // With explicit headers WebKit ignores set_content_type, so the type goes here too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  Asset probe{mime, {}};
  for (const auto& [name, value] : response_headers(probe))
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const AssetTable*>(data);
  // Only borvix-app://app/... is ours; any other host is not found.
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  bool ours = uri && g_uri_get_host(uri) && g_str_equal(g_uri_get_host(uri), "app");
  std::string path = uri ? g_uri_get_path(uri) : "";
  if (uri) g_uri_unref(uri);
  auto asset = ours ? assets->get(path) : Result<Asset, AssetError>(make_unexpected(AssetError::NotFound));
  if (!asset) {
    if (asset.error() == AssetError::Corrupt) logf("could not decode the page {}", path);
    static const char kBody[] = "not found";
    GBytes* body = g_bytes_new_static(kBody, sizeof kBody - 1);
    finish(request, 404, "text/plain; charset=utf-8", body);
    g_bytes_unref(body);
    return;
  }
  auto* owned = new std::vector<std::uint8_t>(std::move(asset->bytes));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  finish(request, 200, asset->mime_type, body);
  g_bytes_unref(body);
}

bool sandbox_available() {
  gchar* bwrap = g_find_program_in_path("bwrap");
  bool found = bwrap != nullptr;
  g_free(bwrap);
  return found;
}

}  // namespace

WebKitWebContext* make_web_context(const std::string& identifier, const AssetTable* assets) {
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), identifier.c_str(), "webview", nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), "webview", nullptr);
  // Made here, for the user alone, before WebKit makes them with the umask's mode;
  // so are the base folders on the way when they are not there yet.
  for (const gchar* dir : {data_dir, cache_dir}) (void)g_mkdir_with_parents(dir, 0700);
  WebKitWebsiteDataManager* manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr));
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The sandbox needs bubblewrap; decide explicitly rather than leave the default.
  bool sandbox = sandbox_available();
  webkit_web_context_set_sandbox_enabled(context, sandbox);
  if (!sandbox) logf("bwrap is not installed; the web process runs without a sandbox");

  webkit_web_context_register_uri_scheme(context, kAppScheme, serve, const_cast<AssetTable*>(assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  // Without this a top-level page of a custom scheme silently falls back to http://localhost.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  return context;
}

}  // namespace borvix::shell::gtk
