/*
 * Saves a posted PNG data URL as a file in the pictures folder. The prefix must match exactly and
 * the rest must be strict base64. The decoded bytes must start with the PNG signature and stay
 * within the size cap.
 */
#include "files/screenshot.hpp"

#include <filesystem>
#include <string_view>

#include "files/base64.hpp"
#include "files/user_folders.hpp"
#include "host/user_error.hpp"
#include "json/fields.hpp"
#include "platform/durable_file.hpp"

namespace {
constexpr std::string_view DATA_URL_PREFIX = "data:image/png;base64,";
constexpr std::string_view PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";
constexpr size_t MAX_IMAGE_BYTES = 20000000;
}  // namespace

json::Value save_screenshot(const json::Value& body) {
  const std::string image = json::field_text(body, "image");
  if (!std::string_view(image).starts_with(DATA_URL_PREFIX))
    throw UserError("Screenshot PNG image honi chahiye.");
  // Strict decoding means blanks or line breaks in the payload refuse the image.
  const auto bytes = decode_base64_strict(std::string_view(image).substr(DATA_URL_PREFIX.size()));
  // A decoding failure, more than 20000000 bytes, and a missing signature all get the same
  // message.
  if (!bytes || bytes->size() > MAX_IMAGE_BYTES ||
      !std::string_view(*bytes).starts_with(PNG_SIGNATURE))
    throw UserError("Screenshot image kharab hai.");
  const std::string name = clean_file_name(body, "chart");
  const std::filesystem::path folder = pictures_dir();
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / ("Velmora-" + name + "-" + file_stamp() + ".png");
  // Only the decoded bytes are written, not the data URL.
  write_file(file, *bytes);
  return saved_file_answer(file);
}
