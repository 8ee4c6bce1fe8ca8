// Our icacls for Linux on real folders: the label is kept in an extended attribute, shown in the
// Windows tool's shape, and read back by the shell's integrity check.
#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "folder/integrity_check.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

fs::path tool() {
  const auto where = platform::read_file(fs::path(ZEVO_BINARY_DIR) / "icacls_tool_path.txt");
  return where ? fs::path(*where) : fs::path(ZEVO_BINARY_DIR) / "shell" / "icacls";
}

platform::ProcessOutput run(std::vector<std::string> args) {
  platform::SpawnOptions opts;
  opts.program = tool();
  opts.args = std::move(args);
  opts.pipe_stdout = opts.pipe_stderr = opts.stdin_null = true;
  auto out = platform::process_output(opts);
  EXPECT_TRUE(out.has_value()) << opts.program;
  return out.value_or(platform::ProcessOutput{});
}

class IcaclsTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(tool())) << "the icacls tool is not built: " << tool();
    folder_ = root_ / "mi carpeta";
    fs::create_directory(folder_);
    if (::setxattr(root_.c_str(), "user.probe", "1", 1, 0) != 0)
      GTEST_SKIP() << "no user xattrs in " << root_;
  }
  test_support::TempDir tmp_{"zevo-icacls"};
  const fs::path root_ = tmp_.path();
  fs::path folder_;
};

constexpr const char* kLabelLine = "Mandatory Label\\Low Mandatory Level:(OI)(CI)(NW)";

}  // namespace

TEST_F(IcaclsTool, SetsShowsAndPassesTheCheck) {
  auto shown = run({folder_.string()});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_TRUE(shown.out.starts_with(folder_.string() + " ")) << shown.out;
  EXPECT_NE(shown.out.find("Everyone:("), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("Mandatory Label"), std::string::npos) << shown.out;
  EXPECT_FALSE(zevo::folder_has_low_integrity(tool(), folder_.string()));

  // The command the refusal message advises, as a shell passes it.
  auto set = run({folder_.string(), "/setintegritylevel", "(OI)(CI)Low"});
  EXPECT_EQ(set.exit_code, 0) << set.err;
  EXPECT_EQ(set.out, "processed file: " + folder_.string() +
                         "\nSuccessfully processed 1 files; Failed processing 0 files\n");

  shown = run({folder_.string()});
  EXPECT_EQ(shown.exit_code, 0);
  const std::string indent(folder_.string().size() + 1, ' ');
  EXPECT_NE(shown.out.find("\n" + indent + kLabelLine + "\n"), std::string::npos) << shown.out;
  EXPECT_TRUE(zevo::folder_has_low_integrity(tool(), folder_.string()));

  // Without the inheritance flags the label no longer qualifies; back to Low with both, in any
  // case and order.
  EXPECT_EQ(run({folder_.string(), "/SetIntegrityLevel", "low"}).exit_code, 0);
  EXPECT_NE(run({folder_.string()}).out.find("Mandatory Label\\Low Mandatory Level:(NW)"),
            std::string::npos);
  EXPECT_FALSE(zevo::folder_has_low_integrity(tool(), folder_.string()));
  EXPECT_EQ(run({folder_.string(), "/setintegritylevel", "(ci)(oi)L"}).exit_code, 0);
  EXPECT_TRUE(zevo::folder_has_low_integrity(tool(), folder_.string()));
}

TEST_F(IcaclsTool, Errors) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const fs::path missing = root_ / "no existe";
  std::ofstream(root_ / "archivo") << "x";
  const Case cases[] = {
      {"missing_folder",
       {missing.string()},
       2,
       missing.string() + ": The system cannot find the file specified.\n"},
      {"set_on_missing_folder",
       {missing.string(), "/setintegritylevel", "(OI)(CI)Low"},
       2,
       missing.string() + ": The system cannot find the file specified.\n"},
      {"under_a_file",
       {(root_ / "archivo" / "x").string()},
       2,
       (root_ / "archivo" / "x").string() + ": The system cannot find the file specified.\n"},
      {"a_file",
       {(root_ / "archivo").string()},
       2,
       (root_ / "archivo").string() + ": Not a folder.\n"},
      {"bad_level", {folder_.string(), "/setintegritylevel", "(OI)(XX)Low"}, 1, ""},
      {"no_arguments", {}, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = run(c.args);
    EXPECT_EQ(out.exit_code, c.exit_code);
    if (!c.err.empty()) {
      EXPECT_EQ(out.err, c.err);
    }
    EXPECT_FALSE(out.err.empty());
  }
  EXPECT_FALSE(zevo::folder_has_low_integrity(tool(), missing.string()));
}

TEST_F(IcaclsTool, FileSystemWithoutExtendedAttributes) {
  // sysfs keeps no user attributes; setting one there fails harmlessly for root too.
  const fs::path sys = "/sys/kernel";
  if (!fs::is_directory(sys) || ::setxattr(sys.c_str(), "user.probe", "1", 1, 0) == 0 ||
      errno != ENOTSUP) {
    GTEST_SKIP() << "no folder without user xattrs here";
  }
  const auto set = run({sys.string(), "/setintegritylevel", "(OI)(CI)Low"});
  EXPECT_EQ(set.exit_code, 3);
  EXPECT_EQ(set.err, "/sys/kernel: This file system does not keep extended attributes.\n");
  // Listing still works there: such a folder simply has no label.
  const auto shown = run({sys.string()});
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_EQ(shown.out.find("Mandatory Label"), std::string::npos);
}

TEST_F(IcaclsTool, AFolderNamedLikeALabelNeedsARealOne) {
  // Names that hold the label words, or a line feed and a whole forged label line as the tool
  // would indent it: the tool echoes them, and the check must not read them as the label.
  const std::string names[] = {
      "Low Mandatory Level (OI)(CI)",
      "Nivel obligatorio bajo (OI)(CI)",
      std::string("x\n") + std::string(root_.string().size() + 3, ' ') + kLabelLine,
      std::string("x\n") + kLabelLine + "\n",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const fs::path folder = root_ / name;
    ASSERT_TRUE(fs::create_directory(folder));
    const auto shown = run({folder.string()});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    ASSERT_TRUE(shown.out.starts_with(folder.string() + " ")) << shown.out;
    EXPECT_FALSE(zevo::folder_has_low_integrity(tool(), folder.string())) << shown.out;

    ASSERT_EQ(run({folder.string(), "/setintegritylevel", "(OI)(CI)Low"}).exit_code, 0);
    EXPECT_TRUE(zevo::folder_has_low_integrity(tool(), folder.string()));
  }
}
