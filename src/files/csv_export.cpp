/*
 * Writes posted CSV text to a time-stamped file in the documents folder. The text's length is
 * checked in characters first. Each newline is converted to the platform's line end and the
 * byte-order mark is put in front.
 */
#include "files/csv_export.hpp"

#include <filesystem>

#include "files/user_folders.hpp"
#include "host/user_error.hpp"
#include "json/fields.hpp"
#include "platform/durable_file.hpp"

namespace {

constexpr size_t MAX_EXPORT_CHARACTERS = 5000000;
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
#ifdef _WIN32
constexpr std::string_view LINE_END = "\r\n";
#else
constexpr std::string_view LINE_END = "\n";
#endif

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx.
size_t count_characters(std::string_view utf8) {
  size_t count = 0;
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// Each '\n' becomes LINE_END; every other byte, including any '\r', is copied unchanged.
std::string with_platform_line_ends(std::string_view text) {
  std::string out(BYTE_ORDER_MARK);
  out.reserve(text.size() + BYTE_ORDER_MARK.size());
  for (const char c : text) {
    if (c == '\n')
      out.append(LINE_END);
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

json::Value export_csv(const json::Value& body) {
  const std::string text = json::field_text(body, "text");
  // Empty text and text over five million characters get the same message.
  if (text.empty() || count_characters(text) > MAX_EXPORT_CHARACTERS)
    throw UserError("Export ke liye data nahi hai.");
  const std::string name = clean_file_name(body, "export");
  const std::filesystem::path folder = documents_dir();
  std::filesystem::create_directories(folder);
  // The name joins the cleaned name and file_stamp, so two saves with the same name in the same
  // second get the same path.
  const std::filesystem::path file = folder / ("Velmora-" + name + "-" + file_stamp() + ".csv");
  write_file(file, with_platform_line_ends(text));
  return saved_file_answer(file);
}
