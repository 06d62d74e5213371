# shellcheck shell=bash disable=SC2034  # $verdict is read where this file is sourced
# Sourced by every bench script: `needs WHAT...` ends the script before anything is measured,
# naming each WHAT that is missing and the Debian package that brings it (`make bench`
# installs them all). WHAT is a command, an absolute path, or `tovrel=PATH` for the binary
# under test. `target` judges each figure against its target and `bench_summary` names the
# misses at the end.
needs() {
  local what missing=()
  for what in "$@"; do
    case $what in
      tovrel=*) [ -x "${what#tovrel=}" ] && continue
        missing+=("the tovrel binary ${what#tovrel=} (make build)") ;;
      /*) [ -e "$what" ] && continue
        missing+=("$what ($(bench_package "$what"))") ;;
      *) command -v "$what" > /dev/null && continue
        missing+=("$what ($(bench_package "$what"))") ;;
    esac
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local m
  for m in "${missing[@]}"; do echo "$(basename "$0"): missing $m" >&2; done
  echo "$(basename "$0"): \`make bench\` installs what the benchmarks need" >&2
  exit 1
}

# The Debian package that provides a command or file the benchmarks use.
bench_package() {
  case $1 in
    /usr/bin/time) echo "Debian package time" ;;
    cc) echo "Debian package gcc" ;;
    c++) echo "Debian package g++" ;;
    python3) echo "Debian package python3" ;;
    openssl) echo "Debian package openssl" ;;
    /usr/include/openssl/*) echo "Debian package libssl-dev" ;;
    /usr/include/rapidjson/*) echo "Debian package rapidjson-dev" ;;
    *) echo "see scripts/bootstrap.sh bench" ;;
  esac
}

# The targets missed so far by this script, one "WHAT VALUE UNIT > LIMIT UNIT" each, and the
# verdict of the last figure judged (read by the scripts).
bench_misses=()
verdict=""

# target WHAT VALUE OP LIMIT [UNIT]: judges a measured VALUE, as printed, against its target
# VALUE OP LIMIT (OP one of < <= >= >) and leaves the word to print beside it in $verdict:
# "ok", or "OVER" / "UNDER" for a miss, which is also kept for bench_summary.
target() {
  local what=$1 value=$2 op=$3 limit=$4 unit=${5:+ $5} missed
  case $op in
    '<') missed='>=' ;; '<=') missed='>' ;; '>=') missed='<' ;; '>') missed='<=' ;;
    *) echo "target: unknown comparison '$op'" >&2; exit 2 ;;
  esac
  if awk -v v="$value" -v l="$limit" -v op="$op" 'BEGIN { v += 0; l += 0
       exit !(op == "<" ? v < l : op == "<=" ? v <= l : op == ">=" ? v >= l : v > l) }'; then
    verdict=ok
  else
    case $op in '<'*) verdict=OVER ;; *) verdict=UNDER ;; esac
    bench_misses+=("$what $value$unit $missed $limit$unit")
  fi
}

# bench_summary: the script's last line, naming the targets it missed; each miss is also
# appended, after the script's name, to the file named by $BENCH_MISSES when that is set
# (`make bench` gathers them there for its own last line).
bench_summary() {
  local name miss
  name=$(basename "$0")
  for miss in "${bench_misses[@]}"; do
    echo "$miss"
    if [ -n "${BENCH_MISSES:-}" ]; then echo "$name $miss" >> "$BENCH_MISSES"; fi
  done | bench_report "$name"
}

# bench_report LABEL: one line naming the misses read from standard input, one a line:
# "LABEL: targets missed: A; B" or "LABEL: every target met". A miss named twice (one
# figure shown beside two peers) counts once.
bench_report() {
  awk -v label="$1" 'NF && !seen[$0]++ { list = list (n++ ? "; " : "") $0 }
    END { print label ": " (n ? "targets missed: " list : "every target met") }'
}
