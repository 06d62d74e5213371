#!/usr/bin/env bash
# usage: scripts/demo.sh [PATH/TO/tovrel]
# A short session of real tovrel commands. Each line is printed as typed at a prompt and then
# run exactly as printed (eval), with what it printed and its exit status, so that every line
# pastes into bash. The first two lines put the binary's folder on PATH and enter the session
# folder, which stays after the demo so that the lines can be pasted again, in order.
# The shown lines are run by eval, so that the variables in them are expanded only then.
# shellcheck disable=SC2016,SC2154
set -uo pipefail
bin=$(realpath -m "${1:-build/tovrel}")
if [ "$(basename "$bin")" != tovrel ] || [ ! -x "$bin" ]; then
  echo "demo.sh: no executable named tovrel at $bin" >&2
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
golden_dir=$(cd "$here/../tests/envelope/golden" && pwd)
session=$(mktemp -d "${TMPDIR:-/tmp}/tovrel-demo.XXXXXX")
out=$(mktemp)  # what the last line printed; outside the session, which the reader keeps
trap 'rm -f "$out"' EXIT

# One word as bash reads it back: bare when no character in it means anything to the shell,
# else in single quotes (a quote inside as '\'').
quote() {
  if [[ -n $1 && $1 != *[!A-Za-z0-9_./:=@%+,-]* ]]; then
    printf '%s' "$1"
  else
    printf "'%s'" "${1//"'"/"'\\''"}"
  fi
}
# step LINE: prints LINE and runs it in this shell, for a line that prints nothing.
step() {
  printf '$ %s\n' "$1"
  eval "$1"
}
# show LINE: prints LINE, runs it in this shell and shows what it printed and its exit status.
# What it printed is kept in $out for the lines that follow.
show() {
  printf '\n$ %s\n' "$1"
  eval "$1" > "$out"
  local status=$?
  cat "$out"
  if [ -n "$(tail -c 1 "$out")" ]; then
    printf '\n(exit %d; tovrel printed no newline at the end, the demo added the one above)\n' \
      "$status"
  else
    printf '(exit %d)\n' "$status"
  fi
}
# The value of a string or number field of the JSON object printed last.
field() { sed -n "s/.*\"$1\":\"\{0,1\}\([^\",}]*\).*/\1/p" "$out"; }

echo "Every line after a \$ below is run exactly as printed, so it pastes into bash."
echo "The session folder $session stays after the demo: paste the lines in order"
echo "to run them again, and remove it with: rm -rf $(quote "$session")"
echo
step "export PATH=$(quote "$(dirname "$bin")"):\$PATH"
step "cd $(quote "$session")"

echo; echo "== Time"
show 'tovrel time now'
show 'tovrel time after --ms 20'

echo; echo "== Execute"
show "tovrel exec run --cmd sh --arg -c --arg 'echo out; echo err >&2; exit 3'"
show 'tovrel exec run --cmd sleep --arg 5 --timeout 0.3'
show 'tovrel exec run --cmd nosuch'
show "tovrel exec stream --cmd printf --arg 'streamed %s\n' --arg bytes"
show 'tovrel exec spawn --cmd sleep --arg 30 --log spawn.log | tee spawn.json'
echo
step "pid=\$(grep -Eo '[0-9]+' spawn.json)"
show 'tovrel exec status --pid "$pid"'
show 'tovrel exec kill --pid "$pid" --grace 1'
show 'tovrel exec status --pid "$pid"'
# Where process 1 reaps its children late (as in many containers), the sleep that ended at
# the SIGTERM stays a zombie, which counts as alive: kill then sends SIGKILL after the grace
# ("killed") and status still answers true. Say so when it is what the output shows.
if [ "$(sed -n 's/^[0-9]* ([^)]*) \(.\).*/\1/p' "/proc/$pid/stat" 2>/dev/null)" = Z ]; then
  echo "(here the sleep ended at the SIGTERM, but process 1 has not reaped it yet: a zombie"
  echo " counts as alive, so kill sent SIGKILL after the grace and status answers alive)"
fi

echo; echo "== Memory"
show "printf '%s' '{\"b\": [1, 2.50, \"x\"], \"a\": \"é\"}' | tovrel cas store --root store"
hash=$(field hash)
show "tovrel cas fetch --root store --hash $hash"
show "tovrel cas verify --root store --hash $hash"
show "printf 'raw bytes' | tovrel cas store --root store --blob"
blob=$(field hash)
show "tovrel cas fetch --root store --hash $blob --blob"
show "tovrel cas fetch --root store --hash $blob"
show "tovrel cas has --root store --hash $blob"
show 'tovrel cas has --root store --hash nothex'
show 'find store -type f | sort'

echo; echo "== Identity"
show 'tovrel keypair generate --key-dir keys'
show 'tovrel keypair fingerprint --public-key keys/public_key.pem'
show 'tovrel keypair box-fingerprint --public-key keys/box_pub.pem'
show "tovrel sign --key-dir keys --hash $hash"
sig=$(field signature)
show "tovrel verify --hash $hash --signature $sig --public-key keys/public_key.pem"
show "tovrel verify --hash other --signature $sig --public-key keys/public_key.pem"

echo; echo "== Secret envelopes"
# An envelope that scripts/seal_envelope.py sealed beforehand to the box key kept beside it
# with the tests: {"API_TOKEN":"s3cret","PATH":"/evil","LANG":"C.UTF-8"}.
echo
step "golden=$(quote "$golden_dir")"
show 'tovrel envelope open --key-dir "$golden" < "$golden/plain.envelope"'
show "printf '%s' '{\"version\":1}' | tovrel envelope open --key-dir keys"

echo; echo "== A command-line error"
show 'tovrel exe'

echo
echo "The session folder $session stays. Pasted again in order, the lines give"
echo "what is shown above, but for times, durations and the pid, and keypair generate,"
echo "which answers that the keys exist (it never replaces keys). Remove the folder with:"
echo "rm -rf $(quote "$session")"
