// The folder command's answers, with a scripted dialog and scripted `icacls` stand-ins, on the
// headless application (its fake main thread shows the dialog, its real runtime runs the check).
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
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

zevo::IcaclsLookup fixed(std::optional<fs::path> icacls) {
  return [icacls] { return icacls; };
}

// A dialog that records what it was given and answers `result` as soon as it is shown.
struct ScriptedDialog {
  ScriptedDialog(const webshell::testing::FakeApp& app, zevo::FolderDialogResult r)
      : app(app), result(std::move(r)) {}
  const webshell::testing::FakeApp& app;
  zevo::FolderDialogResult result;
  std::mutex mu;
  std::optional<std::string> title;
  void* owner = reinterpret_cast<void*>(1);
  bool on_main = false;

  zevo::ShowFolderDialog show() {
    return [this](void* o, const std::string& t, zevo::FolderDialogDone done) {
      {
        std::lock_guard lock(mu);
        title = t;
        owner = o;
        on_main = app.is_main_thread();
      }
      done(result);
    };
  }
};

struct Answer {
  bool ok = false;
  nlohmann::json value;
};

// A page call's answer, for the test to wait on.
class AnswerWait {
 public:
  webshell::Responder responder() {
    return webshell::Responder([p = promise_](bool ok, const nlohmann::json& v) {
      p->set_value({ok, v});
    });
  }
  Answer get() {
    if (future_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return {};
    }
    return future_.get();
  }

 private:
  std::shared_ptr<std::promise<Answer>> promise_ = std::make_shared<std::promise<Answer>>();
  std::future<Answer> future_ = promise_->get_future();
};

// Runs the command once and waits for its answer.
Answer choose(const webshell::testing::FakeApp& app, const std::optional<std::string>& title,
              zevo::ShowFolderDialog show, zevo::IcaclsLookup icacls) {
  AnswerWait answer;
  zevo::choose_working_folder(app.handle(), title, std::move(show), std::move(icacls),
                              answer.responder());
  return answer.get();
}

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
  const std::string a999(999, 'a');
  const auto repeat = [](std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  // A long caption keeps its first 1,000 characters, whatever their width in bytes.
  const Case cases[] = {
      {std::nullopt, "Elegí la carpeta de trabajo"},
      {"", ""},
      {"Proyecto «Ñ»", "Proyecto «Ñ»"},
      {a999 + "a", a999 + "a"},
      {a999 + "ab", a999 + "a"},
      {a999 + "ñé", a999 + "ñ"},  // two-byte characters at the cut
      {a999 + "😀😀", a999 + "😀"},  // four-byte characters at the cut
      {repeat("ñ€", 600), repeat("ñ€", 500)},
      {std::string(16 * 1024 * 1024, 'x'), std::string(1000, 'x')},
  };
  webshell::testing::FakeApp fake;
  fake.add_window("main");  // a window without a native handle: no owner, no message
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title
                     ? c.title->substr(0, 20) + "… (" + std::to_string(c.title->size()) + " bytes)"
                     : "no title");
    ScriptedDialog dialog{fake, zevo::FolderNotChosen{}};
    const Answer answer = choose(fake, c.title, dialog.show(), fixed(std::nullopt));
    EXPECT_TRUE(answer.ok);
    std::lock_guard lock(dialog.mu);
    // Compared whole, shown short: a caption may be 16 MiB long.
    const std::string shown = dialog.title.value_or("(no caption)");
    EXPECT_TRUE(dialog.title == c.caption)
        << "shown: " << shown.substr(0, 20) << "… (" << shown.size() << " bytes), expected "
        << c.caption.size() << " bytes";
    EXPECT_EQ(dialog.owner, nullptr);
    EXPECT_TRUE(dialog.on_main);  // shown by the main thread
  }
}

TEST(FolderCommand, CancelAnswersNullWithoutRunningIcacls) {
  test_support::TempDir tmp{"zevo-folder-cmd"};
  webshell::testing::FakeApp fake;
  ScriptedDialog dialog{fake, zevo::FolderNotChosen{}};
  const Answer answer =
      choose(fake, std::nullopt, dialog.show(), fixed(make_icacls(tmp.path(), Label::low)));
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
  EXPECT_FALSE(fs::exists(tmp.path() / "ran"));
}

TEST(FolderCommand, DialogMessageIsTheAnswerUnchanged) {
  test_support::TempDir tmp{"zevo-folder-cmd"};
  webshell::testing::FakeApp fake;
  ScriptedDialog dialog{
      fake, zevo::FolderDialogFailed{"El selector de carpetas falló: algo (0x80004005)"}};
  const Answer answer =
      choose(fake, std::nullopt, dialog.show(), fixed(make_icacls(tmp.path(), Label::low)));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "El selector de carpetas falló: algo (0x80004005)");
  EXPECT_FALSE(fs::exists(tmp.path() / "ran"));
}

TEST(FolderCommand, UnfinishedDialogIsReported) {
  webshell::testing::FakeApp fake;
  // A dialog job that ends with an exception.
  const auto throwing = zevo::on_blocking_pool(
      fake.handle(), [](void*, const std::string&) -> zevo::FolderDialogResult {
        throw std::runtime_error("sin memoria");
      });
  Answer answer = choose(fake, std::nullopt, throwing, fixed(std::nullopt));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "El selector de carpetas no terminó: sin memoria");

  // A dialog that goes away without an answer.
  const zevo::ShowFolderDialog dropping = [](void*, const std::string&, zevo::FolderDialogDone) {};
  answer = choose(fake, std::nullopt, dropping, fixed(std::nullopt));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value,
            "El selector de carpetas no terminó: la tarea se canceló antes de terminar");
}

TEST(FolderCommand, LabelledFolderAnswersThePathExactly) {
  test_support::TempDir tmp{"zevo-folder-cmd"};
  webshell::testing::FakeApp fake;
  const std::string path = "C:\\Users\\ana\\\"mi\" proyecto\\ñ";
  ScriptedDialog dialog{fake, zevo::FolderChosen{path}};
  // The check runs off the main thread: icacls is waited for without a time limit.
  std::atomic<bool> looked_up_on_main = true;
  const zevo::IcaclsLookup icacls = [&, tool = make_icacls(tmp.path(), Label::low)] {
    looked_up_on_main = fake.is_main_thread();
    return std::optional<fs::path>(tool);
  };
  const Answer answer = choose(fake, std::nullopt, dialog.show(), icacls);
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_TRUE(fs::exists(tmp.path() / "ran"));
  EXPECT_FALSE(looked_up_on_main);
  EXPECT_EQ(answer.value.dump(), R"("C:\\Users\\ana\\\"mi\" proyecto\\ñ")");
  EXPECT_EQ(answer.value.get<std::string>(), path);
}

TEST(FolderCommand, RefusalNamesTheDocumentsHint) {
  test_support::TempDir tmp{"zevo-folder-cmd"};
  const auto icacls = fixed(make_icacls(tmp.path(), Label::none));
  {
    webshell::testing::FakeApp fake;
    ScriptedDialog dialog{fake, zevo::FolderChosen{"/home/ana/proyecto"}};
    fake.set_document_dir("/home/ana/Documentos");
    const Answer answer = choose(fake, std::nullopt, dialog.show(), icacls);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, kRefusalHead + "/home/ana/Documentos/ZEVO Veda" + kRefusalTail);
  }
  {
    webshell::testing::FakeApp fake;
    ScriptedDialog dialog{fake, zevo::FolderChosen{"/home/ana/proyecto"}};
    fake.fail_document_dir("no documents folder");
    const Answer answer = choose(fake, std::nullopt, dialog.show(), icacls);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, kRefusalHead + "Documentos\\ZEVO Veda" + kRefusalTail);
  }
  {
    // No icacls at all: the same refusal, never a start error.
    webshell::testing::FakeApp fake;
    ScriptedDialog dialog{fake, zevo::FolderChosen{"/home/ana/proyecto"}};
    fake.set_document_dir("/d");
    const Answer answer = choose(fake, std::nullopt, dialog.show(), fixed(std::nullopt));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, kRefusalHead + "/d/ZEVO Veda" + kRefusalTail);
  }
}
