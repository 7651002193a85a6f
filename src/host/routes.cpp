#include "host/routes.hpp"

#include "files/csv_export.hpp"
#include "files/json_store.hpp"
#include "files/open_folder.hpp"
#include "files/screenshot.hpp"
#include "files/secrets.hpp"
#include "host/json_response.hpp"
#include "host/service_info.hpp"
#include "host/user_error.hpp"
#include "indicators/indicator_request.hpp"
#include "sources/demo_market.hpp"
#include "transforms/transform.hpp"

namespace {

HttpResponse store_route(const QueryString& query) {
  const std::string* name = query.get("name");
  try {
    return json_response(store_read(name ? *name : std::string()));
  } catch (const UserError& e) {
    return json_error(400, e.what());
  }
}

}  // namespace

const std::vector<GetRoute>& get_routes() {
  static const std::vector<GetRoute> routes = {
      {"/api/version", [](auto&, auto&) { return json_response(version_info()); }},
      {"/api/diagnostics",
       [](auto&, auto& context) { return json_response(diagnostics(context)); }},
      {"/download", [](auto&, auto& context) { return download(context); }},
      {"/api/demo", [](auto& query, auto&) { return demo_route(query); }},
      {"/api/store", [](auto& query, auto&) { return store_route(query); }},
      {"/api/brokers", [](auto&, auto&) { return json_response(brokers_info()); }},
      {"/api/secret", [](auto& query, auto&) { return secret_read(query); }, Guard::Trade},
  };
  return routes;
}

const std::vector<PostRoute>& post_routes() {
  static const std::vector<PostRoute> routes = {
      {"/api/screenshot", Guard::Loopback, save_screenshot},
      {"/api/export", Guard::Loopback, export_csv},
      {"/api/store", Guard::Loopback, store_write},
      {"/api/mt5/live", Guard::Trade, nullptr},
      {"/api/mt5/order", Guard::Trade, nullptr},
      {"/api/mt5/modify", Guard::Trade, nullptr},
      {"/api/mt5/close", Guard::Trade, nullptr},
      {"/api/open-folder", Guard::Loopback, open_folder},
      {"/api/secret", Guard::Trade, secret_write},
      {"/api/transform", Guard::Loopback, transform_request},
      {"/api/indicator", Guard::Loopback, indicator_request},
  };
  return routes;
}
