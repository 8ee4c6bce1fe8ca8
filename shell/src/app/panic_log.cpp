#include "app/panic_log.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "data/data_dir.hpp"
#include "platform/env.hpp"
#include "platform/fail_fast.hpp"
#include "platform/fs.hpp"
#include "platform/private_dir.hpp"
#include "platform/stderr_line.hpp"
#include "product.hpp"
#include "webshell/error.hpp"

namespace fs = std::filesystem;

namespace zevo {

namespace {

constexpr const char* kLogName = "zevo-error.log";

// LOCALAPPDATA/<identifier> when LOCALAPPDATA is set (even to "": then relative to the current
// folder), its missing folders made the user's alone; otherwise the user's private folder in the
// temporary folder, the data folder's fallback. None when that folder cannot be trusted: the
// report then goes to standard error alone.
std::optional<fs::path> log_path() {
  if (auto local = platform::env_read("LOCALAPPDATA")) {
    const fs::path dir = fs::path(*local) / product::kIdentifier;  // the application's own folder
    (void)platform::make_private_dirs(dir);  // a failure shows when the file is opened
    return dir / kLogName;
  }
  if (auto own = user_temp_data_dir()) return *own / kLogName;
  return std::nullopt;
}

// A second panic while one is being reported: on another thread it waits here for the process to
// end, so the log never holds two reports; on the same thread (the hook itself failed) it ends the
// process at once.
std::mutex& report_mutex() {
  static std::mutex* mu = new std::mutex;
  return *mu;
}
thread_local bool reporting = false;

[[noreturn]] void report_and_exit(const PanicInfo& info) {
  if (!reporting) {
    reporting = true;
    report_mutex().lock();  // never released: the process ends while holding it
    try {
      log_panic(info);
    } catch (...) {
    }
  }
  platform::fail_fast_exit(platform::kFatalAppExitCode);
}

[[noreturn]] void on_terminate() {
  // A fatal error names the place that raised it; any other uncaught exception carries no throw
  // site, and the report names the place where it was caught.
  const auto here = std::source_location::current();
  PanicInfo info{here.file_name(), here.line(), here.column(), std::nullopt};
  try {
    if (auto current = std::current_exception()) std::rethrow_exception(current);
    info.message = "terminate called without an active exception";
  } catch (const webshell::FatalError& e) {
    const std::source_location& at = e.where();
    info = PanicInfo{at.file_name(), at.line(), at.column(), e.what()};
  } catch (const std::exception& e) {
    info.message = e.what();
  } catch (...) {
    info.message = "uncaught exception of unknown type";
  }
  report_and_exit(info);
}

// Room for the report once memory has run out: handed back to the system when an allocation
// fails, so that the report can still be formatted and written. (Large enough that the C library
// maps it on its own and gives the address space back when it is freed.)
constexpr std::size_t kReserveSize = 1024 * 1024;
std::atomic<void*> reserve{nullptr};
thread_local bool out_of_memory = false;

// Called by operator new, on any thread, when the system refuses memory. The program does not go
// on without the memory it asked for: it panics there, instead of throwing std::bad_alloc through
// code (C libraries' callbacks among it) that was never meant to unwind. Which allocation failed
// is not known here, so the report names this place.
[[noreturn]] void on_allocation_failure() {
  // Even the report found no memory: end the process without one.
  if (std::exchange(out_of_memory, true)) platform::fail_fast_exit(platform::kFatalAppExitCode);
  std::free(reserve.exchange(nullptr));
  panic("memory allocation failed");
}

}  // namespace

std::string panic_report(const PanicInfo& info) {
  std::string report = "panicked at " + info.file + ":" + std::to_string(info.line) + ":" +
                       std::to_string(info.column);
  if (info.message) report += ":\n" + *info.message;
  return report;
}

void log_panic(const PanicInfo& info) {
  const std::string text = panic_report(info) + "\n";
  try {
    // Written only when it is the user's own regular file, without following a link at its name
    // or waiting on a FIFO; emptied once that is known. Every failure is silent.
    if (auto path = log_path()) (void)platform::write_file(*path, text);
  } catch (...) {  // a path that cannot even be built: the report still reaches standard error
  }
  platform::stderr_write(text + "\n");
}

void install_panic_hook() {
  reserve.store(std::malloc(kReserveSize));
  std::set_terminate(on_terminate);
  std::set_new_handler(on_allocation_failure);
}

void panic(std::string_view message, std::source_location where) {
  report_and_exit(PanicInfo{where.file_name(), where.line(), where.column(), std::string(message)});
}

}  // namespace zevo
