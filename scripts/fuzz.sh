#!/usr/bin/env bash
# Builds the libFuzzer harnesses (fuzz/) with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in build-fuzz/, and runs them.
#
#   scripts/fuzz.sh check [SECONDS]          every harness over its seeds and regression inputs,
#                                            then SECONDS of fuzzing in all (default 60), split
#                                            evenly; CI runs this
#   scripts/fuzz.sh run SECONDS [TARGET...]  fuzzes each target (default all) for SECONDS in turn,
#                                            keeping the grown corpus in .local/fuzz/corpus/TARGET
#
# Exits non-zero on any sanitizer report, crash, leak or timeout; libFuzzer writes the input that
# caused it to .local/fuzz/findings/TARGET/. Targets: ad_request answer25 answer30 vast url gzip
# useragent http_framing.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

TARGETS=(ad_request answer25 answer30 vast url gzip useragent http_framing)
BUILD_DIR="$REPO_ROOT/build-fuzz"
WORK_DIR="$REPO_ROOT/.local/fuzz"
FIXTURES="$REPO_ROOT/tests/fixtures"
MAX_LEN=16384       # bytes per generated input; the deep inputs below are run whole
INPUT_TIMEOUT=10    # seconds one input may take before it counts as a finding
DEEP_LEVELS=262144  # nesting of the generated regression inputs: far beyond the reader's bound

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:report_error_type=1:suppressions=$REPO_ROOT/fuzz/ubsan.supp}"

build() {
  local cxx
  cxx="$(command -v clang++-14 || command -v clang++)" || {
    echo "clang++ is missing: run scripts/install_deps.sh" >&2
    exit 1
  }
  cmake -S "$REPO_ROOT" -B "$BUILD_DIR" -G "$(cmake_generator)" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$cxx" -DSSP_BUILD_FUZZ=ON -DSSP_BUILD_TESTS=OFF -DSSP_BUILD_BENCH=OFF \
    >/dev/null
  cmake --build "$BUILD_DIR" --target fuzz_all
}

# The seed files of a target: the test fixtures of its input, or the few kept under fuzz/seeds.
seeds() {
  case "$1" in
    ad_request) ls "$FIXTURES"/builders/*.request.json "$FIXTURES"/customapi/*.json ;;
    answer25) ls "$FIXTURES"/openrtb25/responses/*.json ;;
    answer30) ls "$FIXTURES"/openrtb3/*.json ;;
    vast) ls "$FIXTURES"/vast/*.xml ;;
    gzip) ls "$WORK_DIR"/generated/seeds/gzip/* ;;
    url | useragent | http_framing) ls "$REPO_ROOT"/fuzz/seeds/"$1"/* ;;
  esac
}

# Inputs that would crash or exhaust a reader without its bounds: the small ones kept under
# fuzz/regressions, and the big ones written here (too big to keep, beyond the sizes libFuzzer
# generates).
regressions() {
  ls "$REPO_ROOT"/fuzz/regressions/"$1"/* 2>/dev/null || true
  ls "$WORK_DIR"/generated/regress/"$1"/* 2>/dev/null || true
}

repeat() { { yes -- "$1" || true; } | head -n "$2" | tr -d "\n"; }

# Writes one nested document: `prefix`, then `open` repeated DEEP_LEVELS times around `middle`,
# closed by `close` repeated as often (or left open when `close` is empty).
nest() {
  local file="$1" open="$2" middle="$3" close="$4" prefix="${5:-}"
  [ -f "$file" ] && return
  {
    printf '%s' "$prefix"
    repeat "$open" "$DEEP_LEVELS"
    printf '%s' "$middle"
    [ -z "$close" ] || repeat "$close" "$DEEP_LEVELS"
  } >"$file"
}

generate() {
  local target dir
  for target in ad_request answer25 answer30; do
    dir="$WORK_DIR/generated/regress/$target"
    mkdir -p "$dir"
    nest "$dir/deep_arrays_open.json" '[' '' ''
    nest "$dir/deep_arrays_closed.json" '[' '' ']'
    nest "$dir/deep_objects_open.json" '{"a":' '' ''
    nest "$dir/deep_objects_closed.json" '{"a":' '0' '}'
    nest "$dir/deep_mixed_open.json" '[{"a":' '' ''
    nest "$dir/deep_mixed_closed.json" '[{"a":' '0' '}]'
  done
  # Deep values under members the decoder reads into records.
  dir="$WORK_DIR/generated/regress"
  nest "$dir/ad_request/deep_in_imp.json" '[' '' '' '{"id":"x","imp":'
  nest "$dir/answer25/deep_in_seatbid.json" '[' '' '' '{"id":"x","seatbid":'
  nest "$dir/answer30/deep_in_seatbid.json" '[' '' '' '{"openrtb":{"response":{"id":"x","seatbid":'
  mkdir -p "$dir/vast"
  nest "$dir/vast/deep_elements_open.xml" '<a>' '' ''
  nest "$dir/vast/deep_elements_closed.xml" '<a>' 'x' '</a>'
  nest "$dir/vast/deep_vast.xml" '<Creative>' '' '' '<VAST version="4.1"><Ad><InLine><Linear>'
  # 64 KiB of gzip standing for 64 MiB.
  mkdir -p "$dir/gzip"
  [ -f "$dir/gzip/zeros_64MiB.gz" ] || head -c $((64 << 20)) /dev/zero | gzip -9 -n >"$dir/gzip/zeros_64MiB.gz"
  # gzip seeds: fixtures as the DSPs' compressed answers, one member and two.
  dir="$WORK_DIR/generated/seeds/gzip"
  mkdir -p "$dir"
  gzip -9 -n -c "$FIXTURES/openrtb25/responses/multi_seat.json" >"$dir/one_member.gz"
  { gzip -n -c "$FIXTURES/openrtb3/response_video.json"
    gzip -n -c "$FIXTURES/vast/vast41_inline.xml"; } >"$dir/two_members.gz"
}

binary() { echo "$BUILD_DIR/fuzz/fuzz_$1"; }

# Runs one harness with its output in a log; on failure shows the report, which ends the log.
run_logged() {
  local log="$1" shown="$2"
  shift 2
  local rc=0
  "$@" >"$log" 2>&1 || rc=$?
  grep -a -E "$shown" "$log" || true
  if [ "$rc" -ne 0 ]; then
    tail -n 60 "$log" >&2
  fi
  return "$rc"
}

# Every seed and regression input once, each read whole.
replay() {
  local target="$1" findings="$WORK_DIR/findings/$1" inputs
  mapfile -t inputs < <(seeds "$target"; regressions "$target")
  mkdir -p "$findings"
  echo "== $target: ${#inputs[@]} kept inputs"
  run_logged "$WORK_DIR/$target.replay.log" '^Executed .* in [0-9]{3,} ms$' \
    "$(binary "$target")" -timeout="$INPUT_TIMEOUT" -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" "${inputs[@]}"
}

# The length flags of a target's generated inputs. libFuzzer grows their length slowly, so in a
# short run they stay far below MAX_LEN; the request reader's harness has them of any length up
# to 2 KB from the start, so that its heads pass its head limit of 512 bytes.
length_flags() {
  case "$1" in
    http_framing) echo "-max_len=2048 -len_control=0" ;;
    *) echo "-max_len=$MAX_LEN" ;;
  esac
}

fuzz() {
  local target="$1" seconds="$2" corpus="$3" findings="$WORK_DIR/findings/$1"
  local lengths
  read -r -a lengths <<<"$(length_flags "$target")"
  mkdir -p "$corpus" "$findings"
  seeds "$target" | xargs -I{} cp {} "$corpus/"
  echo "== $target: fuzzing ${seconds}s"
  run_logged "$WORK_DIR/$target.fuzz.log" '^stat::(number_of_executed_units|peak_rss_mb|new_units_added)' \
    "$(binary "$target")" -max_total_time="$seconds" "${lengths[@]}" \
    -timeout="$INPUT_TIMEOUT" -rss_limit_mb=2048 -print_final_stats=1 -close_fd_mask=1 \
    -artifact_prefix="$findings/" "$corpus"
}

mode="${1:-}"
case "$mode" in
  check)
    total="${2:-60}"
    build
    generate
    failed=0
    for t in "${TARGETS[@]}"; do
      replay "$t" || { echo "FAILED: $t on its kept inputs" >&2; failed=1; }
    done
    tmp="$(mktemp -d)"
    trap 'rm -rf "$tmp"' EXIT
    for t in "${TARGETS[@]}"; do
      fuzz "$t" $((total / ${#TARGETS[@]} + 1)) "$tmp/$t" || {
        echo "FAILED: $t while fuzzing (input in $WORK_DIR/findings/$t)" >&2
        failed=1
      }
    done
    exit "$failed"
    ;;
  run)
    seconds="${2:?seconds per target}"
    shift 2
    [ $# -gt 0 ] || set -- "${TARGETS[@]}"
    build
    generate
    failed=0
    for t in "$@"; do
      fuzz "$t" "$seconds" "$WORK_DIR/corpus/$t" || failed=1
    done
    exit "$failed"
    ;;
  *)
    sed -n '2,14p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
