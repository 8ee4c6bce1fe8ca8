// Where a download may be saved: which configured folder is taken, and the names tried there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../../../webshell/src/download_target.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using webshell::detail::download_file_name;
using webshell::detail::kMaxDownloadNameBytes;
using webshell::detail::numbered_file_name;
using webshell::detail::usable_downloads_folder;

// Checks the helpers that choose a download's file name and the folder it is saved in.
// download_file_name keeps only the last component after either kind of slash, and falls back to
// download when that component is empty or made only of dots. It also turns control characters
// such as newline, tab and DEL into underscores. numbered_file_name adds a counter before the last
// extension. Both helpers cut long names to kMaxDownloadNameBytes. usable_downloads_folder takes
// an optional C string and the home folder, and returns a path only for an existing absolute
// directory that is not home.
TEST(DownloadTarget, NameIsTheLastComponentOfTheSuggestedOne) {
  struct Row {
    const char* suggested;
    const char* name;
  };
  for (const Row& r : {
           Row{"notes.txt", "notes.txt"},
           Row{"../../evil.txt", "evil.txt"},
           Row{"/etc/passwd", "passwd"},
           Row{"..\\..\\evil.txt", "evil.txt"},
           Row{"a/b\\c.tar.gz", "c.tar.gz"},
           Row{".profile", ".profile"},
           Row{"informe final.pdf", "informe final.pdf"},
           Row{"", "download"},
           Row{".", "download"},
           Row{"..", "download"},
           Row{"...", "download"},
           Row{"dir/", "download"},
           Row{"dir/..", "download"},
           Row{"\\", "download"},
           Row{"a\nb\r\tc\x7f.txt", "a_b__c_.txt"},
       })
    EXPECT_EQ(download_file_name(r.suggested), r.name) << r.suggested;
}

// A count of 0 leaves the name alone. The number goes before the last dot, so archive.tar.gz with
// 2 becomes archive.tar (2).gz. A leading dot, as in .profile, is not treated as an extension.
TEST(DownloadTarget, NumbersGoBeforeTheExtension) {
  struct Row {
    const char* name;
    unsigned n;
    const char* numbered;
  };
  for (const Row& r : {
           Row{"notes.txt", 0, "notes.txt"},
           Row{"notes.txt", 1, "notes (1).txt"},
           Row{"notes.txt", 12, "notes (12).txt"},
           Row{"name", 1, "name (1)"},
           Row{"archive.tar.gz", 2, "archive.tar (2).gz"},
           Row{".profile", 1, ".profile (1)"},
           Row{"download", 3, "download (3)"},
       })
    EXPECT_EQ(numbered_file_name(r.name, r.n), r.numbered) << r.name << " " << r.n;
}

// The stem is trimmed so the extension or number suffix survives. 300 letters a plus .txt come out
// at exactly the limit and still end in a.txt.
TEST(DownloadTarget, LongNamesAreShortenedBeforeTheExtensionWithoutSplittingACharacter) {
  const std::string long_stem(300, 'a');
  std::string name = download_file_name(long_stem + ".txt");
  EXPECT_EQ(name.size(), kMaxDownloadNameBytes);
  EXPECT_TRUE(name.ends_with("a.txt")) << name;

  name = numbered_file_name(long_stem + ".txt", 7);
  EXPECT_EQ(name.size(), kMaxDownloadNameBytes);
  EXPECT_TRUE(name.ends_with("a (7).txt")) << name;

  // "ñ" is two bytes: the cut never leaves half of one.
  std::string wide;
  // Two hundred two-byte characters make 400 bytes. Because the cut falls only between whole
  // characters, the length may land one byte under the limit.
  for (int i = 0; i < 200; ++i) wide += "\xC3\xB1";
  name = download_file_name(wide + ".txt");
  EXPECT_LE(name.size(), kMaxDownloadNameBytes);
  EXPECT_GE(name.size(), kMaxDownloadNameBytes - 1);
  EXPECT_TRUE(name.ends_with("\xC3\xB1.txt")) << name;

  // An extension too long to keep is cut as part of the name.
  name = numbered_file_name("a." + long_stem, 1);
  EXPECT_EQ(name.size(), kMaxDownloadNameBytes);
  EXPECT_TRUE(name.starts_with("a.aaa") && name.ends_with("a (1)")) << name;
}

// A symlink inside home that leads to another folder is accepted and returned as given. A link
// that leads back to home is refused, like home itself.
TEST(DownloadTarget, FolderIsAnExistingAbsoluteDirectoryOtherThanHome) {
  test_support::TempDir tmp("zevo-downloads");
  const fs::path home = tmp.path() / "home";
  fs::create_directories(home / "Descargas");
  fs::create_directories(tmp.path() / "elsewhere");
  fs::create_directory_symlink(tmp.path() / "elsewhere", home / "enlace");
  fs::create_directory_symlink(home, tmp.path() / "home-link");
  std::ofstream(home / "archivo") << "x";

  const std::string descargas = (home / "Descargas").string();
  const std::string enlace = (home / "enlace").string();
  EXPECT_EQ(usable_downloads_folder(descargas.c_str(), home), home / "Descargas");
  EXPECT_EQ(usable_downloads_folder(enlace.c_str(), home), home / "enlace");  // links followed

  // Refused: home written three ways, a link to home, a plain file, a missing entry, a relative
  // path and an empty string.
  for (const fs::path& refused :
       {home, home / "", home / ".", tmp.path() / "home-link", home / "archivo", home / "nada",
        fs::path("Descargas"), fs::path("")}) {
    const std::string text = refused.string();
    EXPECT_EQ(usable_downloads_folder(text.c_str(), home), std::nullopt) << text;
  }
  // A null text pointer also gives nullopt.
  EXPECT_EQ(usable_downloads_folder(nullptr, home), std::nullopt);
}

}  // namespace
