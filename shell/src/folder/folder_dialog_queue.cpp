#include "folder/folder_dialog_queue.hpp"

#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <utility>

namespace zevo {

namespace {

constexpr const char* kUnfinishedText = "la tarea se canceló antes de terminar";

// The main window's native handle, or null. Taken when the dialog is shown, not when it was
// asked for: a dialog may wait a long time in the queue.
void* main_window_owner(const webshell::AppHandle& app) {
  const auto window = app.get_window("main");
  if (!window) return nullptr;
  const auto handle = window->native_handle();
  return handle ? *handle : nullptr;
}

struct WaitingDialog {
  std::string title;
  ShowFolderDialog show;
  FolderDialogDone closed;
};

// The application's folder dialogs: the one open and those waiting. Kept in the application's
// state and touched only on the main thread, so it needs no lock.
class FolderDialogQueue : public std::enable_shared_from_this<FolderDialogQueue> {
 public:
  void push(const webshell::AppHandle& app, WaitingDialog dialog) {
    waiting_.push_back(std::move(dialog));
    if (!open_) show_next(app);
  }

  void dialog_closed(const webshell::AppHandle& app) {
    open_ = false;
    show_next(app);
  }

 private:
  void show_next(const webshell::AppHandle& app);

  std::deque<WaitingDialog> waiting_;
  bool open_ = false;
};

// The one completion of a shown dialog, shared by every copy of the callback handed to it. The
// first outcome goes to the main thread, where the queue moves on and the asker is called; a
// dialog that drops its callback uncalled ends the same way, as not finished.
class DialogCompletion {
 public:
  DialogCompletion(webshell::AppHandle app, std::shared_ptr<FolderDialogQueue> queue,
                   FolderDialogDone closed)
      : app_(std::move(app)), queue_(std::move(queue)), closed_(std::move(closed)) {}
  DialogCompletion(const DialogCompletion&) = delete;
  DialogCompletion& operator=(const DialogCompletion&) = delete;
  ~DialogCompletion() { complete(std::unexpected(std::string(kUnfinishedText))); }

  void complete(FolderDialogOutcome outcome) {
    if (done_.exchange(true)) return;
    app_.run_on_main([app = app_, queue = std::move(queue_), closed = std::move(closed_),
                      outcome = std::move(outcome)]() mutable {
      queue->dialog_closed(app);
      closed(std::move(outcome));
    });
  }

 private:
  webshell::AppHandle app_;
  std::shared_ptr<FolderDialogQueue> queue_;
  FolderDialogDone closed_;
  std::atomic<bool> done_ = false;
};

void FolderDialogQueue::show_next(const webshell::AppHandle& app) {
  if (waiting_.empty()) return;
  WaitingDialog next = std::move(waiting_.front());
  waiting_.pop_front();
  open_ = true;
  auto completion =
      std::make_shared<DialogCompletion>(app, shared_from_this(), std::move(next.closed));
  next.show(main_window_owner(app), next.title, [completion](FolderDialogOutcome outcome) {
    completion->complete(std::move(outcome));
  });
}

// The application's queue, made on first use (on the main thread, so never twice).
std::shared_ptr<FolderDialogQueue> queue_of(const webshell::AppHandle& app) {
  if (auto queue = app.find_state<FolderDialogQueue>()) return queue;
  app.put_state(std::make_shared<FolderDialogQueue>());
  return app.find_state<FolderDialogQueue>();
}

}  // namespace

ShowFolderDialog on_blocking_pool(const webshell::AppHandle& app, BlockingFolderPicker pick) {
  return
      [app, pick = std::move(pick)](void* owner, const std::string& title, FolderDialogDone done) {
        // Not taken by the pool: the job and its `done` are dropped, which ends the dialog as
        // not finished.
        (void)app.core().runtime.spawn_blocking([pick, owner, title, done = std::move(done)] {
          FolderDialogOutcome outcome = [&]() -> FolderDialogOutcome {
            try {
              return pick(owner, title);
            } catch (const std::exception& e) {
              return std::unexpected(std::string(e.what()));
            }
          }();
          done(std::move(outcome));
        });
      };
}

void queue_folder_dialog(const webshell::AppHandle& app, std::string title, ShowFolderDialog show,
                         FolderDialogDone closed) {
  app.run_on_main([app, dialog = WaitingDialog{std::move(title), std::move(show),
                                               std::move(closed)}]() mutable {
    queue_of(app)->push(app, std::move(dialog));
  });
}

}  // namespace zevo
