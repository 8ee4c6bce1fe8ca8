// The folder command's answers, with a scripted dialog and scripted `icacls` stand-ins, on the
// headless application (its real runtime runs the dialog job on the blocking pool).
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "folder/folder_command.hpp"
#include "temp_dir.hpp"
#include "webshell/testing.hpp"

namespace fs = std::filesystem;

namespace {

enum class Label { low, none };

// An `icacls` that leaves a mark when run and reports the low label or none.
fs::path make_icacls(const fs::path& dir, Label label) {
  const bool labelled = label == Label::low;
  const fs::path script = dir / "icacls";
  std::ofstream(script) << "#!/bin/sh\n"
                        << "touch \"$(dirname \"$0\")/ran\"\n"
                        << (labelled ? "echo 'Mandatory Label\\Low Mandatory Level:(OI)(CI)(NW)'\n"
                                     : "echo nada\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// A dialog that records what it was given and answers `result`.
struct ScriptedDialog {
  explicit ScriptedDialog(zevo::FolderDialogResult r) : result(std::move(r)) {}
  zevo::FolderDialogResult result;
  std::mutex mu;
  std::optional<std::string> title;
  void* owner = reinterpret_cast<void*>(1);
  std::thread::id thread;

  zevo::FolderPicker picker() {
    return [this](void* o, const std::string& t) {
      std::lock_guard lock(mu);
      title = t;
      owner = o;
      thread = std::this_thread::get_id();
      return result;
    };
  }
};

const std::string kRefusalHead =
    "Esa carpeta no está preparada para que el agente escriba (integridad media). Elegí una dentro "
    "de ";
const std::string kRefusalTail =
    " o pedí que la etiqueten como administrador con: icacls \"<carpeta>\" /setintegritylevel "
    "\"(OI)(CI)Low\".";

}  // namespace

TEST(FolderCommand, CaptionAndOwner) {
  struct Case {
    std::optional<std::string> title;
    std::string caption;
  };
  const Case cases[] = {
      {std::nullopt, "Elegí la carpeta de trabajo"}, {"", ""}, {"Proyecto «Ñ»", "Proyecto «Ñ»"}};
  webshell::testing::FakeApp fake;
  fake.add_window("main");  // a window without a native handle: no owner, no message
  for (const auto& c : cases) {
    ScriptedDialog dialog{zevo::FolderNotChosen{}};
    const auto answer =
        zevo::choose_working_folder(fake.handle(), c.title, dialog.picker(), std::nullopt);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(dialog.title, c.caption);
    EXPECT_EQ(dialog.owner, nullptr);
    EXPECT_NE(dialog.thread, std::this_thread::get_id());  // a job of the blocking pool
  }
}

TEST(FolderCommand, CancelAnswersNullWithoutRunningIcacls) {
  test_support::TempDir tmp{"zevo-folder-cmd"};
  webshell::testing::FakeApp fake;
  ScriptedDialog dialog{zevo::FolderNotChosen{}};
  const auto answer = zevo::choose_working_folder(fake.handle(), std::nullopt, dialog.picker(),
                                                  make_icacls(tmp.path(), Label::low));
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->is_null());
  EXPECT_FALSE(fs::exists(tmp.path() / "ran"));
}

TEST(FolderCommand, DialogMessageIsTheAnswerUnchanged) {
  test_support::TempDir tmp{"zevo-folder-cmd"};
  webshell::testing::FakeApp fake;
  ScriptedDialog dialog{
      zevo::FolderDialogFailed{"El selector de carpetas falló: algo (0x80004005)"}};
  const auto answer = zevo::choose_working_folder(fake.handle(), std::nullopt, dialog.picker(),
                                                  make_icacls(tmp.path(), Label::low));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "El selector de carpetas falló: algo (0x80004005)");
  EXPECT_FALSE(fs::exists(tmp.path() / "ran"));
}

TEST(FolderCommand, UnfinishedJobIsReported) {
  webshell::testing::FakeApp fake;
  // The job ends with an exception.
  const zevo::FolderPicker throwing = [](void*, const std::string&) -> zevo::FolderDialogResult {
    throw std::runtime_error("sin memoria");
  };
  auto answer = zevo::choose_working_folder(fake.handle(), std::nullopt, throwing, std::nullopt);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "El selector de carpetas no terminó: sin memoria");

  // The runtime no longer takes jobs: the job is dropped unrun.
  fake.handle().core().runtime.shutdown();
  std::atomic<bool> ran = false;
  const zevo::FolderPicker never = [&ran](void*, const std::string&) -> zevo::FolderDialogResult {
    ran = true;
    return zevo::FolderNotChosen{};
  };
  answer = zevo::choose_working_folder(fake.handle(), std::nullopt, never, std::nullopt);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with("El selector de carpetas no terminó: ")) << answer.error();
  EXPECT_GT(answer.error().size(), std::string("El selector de carpetas no terminó: ").size());
  EXPECT_FALSE(ran);
}

TEST(FolderCommand, LabelledFolderAnswersThePathExactly) {
  test_support::TempDir tmp{"zevo-folder-cmd"};
  webshell::testing::FakeApp fake;
  const std::string path = "C:\\Users\\ana\\\"mi\" proyecto\\ñ";
  ScriptedDialog dialog{zevo::FolderChosen{path}};
  const auto answer = zevo::choose_working_folder(fake.handle(), std::nullopt, dialog.picker(),
                                                  make_icacls(tmp.path(), Label::low));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE(fs::exists(tmp.path() / "ran"));
  EXPECT_EQ(answer->dump(), R"("C:\\Users\\ana\\\"mi\" proyecto\\ñ")");
  EXPECT_EQ(nlohmann::json::parse(answer->dump()).get<std::string>(), path);
}

TEST(FolderCommand, RefusalNamesTheDocumentsHint) {
  test_support::TempDir tmp{"zevo-folder-cmd"};
  const auto icacls = make_icacls(tmp.path(), Label::none);
  ScriptedDialog dialog{zevo::FolderChosen{"/home/ana/proyecto"}};
  {
    webshell::testing::FakeApp fake;
    fake.set_document_dir("/home/ana/Documentos");
    const auto answer =
        zevo::choose_working_folder(fake.handle(), std::nullopt, dialog.picker(), icacls);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), kRefusalHead + "/home/ana/Documentos/ZEVO Veda" + kRefusalTail);
  }
  {
    webshell::testing::FakeApp fake;
    fake.fail_document_dir("no documents folder");
    const auto answer =
        zevo::choose_working_folder(fake.handle(), std::nullopt, dialog.picker(), icacls);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), kRefusalHead + "Documentos\\ZEVO Veda" + kRefusalTail);
  }
  {
    // No icacls at all: the same refusal, never a start error.
    webshell::testing::FakeApp fake;
    fake.set_document_dir("/d");
    const auto answer =
        zevo::choose_working_folder(fake.handle(), std::nullopt, dialog.picker(), std::nullopt);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), kRefusalHead + "/d/ZEVO Veda" + kRefusalTail);
  }
}
