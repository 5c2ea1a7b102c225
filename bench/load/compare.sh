#!/usr/bin/env bash
# Compares the CPU per auction of two builds of the service under the load bench (run.sh): the
# two run by turns, RUNS times each, so that what else the machine does falls on both alike; prints
# every run and the medians per connection level.
#
#   bench/load/compare.sh OLD_SERVER NEW_SERVER
#
# Environment knobs (defaults in brackets): RUNS [3], LEVELS ["4 16 64"], DURATION [10],
# WARMUP [2]; BUILD_DIR and SKIP_BUILD reach run.sh (the stand-ins come from its build dir; only
# the first run builds them). Each run takes about LEVELS x (2 x WARMUP + 2 x DURATION) seconds.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
[ $# = 2 ] || { echo "usage: $0 OLD_SERVER NEW_SERVER" >&2; exit 1; }
OLD="$(realpath "$1")" NEW="$(realpath "$2")"
for binary in "$OLD" "$NEW"; do
  [ -x "$binary" ] || { echo "compare.sh: $binary is missing" >&2; exit 1; }
done
RUNS="${RUNS:-3}"
export LEVELS="${LEVELS:-4 16 64}" DURATION="${DURATION:-10}" WARMUP="${WARMUP:-2}"
OUT="$(mktemp -d /tmp/ssp-compare.XXXXXX)"
trap 'rm -rf "$OUT"' EXIT

levels=($LEVELS)
echo "compare: $RUNS runs each, levels $LEVELS, ${DURATION}s each, about" \
  "$((RUNS * 2 * ${#levels[@]} * (2 * WARMUP + 2 * DURATION + 2) / 60 + 1)) minutes;" \
  "old $OLD, new $NEW"

# run WHICH SERVER N: one run.sh; appends "level cpu_us auct/s" lines to $OUT/WHICH.
run() {
  local status=0
  SERVER="$2" OUT_DIR="$OUT/$1_$3" bash "$HERE/run.sh" >"$OUT/$1_$3.txt" 2>&1 || status=$?
  if [ "$status" != 0 ] && [ "$status" != 2 ]; then  # 2: a goal not reached, still measured
    echo "compare.sh: run.sh failed ($status) for $2:" >&2
    tail -n 20 "$OUT/$1_$3.txt" >&2
    exit 1
  fi
  # The exchange's columns of the report's table: conns | auct/s p50 p90 p99 cores cpu_us ...
  awk -F'|' '$1 ~ /^ *[0-9]+ *$/ && NF >= 5 {split($2, f, " "); print $1 + 0, f[6], f[1]}' \
    "$OUT/$1_$3.txt" >>"$OUT/$1"
  local last
  last="$(tail -n "${#levels[@]}" "$OUT/$1" | awk '{printf "c=%s %s us  ", $1, $2}')"
  echo "  run $3 $1: $last(load $(cut -d' ' -f1 /proc/loadavg))"
}

for n in $(seq "$RUNS"); do
  # Which build goes first alternates too.
  if [ $((n % 2)) = 1 ]; then run old "$OLD" "$n"; else run new "$NEW" "$n"; fi
  export SKIP_BUILD=1
  if [ $((n % 2)) = 1 ]; then run new "$NEW" "$n"; else run old "$OLD" "$n"; fi
done

median() {
  sort -n |
    awk '{v[NR] = $1} END {h = int((NR + 1) / 2); print NR % 2 ? v[h] : (v[h] + v[h + 1]) / 2}'
}
runs_of() {  # WHICH LEVEL FIELD: that field of every run at that level
  awk -v c="$2" -v f="$3" '$1 == c {print $f}' "$OUT/$1" | tr '\n' ' '
}
echo
printf '%5s | %s | %s | %s\n' conns "old cpu_us: median (runs)" "new cpu_us: median (runs)" new/old
for conns in $LEVELS; do
  runs_old="$(runs_of old "$conns" 2)" runs_new="$(runs_of new "$conns" 2)"
  m_old="$(tr ' ' '\n' <<<"$runs_old" | grep . | median)"
  m_new="$(tr ' ' '\n' <<<"$runs_new" | grep . | median)"
  printf '%5s | %6s (%s) | %6s (%s) | %s\n' "$conns" "$m_old" "${runs_old% }" "$m_new" \
    "${runs_new% }" "$(awk -v a="$m_old" -v b="$m_new" 'BEGIN{printf "%+.1f%%", (b/a - 1) * 100}')"
done
for which in old new; do
  echo "auctions per second, medians, $which: $(for c in $LEVELS; do
    runs_of "$which" "$c" 3 | tr ' ' '\n' | grep . | median; done | tr '\n' ' ')"
done
