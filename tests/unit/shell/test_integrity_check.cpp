// The integrity check against real child processes: scripted `icacls` stand-ins print chosen
// bytes and exit with chosen codes, and the check reads their real captured output.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "folder/integrity_check.hpp"
#include "platform/fs.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// An `icacls` in `dir` that writes out.bin to stdout, err.bin to stderr, records its
// arguments one per line in args.txt and whether stdin was at end, and exits with `code`.
fs::path make_stand_in(const fs::path& dir, const std::string& out, int code,
                       const std::string& err = "") {
  fs::create_directories(dir);
  write(dir / "out.bin", out);
  write(dir / "err.bin", err);
  const fs::path script = dir / "icacls";
  write(script,
        "#!/bin/sh\n"
        "d=$(dirname \"$0\")\n"
        "printf '%s\\n' \"$#\" \"$@\" > \"$d/args.txt\"\n"
        "if [ -z \"$(cat)\" ]; then echo empty > \"$d/stdin.txt\"; fi\n"
        "cat \"$d/out.bin\"\n"
        "cat \"$d/err.bin\" >&2\n"
        "exit " +
            std::to_string(code) + "\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

struct LabelCase {
  const char* name;
  std::string out;
  int exit_code;
  bool accepted;
  std::string err = "";
};

}  // namespace

TEST(IntegrityCheck, ReadsTheLabelFromRealOutput) {
  const LabelCase cases[] = {
      {"spanish_mixed_case_crlf",
       "C:\\Users\\ana\\proy NT AUTHORITY\\SYSTEM:(OI)(CI)(F)\r\n"
       "                   Etiqueta obligatoria\\Nivel OBLIGATORIO Bajo:(OI)(CI)(NW)\r\n\r\n"
       "Se procesaron correctamente 1 archivos\r\n",
       0, true},
      {"english_mixed_case",
       "x BUILTIN\\Users:(RX)\n  Mandatory Label\\LOW Mandatory level:(oI)(Ci)(NW)\n", 0, true},
      {"label_without_inheritance", "x Mandatory Label\\Low Mandatory Level:(NW)\n", 0, false},
      {"inheritance_only_on_another_line",
       "x BUILTIN\\Users:(OI)(CI)(RX)\n  Mandatory Label\\Low Mandatory Level:(NW)\n", 0, false},
      {"text_after_last_lf",
       "x BUILTIN\\Users:(RX)\n  Mandatory Label\\Low Mandatory Level:(OI)(CI)(NW)", 0, true},
      {"cr_inside_a_line_is_kept", "Mandatory Label\\Low Mandatory Level:(OI)\r(CI)(NW)\n", 0,
       false},
      {"matching_line_but_exit_code_1", "  Mandatory Label\\Low Mandatory Level:(OI)(CI)(NW)\n", 1,
       false},
      {"label_in_another_language",
       "  Verbindliche Beschriftung\\Niedrige Pflichtstufe:(OI)(CI)(NW)\n", 0, false},
      {"bytes_not_utf8_on_the_line",
       "C:\\Users\\Jos\xe9 \xff\xfe:(F)\n  Jos\x82 Mandatory Label\\Low Mandatory "
       "Level:(OI)(CI)(NW)\n",
       0, true},
      {"invalid_byte_splits_the_words", "  Mandatory Label\\Low Mandatory\xa0Level:(OI)(CI)(NW)\n",
       0, false},
      {"label_only_on_stderr", "x BUILTIN\\Users:(RX)\n", 0, false,
       "Mandatory Label\\Low Mandatory Level:(OI)(CI)(NW)\n"},
      {"empty_output", "", 0, false},
  };
  test_support::TempDir tmp{"zevo-integrity"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tool = make_stand_in(tmp.path() / c.name, c.out, c.exit_code, c.err);
    EXPECT_EQ(zevo::folder_has_low_integrity(tool, "/some/folder"), c.accepted);
  }
}

TEST(IntegrityCheck, MissingOrUnstartableToolRefuses) {
  test_support::TempDir tmp{"zevo-integrity"};
  EXPECT_FALSE(zevo::folder_has_low_integrity(std::nullopt, "/x"));
  EXPECT_FALSE(zevo::folder_has_low_integrity(tmp.path() / "no-such-icacls", "/x"));
  // A file that is there but cannot be executed.
  write(tmp.path() / "icacls", "Mandatory Label\\Low Mandatory Level:(OI)(CI)\n");
  EXPECT_FALSE(zevo::folder_has_low_integrity(tmp.path() / "icacls", "/x"));
}

TEST(IntegrityCheck, PathIsOneArgumentAndStdinIsEmpty) {
  test_support::TempDir tmp{"zevo-integrity"};
  const auto tool =
      make_stand_in(tmp.path() / "t", "Mandatory Label\\Low Mandatory Level:(OI)(CI)(NW)\n", 0);
  const std::string path = "/tmp/a b/\"q\" $(touch pwned) ; 'x' \\y";
  EXPECT_TRUE(zevo::folder_has_low_integrity(tool, path));
  EXPECT_EQ(*platform::read_file(tmp.path() / "t" / "args.txt"), "1\n" + path + "\n");
  EXPECT_TRUE(fs::exists(tmp.path() / "t" / "stdin.txt"));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(IntegrityCheck, LineRuleOnRawBytes) {
  // The rule itself, where a child process adds nothing.
  EXPECT_TRUE(zevo::icacls_reports_low_label(0, "a\r\nNIVEL OBLIGATORIO BAJO (OI)(CI)\r\n", "a"));
  EXPECT_FALSE(zevo::icacls_reports_low_label(0, "NIVEL OBLIGATORIO BAJO\n(OI)(CI)", "b"));
  EXPECT_FALSE(zevo::icacls_reports_low_label(5, "low mandatory level (oi)(ci)", "c"));
  EXPECT_FALSE(
      zevo::icacls_reports_low_label(0, std::string("low mandatory\0level (oi)(ci)", 28), "d"));
  // Output that does not start with the folder is read whole.
  EXPECT_TRUE(zevo::icacls_reports_low_label(0, "low mandatory level (oi)(ci)", "e"));
}

TEST(IntegrityCheck, TheFoldersNameIsNeverTakenForItsLabel) {
  // icacls starts its output with the folder exactly as it was given, then the first entry on
  // the same line; later entries are indented below it.
  struct Case {
    const char* name;
    std::string folder;
    std::string label;  // the real label line, or "" for none
    bool accepted;
  };
  const std::string forged = "Mandatory Label\\Low Mandatory Level:(OI)(CI)(NW)";
  const Case cases[] = {
      {"label_words_in_the_name", "C:\\Users\\ana\\Low Mandatory Level (OI)(CI)", "", false},
      {"spanish_label_words_in_the_name", "C:\\tmp\\Nivel obligatorio bajo (OI)(CI)", "", false},
      {"forged_label_line_after_a_line_feed", "/tmp/x\n    " + forged, "", false},
      {"forged_label_line_after_crlf", "C:\\tmp\\x\r\n" + forged + "\r\n", "", false},
      {"name_alone_on_a_line", "/tmp/x\n" + forged + "\n", "", false},
      {"real_label_on_a_later_line", "C:\\tmp\\Low Mandatory Level (OI)(CI)", forged, true},
      {"real_label_under_a_forged_name", "/tmp/x\n    " + forged, forged, true},
  };
  test_support::TempDir tmp{"zevo-integrity"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string indent(c.folder.size() + 1, ' ');
    std::string out = c.folder + " BUILTIN\\Users:(OI)(CI)(RX)\r\n" + indent +
                      "NT AUTHORITY\\SYSTEM:(OI)(CI)(F)\r\n";
    if (!c.label.empty()) out += indent + c.label + "\r\n";
    out += "\r\nSuccessfully processed 1 files; Failed processing 0 files\r\n";
    const auto tool = make_stand_in(tmp.path() / c.name, out, 0);
    EXPECT_EQ(zevo::folder_has_low_integrity(tool, c.folder), c.accepted);
  }
  // The real label right after the echoed name, on the first line.
  const std::string folder = "C:\\tmp\\Low Mandatory Level (OI)(CI)\n" + forged;
  const auto tool = make_stand_in(tmp.path() / "first_line", folder + " " + forged + "\r\n", 0);
  EXPECT_TRUE(zevo::folder_has_low_integrity(tool, folder));
}
