#include "app/account/devices.hpp"

#include <algorithm>

#include "app/account/account_texts.hpp"
#include "app/signin/account_check.hpp"
#include "app/signin/device_identity.hpp"
#include "app/signin/sign_in.hpp"
#include "app/signin/transport.hpp"
#include "borvix/client/service_client.hpp"

namespace borvix::app {

namespace {
TextResult<client::DeviceList> announce(shell::AppHandle& app, const client::ServiceClient& service) {
  // The same name the start-up probe announces, so the record's name is stable.
  return call_signed_in(app, service, client::announce_device(service, device_id(), device_name()));
}
}  // namespace

bool is_this_computer(const client::DeviceList& announced, std::int64_t id) {
  return std::any_of(announced.devices.begin(), announced.devices.end(),
                     [id](const client::DeviceRecord& d) { return d.id == id && d.current; });
}

TextResult<nlohmann::ordered_json> list_devices(shell::AppHandle& app) {
  auto service = service_client();
  if (!service) return fail(kNotSignedInMessage);
  auto list = announce(app, *service);
  if (!list) return fail(list.error());
  return client::write_device_list(*list);
}

TextResult<nlohmann::ordered_json> forget_device(shell::AppHandle& app, std::int64_t id) {
  auto service = service_client();
  if (!service) return fail(kNotSignedInMessage);
  // The decision to sign out rests on the list taken before the removal and
  // on the service's own `current` flag, never on the id alone.
  auto announced = announce(app, *service);
  if (!announced) return fail(announced.error());
  const bool removing_this_computer = is_this_computer(*announced, id);

  nlohmann::ordered_json body;
  body["id"] = id;
  auto after = call_signed_in(app, *service, client::request_device_list(*service, "/v1/devices/forget", body));
  if (!after) return fail(after.error());
  if (removing_this_computer) forget_sign_in(app, false);
  return client::write_device_list(*after);
}

}  // namespace borvix::app
