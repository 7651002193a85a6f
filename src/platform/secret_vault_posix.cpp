/*
 * Stores and loads named secrets in the desktop keyring through libsecret, falling back to a file
 * readable only by the user when no session bus is set or the keyring refuses a store. Keyring
 * entries are found through a schema with a single string attribute, "name", so each name maps to
 * one secret. A successful keyring store deletes any fallback file of that name, so a stale copy
 * cannot be read later. Loading asks the keyring first and reads the file only when the keyring
 * gives no value, whether because nothing is stored or because the lookup failed.
 */
#ifndef _WIN32
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/durable_file.hpp"
#include "platform/secret_vault.hpp"

namespace fs = std::filesystem;

namespace {

const SecretSchema* velmora_schema() {
  // A function-local static is built once, on the first call, and lives for the whole program, so
  // the pointer handed to libsecret stays valid on every call.
  static const SecretSchema schema = {
      "app.velmora.Secret",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// Without a session bus libsecret would try to start one; only a running desktop session has a
// keyring worth asking.
bool keyring_reachable() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return bus && *bus;
}

bool keyring_store(const std::string& name, const std::string& value) {
  GError* error = nullptr;
  // The label, shown in keyring managers, is the prefix plus the name; the attribute list is
  // variadic and must end with nullptr.
  const gboolean stored = secret_password_store_sync(
      velmora_schema(), SECRET_COLLECTION_DEFAULT, ("Velmora " + name).c_str(), value.c_str(),
      nullptr, &error, "name", name.c_str(), nullptr);
  // The error is only released; success is judged by the returned flag alone.
  if (error) g_error_free(error);
  return stored;
}

std::optional<std::string> keyring_load(const std::string& name, bool& answered) {
  GError* error = nullptr;
  gchar* found =
      secret_password_lookup_sync(velmora_schema(), nullptr, &error, "name", name.c_str(), nullptr);
  // answered is false when the lookup failed outright, as opposed to succeeding with no item
  // found.
  answered = error == nullptr;
  if (error) g_error_free(error);
  if (!found) return std::nullopt;
  // The value is copied into a std::string before libsecret's buffer is released with
  // secret_password_free.
  std::string value(found);
  secret_password_free(found);
  return value;
}

fs::path secret_file(const fs::path& folder, const std::string& name) {
  return folder / (name + ".key");
}

void file_store(const fs::path& folder, const std::string& name, const std::string& value) {
  // The folder is narrowed to the owner alone even when it already existed.
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  const fs::path file = secret_file(folder, name);
  // "name.key" becomes "name.tmp" beside it, so the final rename stays within one folder.
  const fs::path temporary = fs::path(file).replace_extension(".tmp");
  write_file_durably(temporary, value, true);
  ::chmod(temporary.c_str(), 0600);
  replace_file_atomically(temporary, file);
}

std::optional<std::string> file_load(const fs::path& folder, const std::string& name) {
  // The whole file is read as binary, with no trimming, so the value comes back exactly as stored.
  std::ifstream in(secret_file(folder, name), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

void store_secret(const fs::path& fallback_folder, const std::string& name,
                  const std::string& value) {
  if (keyring_reachable() && keyring_store(name, value)) {
    std::error_code ignored;
    // The error_code overload makes a missing fallback file harmless rather than throwing.
    fs::remove(secret_file(fallback_folder, name), ignored);
    return;
  }
  file_store(fallback_folder, name, value);
}

std::optional<std::string> load_secret(const fs::path& fallback_folder, const std::string& name) {
  if (keyring_reachable()) {
    bool answered = false;
    // A keyring miss and a keyring error both fall through to the file.
    if (auto value = keyring_load(name, answered)) return value;
  }
  return file_load(fallback_folder, name);
}
#endif
