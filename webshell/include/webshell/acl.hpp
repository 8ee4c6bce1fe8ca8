#pragma once
// Command permissions: the resolved tables and the admission of a page call.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell::acl {

// A remote URL pattern such as "http://127.0.0.1:*": scheme and host exact, port a number or
// "*" (any port or none); no path, query or fragment in the pattern means any of them match.
class UrlPattern {
 public:
  // Compiles the pattern; nullopt when it is not of that form.
  static std::optional<UrlPattern> compile(std::string_view text);
  const std::string& text() const { return text_; }
  // Whether a page address matches.
  bool matches(std::string_view url) const;

 private:
  std::string text_, scheme_, host_;
  std::optional<int> port_;  // nullopt: any
};

struct Origin {
  bool local = true;                 // the program's own embedded pages
  std::optional<UrlPattern> remote;  // set when not local
};

struct Grant {
  std::vector<std::string> windows;   // wildcard patterns matched against the window label
  std::vector<std::string> webviews;  // wildcard patterns matched against the webview label
  Origin origin;
};

// Per command, the grants that allow or deny it (resolved from the capability files at build
// time).
struct Resolved {
  std::map<std::string, std::vector<Grant>> allowed;
  std::map<std::string, std::vector<Grant>> denied;
  bool app_acl = true;  // when on, the table governs the program's own commands too
};

struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  bool local = false;    // the committed page is one of the embedded pages
  std::string_view url;  // the committed page's full address
};

// Wildcard match of a label: '*' any run, '?' one character.
bool label_matches(std::string_view pattern, std::string_view label);

// Whether the call is admitted.
bool admit(const Resolved& table, std::string_view command, const Caller& caller);

// The text a refused call is rejected with.
std::string not_allowed_text(std::string_view command);  // "Command <name> not allowed by ACL"

}  // namespace webshell::acl
