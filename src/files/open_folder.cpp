/*
 * Creates the documents export folder and opens it in the shell when body.what is exactly the text
 * "documents". For anything else, including a missing or non-text what, it does the same with the
 * pictures folder. It answers with the folder path.
 */
#include "files/open_folder.hpp"

#include <filesystem>

#include "files/user_folders.hpp"
#include "platform/shell_folders.hpp"

json::Value open_folder(const json::Value& body) {
  const json::Value* what = body.find("what");
  const bool documents = what && what->is_string() && what->as_string() == "documents";
  const std::filesystem::path folder = documents ? documents_dir() : pictures_dir();
  std::filesystem::create_directories(folder);
  open_in_shell(folder);
  return json::Value{{"ok", true}, {"folder", folder.string()}};
}
