// icacls for Linux: a small stand-in for the Windows tool, enough for the shell's integrity
// check and for the advice its refusal message gives.
//
//   icacls <folder>                                     lists the folder's entries and label
//   icacls <folder> /setintegritylevel "(OI)(CI)Low"    sets the mandatory integrity label
//
// Linux has no integrity labels, so the label (level and inheritance flags) is kept in the
// extended attribute "user.integrity_level" of the folder. The access entries listed are the
// folder's owner, group and others with their permission bits.
//
// Exit codes: 0 done; 1 bad usage; 2 the folder does not exist (or is not a folder); 3 the
// file system keeps no extended attributes; 4 any other failure.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/text.hpp"

namespace {

constexpr const char* kAttribute = "user.integrity_level";

enum Exit { ok = 0, usage = 1, not_found = 2, unsupported = 3, failed = 4 };

struct Label {
  bool object_inherit = false;     // (OI): files below inherit it
  bool container_inherit = false;  // (CI): folders below inherit it
  std::string level;               // "Low", "Medium" or "High"

  // The stored form, also the argument form: "(OI)(CI)Low".
  std::string text() const {
    return std::string(object_inherit ? "(OI)" : "") + (container_inherit ? "(CI)" : "") + level;
  }
};

// "(OI)(CI)Low", flags in any order and any case, the level whole or by its first letter.
std::optional<Label> parse_label(std::string_view text) {
  Label label;
  std::string rest = platform::ascii_lower(text);
  while (rest.starts_with("(")) {
    if (rest.starts_with("(oi)") && !label.object_inherit) {
      label.object_inherit = true;
    } else if (rest.starts_with("(ci)") && !label.container_inherit) {
      label.container_inherit = true;
    } else {
      return std::nullopt;
    }
    rest.erase(0, 4);
  }
  if (rest == "l" || rest == "low") {
    label.level = "Low";
  } else if (rest == "m" || rest == "medium") {
    label.level = "Medium";
  } else if (rest == "h" || rest == "high") {
    label.level = "High";
  } else {
    return std::nullopt;
  }
  return label;
}

std::string rights(mode_t bits) {  // bits: rwx in the low three bits
  const bool r = bits & 4, w = bits & 2, x = bits & 1;
  if (r && w && x) return "F";
  if (!r && !w && !x) return "N";
  std::vector<std::string> parts;
  if (r && x) {
    parts.push_back("RX");
  } else {
    if (r) parts.push_back("R");
  }
  if (w) parts.push_back("W");
  if (x && !r) parts.push_back("X");
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

std::string user_name(uid_t uid) {
  if (const passwd* pw = ::getpwuid(uid)) return pw->pw_name;
  return std::to_string(uid);
}

std::string group_name(gid_t gid) {
  if (const group* gr = ::getgrgid(gid)) return gr->gr_name;
  return std::to_string(gid);
}

void summary(int processed, int failed_count) {
  std::cout << "Successfully processed " << processed << " files; Failed processing "
            << failed_count << " files\n";
}

int fail(const std::string& path, int code, const std::string& why) {
  std::cerr << path << ": " << why << "\n";
  summary(0, 1);
  return code;
}

// The folder must exist and be a folder; its stat on success.
std::optional<int> check_folder(const std::string& path, struct stat& st) {
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR)
      return fail(path, not_found, "The system cannot find the file specified.");
    return fail(path, failed, platform::system_error_text(err));
  }
  if (!S_ISDIR(st.st_mode)) return fail(path, not_found, "Not a folder.");
  return std::nullopt;
}

// The stored label; nullopt when there is none (or the file system keeps no attributes, which
// is the same as no label).
std::optional<Label> read_label(const std::string& path, int& error) {
  error = 0;
  char buf[256];
  const ssize_t n = ::getxattr(path.c_str(), kAttribute, buf, sizeof buf);
  if (n < 0) {
    if (errno != ENODATA && errno != ENOTSUP) error = errno;
    return std::nullopt;
  }
  return parse_label(std::string_view(buf, static_cast<std::size_t>(n)));
}

int show(const std::string& path) {
  struct stat st {};
  if (auto code = check_folder(path, st)) return *code;
  int error = 0;
  const auto label = read_label(path, error);
  if (error != 0) return fail(path, failed, platform::system_error_text(error));

  std::vector<std::string> entries = {
      user_name(st.st_uid) + ":(" + rights((st.st_mode >> 6) & 7) + ")",
      group_name(st.st_gid) + ":(" + rights((st.st_mode >> 3) & 7) + ")",
      "Everyone:(" + rights(st.st_mode & 7) + ")",
  };
  if (label) {
    entries.push_back("Mandatory Label\\" + label->level +
                      " Mandatory Level:" + (label->object_inherit ? "(OI)" : "") +
                      (label->container_inherit ? "(CI)" : "") + "(NW)");
  }
  const std::string indent(path.size() + 1, ' ');
  for (std::size_t i = 0; i < entries.size(); ++i)
    std::cout << (i == 0 ? path + " " : indent) << entries[i] << "\n";
  std::cout << "\n";
  summary(1, 0);
  return ok;
}

int set_level(const std::string& path, const std::string& level_text) {
  const auto label = parse_label(level_text);
  if (!label) {
    std::cerr << "Invalid parameter \"" << level_text
              << "\": expected a level such as \"(OI)(CI)Low\".\n";
    return usage;
  }
  struct stat st {};
  if (auto code = check_folder(path, st)) return *code;
  const std::string value = label->text();
  if (::setxattr(path.c_str(), kAttribute, value.data(), value.size(), 0) != 0) {
    const int err = errno;
    if (err == ENOTSUP)
      return fail(path, unsupported, "This file system does not keep extended attributes.");
    return fail(path, failed, platform::system_error_text(err));
  }
  std::cout << "processed file: " << path << "\n";
  summary(1, 0);
  return ok;
}

int print_usage() {
  std::cerr << "Usage: icacls <folder>\n"
               "       icacls <folder> /setintegritylevel [(OI)][(CI)]Low|Medium|High\n";
  return usage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) return show(argv[1]);
  if (argc == 4 && platform::ascii_lower(argv[2]) == "/setintegritylevel")
    return set_level(argv[1], argv[3]);
  return print_usage();
}
