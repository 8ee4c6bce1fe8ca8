#!/usr/bin/env bash
# Without a usable Downloads folder (none configured, or the home folder itself, as
# xdg-user-dirs writes for a folder the user turned off) a download is cancelled with one line
# on standard error, and nothing is written: not in the home folder, not anywhere.
source "$(dirname "$0")/lib.sh"

e2e_bg "$E2E_TMP/server.log" node "$ZEVO_SOURCE_DIR/tests/e2e/download_server.mjs"
e2e_wait_file "$E2E_TMP/server.log" "download server: http://127.0.0.1:"
server=$(sed -n 's/^download server: //p' "$E2E_TMP/server.log" | head -n1)
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy ALL_PROXY all_proxy NO_PROXY no_proxy

line='[zevo] descarga cancelada: no hay carpeta de Descargas utilizable'
e2e_page_driver
e2e_start_x
for setting in none home; do
  case $setting in
    none) rm -f "$XDG_CONFIG_HOME/user-dirs.dirs" ;;
    home) printf 'XDG_DOWNLOAD_DIR="$HOME"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs" ;;
  esac
  before=$(ls -A "$HOME")
  e2e_start_app
  e2e_wait_window
  e2e_wait_login_page
  e2e_page_run "navigate-$setting" "location.href = '$server/file?name=notes.txt&body=x'; return true;" >/dev/null
  e2e_wait_log "$line"
  e2e_close
  e2e_wait_exit
  [ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "$setting: exit code $E2E_EXIT_CODE"

  [ "$(grep -c -- 'descarga' "$E2E_LOG")" = 1 ] || e2e_fail "$setting: not one line: $(grep -- 'descarga' "$E2E_LOG")"
  [ "$(ls -A "$HOME")" = "$before" ] || e2e_fail "$setting: the home folder now holds $(ls -A "$HOME" | tr '\n' ' ')"
  written=$(find "$E2E_TMP" -name 'notes*')
  [ -z "$written" ] || e2e_fail "$setting: the download was written: $written"
done
e2e_pass
