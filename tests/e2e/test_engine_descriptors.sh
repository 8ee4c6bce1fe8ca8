#!/usr/bin/env bash
# The engine gets only its standard streams: not a descriptor the program inherited (here fd 9,
# open on a file of the test's), nor one the program or its libraries hold.
source "$(dirname "$0")/lib.sh"

e2e_start_x
e2e_save_token
export ZEVO_BASE_URL=http://127.0.0.1:9/

# "<fd> <target>" for each descriptor from 3 up of a process (self: the lister, ls, whose own
# folder descriptor is left out).
fd_targets() {
  LC_ALL=C ls -l "/proc/$1/fd" 2>/dev/null |
    awk '$(NF-1) == "->" && $(NF-2) >= 3 && $NF !~ /^\/proc\/[0-9]+\/fd$/ {print $(NF-2), $NF}'
}

inherited_file="$E2E_TMP/inherited-by-the-shell"
: >"$inherited_file"
exec 9<"$inherited_file"
passed_on=$(fd_targets self)  # what every child of this script inherits from 3 up, fd 9 too
grep -qxF "9 $inherited_file" <<<"$passed_on" || e2e_fail "fd 9 is not passed on: $passed_on"
e2e_start_app
exec 9<&-

e2e_wait_window
e2e_wait_log '[motor] engine: base url http://127.0.0.1:9/'
engine=$(ps -o pid=,comm= --ppid "$E2E_APP_PID" | awk '$2 == "node" {print $1}' | head -n1)
[ -n "$engine" ] || e2e_fail "no engine process under the program"
program_fds=$(fd_targets "$E2E_APP_PID")
grep -qxF "9 $inherited_file" <<<"$program_fds" || e2e_fail "the program did not inherit fd 9"

# Targets are compared, since Node opens descriptors of its own. Anonymous inodes and devices
# are left out: their names are shared by unrelated descriptors (Node opens /dev/urandom too).
engine_fds=$(fd_targets "$engine")
[ -n "$engine_fds" ] || e2e_fail "no descriptors read for the engine ($engine)"
shared=$(awk 'NR == FNR { held[substr($0, index($0, " ") + 1)]; next }
              { t = substr($0, index($0, " ") + 1) }
              t in held && t !~ /^(anon_inode:|\/dev\/)/' \
  <(printf '%s\n' "$passed_on" "$program_fds") <(printf '%s\n' "$engine_fds"))
[ -z "$shared" ] || e2e_fail "the engine holds descriptors of the program's: $shared"

e2e_close
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
e2e_pass
