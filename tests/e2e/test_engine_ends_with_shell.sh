#!/usr/bin/env bash
# However the shell is ended, the engine of its saved session goes with it: SIGTERM, SIGHUP and
# SIGINT are an exit like the window's close (the engine is killed, then the shell ends killed by
# that signal), a SIGHUP inherited as ignored stays ignored, and when the X server or the Wayland
# compositor goes away the engine is killed before GTK ends the shell with code 1. So it is when
# GTK ends the shell on an X error it did not expect, or a library calls exit(); a panic alone
# leaves the engine running (the process ends at once, code 7).
source "$(dirname "$0")/lib.sh"

e2e_start_x
e2e_save_token
e2e_page_driver

# Starts the program and waits until its engine's page is shown; ENGINE is the engine's pid.
start_with_engine() {
  e2e_start_app
  [ "$GDK_BACKEND" = wayland ] || e2e_wait_window
  e2e_wait_log '[motor] page: loaded' 40
  ENGINE=$(ps -o pid=,comm= --ppid "$E2E_APP_PID" | awk '$2 == "node" {print $1}' | head -n1)
  [ -n "$ENGINE" ] || e2e_fail "no engine process under the program"
}

# Killed: gone, or at most a zombie left to a parent that does not reap orphans.
engine_dead() { [ ! -e "/proc/$ENGINE" ] || [ "$(awk '{print $3}' "/proc/$ENGINE/stat" 2>/dev/null)" = Z ]; }

# A signal ends the shell as it ends a program by default, after the engine was killed.
for case in TERM:143 HUP:129 INT:130; do
  signal=${case%%:*} code=${case##*:}
  # A background job of a script starts with SIGINT ignored; the shell must see it at its default.
  E2E_APP_PREFIX=(env --default-signal=INT)
  start_with_engine
  kill "-$signal" "$E2E_APP_PID"
  e2e_wait_exit
  [ "$E2E_EXIT_CODE" = "$code" ] || e2e_fail "SIG$signal: exit code $E2E_EXIT_CODE, expected $code"
  e2e_wait_until 10 engine_dead || e2e_fail "SIG$signal: the engine ($ENGINE) outlived the shell"
  e2e_log "SIG$signal: shell ended with $code, engine $ENGINE gone"
done

# Started with SIGHUP ignored (as under nohup): a hang-up changes nothing.
E2E_APP_PREFIX=(env --ignore-signal=HUP)
start_with_engine
kill -HUP "$E2E_APP_PID"
sleep 2
kill -0 "$E2E_APP_PID" 2>/dev/null && [ -z "$(_e2e_zombie "$E2E_APP_PID")" ] ||
  e2e_fail "the shell ended on a SIGHUP it was started ignoring"
engine_dead && e2e_fail "the engine ended on a SIGHUP the shell ignores"
e2e_close
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "closing the window after the ignored SIGHUP: exit code $E2E_EXIT_CODE"
e2e_wait_until 10 engine_dead || e2e_fail "the engine ($ENGINE) outlived the closed window"

# Ends from inside the program: GTK's end on an X error that it did not expect (the server
# refused a 16 MiB window title) and a library's exit(1) take the engine with them.
E2E_APP_PREFIX=()
for how in x-error exit; do
  start_with_engine
  e2e_page_end "$how"
  e2e_wait_exit
  [ "$E2E_EXIT_CODE" = 1 ] || e2e_fail "$how: exit code $E2E_EXIT_CODE, expected 1"
  e2e_wait_until 10 engine_dead || e2e_fail "$how: the engine ($ENGINE) outlived the shell"
  e2e_log "$how: shell ended with 1, engine $ENGINE gone"
done

# A panic ends the shell at once with code 7 and its report; the engine is left running.
start_with_engine
e2e_page_end panic
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 7 ] || e2e_fail "panic: exit code $E2E_EXIT_CODE, expected 7"
e2e_log_has "panicked at " || e2e_fail "panic: no report on standard error"
sleep 1
! engine_dead || e2e_fail "panic: the engine ($ENGINE) was killed"
kill -KILL "$ENGINE"

# The X server goes away: GTK ends the shell with code 1, and the engine is gone too.
start_with_engine
kill -TERM "$E2E_XVFB_PID"
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 1 ] || e2e_fail "display lost: exit code $E2E_EXIT_CODE, expected 1"
e2e_wait_until 10 engine_dead || e2e_fail "display lost: the engine ($ENGINE) outlived the shell"

# The same on Wayland: a headless weston is the compositor, and it goes away.
weston --backend=headless-backend.so --socket=wayland-e2e --idle-time=0 >"$E2E_TMP/weston.log" 2>&1 &
weston_pid=$!
e2e_track "$weston_pid"
e2e_wait_until 10 test -S "$XDG_RUNTIME_DIR/wayland-e2e" || e2e_fail "weston did not start"
export GDK_BACKEND=wayland WAYLAND_DISPLAY=wayland-e2e
start_with_engine
kill -TERM "$weston_pid"
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 1 ] || e2e_fail "compositor lost: exit code $E2E_EXIT_CODE, expected 1"
e2e_wait_until 10 engine_dead || e2e_fail "compositor lost: the engine ($ENGINE) outlived the shell"

e2e_pass
