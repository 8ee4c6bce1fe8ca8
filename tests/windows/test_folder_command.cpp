// The folder command and its integrity check as Windows builds them, against a stand-in
// icacls.exe built beside the tests (icacls_stand_in.cpp), on the headless application.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "check.hpp"
#include "folder/folder_command.hpp"
#include "folder/integrity_check.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"
#include "product.hpp"
#include "temp_dir.hpp"
#include "webshell/testing.hpp"

namespace fs = std::filesystem;

namespace {

fs::path stand_in() { return platform::executable_dir().value() / L"icacls.exe"; }

// A folder under `dir` whose own name tells the stand-in how to answer; the blank and the
// accents make sure the folder reaches icacls as one argument, and comes back, unchanged.
std::string folder(const test_support::TempDir& dir, const std::wstring& name) {
  const fs::path path = dir.path() / L"A\u00f1o nuevo" / name;
  fs::create_directories(path);
  return platform::path_display(path);
}

struct Answer {
  bool ok = false;
  nlohmann::json value;
};

// Runs the command once, with a dialog that blocks its thread as the COM dialog does and
// answers `chosen`, and waits for the page's answer.
Answer choose(const webshell::testing::FakeApp& app, zevo::FolderDialogResult chosen) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  zevo::choose_working_folder(
      app.handle(), std::nullopt,
      zevo::on_blocking_pool(app.handle(), [chosen](void*, const std::string&) { return chosen; }),
      [] { return std::optional<fs::path>(stand_in()); },
      webshell::Responder([promise](bool ok, const nlohmann::json& v) {
        promise->set_value({ok, v});
      }));
  if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    return {false, "no answer"};
  return answer.get();
}

}  // namespace

TEST_CASE("integrity check: the stand-in icacls.exe's labelled, unlabelled and failing outputs") {
  test_support::TempDir dir;
  CHECK(zevo::folder_has_low_integrity(stand_in(), folder(dir, L"labelled")));
  CHECK(!zevo::folder_has_low_integrity(stand_in(), folder(dir, L"unlabelled")));
  // The folder's own name, echoed first, never passes for its label.
  CHECK(!zevo::folder_has_low_integrity(stand_in(),
                                        folder(dir, L"unlabelled Low Mandatory Level (OI)(CI)")));
  CHECK(!zevo::folder_has_low_integrity(stand_in(), folder(dir, L"failing")));
  // No program, or one that cannot be started, refuses.
  CHECK(!zevo::folder_has_low_integrity(std::nullopt, folder(dir, L"labelled")));
  CHECK(!zevo::folder_has_low_integrity(dir.path() / L"missing.exe", folder(dir, L"labelled")));
}

TEST_CASE("folder command: the chosen folder is checked by icacls.exe before it is answered") {
  test_support::TempDir dir;
  webshell::testing::FakeApp fake;
  fake.set_document_dir(dir.path() / L"Documents");

  const std::string labelled = folder(dir, L"labelled");
  Answer answer = choose(fake, zevo::FolderChosen{labelled});
  CHECK(answer.ok);
  CHECK_EQ(answer.value, nlohmann::json(labelled));

  answer = choose(fake, zevo::FolderChosen{folder(dir, L"unlabelled")});
  CHECK(!answer.ok);
  const std::string hint =
      platform::path_display(dir.path() / L"Documents" / zevo::product::kProductName);
  CHECK(answer.value.is_string() && answer.value.get<std::string>().find(
                                        " dentro de " + hint + " o pedí") != std::string::npos);

  answer = choose(fake, zevo::FolderChosen{folder(dir, L"failing")});
  CHECK(!answer.ok);

  answer = choose(fake, zevo::FolderNotChosen{});
  CHECK(answer.ok);
  CHECK(answer.value.is_null());
}
