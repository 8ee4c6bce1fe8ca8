#!/usr/bin/env bash
# Downloads that a page starts (a navigation to an attachment) go into the user's Downloads
# folder, as configured in user-dirs.dirs, under a name not yet in use there: the user's own
# files stay as they were, a name that looks like a path lands inside the folder under its last
# component, and a download that fails leaves nothing behind.
source "$(dirname "$0")/lib.sh"

downloads="$HOME/Descargas"
mkdir -p "$downloads"
printf 'XDG_DOWNLOAD_DIR="$HOME/Descargas"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
printf 'las notas del usuario\n' >"$downloads/notes.txt"
printf 'trabajo del usuario\n' >"$downloads/data.bin.wkdownload"
cp -p "$downloads/notes.txt" "$E2E_TMP/notes.orig"
cp -p "$downloads/data.bin.wkdownload" "$E2E_TMP/work.orig"

e2e_bg "$E2E_TMP/server.log" node "$ZEVO_SOURCE_DIR/tests/e2e/download_server.mjs"
e2e_wait_file "$E2E_TMP/server.log" "download server: http://127.0.0.1:"
server=$(sed -n 's/^download server: //p' "$E2E_TMP/server.log" | head -n1)
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy ALL_PROXY all_proxy NO_PROXY no_proxy

e2e_page_driver
e2e_start_x
e2e_start_app
e2e_wait_window
e2e_wait_login_page

# Navigates the window to an address of the server (a path and query) as the page would.
navigate() {
  e2e_page_run "$1" "location.href = '$server$2'; return true;" >/dev/null
}
# Waits until <file> holds exactly <text>.
holds() { [ "$(cat "$1" 2>/dev/null)" = "$2" ]; }
wait_content() {
  e2e_wait_until 30 holds "$1" "$2" ||
    e2e_fail "$1 does not hold \"$2\" (holds \"$(cat "$1" 2>/dev/null)\")"
}

# A name in use gets the first free number; the user's file is untouched.
navigate first '/file?name=notes.txt&body=primera'
wait_content "$downloads/notes (1).txt" primera
navigate second '/file?name=notes.txt&body=segunda'
wait_content "$downloads/notes (2).txt" segunda
cmp -s "$downloads/notes.txt" "$E2E_TMP/notes.orig" || e2e_fail "the user's notes.txt changed"

# A name whose work file is taken is passed over, and that file is left alone.
navigate work '/file?name=data.bin&body=datos'
wait_content "$downloads/data (1).bin" datos
[ ! -e "$downloads/data.bin" ] || e2e_fail "data.bin was written though its work file is the user's"
cmp -s "$downloads/data.bin.wkdownload" "$E2E_TMP/work.orig" || e2e_fail "the user's data.bin.wkdownload changed"

# Only the last component of a path-like name counts.
navigate path '/file?name=../../evil.txt&body=fuera'
wait_content "$downloads/evil.txt" fuera
navigate backslash '/file?name=..%5C..%5Cevil2.txt&body=fuera2'
wait_content "$downloads/evil2.txt" fuera2
navigate dots '/file?name=..&body=puntos'
wait_content "$downloads/download" puntos

# Failed downloads leave no file; the download after them shows they were handled.
navigate missing '/missing?name=missing.txt'
e2e_wait_file "$E2E_TMP/server.log" "GET /missing"
navigate broken '/broken?name=broken.txt'
e2e_wait_file "$E2E_TMP/server.log" "cut /broken"
navigate last '/file?name=last.txt&body=fin'
wait_content "$downloads/last.txt" fin

e2e_close
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"

# Nothing else was written, in the folder or out of it.
expected=$(printf '%s\n' data.bin.wkdownload 'data (1).bin' download evil.txt evil2.txt last.txt \
  notes.txt 'notes (1).txt' 'notes (2).txt' | sort)
actual=$(ls -A "$downloads" | sort)
[ "$actual" = "$expected" ] || e2e_fail "the Downloads folder holds: $(echo $actual)"
outside=$(find "$E2E_TMP" -name 'evil*' -not -path "$downloads/*")
[ -z "$outside" ] || e2e_fail "written outside the Downloads folder: $outside"
e2e_pass
