/*
 * Cases register themselves through static Register objects built before main runs. Each check
 * macro is wrapped in a do-while, so it reads as one statement that needs a trailing semicolon.
 */
#pragma once
// A small test runner for the Windows programs (GoogleTest is not built for mingw-w64 here):
// TEST_CASE registers a case, CHECK / CHECK_EQ record failures and go on, REQUIRE stops the
// case. The runner prints "N passed, N failed" last and exits non-zero on any failure.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace wintest {

struct Case {
  const char* name;
  std::function<void()> body;
};

// registry returns the list that every Register appends to. record_failure is only declared here.
std::vector<Case>& registry();
void record_failure(const char* file, int line, const std::string& what);

struct Register {
  Register(const char* name, std::function<void()> body) {
    registry().push_back({name, std::move(body)});
  }
};

struct Stop {};  // thrown by REQUIRE to leave the case

// Streams the value when operator<< accepts it and writes <value> otherwise, so CHECK_EQ builds
// for any type that has ==.
template <class T>
std::string show(const T& v) {
  std::ostringstream s;
  if constexpr (requires { s << v; }) {
    s << v;
  } else {
    s << "<value>";
  }
  return s.str();
}
// Text is quoted so that an empty or space-padded string stays visible in the failure message.
inline std::string show(const std::string& v) { return "\"" + v + "\""; }
inline std::string show(const char* v) { return "\"" + std::string(v) + "\""; }

}  // namespace wintest

// The two levels let __LINE__ expand to its number before pasting, which gives each case unique
// names.
#define WT_CAT2(a, b) a##b
#define WT_CAT(a, b) WT_CAT2(a, b)
// Declares the case function, registers it under name, then opens its definition, so the braces
// written after the macro become the body.
#define TEST_CASE(name)                                                                   \
  static void WT_CAT(wt_case_, __LINE__)();                                               \
  static ::wintest::Register WT_CAT(wt_reg_, __LINE__)(name, WT_CAT(wt_case_, __LINE__)); \
  static void WT_CAT(wt_case_, __LINE__)()

#define CHECK(cond)                                                                 \
  do {                                                                              \
    if (!(cond)) ::wintest::record_failure(__FILE__, __LINE__, "CHECK(" #cond ")"); \
  } while (0)
// Each side is bound once to a const reference, so an expression with side effects is evaluated
// once for both the comparison and the message.
#define CHECK_EQ(a, b)                                                                            \
  do {                                                                                            \
    const auto& wt_a = (a);                                                                       \
    const auto& wt_b = (b);                                                                       \
    if (!(wt_a == wt_b))                                                                          \
      ::wintest::record_failure(                                                                  \
          __FILE__, __LINE__,                                                                     \
          "CHECK_EQ(" #a ", " #b "): " + ::wintest::show(wt_a) + " vs " + ::wintest::show(wt_b)); \
  } while (0)
// The failure is recorded before Stop is thrown, so it still counts even though the rest of the
// case is skipped.
#define REQUIRE(cond)                                                      \
  do {                                                                     \
    if (!(cond)) {                                                         \
      ::wintest::record_failure(__FILE__, __LINE__, "REQUIRE(" #cond ")"); \
      throw ::wintest::Stop{};                                             \
    }                                                                      \
  } while (0)
