#!/usr/bin/env bash
# Many overlapping folder calls: the login page asks for 200 folders at once. One chooser is
# shown at a time, in the order asked, and no thread waits for the others; a sign-in made
# meanwhile completes; each call is answered as its chooser is dismissed with Escape; and a
# later call shows a chooser again.
source "$(dirname "$0")/lib.sh"

CALLS=200

e2e_start_x
e2e_engine_layout
e2e_page_driver

# The engine waits for a gate file before it announces itself, so the login page stays while
# the choosers are dismissed after the sign-in.
e2e_gate_engine

email=dev@zevo.local
password="clave-$RANDOM$RANDOM"
e2e_session_server "$email" "$password"
export ZEVO_BASE_URL="$E2E_SESSION_SERVER/anthropic/"

threads() { ls "/proc/$E2E_APP_PID/task" | wc -l; }

# The chooser titled <title>, visible: its window id, or nothing.
chooser() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true; }
no_chooser() { [ -z "$(chooser "$1")" ]; }
# Waits (up to 20 s) for the chooser titled <title>; sets DIALOG.
wait_chooser() {
  local deadline=$((SECONDS + 20))
  DIALOG=""
  until [ -n "$DIALOG" ]; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "no chooser titled \"$1\""
    sleep 0.05
    DIALOG=$(chooser "$1")
  done
}
# Dismisses the chooser titled <title> with Escape, as a user does. The key is pressed again
# when it reached the chooser before the chooser had the focus (or a slow build kept it busy).
dismiss() {
  local attempt
  wait_chooser "$1"
  for attempt in 1 2 3 4 5 6; do
    xdotool windowactivate --sync "$DIALOG" >/dev/null 2>&1 || true
    e2e_key Escape
    if e2e_wait_until 5 no_chooser "$1"; then
      [ "$attempt" = 1 ] || e2e_log "the chooser \"$1\" closed at press $attempt"
      return
    fi
  done
  e2e_fail "the chooser \"$1\" did not close on Escape"
}

e2e_start_app
e2e_wait_window
e2e_wait_login_page
e2e_page_run ready 'return typeof window.__ZEVO__.core.invoke;' >/dev/null
threads_before=$(threads)

# 200 calls at once; the page keeps each answer in the order it arrives.
e2e_page_run start "
  window.answers = [];
  for (let i = 1; i <= $CALLS; i++) {
    window.__ZEVO__.core.invoke('zevo_elegir_carpeta', {titulo: 'Carpeta ' + i}).then(
      (v) => window.answers.push([i, 'ok', v]),
      (e) => window.answers.push([i, 'rejected', String(e)]));
  }
  return 'started';" >/dev/null
wait_chooser "Carpeta 1"
sleep 1
[ -z "$(chooser "Carpeta 2")" ] || e2e_fail "a second chooser is shown while the first is open"
threads_waiting=$(threads)
e2e_log "threads: $threads_before before the calls, $threads_waiting while they wait"
[ $((threads_waiting - threads_before)) -lt 8 ] ||
  e2e_fail "waiting calls hold threads: $threads_before before, $threads_waiting while waiting"

# A sign-in through the same page while the calls wait: it completes, none of them answered.
signed_in=$(e2e_page_run signin "
  await window.__ZEVO__.core.invoke('iniciar_sesion', {usuario: '$email', contrasena: '$password'});
  return 'signed in with ' + window.answers.length + ' answers';")
[ "$signed_in" = '"signed in with 0 answers"' ] || e2e_fail "the sign-in did not complete: $signed_in"
e2e_wait_file "$E2E_TMP/session.log" "POST /api/session -> 200"
[ -s "$E2E_DATA_DIR/token.txt" ] || e2e_fail "the sign-in saved no token"

# Each chooser in turn, in the order asked; each Escape answers its call with null.
start=$SECONDS
for i in $(seq 1 "$CALLS"); do
  dismiss "Carpeta $i"
done
e2e_log "$CALLS choosers dismissed in $((SECONDS - start)) s"
answered() { [ "$(e2e_page_run "count-$RANDOM$RANDOM" 'return window.answers.length;')" = "$CALLS" ]; }
e2e_wait_until 20 answered || e2e_fail "not every call was answered"
expected=$(node -e 'console.log(JSON.stringify(Array.from({length: +process.argv[1]}, (_, i) => [i + 1, "ok", null])))' "$CALLS")
got=$(e2e_page_run answers 'return window.answers;')
[ "$got" = "$expected" ] || e2e_fail "the answers differ from $CALLS nulls in order: ${got:0:400}"

# A later call shows a chooser again, and is answered.
e2e_page_run later "
  window.later = window.__ZEVO__.core.invoke('zevo_elegir_carpeta', {titulo: 'Una más'});
  return 'asked';" >/dev/null
dismiss "Una más"
[ "$(e2e_page_run later-answer 'return await window.later;')" = null ] ||
  e2e_fail "the later call was not answered with null"

# The sign-in's engine takes the window.
touch "$E2E_ENGINE_GATE"
e2e_wait_log '[motor] page: loaded' 60

e2e_close
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
e2e_pass
