/*
 * Fetches the usage report for the signed-in account and returns it as JSON; call_signed_in sees
 * the outcome first, and without a client no request is made.
 */
#include "app/account/usage_report.hpp"

#include "app/account/account_texts.hpp"
#include "app/signin/account_check.hpp"
#include "app/signin/transport.hpp"
#include "borvix/client/service_client.hpp"

namespace borvix::app {

TextResult<nlohmann::ordered_json> usage_status(shell::AppHandle& app) {
  auto service = service_client();
  if (!service) return fail(kNotSignedInMessage);
  auto report = call_signed_in(app, *service, client::fetch_usage_report(*service));
  if (!report) return fail(report.error());
  return client::write_usage_report(*report);
}

}  // namespace borvix::app
