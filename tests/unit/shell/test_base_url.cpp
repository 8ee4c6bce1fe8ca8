// The server base URL's three sources, in order, each trimmed and skipped when unusable.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "data/base_url.hpp"
#include "product.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

class BaseUrl : public ::testing::Test {
 protected:
  // Writes the bytes exactly as given, in binary mode so no line ending is translated, and
  // replaces any earlier servidor.txt in `dir_`, which is the file `resolve_base_url(dir_)` reads.
  void write_server_file(const std::string& bytes) {
    std::ofstream(dir_ / "servidor.txt", std::ios::binary) << bytes;
  }
  test_support::ScopedEnv base_url_{"ZEVO_BASE_URL", std::nullopt};
  test_support::TempDir tmp_{"zevo-base-url"};
  // Declared after `tmp_` so that `tmp_` is built first and `dir_` can be taken from it; swapping
  // the two members would read a path from an unbuilt object.
  const fs::path dir_ = tmp_.path();
};

TEST_F(BaseUrl, DefaultIsHttpsBuildTimeHostAnthropic) {
  EXPECT_EQ(zevo::resolve_base_url(dir_),
            "https://" + std::string(zevo::product::kDefaultServerHost) + "/anthropic");
  EXPECT_EQ(zevo::default_base_url(), zevo::resolve_base_url(dir_));
}

// Both sources are set and the environment wins. Leading blanks and tab go, and so do the trailing
// U+3000 space, CR and LF, but the slash before them stays.
TEST_F(BaseUrl, EnvironmentWinsTrimmedOverFile) {
  write_server_file("http://file.example\n");
  setenv("ZEVO_BASE_URL", " \t http://env.example:8080/x/ \u3000\r\n", 1);
  EXPECT_EQ(zevo::resolve_base_url(dir_), "http://env.example:8080/x/");
}

// The three values are empty, blank only, and bytes that are not UTF-8 text. Each must be passed
// over so that the file's address is used.
TEST_F(BaseUrl, UnusableEnvironmentFallsThroughToFile) {
  write_server_file("http://file.example");
  for (const char* value : {"", "  \t\r\n ", "\xff\xfe"}) {
    setenv("ZEVO_BASE_URL", value, 1);
    EXPECT_EQ(zevo::resolve_base_url(dir_), "http://file.example") << "env " << value;
  }
}

// Trimming touches only the two ends: a CRLF between two lines stays, a BOM counts as content, and
// text is never checked for being a URL. An expected value of "" stands for the default.
TEST_F(BaseUrl, FileContentCases) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    std::string expected;             // empty: the default
  };
  const Case cases[] = {
      {"CRLF after the address", "http://a.example\r\n", "http://a.example"},
      {"two lines keep their break", "  http://a\r\nhttp://b\n", "http://a\r\nhttp://b"},
      {"byte-order mark is not white space", "\xEF\xBB\xBFhttp://bom\n", "\xEF\xBB\xBFhttp://bom"},
      {"text that is no URL is returned", "abc", "abc"},
      {"trailing slash and /anthropic stay", "https://h/anthropic/ ", "https://h/anthropic/"},
      {"invalid UTF-8", "http://bad\xC3\x28", ""},
      {"blank file", " \n\t\r\n", ""},
      {"empty file", "", ""},
      {"missing file", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // Clears the previous case's file first, so every case sees only its own file; for a file that
    // is absent the call does nothing.
    fs::remove(dir_ / "servidor.txt");
    if (c.file) write_server_file(*c.file);
    std::string expected = c.expected.empty() ? zevo::default_base_url() : c.expected;
    EXPECT_EQ(zevo::resolve_base_url(dir_), expected) << c.name;
  }
}

// The FIFO half is there because reading one would block until a writer appears. If
// `resolve_base_url` waited, this test would hang instead of failing.
TEST_F(BaseUrl, UnreadableFileGivesDefault) {
  // A folder where the file should be cannot be read, even by root.
  fs::create_directory(dir_ / "servidor.txt");
  EXPECT_EQ(zevo::resolve_base_url(dir_), zevo::default_base_url());

  // Neither is a FIFO, which no one ever writes: the start-up does not wait on it.
  fs::remove(dir_ / "servidor.txt");
  // An ASSERT, because if the FIFO were not made the next check would only repeat the missing-file
  // case.
  ASSERT_EQ(::mkfifo((dir_ / "servidor.txt").c_str(), 0600), 0);
  EXPECT_EQ(zevo::resolve_base_url(dir_), zevo::default_base_url());
}

// Nothing is cached between calls: rewriting the file changes the very next result.
TEST_F(BaseUrl, FileIsReadAgainAtEachCall) {
  write_server_file("http://one");
  EXPECT_EQ(zevo::resolve_base_url(dir_), "http://one");
  write_server_file("http://two");
  EXPECT_EQ(zevo::resolve_base_url(dir_), "http://two");
}

}  // namespace
