/*
 * Checks secret names against SECRET_NAMES and passes values to the platform vault, in a secrets
 * folder under the application data folder. secret_write throws UserError for its caller to
 * report, while secret_read catches it and builds a 400 JSON error itself.
 */
#include "files/secrets.hpp"

#include <string>

#include "files/json_store.hpp"
#include "host/json_response.hpp"
#include "host/user_error.hpp"
#include "json/fields.hpp"
#include "platform/secret_vault.hpp"

namespace {

constexpr const char* SECRET_NAMES[] = {"openalgo"};

// A listed name comes back unchanged; anything else, the empty text included, throws.
std::string checked_name(const std::string& name) {
  for (const char* known : SECRET_NAMES)
    if (name == known) return name;
  throw UserError("Unknown secret.");
}

std::filesystem::path secret_folder() {
  return app_data_folder() / "secrets";
}

}  // namespace

json::Value secret_write(const json::Value& body) {
  const std::string name = checked_name(json::field_text(body, "name"));
  const json::Value& value = body["value"];
  // A null value stores the empty text; numbers, booleans and other kinds are refused.
  if (!value.is_null() && !value.is_string()) throw UserError("Secret value must be text.");
  const std::string text = value.is_string() ? value.as_string() : std::string();
  // The limit counts bytes of the text.
  if (text.size() > MAX_SECRET_LENGTH) throw UserError("Secret is too long.");
  store_secret(secret_folder(), name, text);
  return json::Value{{"ok", true}};
}

HttpResponse secret_read(const QueryString& query) {
  const std::string* requested = query.get("name");
  try {
    // A missing name parameter becomes the empty text, which checked_name refuses.
    const std::string name = checked_name(requested ? *requested : std::string());
    return json_response(
        json::Value{{"name", name}, {"value", load_secret(secret_folder(), name).value_or("")}});
  } catch (const UserError& e) {
    return json_error(400, e.what());
  }
}
