#!/usr/bin/env bash
# Signing in against a session server whose success answer is compressed with a transfer coding
# (dev/hostile-session-server.mjs: 256 MiB of JSON white space after a token, a quarter of a
# megabyte on the wire): the page is told the answer was unexpected, nothing is saved, and the
# shell carries on. The shell's peak memory is logged as a figure.
source "$(dirname "$0")/lib.sh"

e2e_page_driver
e2e_start_x

e2e_bg "$E2E_TMP/hostile.log" node "$ZEVO_SOURCE_DIR/dev/hostile-session-server.mjs" \
  --mode gzip-transfer --inflated-mb 256
e2e_wait_file "$E2E_TMP/hostile.log" "hostile session server: http://127.0.0.1:"
server=$(sed -n 's/^hostile session server: //p' "$E2E_TMP/hostile.log" | head -n1)
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy ALL_PROXY all_proxy NO_PROXY no_proxy REQUEST_METHOD
export ZEVO_BASE_URL="$server/anthropic"

e2e_start_app
e2e_wait_window
e2e_wait_login_page

answer=$(e2e_page_run signin "
return await window.__ZEVO__.core.invoke('iniciar_sesion', {usuario: 'dev@zevo.local', contrasena: 'clave'})
  .then((v) => 'resolved ' + JSON.stringify(v), (e) => 'rejected ' + String(e));
" 60)
e2e_log "answer: $answer; shell's $(grep VmHWM "/proc/$E2E_APP_PID/status" | tr -s ' \t' ' ')"
[ "$answer" = '"rejected Respuesta inesperada del servidor: error decoding response body"' ] ||
  e2e_fail "the sign-in answered $answer"
e2e_wait_file "$E2E_TMP/hostile.log" "POST /api/session HTTP/1.1 -> gzip-transfer"
[ ! -e "$E2E_DATA_DIR/token.txt" ] || e2e_fail "token.txt was written: $(cat "$E2E_DATA_DIR/token.txt")"

e2e_close
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
e2e_pass
