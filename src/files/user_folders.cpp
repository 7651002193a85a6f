/*
 * Finds the user's pictures and documents folders and builds the parts of saved file names.
 * known_folder prefers the registry's shell folder when it names an existing directory.
 * clean_file_name and file_stamp give the name and time parts that callers join, and
 * saved_file_answer describes the saved path.
 */
#include "files/user_folders.hpp"

#include <ctime>

#include "json/fields.hpp"
#include "platform/shell_folders.hpp"

namespace fs = std::filesystem;

namespace {
constexpr size_t MAX_NAME_LENGTH = 40;

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}
}  // namespace

fs::path known_folder(const std::string& value_name, const std::string& fallback) {
  // An error from is_directory, reported through ec, counts as no directory and leads to the
  // fallback.
  if (const auto registered = registry_shell_folder(value_name)) {
    std::error_code ec;
    if (fs::is_directory(*registered, ec)) return *registered;
  }
  return home_folder() / fallback;
}

fs::path pictures_dir() {
  return known_folder("My Pictures", "Pictures") / "Velmora";
}
fs::path documents_dir() {
  return known_folder("Personal", "Documents") / "Velmora";
}

std::string clean_file_name(const json::Value& body, const std::string& fallback) {
  const std::string raw = json::field_text(body, "name", fallback);
  std::string cleaned;
  bool in_run = false;
  // Example: "my chart!!" builds "my-chart-", and the trailing dash is trimmed below, giving
  // "my-chart".
  for (const char c : raw) {
    if (is_name_char(c)) {
      cleaned.push_back(c);
      in_run = false;
    } else if (!in_run) {
      cleaned.push_back('-');
      in_run = true;
    }
  }
  const size_t first = cleaned.find_first_not_of('-');
  // A name made only of dashes, or only of other characters, gives the fallback.
  if (first == std::string::npos) return fallback;
  cleaned = cleaned.substr(first, cleaned.find_last_not_of('-') - first + 1);
  // The cut to 40 characters comes after trimming, so the result can end in a dash when the cut
  // falls on one.
  cleaned = cleaned.substr(0, MAX_NAME_LENGTH);
  return cleaned.empty() ? fallback : cleaned;
}

std::string file_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Fills a local tm rather than a shared static one.
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  return stamp;
}

json::Value saved_file_answer(const fs::path& file) {
  return json::Value{{"path", file.string()},
                     {"file", file.filename().string()},
                     {"folder", file.parent_path().string()}};
}
