#!/usr/bin/env bash
# Page commands from a page served on 127.0.0.1 (the sample engine's, started at once because a
# session is saved): zevo_abrir hands the address whole, as one argument, to the default browser;
# an address that is not http(s) is refused with the program's message; misspelt command names
# are refused by the permission table.
source "$(dirname "$0")/lib.sh"

e2e_engine_layout
e2e_fake_xdg_open
e2e_save_token
export ZEVO_BASE_URL="http://127.0.0.1:9"

link='https://example.com/buscar?q=uno dos&x="comillas"&y='"'"'simples'"'"'&z=$(id)'
enc() { node -e 'console.log(encodeURIComponent(process.argv[1]))' "$1"; }
call() { printf 'call=%s&args=%s' "$(enc "$1")" "$(enc "$2")"; }
json_url() { node -e 'console.log(JSON.stringify({url: process.argv[1]}))' "$1"; }
query="$(call zevo_abrir "$(json_url "$link")")&$(call Zevo_abrir '{"url":"https://example.com/"}')"
query="$query&$(call 'zevo_abrir ' '{"url":"https://example.com/"}')&$(call zevo_abrir '{"url":"HTTP://EXAMPLE.COM/"}')"
export ZEVO_ENGINE_QUERY="$query"

e2e_start_x
e2e_start_app
e2e_wait_window
e2e_wait_log '[motor] page: loaded' 40
e2e_wait_log '[motor] page: zevo_abrir -> ok'
e2e_wait_log '[motor] page: Zevo_abrir -> rejected: Command Zevo_abrir not allowed by ACL'
e2e_wait_log '[motor] page: zevo_abrir  -> rejected: Command zevo_abrir  not allowed by ACL'
e2e_wait_log '[motor] page: zevo_abrir -> rejected: Solo se pueden abrir direcciones http o https.'

# Exactly one browser start, with the address whole as its single argument.
e2e_wait_until 10 test -e "$E2E_TMP/xdg-open.0" || e2e_fail "xdg-open was not started"
expected=$(printf 'argc=1\n%s' "$link")
[ "$(cat "$E2E_TMP/xdg-open.0")" = "$expected" ] || e2e_fail "xdg-open got: $(cat "$E2E_TMP/xdg-open.0")"
sleep 1
[ ! -e "$E2E_TMP/xdg-open.1" ] || e2e_fail "the browser was started more than once"

e2e_close
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
e2e_pass
