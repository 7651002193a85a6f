/*
 * Tests three file helpers: clean_file_name, which turns a name field into a short dash-separated
 * file name; strict Base64 decoding; and the JSON store, which reads and writes named JSON files
 * in an app folder. The Stores fixture points APPDATA at a per-process temporary folder and
 * deletes it after each test, so store tests write only there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/base64.hpp"
#include "files/json_store.hpp"
#include "files/user_folders.hpp"
#include "host/user_error.hpp"
#include "json/parser.hpp"
#include "json/writer.hpp"

namespace fs = std::filesystem;

namespace {

// Each run of disallowed characters becomes one dash, while existing dashes stay. Dashes, but not
// underscores, are trimmed from the ends. The result is then cut to 40 characters, so a cut name
// can end in a dash. Names with nothing left give 'chart'.
TEST(CleanFileName, ReplacesRunsTrimsDashesAndCuts) {
  const std::pair<json::Value, const char*> cases[] = {
      {json::Value("My Chart 1"), "My-Chart-1"},
      {json::Value("!!!"), "chart"},
      {json::Value("a--b"), "a--b"},
      {json::Value("--x__y--"), "x__y"},
      {json::Value(""), "chart"},
      {json::Value(), "chart"},
      {json::Value("NIFTY·50 ₹"), "NIFTY-50"},
      {json::Value(std::string(45, 'a')), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {json::Value(std::string(39, 'a') + " b"), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-"},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(clean_file_name(json::Value{{"name", name}}, "chart"), expected);
}

// Input must be whole padded four-character groups with no whitespace or stray characters, and
// padding may only come at the end. Empty input decodes to empty text. Refusals return nullopt
// rather than throwing.
TEST(Base64, StrictDecoding) {
  EXPECT_EQ(decode_base64_strict("aGVsbG8="), "hello");
  EXPECT_EQ(decode_base64_strict("aGk="), "hi");
  EXPECT_EQ(decode_base64_strict(""), "");
  for (const char* bad : {"aGVsbG8", "aGVs bG8=", "aGVs\nbG8=", "aG=k", "a===", "aGVsbG8*", "=AAA"})
    EXPECT_EQ(decode_base64_strict(bad), std::nullopt) << bad;
}

class Stores : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps temporary folders of concurrent test runs apart.
    folder = fs::temp_directory_path() / ("velmora-stores-" + std::to_string(::getpid()));
    ::setenv("APPDATA", folder.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder;
};

TEST_F(Stores, WriteReadAndRefusals) {
  EXPECT_EQ(json::to_json(store_read("paper")), "{}");
  EXPECT_EQ(json::to_json(store_write(json::parse(R"({"name":"workspace"})"))), R"({"ok":true})");
  EXPECT_TRUE(store_read("workspace").is_null());
  store_write(json::parse(R"({"name":"paper","data":{"s":"नमस्ते","n":[1,2.5]}})"));
  std::ifstream in(folder / "Velmora" / "paper.json", std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, R"({"s":"\u0928\u092e\u0938\u094d\u0924\u0947","n":[1,2.5]})");
  EXPECT_EQ(json::to_json(store_read("paper")), stored);
  EXPECT_FALSE(fs::exists(folder / "Velmora" / "paper.tmp"));
  EXPECT_EQ(json::to_json(store_read("Paper")), "{}");
  EXPECT_THROW(store_write(json::parse(R"({"name":"other","data":1})")), UserError);
  EXPECT_THROW(store_write(json::parse(R"({"data":1})")), UserError);
}

// MAX_STORE_CHARACTERS counts the written JSON: a string two shorter than the limit, plus its two
// quotes, fills it exactly. One more character is refused, and the old file keeps its size.
TEST_F(Stores, SizeLimitIsExactAndLeavesTheOldFile) {
  store_write(json::parse(R"({"name":"paper","data":"old"})"));
  const std::string fits(MAX_STORE_CHARACTERS - 2, 'x');  // plus two quotes
  store_write(json::Value{{"name", "paper"}, {"data", fits}});
  EXPECT_EQ(fs::file_size(folder / "Velmora" / "paper.json"), MAX_STORE_CHARACTERS);
  try {
    store_write(json::Value{{"name", "paper"}, {"data", fits + "x"}});
    ADD_FAILURE();
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "Data bahut bada hai.");
  }
  EXPECT_EQ(fs::file_size(folder / "Velmora" / "paper.json"), MAX_STORE_CHARACTERS);
}

// Unparseable JSON, or a string holding an invalid UTF-8 byte, reads as {} instead of throwing,
// and the next write replaces the file.
TEST_F(Stores, DamagedFilesReadAsEmptyAndAreReplacedByTheNextWrite) {
  fs::create_directories(folder / "Velmora");
  std::ofstream(folder / "Velmora" / "workspace.json") << "{not json";
  EXPECT_EQ(json::to_json(store_read("workspace")), "{}");
  std::ofstream(folder / "Velmora" / "workspace.json") << "\"\xff\"";
  EXPECT_EQ(json::to_json(store_read("workspace")), "{}");
  store_write(json::parse(R"({"name":"workspace","data":[true]})"));
  EXPECT_EQ(json::to_json(store_read("workspace")), "[true]");
}

// With APPDATA empty, the folder moves under HOME. The original HOME is restored afterwards, and
// the next SetUp sets APPDATA again.
TEST_F(Stores, EmptyAppDataFallsBackToHome) {
  ::setenv("APPDATA", "", 1);
  const char* home = std::getenv("HOME");
  ::setenv("HOME", folder.c_str(), 1);
  EXPECT_EQ(app_data_folder(), folder / "Velmora");
  if (home) ::setenv("HOME", home, 1);
}

}  // namespace
