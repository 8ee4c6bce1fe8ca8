// The window shell's core commands. The app, event, path, resources, webview and window groups
// work; images, menus and tray icons do not exist in this shell and say so.
#include "core_commands.hpp"

#include <algorithm>
#include <filesystem>

#include "platform/env.hpp"
#include "platform/folders.hpp"

namespace webshell::detail {
namespace {

using json = nlohmann::json;
using Answer = std::expected<json, std::string>;
namespace fs = std::filesystem;

// Joins the version parts with dots, adding "-pre" and "+build" only when present: 1, 2, 3 with
// pre "beta.1" gives "1.2.3-beta.1".
std::string semver_text(const SemVer& v) {
  std::string s =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) s += "-" + v.pre;
  if (!v.build.empty()) s += "+" + v.build;
  return s;
}

json rect_position(const Rect& r) { return {{"x", r.x}, {"y", r.y}}; }
json rect_size(const Rect& r) { return {{"width", r.width}, {"height", r.height}}; }

// Gives a monitor the shape pages expect, with position and size split apart for the whole screen
// and for its work area.
json monitor_json(const MonitorInfo& m) {
  return {
      {"name", m.name},
      {"position", rect_position(m.rect)},
      {"size", rect_size(m.rect)},
      {"workArea", {{"position", rect_position(m.work_area)}, {"size", rect_size(m.work_area)}}},
      {"scaleFactor", m.scale}};
}

// An optional string argument that names a window or webview; the caller's own by default.
std::expected<std::string, std::string> label_arg(const Invoke& call) {
  // An error from a label that is present but not text is passed up. If the label is absent, the
  // caller's own window label is used.
  auto label = call.arg_optional_text("label");
  if (!label) return std::unexpected(label.error());
  return label->value_or(call.window_label);
}

std::string path_text(const fs::path& p) { return p.lexically_normal().string(); }

// Collapses "." and ".." steps lexically and drops a trailing slash, so "a/b/../c/" gives "a/c".
// The bare root "/" is kept, and an empty input or result gives ".".
std::string normalized(const std::string& text) {
  if (text.empty()) return ".";
  std::string n = fs::path(text).lexically_normal().string();
  if (n.size() > 1 && n.back() == '/') n.pop_back();
  return n.empty() ? "." : n;
}

// The folders a page may resolve paths against, numbered as pages name them.
std::expected<fs::path, std::string> base_directory(CoreHost& host, int id) {
  // from_shell turns the shell's Error into its message text and from_platform passes the result
  // on unchanged. Both Data and LocalData map to the platform's local data folder, and both app
  // folders map to the app handle's local data folder.
  AppHandle app = host.app_handle();
  auto from_shell = [](std::expected<fs::path, Error> r) -> std::expected<fs::path, std::string> {
    if (!r) return std::unexpected(r.error().message);
    return *r;
  };
  auto from_platform = [](std::expected<fs::path, std::string> r) { return r; };
  switch (id) {
    case 4:  // Data
    case 5:  // LocalData
      return from_platform(platform::local_data_dir());
    case 6:  // Document
      return from_shell(app.document_dir());
    case 11:  // Resource
      return from_shell(app.resource_dir());
    case 12:  // Temp
      return platform::temp_dir();
    case 14:  // AppData
    case 15:  // AppLocalData
      return from_shell(app.local_data_dir());
    case 21: {  // Home
      auto home = platform::env_read("HOME");
      // An empty HOME is treated the same as an unset one, so a relative path never ends up
      // resolved against an empty base.
      if (!home || home->empty()) return std::unexpected(std::string("the home folder is unknown"));
      return fs::path(*home);
    }
    default:
      return std::unexpected("unknown or unsupported base directory " + std::to_string(id));
  }
}

}  // namespace

bool CoreCommands::is_core(std::string_view command) { return command.starts_with("core:"); }

// Precondition: the command starts with "core:", since the group is read from offset 5. For
// example, "core:window|title" splits into group "window" and name "title". A core name with no
// '|' is answered as not found.
void CoreCommands::run(Invoke& call) {
  std::string_view full = call.command;
  auto bar = full.find('|');
  if (bar == std::string_view::npos) {
    call.responder.reject("command `" + call.command + "` not found");
    return;
  }
  std::string_view group = full.substr(5, bar - 5);
  std::string_view name = full.substr(bar + 1);
  Answer answer;
  if (group == "app") {
    answer = run_app(name, call);
  } else if (group == "event") {
    answer = run_event(name, call);
  } else if (group == "path") {
    answer = run_path(name, call);
  } else if (group == "window") {
    answer = run_window(name, call);
  } else if (group == "webview") {
    answer = run_webview(name, call);
  } else if (group == "resources" && name == "close") {
    // This shell holds no resources, so closing one always fails. The rid argument is still
    // checked first so that a malformed call gets the argument error instead.
    auto rid = call.arg_number("rid");
    answer = rid ? Answer(std::unexpected("resource id " + std::to_string(std::int64_t(*rid)) +
                                          " is not held by this shell"))
                 : Answer(std::unexpected(rid.error()));
  } else if (group == "image" || group == "menu" || group == "tray") {
    static const std::map<std::string_view, std::string_view> kWhat = {
        {"image", "images"}, {"menu", "menus"}, {"tray", "tray icons"}};
    answer = std::unexpected("command `" + call.command + "` is not available: " +
                             std::string(kWhat.at(group)) + " are not supported in this shell");
  } else {
    answer = std::unexpected("command `" + call.command + "` not found");
  }
  // Every call is answered exactly once: resolved with the JSON value or rejected with the error
  // text.
  if (answer) {
    call.responder.resolve(*answer);
  } else {
    call.responder.reject(answer.error());
  }
}

Answer CoreCommands::run_app(std::string_view name, const Invoke& call) {
  const Context& ctx = host_.context();
  if (name == "name") return ctx.package_info.name;
  if (name == "version") return semver_text(ctx.package_info.version);
  if (name == "identifier") return ctx.config.identifier;
  // Bundle type is reported as null.
  if (name == "bundle_type") return nullptr;  // not known for an unpackaged build
  if (name == "shell_version") return kShellVersion;
  if (name == "supports_multiple_windows") return true;
  if (name == "register_listener" || name == "remove_listener") {
    // Application-level events (such as a mobile back button) never occur on the desktop;
    // the listener is accepted and simply never called.
    auto event = call.arg_text("event");
    if (!event) return std::unexpected(event.error());
    return nullptr;
  }
  return std::unexpected("command `" + call.command + "` not found");
}

void CoreCommands::emit(const std::optional<std::string>& target, const std::string& event,
                        const json& payload) {
  // Copy first: a page callback may not re-enter, but keep the walk independent of changes.
  auto listeners = listeners_;
  for (const auto& l : listeners) {
    if (l.event != event || (target && l.window != *target)) continue;
    host_.run_page_callback(l.window, l.handler,
                            {{"event", event}, {"id", l.id}, {"payload", payload}});
  }
}

Answer CoreCommands::run_event(std::string_view name, const Invoke& call) {
  auto event = call.arg_text("event");
  if (!event) return std::unexpected(event.error());
  if (event->empty()) return std::unexpected(call.invalid_arg("event", "the event name is empty"));
  if (name == "listen") {
    auto handler = call.arg_number("handler");
    if (!handler) return std::unexpected(handler.error());
    // Listener ids start at 1 and only grow, so an id is never reused while the program runs.
    std::uint64_t id = next_listener_++;
    // The listener belongs to the calling window, and that label is what forget_page and the
    // target filter in emit match against.
    listeners_.push_back({call.window_label, *event, id, std::uint64_t(*handler)});
    return id;
  }
  if (name == "unlisten") {
    auto id = call.arg_number("eventId");
    if (!id) return std::unexpected(id.error());
    // The id, event and window must all match, so a page cannot remove another window's listener.
    // An unknown id removes nothing and still succeeds.
    std::erase_if(listeners_, [&](const Listener& l) {
      return l.id == std::uint64_t(*id) && l.event == *event && l.window == call.window_label;
    });
    return nullptr;
  }
  // A missing payload, or arguments that are not an object, send null to the listeners.
  json payload = call.args.is_object() ? call.args.value("payload", json()) : json();
  if (name == "emit") {
    emit(std::nullopt, *event, payload);
    return nullptr;
  }
  if (name == "emit_to") {
    // The target is a label, or {kind, label} as pages commonly send it.
    std::optional<std::string> target;
    const json t = call.args.value("target", json());
    if (t.is_string()) {
      target = t.get<std::string>();
    } else if (t.is_object() && t.contains("label") && t["label"].is_string()) {
      target = t["label"].get<std::string>();
    } else {
      return std::unexpected(call.invalid_arg("target", "expected a window label"));
    }
    emit(target, *event, payload);
    return nullptr;
  }
  return std::unexpected("command `" + call.command + "` not found");
}

// Runs when a window's page is replaced or closed, so callbacks registered by the old document are
// never run afterwards.
void CoreCommands::forget_page(std::string_view label) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.window == label; });
}

Answer CoreCommands::run_path(std::string_view name, const Invoke& call) {
  if (name == "resolve_directory") {
    auto dir = call.arg_number("directory");
    if (!dir) return std::unexpected(dir.error());
    // The directory number is truncated to an int before lookup, so 11.7 names the same folder as
    // 11.
    auto base = base_directory(host_, int(*dir));
    if (!base) return std::unexpected(base.error());
    auto rel = call.arg_optional_text("path");
    if (!rel) return std::unexpected(rel.error());
    fs::path p = *base;
    // An absent or empty path resolves to the base folder itself.
    if (*rel && !(*rel)->empty()) {
      fs::path tail(**rel);
      // The path stays inside its base folder.
      if (tail.is_absolute() || normalized(tail.string()).starts_with("..")) {
        return std::unexpected(
            call.invalid_arg("path", "must be a relative path inside the folder"));
      }
      p /= tail;
    }
    return path_text(p);
  }
  if (name == "resolve") {
    auto parts = call.arg_text_list("paths");
    if (!parts) return std::unexpected(parts.error());
    // Parts are resolved against the process's working directory, not against any app folder.
    fs::path p = fs::current_path();
    for (const auto& part : *parts) p /= part;  // an absolute part starts over
    return normalized(p.string());
  }
  if (name == "join") {
    auto parts = call.arg_text_list("paths");
    if (!parts) return std::unexpected(parts.error());
    // Empty parts are skipped and a '/' is added only when the joined text lacks one: ["a/", "b",
    // ""] gives "a/b".
    std::string joined;
    for (const auto& part : *parts) {
      if (part.empty()) continue;
      if (!joined.empty() && joined.back() != '/') joined += '/';
      joined += part;
    }
    return normalized(joined);
  }
  if (name == "normalize") {
    auto path = call.arg_text("path");
    if (!path) return std::unexpected(path.error());
    return normalized(*path);
  }
  // Every remaining path command needs a "path" argument, so its absence is reported even when the
  // command name is unknown.
  auto path = call.arg_text("path");
  if (!path) return std::unexpected(path.error());
  fs::path p(*path);
  if (name == "is_absolute") return p.is_absolute();
  while (p.has_relative_path() && !p.has_filename()) p = p.parent_path();  // "a/b/" -> "a/b"
  if (name == "dirname") {
    // A path with no relative part, such as "/", has no parent. A bare name like "file.txt" has an
    // empty parent, which is answered as ".".
    if (!p.has_relative_path())
      return std::unexpected("the path `" + *path + "` has no parent folder");
    fs::path parent = p.parent_path();
    return parent.empty() ? std::string(".") : parent.string();
  }
  if (name == "basename") {
    if (!p.has_filename()) return std::unexpected("the path `" + *path + "` has no file name");
    std::string base = p.filename().string();
    auto ext = call.arg_optional_text("ext");
    if (!ext) return std::unexpected(ext.error());
    // The suffix is removed only when the name is longer than it, so "a.txt" with ".txt" gives "a"
    // while ".txt" itself stays whole.
    if (*ext && !(*ext)->empty() && base.size() > (*ext)->size() && base.ends_with(**ext)) {
      base.resize(base.size() - (*ext)->size());
    }
    return base;
  }
  if (name == "extname") {
    // std::filesystem returns the extension with its dot and only the last one, so "a.tar.gz"
    // gives "gz". A dot-file like ".bashrc" has no extension and is refused.
    std::string ext = p.extension().string();
    if (ext.empty()) return std::unexpected("the path `" + *path + "` has no extension");
    return ext.substr(1);
  }
  return std::unexpected("command `" + call.command + "` not found");
}

Answer CoreCommands::run_window(std::string_view name, const Invoke& call) {
  if (name == "get_all_windows") return host_.window_labels();
  if (name == "primary_monitor") {
    auto m = host_.primary_monitor();
    return m ? monitor_json(*m) : json();
  }
  if (name == "available_monitors") {
    json all = json::array();
    for (const auto& m : host_.monitors()) all.push_back(monitor_json(m));
    return all;
  }
  if (name == "monitor_from_point") {
    auto x = call.arg_number("x");
    if (!x) return std::unexpected(x.error());
    auto y = call.arg_number("y");
    if (!y) return std::unexpected(y.error());
    for (const auto& m : host_.monitors()) {
      // Screen bounds are half-open: on a monitor at x 0 with width 1920, the point x 1920 belongs
      // to the next monitor.
      if (*x >= m.rect.x && *x < m.rect.x + m.rect.width && *y >= m.rect.y &&
          *y < m.rect.y + m.rect.height) {
        return monitor_json(m);
      }
    }
    return nullptr;
  }
  if (name == "cursor_position") {
    auto p = host_.cursor_position();
    if (!p) return std::unexpected(std::string("the cursor position is not available"));
    return json{{"x", p->x}, {"y", p->y}};
  }
  if (name == "activity_name" || name == "scene_identifier") {
    return std::unexpected("command `" + call.command + "` is only available on mobile systems");
  }
  // The commands above are global. Everything below acts on one window, chosen by "label" or
  // defaulting to the caller's own.
  auto label = label_arg(call);
  if (!label) return std::unexpected(label.error());
  if (name == "internal_toggle_maximize") {
    auto r = host_.toggle_maximize(*label);
    if (!r) return std::unexpected(r.error());
    return nullptr;
  }
  if (name == "current_monitor") {
    // The window is checked first, so a null answer means the window lies on no known monitor, not
    // that the window is missing.
    if (!host_.query_window(*label)) return std::unexpected("window not found: " + *label);
    auto m = host_.window_monitor(*label);
    return m ? monitor_json(*m) : json();
  }
  auto q = host_.query_window(*label);
  if (!q) return std::unexpected("window not found: " + *label);
  if (name == "inner_position") return rect_position(q->inner);
  if (name == "outer_position") return rect_position(q->outer);
  if (name == "inner_size") return rect_size(q->inner);
  if (name == "outer_size") return rect_size(q->outer);
  if (name == "scale_factor") return q->scale;
  if (name == "title") return q->title;
  if (name == "theme") return q->dark ? "dark" : "light";
  // Each boolean query is answered by reading the WindowQuery field that its member pointer names.
  static const std::map<std::string_view, bool WindowQuery::*> kFlags = {
      {"is_fullscreen", &WindowQuery::fullscreen},
      {"is_minimized", &WindowQuery::minimized},
      {"is_maximized", &WindowQuery::maximized},
      {"is_focused", &WindowQuery::focused},
      {"is_decorated", &WindowQuery::decorated},
      {"is_resizable", &WindowQuery::resizable},
      {"is_maximizable", &WindowQuery::maximizable},
      {"is_minimizable", &WindowQuery::minimizable},
      {"is_closable", &WindowQuery::closable},
      {"is_visible", &WindowQuery::visible},
      {"is_enabled", &WindowQuery::enabled},
      {"is_always_on_top", &WindowQuery::always_on_top}};
  if (auto it = kFlags.find(name); it != kFlags.end()) return (*q).*(it->second);
  return std::unexpected("command `" + call.command + "` not found");
}

// Each window holds exactly one web view with the same label, so the webview list mirrors the
// window list and webview commands are answered from the window's state.
Answer CoreCommands::run_webview(std::string_view name, const Invoke& call) {
  if (name == "get_all_webviews") {
    json all = json::array();
    for (const auto& label : host_.window_labels()) {
      all.push_back({{"label", label}, {"windowLabel", label}});
    }
    return all;
  }
  auto label = label_arg(call);
  if (!label) return std::unexpected(label.error());
  if (name == "internal_toggle_devtools") {
    auto r = host_.toggle_devtools(*label);
    if (!r) return std::unexpected(r.error());
    return nullptr;
  }
  auto q = host_.query_window(*label);
  if (!q) return std::unexpected("webview not found: " + *label);
  // The web view fills its window's inner area.
  if (name == "webview_position") return json{{"x", 0}, {"y", 0}};
  if (name == "webview_size") return rect_size(q->inner);
  return std::unexpected("command `" + call.command + "` not found");
}

}  // namespace webshell::detail
