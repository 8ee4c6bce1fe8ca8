# Shared harness of the end-to-end tests: sourced by tests/e2e/test_*.sh.
#
# It gives each test its own X server (Xvfb on a free display) with openbox as window manager,
# a private HOME and XDG folders, and helpers to start the real binary, find its window, type,
# press keys, take screenshots and close the window as a user would. Everything it starts is
# ended by an EXIT trap.
#
# Environment from ctest: ZEVO_BIN (the program), ZEVO_SOURCE_DIR, ZEVO_BINARY_DIR.
#
# Typical use:
#   source "$(dirname "$0")/lib.sh"
#   e2e_start_x
#   e2e_start_app
#   e2e_wait_window
#   e2e_wait_log '[zevo] datos: '
#   e2e_close
#   e2e_wait_exit; [ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
#   e2e_pass

set -euo pipefail

: "${ZEVO_BIN:?ZEVO_BIN must name the zevo-veda binary}"
: "${ZEVO_SOURCE_DIR:=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
: "${ZEVO_BINARY_DIR:=$(dirname "$(dirname "$ZEVO_BIN")")}"
export ZEVO_BIN ZEVO_SOURCE_DIR ZEVO_BINARY_DIR

E2E_NAME=$(basename "${0%.sh}")
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/zevo-e2e-$E2E_NAME.XXXXXX")
E2E_LOG="$E2E_TMP/app.stderr"    # the program's standard error
E2E_OUT="$E2E_TMP/app.stdout"    # the program's standard output
E2E_PIDS=()                      # helpers started by the harness or the test (killed at exit)
E2E_APP_PID=""                   # the program, in a process group of its own
E2E_WID=""                       # the main window's X id, once found
E2E_EXIT_CODE=""                 # set by e2e_wait_exit
E2E_KEEP=${E2E_KEEP:-}           # set to keep the temp folder for inspection

# A private user: nothing of the developer's HOME is read or written.
export HOME="$E2E_TMP/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$E2E_TMP/run"
export TMPDIR="$E2E_TMP/tmp"
unset LOCALAPPDATA ZEVO_BASE_URL ZEVO_DATA_DIR WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
# WebKit under a virtual X server: no GPU, no accessibility bus.
export LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1 GDK_BACKEND=x11
export E2E_TMP E2E_LOG
# The data folder the program picks with this environment.
E2E_DATA_DIR="$XDG_DATA_HOME/dev.arudizuz.evevede"

e2e_log() { printf '[e2e %s] %s\n' "$E2E_NAME" "$*" >&2; }

_e2e_dump() {
  if [ -s "$E2E_LOG" ]; then
    echo "----- program stderr ($E2E_LOG) -----" >&2
    tail -n 80 "$E2E_LOG" >&2
    echo "-------------------------------------" >&2
  fi
}

# Fails the test with a message and the end of the program's standard error.
e2e_fail() {
  printf '[e2e %s] FAIL: %s\n' "$E2E_NAME" "$*" >&2
  _e2e_dump
  E2E_KEEP=${E2E_KEEP:-1}
  exit 1
}

e2e_pass() { e2e_log "PASS"; exit 0; }

_e2e_cleanup() {
  local status=$?
  if [ -n "$E2E_APP_PID" ] && kill -0 "$E2E_APP_PID" 2>/dev/null; then
    # The program leads its own process group: its browser processes and engine go with it.
    kill -KILL -- "-$E2E_APP_PID" 2>/dev/null || kill -KILL "$E2E_APP_PID" 2>/dev/null || true
    { wait "$E2E_APP_PID"; } 2>/dev/null || true  # reaped here: no "Killed" job notice
  elif [ -n "$E2E_APP_PID" ]; then
    # The program ended; an engine it left behind is still in its group.
    kill -KILL -- "-$E2E_APP_PID" 2>/dev/null || true
  fi
  local pid
  for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
    pid=${E2E_PIDS[$i]}
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${E2E_PIDS[@]}"; do
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  { wait; } 2>/dev/null || true  # no "Killed" job notices
  if [ "$status" -ne 0 ] || [ -n "$E2E_KEEP" ]; then
    e2e_log "files kept in $E2E_TMP"
  else
    rm -rf "$E2E_TMP"
  fi
}
trap _e2e_cleanup EXIT
trap 'exit 130' INT TERM

# Registers a process the harness must end at exit.
e2e_track() { E2E_PIDS+=("$@"); }

# Waits until a command succeeds: e2e_wait_until <seconds> <command...>. Returns 1 on time-out.
e2e_wait_until() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# Starts Xvfb on a free display and openbox on it; exports DISPLAY. Xvfb's pid is E2E_XVFB_PID.
e2e_start_x() {
  local dfile="$E2E_TMP/display" i
  Xvfb -displayfd 9 -screen 0 1600x1000x24 -nolisten tcp -noreset \
    9>"$dfile" >"$E2E_TMP/xvfb.log" 2>&1 &
  E2E_XVFB_PID=$!
  e2e_track "$E2E_XVFB_PID"
  for i in $(seq 100); do
    grep -q '^[0-9][0-9]*$' "$dfile" 2>/dev/null && break
    sleep 0.1
  done
  grep -q '^[0-9][0-9]*$' "$dfile" 2>/dev/null || { cat "$E2E_TMP/xvfb.log" >&2; e2e_fail "Xvfb did not start"; }
  export DISPLAY=":$(head -n1 "$dfile")"
  # A private D-Bus session, ended with the test: without one, GLib autolaunches a bus (and the
  # accessibility bus launcher) that outlives the X server.
  eval "$(dbus-launch --sh-syntax)"
  e2e_track "$DBUS_SESSION_BUS_PID"
  openbox --sm-disable >"$E2E_TMP/openbox.log" 2>&1 &
  e2e_track $!
  e2e_wait_until 10 wmctrl -m || e2e_fail "openbox did not start on $DISPLAY"
  e2e_log "X server on $DISPLAY"
}

# Puts a fake program first on PATH: e2e_fake_bin <name> <script text>.
e2e_fake_bin() {
  mkdir -p "$E2E_TMP/bin"
  printf '%s\n' "$2" >"$E2E_TMP/bin/$1"
  chmod +x "$E2E_TMP/bin/$1"
  case ":$PATH:" in *":$E2E_TMP/bin:"*) ;; *) export PATH="$E2E_TMP/bin:$PATH" ;; esac
}

# A fake xdg-open that records each call's arguments, one per line, in $E2E_TMP/xdg-open.<n>.
e2e_fake_xdg_open() {
  e2e_fake_bin xdg-open '#!/bin/sh
n=0; while [ -e "$E2E_TMP/xdg-open.$n" ]; do n=$((n + 1)); done
{ echo "argc=$#"; for a in "$@"; do printf "%s\n" "$a"; done; } >"$E2E_TMP/xdg-open.$n.part"
mv "$E2E_TMP/xdg-open.$n.part" "$E2E_TMP/xdg-open.$n"'
}

# A free TCP port on 127.0.0.1.
e2e_free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close();});'
}

# Starts the program with stderr captured to $E2E_LOG; extra arguments are passed to it.
# Set variables for it in the environment before the call. Its pid is E2E_APP_PID.
# With E2E_CLOSED_STREAM set to 0, 1 or 2 the program starts with that standard stream closed.
# E2E_APP_PREFIX, when set, is a command that execs the program in the same process, e.g.
# E2E_APP_PREFIX=(env --ignore-signal=HUP).
E2E_APP_PREFIX=()
e2e_start_app() {
  [ -x "$ZEVO_BIN" ] || e2e_fail "ZEVO_BIN is not an executable: $ZEVO_BIN"
  : >"$E2E_LOG"
  # setsid makes the program lead a process group of its own, so the trap can end the browser
  # processes and any engine it started with it.
  local run=(setsid "${E2E_APP_PREFIX[@]}" "$ZEVO_BIN" "$@")
  case "${E2E_CLOSED_STREAM:-}" in
    0) "${run[@]}" <&- >"$E2E_OUT" 2>"$E2E_LOG" & ;;
    1) "${run[@]}" </dev/null >&- 2>"$E2E_LOG" & ;;
    2) "${run[@]}" </dev/null >"$E2E_OUT" 2>&- & ;;
    *) "${run[@]}" </dev/null >"$E2E_OUT" 2>"$E2E_LOG" & ;;
  esac
  E2E_APP_PID=$!
  e2e_log "program started, pid $E2E_APP_PID"
}

# Waits for the window titled exactly "ZEVO Veda" (default 40 s); sets E2E_WID.
# xdotool's search gives up at once when a window it looks at is destroyed meanwhile (another
# program's window closing): it is asked again until the time is up.
e2e_wait_window() {
  local seconds=${1:-40} title=${2:-ZEVO Veda} deadline
  deadline=$((SECONDS + seconds))
  E2E_WID=
  while [ -z "$E2E_WID" ] && [ "$SECONDS" -lt "$deadline" ]; do
    E2E_WID=$(timeout "$((deadline - SECONDS + 1))" xdotool search --sync --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1) || true
    [ -n "$E2E_WID" ] || sleep 0.1
  done
  [ -n "$E2E_WID" ] || e2e_fail "no window titled \"$title\" within ${seconds}s"
  e2e_log "window $E2E_WID"
}

# Waits until the program's stderr holds a line containing <text> (fixed string; default 30 s).
e2e_wait_log() {
  local text=$1 seconds=${2:-30}
  e2e_wait_until "$seconds" grep -qF -- "$text" "$E2E_LOG" || e2e_fail "no line with \"$text\" on stderr within ${seconds}s"
}

# Waits until a file holds a line containing <text>: e2e_wait_file <file> <text> [seconds].
e2e_wait_file() {
  local file=$1 text=$2 seconds=${3:-30}
  e2e_wait_until "$seconds" grep -qF -- "$text" "$file" || e2e_fail "no line with \"$text\" in $file within ${seconds}s"
}

# Whether the program's stderr holds <text>.
e2e_log_has() { grep -qF -- "$1" "$E2E_LOG"; }

# Gives the main window the keyboard focus.
e2e_focus() {
  [ -n "$E2E_WID" ] || e2e_fail "e2e_focus before e2e_wait_window"
  xdotool windowactivate --sync "$E2E_WID" >/dev/null 2>&1 || xdotool windowfocus --sync "$E2E_WID" >/dev/null 2>&1 || true
}

# Types text into the focused field of the focused window.
e2e_type() { xdotool type --delay 15 -- "$1"; }

# Presses keys, e.g. e2e_key Tab, e2e_key Return, e2e_key ctrl+a.
e2e_key() { xdotool key --delay 30 -- "$@"; }

# Saves a screenshot of the main window (or of the whole screen without one) as PNG.
e2e_screenshot() {
  local file=$1
  if [ -n "$E2E_WID" ]; then import -window "$E2E_WID" "$file"; else import -window root "$file"; fi
}

# Size of the main window's client area as "<width>x<height>".
e2e_window_size() {
  xwininfo -id "$E2E_WID" | awk '/^  Width:/{w=$2} /^  Height:/{h=$2} END{print w "x" h}'
}

# Closes the main window through the window manager, as a click on its close button does.
e2e_close() {
  [ -n "$E2E_WID" ] || e2e_fail "e2e_close before e2e_wait_window"
  wmctrl -i -c "$E2E_WID"
}

# Waits for the program to end (default 20 s) and sets E2E_EXIT_CODE; fails on time-out.
e2e_wait_exit() {
  local seconds=${1:-20} deadline
  deadline=$((SECONDS + seconds))
  while kill -0 "$E2E_APP_PID" 2>/dev/null && [ -z "$(_e2e_zombie "$E2E_APP_PID")" ]; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "the program did not end within ${seconds}s"
    sleep 0.1
  done
  E2E_EXIT_CODE=0
  wait "$E2E_APP_PID" || E2E_EXIT_CODE=$?
  e2e_log "program ended with code $E2E_EXIT_CODE"
}
_e2e_zombie() { awk '{print ($3 == "Z") ? "z" : ""}' "/proc/$1/stat" 2>/dev/null; }

# Starts a command in the background, tracked for clean-up: e2e_bg <log file> <command...>.
# The pid is in E2E_BG_PID.
e2e_bg() {
  local log=$1; shift
  "$@" >"$log" 2>&1 &
  E2E_BG_PID=$!
  e2e_track "$E2E_BG_PID"
}

# Lays out a copy of the program with the sample engine beside it (runtime/node/node linked to
# this machine's Node.js, launcher.mjs from dev/) and points ZEVO_BIN at the copy, so the
# program can start the engine whatever the build folder holds.
e2e_engine_layout() {
  local app="$E2E_TMP/app" node_bin
  node_bin=$(command -v node) || e2e_fail "node is not installed"
  mkdir -p "$app/runtime/node"
  cp "$ZEVO_BIN" "$app/zevo-veda"
  ln -sf "$node_bin" "$app/runtime/node/node"
  cp "$ZEVO_SOURCE_DIR/dev/launcher.mjs" "$app/launcher.mjs"
  ZEVO_BIN="$app/zevo-veda"
}

# Saves a session token in the program's data folder, so that it starts the engine at once.
e2e_save_token() {
  mkdir -p "$E2E_DATA_DIR"
  printf '%s' "${1:-e2e-token}" >"$E2E_DATA_DIR/token.txt"
}

# The colour of one pixel of the main window as "#rrggbb": e2e_pixel <x> <y>.
e2e_pixel() {
  import -window "$E2E_WID" -crop "1x1+$1+$2" +repage -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*\(#[0-9A-Fa-f]\{6\}\).*/\1/p' | head -n1 | tr 'A-F' 'a-f'
}

# Whether a "#rrggbb" colour is dark blue (the login page's background), not white or black.
e2e_is_login_background() {
  local c=${1#\#} r g b
  [ ${#c} -eq 6 ] || return 1
  r=$((16#${c:0:2})); g=$((16#${c:2:2})); b=$((16#${c:4:2}))
  [ "$b" -gt 30 ] && [ "$b" -lt 110 ] && [ "$r" -lt 40 ] && [ "$b" -gt "$r" ] && [ "$b" -gt "$g" ]
}

# Waits until the window shows the login page (its dark-blue background in a corner).
e2e_wait_login_page() {
  local seconds=${1:-30}
  e2e_wait_until "$seconds" _e2e_login_shown || e2e_fail "the login page was not shown within ${seconds}s (corner pixel $(e2e_pixel 4 4))"
}
_e2e_login_shown() { e2e_is_login_background "$(e2e_pixel 4 4)"; }

# Lets the test run script in the program's page (tests/e2e/page_driver.cpp, loaded as a GTK
# module): call before e2e_start_app.
e2e_page_driver() {
  : "${ZEVO_E2E_PAGE_DRIVER:?ZEVO_E2E_PAGE_DRIVER must name the page driver module}"
  [ -f "$ZEVO_E2E_PAGE_DRIVER" ] || e2e_fail "the page driver is not built: $ZEVO_E2E_PAGE_DRIVER"
  export ZEVO_E2E_DRIVER_DIR="$E2E_TMP/page-driver"
  mkdir -p "$ZEVO_E2E_DRIVER_DIR"
  export GTK_MODULES="$ZEVO_E2E_PAGE_DRIVER${GTK_MODULES:+:$GTK_MODULES}"
}

# Runs the body of an async function in the page, as its own script would, and prints the
# settled value as JSON: e2e_page_run <name> <body> [seconds, default 30]. Fails the test when
# it throws or does not settle in time. Each name is used once.
e2e_page_run() {
  local name=$1 body=$2 seconds=${3:-30} base="$ZEVO_E2E_DRIVER_DIR/$1"
  printf '%s' "$body" >"$base.part" && mv "$base.part" "$base.js"
  e2e_wait_until "$seconds" test -e "$base.out" -o -e "$base.err" ||
    e2e_fail "the page did not settle script \"$name\" within ${seconds}s"
  [ ! -e "$base.err" ] || e2e_fail "script \"$name\" failed in the page: $(cat "$base.err")"
  cat "$base.out"
}

# Ends the program from inside, through the page driver: e2e_page_end x-error | exit | panic
# (see page_driver.cpp). Returns at once; wait for the end with e2e_wait_exit.
e2e_page_end() {
  local base="$ZEVO_E2E_DRIVER_DIR/end-$1"
  printf '%s' "$1" >"$base.part" && mv "$base.part" "$base.end"
}

# Makes the engine of e2e_engine_layout wait for the file $E2E_ENGINE_GATE before it starts
# serving and announces itself; `touch "$E2E_ENGINE_GATE"` lets it go.
e2e_gate_engine() {
  local app_dir
  app_dir=$(dirname "$ZEVO_BIN")
  E2E_ENGINE_GATE="$E2E_TMP/engine-gate"
  mv "$app_dir/launcher.mjs" "$app_dir/launcher-sample.mjs"
  cat >"$app_dir/launcher.mjs" <<JS
import fs from 'node:fs';
while (!fs.existsSync('$E2E_ENGINE_GATE')) await new Promise((r) => setTimeout(r, 50));
await import('./launcher-sample.mjs');
JS
}

# Starts the development session server for one account: e2e_session_server <email> <password>
# [token]. It logs to $E2E_TMP/session.log; its address is E2E_SESSION_SERVER. Requests to
# 127.0.0.1 go straight to it, whatever proxy the machine has.
e2e_session_server() {
  ZEVO_DEV_EMAIL=$1 ZEVO_DEV_PASSWORD=$2 ZEVO_DEV_TOKEN=${3:-} \
    e2e_bg "$E2E_TMP/session.log" node "$ZEVO_SOURCE_DIR/dev/session-server.mjs"
  e2e_wait_file "$E2E_TMP/session.log" "session server: http://127.0.0.1:"
  E2E_SESSION_SERVER=$(sed -n 's/^session server: //p' "$E2E_TMP/session.log" | head -n1)
  unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy ALL_PROXY all_proxy NO_PROXY no_proxy REQUEST_METHOD
}
