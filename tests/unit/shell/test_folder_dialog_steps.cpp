// The folder dialog's steps over a fake COM binding that records every call and release.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "folder/folder_dialog_com.hpp"

namespace zevo {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Drives run_folder_dialog against FakeCom, a FolderDialogCom that answers each step with a
// configured HRESULT and appends every call, free and release to one shared log, so each test can
// assert the exact order of steps and cleanup. The tests cover the full success path, an apartment
// that was already initialised, each step's failure message and the releases it triggers,
// cancellation, paths that cannot be decoded from UTF-16, and success codes that come with no
// object. Message formatting is also checked directly through platform_error_text, which joins
// optional error-info text, system text and a hex code.
constexpr HResult kEFail = static_cast<HResult>(0x80004005);
// Chosen because system_message below returns its own text for this code, so a test can tell that
// text apart from text taken from error info.
constexpr HResult kRpcEChangedMode = static_cast<HResult>(0x80010106);

// Each call answers with the code set for it (S_OK by default) and is recorded by name;
// objects and the path buffer are tokens whose releases are recorded too.
class FakeCom : public FolderDialogCom {
 public:
  // A name missing from the map succeeds with 0. A negative value also makes create_dialog,
  // get_result and get_display_name hand back null, while a non-negative one such as 1 still
  // counts as success.
  std::map<std::string, HResult> fails;   // call name -> failing HRESULT
  // Read with operator[], so looking up an unset name inserts false. Only create_dialog and
  // get_result consult it.
  std::map<std::string, bool> no_object;  // call name -> succeeds without an object
  // get_display_name hands out path.data() and free_path expects that same pointer back, so a test
  // that sets its own path must do so before the run.
  std::u16string path = u"C:\\Users\\ana\\Año";
  // take_error_description hands this out once and resets it to nullopt, so a second lookup in the
  // same run finds nothing.
  std::optional<std::u16string> error_info;  // what GetErrorInfo finds after a failure
  // One ordered log of names for every call, free and release. The tests compare all of it or
  // slices of it, often taken from its end.
  std::vector<std::string> calls;
  std::u16string title_seen;
  std::uint32_t options_seen = 0;
  // Starts as a non-null value so a test can tell that show really received nullptr rather than
  // never being called.
  void* owner_seen = reinterpret_cast<void*>(1);

  // Goes through call() so CoInitializeEx can be made to fail, or to return S_FALSE, like any
  // other step.
  HResult co_initialize() override { return call("CoInitializeEx"); }
  void co_uninitialize() override { calls.push_back("CoUninitialize"); }
  // Always writes the out-pointer. It gets the address of dialog_token on success and null on
  // failure or when no_object asks for it, so release can later tell the dialog from the item by
  // address.
  HResult create_dialog(void** dialog) override {
    const HResult hr = call("CoCreateInstance");
    *dialog = hr < 0 || no_object["CoCreateInstance"] ? nullptr : &dialog_token;
    return hr;
  }
  HResult set_options(void*, std::uint32_t options) override {
    options_seen = options;
    return call("SetOptions");
  }
  HResult set_title(void*, const char16_t* title) override {
    title_seen = title;
    return call("SetTitle");
  }
  HResult show(void*, void* owner) override {
    owner_seen = owner;
    return call("Show");
  }
  // Same contract as create_dialog, handing out item_token.
  HResult get_result(void*, void** item) override {
    const HResult hr = call("GetResult");
    *item = hr < 0 || no_object["GetResult"] ? nullptr : &item_token;
    return hr;
  }
  // Checks that the code under test asks for one fixed display-name kind. On failure *out is null
  // and nothing is handed out, which is why the GetDisplayName failure row expects no
  // CoTaskMemFree.
  HResult get_display_name(void*, std::uint32_t sigdn, char16_t** out) override {
    EXPECT_EQ(sigdn, 0x80058000u);
    const HResult hr = call("GetDisplayName");
    *out = hr < 0 ? nullptr : path.data();
    return hr;
  }
  // Any pointer other than the buffer handed out by get_display_name records a test failure.
  void free_path(char16_t* p) override {
    EXPECT_EQ(p, path.data());
    calls.push_back("CoTaskMemFree");
  }
  // Anything other than dialog_token is logged as the item; this holds because the fake only hands
  // out those two tokens.
  void release(void* object) override {
    calls.push_back(object == &dialog_token ? "Release(dialog)" : "Release(item)");
  }
  // std::exchange returns the stored description and leaves nullopt behind in one step.
  std::optional<std::u16string> take_error_description() override {
    calls.push_back("GetErrorInfo");
    return std::exchange(error_info, std::nullopt);
  }
  // Logged under its own name so the cancel test can show that error info is cleared rather than
  // read into a message.
  void discard_error_info() override { calls.push_back("GetErrorInfo(discard)"); }
  // Returns text ending in CR LF, which the expected messages lack, so the tests show that the
  // formatter trims it: "Unspecified error\r\n" for kEFail ends up as "Unspecified error
  // (0x80004005)". Code 0 gets its own text for the cases that succeed without an object.
  std::u16string system_message(HResult hr) override {
    if (hr == 0) return u"The operation completed successfully.\r\n";
    if (hr == kRpcEChangedMode) return u"Cannot change thread mode after it is set.\r\n";
    return u"Unspecified error\r\n";
  }

 private:
  // Logs the name before looking up its code, so a failing call still appears in calls; the
  // failing-step test searches the log for it.
  HResult call(const std::string& name) {
    calls.push_back(name);
    auto it = fails.find(name);
    return it == fails.end() ? 0 : it->second;
  }
  // Only their addresses matter: they give the dialog and the item distinct, stable identities for
  // release and for the log.
  int dialog_token = 0, item_token = 0;
};

// Returns a marker text for results that are not failures, so EXPECT_EQ shows a readable mismatch
// instead of std::get throwing.
std::string message_of(const FolderDialogResult& r) {
  const auto* f = std::get_if<FolderDialogFailed>(&r);
  return f ? f->message : "<not a failure>";
}

// The title is passed in as UTF-8 with accented letters and must reach SetTitle as the same UTF-16
// text, and the UTF-16 path must come back as UTF-8 in FolderChosen. The log shows cleanup in
// reverse order of acquisition: path buffer, then item, then dialog, then apartment.
TEST(FolderDialogSteps, ChosenFolderRunsEveryStepAndReleasesInReverse) {
  FakeCom com;
  int owner = 0;
  const auto r = run_folder_dialog(com, &owner, "Elegí la carpeta de trabajo");
  ASSERT_TRUE(std::holds_alternative<FolderChosen>(r));
  EXPECT_EQ(std::get<FolderChosen>(r).path, "C:\\Users\\ana\\Año");
  EXPECT_EQ(com.options_seen, 0x60u);
  EXPECT_EQ(com.title_seen, u"Elegí la carpeta de trabajo");
  EXPECT_EQ(com.owner_seen, &owner);
  EXPECT_THAT(com.calls, ElementsAre("CoInitializeEx", "CoCreateInstance", "SetOptions", "SetTitle",
                                     "Show", "GetResult", "GetDisplayName", "CoTaskMemFree",
                                     "Release(item)", "Release(dialog)", "CoUninitialize"));
}

// An empty title still reaches SetTitle as an empty string rather than being skipped, and a null
// owner is passed through to Show unchanged.
TEST(FolderDialogSteps, NoOwnerAndEmptyTitleArePassedAsSuch) {
  FakeCom com;
  const auto r = run_folder_dialog(com, nullptr, "");
  EXPECT_TRUE(std::holds_alternative<FolderChosen>(r));
  EXPECT_EQ(com.owner_seen, nullptr);
  EXPECT_EQ(com.title_seen, u"");
}

// 1 is non-negative, so the run must carry on as a success and still end with exactly one
// CoUninitialize to balance the initialisation.
TEST(FolderDialogSteps, AlreadyInASingleThreadedApartmentStillBalancesIt) {
  FakeCom com;
  com.fails["CoInitializeEx"] = 1;  // S_FALSE
  EXPECT_TRUE(std::holds_alternative<FolderChosen>(run_folder_dialog(com, nullptr, "t")));
  EXPECT_EQ(com.calls.back(), "CoUninitialize");
  EXPECT_EQ(std::count(com.calls.begin(), com.calls.end(), "CoUninitialize"), 1);
}

// In each row only the named step fails with kEFail. For example, failing SetOptions leaves a
// created dialog, so Release(dialog) and then CoUninitialize follow; failing CoInitializeEx leaves
// nothing to undo, not even CoUninitialize.
TEST(FolderDialogSteps, EachFailingStepGivesItsMessageAndItsReleases) {
  struct Row {
    std::string step;
    std::string message;
    std::vector<std::string> after;  // the calls after the failed one's GetErrorInfo
  };
  const std::string text = "Unspecified error (0x80004005)";
  const std::vector<Row> rows = {
      {"CoInitializeEx", "No se pudo iniciar el diálogo del sistema: " + text, {}},
      {"CoCreateInstance", "No se pudo crear el selector de carpetas: " + text, {"CoUninitialize"}},
      {"SetOptions",
       "No se pudo configurar el selector: " + text,
       {"Release(dialog)", "CoUninitialize"}},
      {"SetTitle",
       "No se pudo titular el selector: " + text,
       {"Release(dialog)", "CoUninitialize"}},
      {"Show", "El selector de carpetas falló: " + text, {"Release(dialog)", "CoUninitialize"}},
      {"GetResult",
       "No se pudo leer la carpeta elegida: " + text,
       {"Release(dialog)", "CoUninitialize"}},
      {"GetDisplayName",
       "La carpeta elegida no tiene ruta: " + text,
       {"Release(item)", "Release(dialog)", "CoUninitialize"}},
  };
  // A fresh FakeCom per row keeps the log and the failure map from carrying over between rows.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    FakeCom com;
    com.fails[row.step] = kEFail;
    EXPECT_EQ(message_of(run_folder_dialog(com, nullptr, "t")), row.message);
    // Each step name occurs once in a run, so the first match is the failing call.
    const auto failed_at = std::find(com.calls.begin(), com.calls.end(), row.step);
    ASSERT_NE(failed_at, com.calls.end());
    // Guards the two dereferences below, since a failure logged as the last call would make
    // failed_at + 1 equal end.
    ASSERT_NE(failed_at + 1, com.calls.end());
    EXPECT_EQ(*(failed_at + 1), "GetErrorInfo");  // right after the failed call
    EXPECT_THAT(std::vector<std::string>(failed_at + 2, com.calls.end()),
                ElementsAreArray(row.after));
  }
}

// When Show returns kHrCancelled the result is FolderNotChosen. The error info is discarded rather
// than read, no later step runs, and only the dialog and the apartment are released.
TEST(FolderDialogSteps, CancelGivesNoFolderNoMessageAndDiscardsTheErrorInformation) {
  FakeCom com;
  com.fails["Show"] = kHrCancelled;
  const auto r = run_folder_dialog(com, nullptr, "t");
  EXPECT_TRUE(std::holds_alternative<FolderNotChosen>(r));
  EXPECT_THAT(com.calls,
              ElementsAre("CoInitializeEx", "CoCreateInstance", "SetOptions", "SetTitle", "Show",
                          "GetErrorInfo(discard)", "Release(dialog)", "CoUninitialize"));
}

// The three paths hold a lone high surrogate before another character, a lone low surrogate, and a
// high surrogate at the very end. Each one must fail with the decoder's description, not a system
// code, and the buffer, item, dialog and apartment must still be freed as the last four calls.
TEST(FolderDialogSteps, AnUnpairedSurrogateIsRefusedAndEverythingIsStillFreed) {
  for (const std::u16string& path :
       {std::u16string(u"C:\\a") + char16_t(0xD800) + u"b",
        std::u16string(u"C:\\") + char16_t(0xDC00), std::u16string(u"C:\\x") + char16_t(0xD83D)}) {
    FakeCom com;
    com.path = path;
    const std::string m = message_of(run_folder_dialog(com, nullptr, "t"));
    const std::string prefix = "La ruta elegida no es válida: ";
    EXPECT_EQ(m.substr(0, prefix.size()), prefix);
    EXPECT_GT(m.size(), prefix.size());          // the decoder's description follows
    EXPECT_EQ(m.find("0x"), std::string::npos);  // no system error text at this step
    EXPECT_THAT(std::vector<std::string>(com.calls.end() - 4, com.calls.end()),
                ElementsAre("CoTaskMemFree", "Release(item)", "Release(dialog)", "CoUninitialize"));
  }
  // A valid surrogate pair must come out as a single four-byte UTF-8 sequence.
  FakeCom emoji;  // a proper pair decodes
  emoji.path = u"C:\\\U0001F600";
  EXPECT_EQ(std::get<FolderChosen>(run_folder_dialog(emoji, nullptr, "t")).path,
            "C:\\\xF0\x9F\x98\x80");
}

// A success code of 0 with a null object is reported as a failure whose text is the system text
// for code 0. Because the code is not a failure, no GetErrorInfo is logged. With no dialog only
// CoUninitialize follows, and with no item only the dialog is released.
TEST(FolderDialogSteps, SuccessWithoutAnObjectCountsAsAFailureWithCodeZero) {
  const std::string text = "The operation completed successfully. (0x00000000)";
  FakeCom no_dialog;
  no_dialog.no_object["CoCreateInstance"] = true;
  EXPECT_EQ(message_of(run_folder_dialog(no_dialog, nullptr, "t")),
            "No se pudo crear el selector de carpetas: " + text);
  EXPECT_THAT(no_dialog.calls, ElementsAre("CoInitializeEx", "CoCreateInstance", "CoUninitialize"));

  FakeCom no_item;
  no_item.no_object["GetResult"] = true;
  EXPECT_EQ(message_of(run_folder_dialog(no_item, nullptr, "t")),
            "No se pudo leer la carpeta elegida: " + text);
  EXPECT_THAT(std::vector<std::string>(no_item.calls.end() - 3, no_item.calls.end()),
              ElementsAre("GetResult", "Release(dialog)", "CoUninitialize"));
}

// Without error info, the system message for the code is used. When error info is present its text
// wins over the system message, and its trailing spaces and line feed are trimmed before the code
// is appended.
TEST(FolderDialogSteps, ErrorInformationComesBeforeTheSystemMessage) {
  FakeCom com;
  com.fails["CoInitializeEx"] = kRpcEChangedMode;
  EXPECT_EQ(message_of(run_folder_dialog(com, nullptr, "t")),
            "No se pudo iniciar el diálogo del sistema: Cannot change thread mode after it is set. "
            "(0x80010106)");

  FakeCom with_info;
  with_info.fails["Show"] = kEFail;
  with_info.error_info = u"El origen dijo algo.  \n";
  EXPECT_EQ(message_of(run_folder_dialog(with_info, nullptr, "t")),
            "El selector de carpetas falló: El origen dijo algo. (0x80004005)");
}

// A description that is present wins over the system text even when it is empty or blank. Trimmed
// text is followed by the code in parentheses as 0x and eight upper-case hex digits, and blank
// text leaves the bare code, e.g. 0x1234abcd with "Descripción" gives "Descripción (0x1234ABCD)".
TEST(PlatformErrorText, FormatsTextAndCode) {
  struct Row {
    HResult hr;
    std::optional<std::u16string> description;
    std::u16string system;
    std::string expected;
  } rows[] = {
      {kEFail, std::nullopt, u"Unspecified error\r\n", "Unspecified error (0x80004005)"},
      {static_cast<HResult>(0x800704C7), std::nullopt, u"",
       "0x800704C7"},  // no text: the code alone
      {kEFail, u"", u"Unspecified error",
       "0x80004005"},  // empty description wins over the system text
      {kEFail, u"  \t\r\n", u"x", "0x80004005"},
      {0x1234abcd, u"Descripción", u"x", "Descripción (0x1234ABCD)"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(platform_error_text(r.hr, r.description, r.system), r.expected);
}

}  // namespace
}  // namespace zevo
