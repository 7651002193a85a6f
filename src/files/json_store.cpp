/*
 * Keeps the two named JSON documents as files in the application data folder. store_file checks a
 * name against STORES, and store_read parses the whole file back. store_write serialises the data,
 * then, under that store's mutex, writes it durably to a .tmp sibling and renames it over the
 * target.
 */
#include "files/json_store.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "host/user_error.hpp"
#include "json/fields.hpp"
#include "json/parser.hpp"
#include "json/writer.hpp"
#include "platform/durable_file.hpp"
#include "platform/shell_folders.hpp"

namespace fs = std::filesystem;

namespace {

struct StoreSlot {
  const char* name;
  // Two writes of one store share its temporary file; one at a time installs a whole document.
  std::mutex write_lock;
};

// The only store names; find_store compares against these, so every other name is refused.
StoreSlot STORES[] = {{"paper", {}}, {"workspace", {}}};

StoreSlot* find_store(const std::string& name) {
  for (StoreSlot& slot : STORES)
    if (name == slot.name) return &slot;
  return nullptr;
}

}  // namespace

fs::path app_data_folder() {
  const char* app_data = std::getenv("APPDATA");
  // An unset or empty APPDATA falls back to the home folder.
  const fs::path parent = (app_data && *app_data) ? fs::path(app_data) : home_folder();
  return parent / "Velmora";
}

fs::path store_file(const json::Value& name) {
  const std::string text = json::text_of(name);
  if (!find_store(text)) throw UserError("Unknown store.");
  return app_data_folder() / (text + ".json");
}

json::Value store_read(const std::string& name) {
  try {
    // A name that store_file refuses throws UserError, which the catch below turns into {}; a file
    // that cannot be opened also gives {}.
    std::ifstream in(store_file(json::Value(name)), std::ios::binary);
    if (!in) return json::Value::object();
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return json::parse(text);
  } catch (const std::exception&) {
    return json::Value::object();
  }
}

json::Value store_write(const json::Value& body) {
  const json::Value& name = body["name"];
  const fs::path file = store_file(name);
  const std::string text = json::to_json_lenient(body["data"]);
  // The limit counts bytes of the serialised JSON.
  if (text.size() > MAX_STORE_CHARACTERS) throw UserError("Data bahut bada hai.");

  // store_file has already accepted this name, so find_store finds its slot here. The lock covers
  // the folder creation, the temporary write and the rename.
  std::lock_guard lock(find_store(json::text_of(name))->write_lock);
  fs::create_directories(file.parent_path());
  // replace_extension turns paper.json into paper.tmp.
  const fs::path temporary = fs::path(file).replace_extension(".tmp");
  write_file_durably(temporary, text);
  replace_file_atomically(temporary, file);
  return json::Value{{"ok", true}};
}
