#!/usr/bin/env bash
# With a saved token.txt the real program starts the sample engine at start-up, shows its page,
# that page can open links but not sign in, and closing the window kills the engine.
source "$(dirname "$0")/lib.sh"

e2e_start_x
e2e_fake_xdg_open

mkdir -p "$E2E_DATA_DIR"
secret="token-que-no-se-muestra-$RANDOM"
printf '%s' "$secret" >"$E2E_DATA_DIR/token.txt"

# The engine is told the trimmed base URL (whose password is never printed); the page runs two
# calls on load.
base_password="clave-del-servidor-$RANDOM"
export ZEVO_BASE_URL=$'  http://zevo:'"$base_password"$'@127.0.0.1:9/base \t'
link='https://example.com/ruta?a=1&b=dos'
open_args=$(node -e 'console.log(encodeURIComponent(JSON.stringify({url: process.argv[1]})))' "$link")
login_args=$(node -e 'console.log(encodeURIComponent(JSON.stringify({usuario: "a@b.c", contrasena: "x"})))')
export ZEVO_ENGINE_PAGE="/?call=zevo_abrir&args=$open_args&call=iniciar_sesion&args=$login_args"

e2e_start_app
e2e_wait_window

e2e_wait_log '[motor] engine: base url http://127.0.0.1:9/base'
e2e_log_has '[motor] engine: token present' || e2e_fail "the engine did not see token.txt"
e2e_wait_log '[motor] page: loaded'
e2e_wait_log '[motor] page: picker present'
e2e_wait_log '[motor] page: zevo_abrir -> ok'
e2e_wait_log '[motor] page: iniciar_sesion -> rejected: Command iniciar_sesion not allowed by ACL'

# The link reached the default browser as one argument, unchanged.
e2e_wait_until 10 test -e "$E2E_TMP/xdg-open.0" || e2e_fail "xdg-open was not started"
[ "$(cat "$E2E_TMP/xdg-open.0")" = "argc=1
$link" ] || e2e_fail "xdg-open got: $(cat "$E2E_TMP/xdg-open.0")"

if grep -qF -- "$secret" "$E2E_LOG" "$E2E_OUT"; then e2e_fail "the token was printed"; fi
if grep -qF -- "$base_password" "$E2E_LOG" "$E2E_OUT"; then e2e_fail "the server password was printed"; fi
if grep -qF '[zevo] URL del motor' "$E2E_LOG"; then e2e_fail "the ready line was refused"; fi

# The engine: the program's child running the runtime beside it.
engine=$(ps -o pid=,comm= --ppid "$E2E_APP_PID" | awk '$2 == "node" {print $1}' | head -n1)
[ -n "$engine" ] || e2e_fail "no engine process under the program"
grep -qF "$(dirname "$ZEVO_BIN")/launcher.mjs" <(tr '\0' '\n' <"/proc/$engine/cmdline") ||
  e2e_fail "the engine does not run launcher.mjs beside the program"

e2e_close
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"

# Killed: gone, or at most a zombie left to a parent that does not reap orphans.
engine_dead() { [ ! -e "/proc/$engine" ] || [ "$(awk '{print $3}' "/proc/$engine/stat" 2>/dev/null)" = Z ]; }
e2e_wait_until 10 engine_dead || e2e_fail "the engine ($engine) still runs after the window closed"

e2e_pass
