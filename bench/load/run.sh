#!/usr/bin/env bash
# Load bench of POST /ssp_request, a tool for the exchange's own performance work. It drives the
# exchange and, beside it, a bare endpoint that makes the same three DSP round trips and nothing
# else, so that the difference between the two is what the exchange's own code costs per auction.
# Everything runs on 127.0.0.1, on ports of its own, bounded in time; every process started here is
# stopped on exit.
#
#   bench/load/run.sh
#
# Environment knobs (defaults in brackets):
#   LEVELS ["1 4 16 64"]   connection counts to drive
#   DURATION [10]          seconds measured per level and target
#   WARMUP [2]             seconds of unmeasured load per level and target before measuring
#   WRK_THREADS [2]        wrk threads (never more than the connections or the cores)
#   DSP_DELAY_US [0]       fixed time each mock DSP waits before answering (its "own time")
#   AD_REQUEST_TEMPLATE [bench/load/ad_request.json]   @DSP25_URL@, @DSP30_URL@ and @DSP25GZ_URL@
#                          in it become the mock DSPs' URLs
#   MODERATE ["4 16"]      levels at which the goals for moderate load are checked: median latency
#                          at most 1 ms above the bare endpoint's, CPU per auction at most 3 times
#                          the bare endpoint's
#   SINGLE [1]             level at which the goal for a single connection is checked: median
#                          latency at most 0.5 ms above the bare endpoint's
#   REMOTE_REDIS [0]       1: run everything in a private network namespace with
#                          net.ipv4.tcp_tw_reuse=0, so Redis's closed connections hold their local
#                          ports as towards another host; needs root. Each level then also checks
#                          that no push failed and that every auction's events reached Redis.
#   BUILD_DIR [<repo>/build-bench], SKIP_BUILD [0]
#   SERVER [<build dir>/ssp_server]   the service binary to load, e.g. an older build for a
#                          before/after comparison (the stand-ins still come from the build dir)
#   BARE_EVENTS_GZIP [0]   1: the bare endpoint also pushes each auction's events to Redis and
#                          waits for them where the exchange waits, and gzips the body it sends the
#                          gzip DSP; the comparison then leaves out that work, which every auction
#                          does, and shows only the rest of the exchange's cost (the goals are then
#                          checked against this busier bare endpoint)
#   PROFILE [0]            1: build with frame pointers and profile the service at PROFILE_LEVEL
#   PROFILE_LEVEL [4], PROFILE_SECONDS [5]
#   SERVICE_STDOUT [/dev/null]   where the service's "Req"/"Res" lines go
#   OUT_DIR [<build dir>/load-results/<time>]   logs, wrk output, profile
# Any other SSP_* variable reaches the service as usual (e.g. SSP_REDIS_MAX_CONN_AGE_NS).
set -euo pipefail

if [ "${REMOTE_REDIS:-0}" = 1 ] && [ "${SSP_LOAD_IN_NETNS:-0}" != 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "run.sh: REMOTE_REDIS=1 needs root (unshare -n)" >&2; exit 1; }
  command -v unshare >/dev/null || { echo "run.sh: unshare is missing" >&2; exit 1; }
  exec unshare -n env SSP_LOAD_IN_NETNS=1 bash -c \
    'ip link set lo up && sysctl -qw net.ipv4.tcp_tw_reuse=0 && exec bash "$0" "$@"' "$0" "$@"
fi

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/../../scripts/common.sh"

LEVELS="${LEVELS:-1 4 16 64}"
DURATION="${DURATION:-10}"
WARMUP="${WARMUP:-2}"
WRK_THREADS="${WRK_THREADS:-2}"
DSP_DELAY_US="${DSP_DELAY_US:-0}"
MODERATE="${MODERATE:-4 16}"
SINGLE="${SINGLE:-1}"
REMOTE_REDIS="${REMOTE_REDIS:-0}"
BARE_EVENTS_GZIP="${BARE_EVENTS_GZIP:-0}"
PROFILE="${PROFILE:-0}"
PROFILE_LEVEL="${PROFILE_LEVEL:-4}"
PROFILE_SECONDS="${PROFILE_SECONDS:-5}"
SERVICE_STDOUT="${SERVICE_STDOUT:-/dev/null}"
if [ "$PROFILE" = 1 ]; then
  BUILD_DIR="${BUILD_DIR:-$REPO_ROOT/build-bench-prof}"
else
  BUILD_DIR="${BUILD_DIR:-$REPO_ROOT/build-bench}"
fi
OUT_DIR="${OUT_DIR:-$BUILD_DIR/load-results/$(date +%Y%m%d-%H%M%S)}"
CORES="$(nproc)"

# Loopback only: no proxy may see the DSP or endpoint traffic.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost

die() {
  echo "run.sh: $*" >&2
  exit 1
}

for tool in wrk redis-server redis-cli curl cmake; do
  command -v "$tool" >/dev/null || die "$tool is missing: run scripts/install_deps.sh"
done
mkdir -p "$OUT_DIR"
WORK="$(mktemp -d /tmp/ssp-load.XXXXXX)"

# ---- processes -----------------------------------------------------------------------------
PIDS=()
stop_all() {
  local pid
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${PIDS[@]}"; do
    for _ in $(seq 40); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  PIDS=()
}
cleanup() {
  stop_all
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A port nothing listens on, below the ephemeral range (a connected socket there would block
# the bind), from a per-run starting point.
NEXT_PORT=$((21000 + ($$ % 200) * 50))
free_port() {
  while port_open "$NEXT_PORT"; do
    NEXT_PORT=$((NEXT_PORT + 1))
  done
  echo "$NEXT_PORT"
  NEXT_PORT=$((NEXT_PORT + 1))
}

wait_port() {
  local port="$1" what="$2" pid="$3"
  for _ in $(seq 200); do
    port_open "$port" && return 0
    kill -0 "$pid" 2>/dev/null || die "$what exited at start; see $OUT_DIR"
    sleep 0.05
  done
  die "$what did not listen on port $port within 10 s; see $OUT_DIR"
}

# ---- build ---------------------------------------------------------------------------------
if [ "${SKIP_BUILD:-0}" != 1 ]; then
  flags=()
  [ "$PROFILE" = 1 ] && flags=(-DCMAKE_CXX_FLAGS="-g -fno-omit-frame-pointer")
  echo "building (Release) in $BUILD_DIR"
  cmake -S "$REPO_ROOT" -B "$BUILD_DIR" -G "$(cmake_generator)" -DCMAKE_BUILD_TYPE=Release \
    -DSSP_BUILD_TESTS=OFF "${flags[@]}" >"$OUT_DIR/build.log" 2>&1 ||
    die "configure failed; see $OUT_DIR/build.log"
  cmake --build "$BUILD_DIR" -j"$CORES" --target ssp_server load_mock_dsp load_bare_endpoint \
    >>"$OUT_DIR/build.log" 2>&1 || die "build failed; see $OUT_DIR/build.log"
fi
SERVER="${SERVER:-$BUILD_DIR/ssp_server}"
MOCK="$BUILD_DIR/bench/load_mock_dsp"
BARE="$BUILD_DIR/bench/load_bare_endpoint"
for binary in "$SERVER" "$MOCK" "$BARE"; do
  [ -x "$binary" ] || die "$binary is missing"
done

# ---- servers -------------------------------------------------------------------------------
REDIS_PORT="$(free_port)"
redis-server --port "$REDIS_PORT" --bind 127.0.0.1 --save '' --appendonly no --dir "$WORK" \
  --logfile "$OUT_DIR/redis.log" &
REDIS_PID=$!
PIDS+=("$REDIS_PID")
wait_port "$REDIS_PORT" redis "$REDIS_PID"

# Three DSPs on three ports, as three different bidders would be.
DSP_PORTS=()
DSP_PIDS=()
for name in dsp25 dsp30 dsp25gz; do
  port="$(free_port)"
  "$MOCK" --port "$port" --answers "$HERE/answers" --delay-us "$DSP_DELAY_US" \
    2>"$OUT_DIR/mock_$name.log" &
  PIDS+=($!)
  DSP_PIDS+=($!)
  wait_port "$port" "mock DSP $name" $!
  DSP_PORTS+=("$port")
done
DSP25_URL="http://127.0.0.1:${DSP_PORTS[0]}/dsp25"
DSP30_URL="http://127.0.0.1:${DSP_PORTS[1]}/dsp30"
DSP25GZ_URL="http://127.0.0.1:${DSP_PORTS[2]}/dsp25"
AD_REQUEST="$WORK/ad_request.json"
sed -e "s#@DSP25_URL@#$DSP25_URL#" -e "s#@DSP30_URL@#$DSP30_URL#" \
  -e "s#@DSP25GZ_URL@#$DSP25GZ_URL#" "${AD_REQUEST_TEMPLATE:-$HERE/ad_request.json}" >"$AD_REQUEST"

SERVICE_PORT="$(free_port)"
CLOSED_PORT="$(free_port)"  # MongoDB and MySQL are off this path: a scheduled job fails fast
mkdir -p "$WORK/workspace/log"
env "$(setting workspace_env_name)=$WORK/workspace" \
  SSP_LISTEN_ADDRESS="127.0.0.1:$SERVICE_PORT" SSP_REDIS_ADDRESS="127.0.0.1:$REDIS_PORT" \
  SSP_MONGO_ADDRESS="127.0.0.1:$CLOSED_PORT" SSP_MYSQL_ADDRESS="127.0.0.1:$CLOSED_PORT" \
  "$SERVER" >"$SERVICE_STDOUT" 2>"$OUT_DIR/service.stderr" &
SERVICE_PID=$!
PIDS+=("$SERVICE_PID")
wait_port "$SERVICE_PORT" "the service" "$SERVICE_PID"

BARE_PORT="$(free_port)"
gzip_dsp_args=(--dsp "2.5,$DSP25GZ_URL")
[ "$BARE_EVENTS_GZIP" = 1 ] &&
  gzip_dsp_args=(--dsp "2.5,$DSP25GZ_URL,gzip" --redis "127.0.0.1:$REDIS_PORT")
"$BARE" --port "$BARE_PORT" --timeout-ms 500 --dsp "2.5,$DSP25_URL" --dsp "3.0,$DSP30_URL" \
  "${gzip_dsp_args[@]}" 2>"$OUT_DIR/bare.log" &
BARE_PID=$!
PIDS+=("$BARE_PID")
wait_port "$BARE_PORT" "the bare endpoint" "$BARE_PID"

EXCHANGE_URL="http://127.0.0.1:$SERVICE_PORT/ssp_request"
BARE_URL="http://127.0.0.1:$BARE_PORT/ssp_request"

# ---- the answers must be real before any load ----------------------------------------------
check_answer() {
  local what="$1" url="$2" file="$OUT_DIR/check_$1.json" status
  status="$(curl -s -o "$file" -w '%{http_code}' -XPOST -H 'Content-Type: application/json' \
    --data-binary @"$AD_REQUEST" --max-time 10 "$url")" || status="no answer"
  if [ "$status" != 200 ] || ! grep -q '"ads":{"' "$file"; then
    echo "run.sh: FAILED: $what answered $status without a non-empty \"ads\" map:" >&2
    head -c 2000 "$file" >&2 || true
    echo >&2
    [ "$what" = exchange ] && tail -n 20 "$OUT_DIR/service.stderr" "$WORK"/workspace/log/* >&2
    exit 1
  fi
  echo "check: $what answers 200 with ads for $(grep -o '"imp":"[^"]*"' "$file" | tr '\n' ' ')"
}
check_answer exchange "$EXCHANGE_URL"
check_answer bare "$BARE_URL"
WINS_PER_AUCTION="$(grep -o '"burl":"' "$OUT_DIR/check_exchange.json" | wc -l)"

# ---- events in Redis (remote-Redis mode) ---------------------------------------------------
event_count() {  # entries of every list named $1*
  local total=0 key
  for key in $(redis-cli -p "$REDIS_PORT" --scan --pattern "$1*"); do
    total=$((total + $(redis-cli -p "$REDIS_PORT" llen "$key")))
  done
  echo "$total"
}
settle() {  # waits (at most 10 s) until no more events arrive: auctions wrk left in flight end
  local before after
  before="$(event_count mongo_)"
  for _ in $(seq 20); do
    sleep 0.5
    after="$(event_count mongo_)"
    [ "$after" = "$before" ] && return 0
    before="$after"
  done
}
failed_pushes() { cat "$WORK"/workspace/log/* 2>/dev/null | grep -c 'not inserted' || true; }

# ---- load ----------------------------------------------------------------------------------
cpu_ticks() {  # user+system ticks of the given processes
  local total=0 pid
  for pid in "$@"; do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
  done
  echo "$total"
}
box_ticks() { awk '/^cpu /{print $2+$3+$4+$5+$6+$7+$8+$9, $5+$6}' /proc/stat; }

field() { sed -n "s/.*[ ]$1=\([^ ]*\).*/\1/p" <<<"$2"; }

cores_between() {  # ticks before, ticks after, seconds
  awk -v a="$1" -v b="$2" -v s="$3" -v hz="$(getconf CLK_TCK)" 'BEGIN{printf "%.2f", (b-a)/hz/s}'
}

# drive NAME URL CONNS SECONDS [PID...]: one wrk run; sets RESULT, CORES_USED (of the PIDs),
# REDIS_CORES and BUSY (whole machine, percent).
drive() {
  local name="$1" url="$2" conns="$3" seconds="$4"
  shift 4
  local threads=$((conns < WRK_THREADS ? conns : WRK_THREADS))
  threads=$((threads < CORES ? threads : CORES))
  local t0 t1 b0 b1 r0 r1 log="$OUT_DIR/wrk_${name}_c${conns}.txt"
  t0="$(cpu_ticks "$@")"
  r0="$(cpu_ticks "$REDIS_PID")"
  b0="$(box_ticks)"
  wrk -t"$threads" -c"$conns" -d"${seconds}s" --timeout 10s -s "$HERE/post.lua" "$url" \
    -- "$AD_REQUEST" >"$log" 2>&1 || die "wrk failed; see $log"
  t1="$(cpu_ticks "$@")"
  r1="$(cpu_ticks "$REDIS_PID")"
  b1="$(box_ticks)"
  RESULT="$(grep '^RESULT' "$log")" || die "wrk printed no result; see $log"
  CORES_USED="$(cores_between "$t0" "$t1" "$seconds")"
  REDIS_CORES="$(cores_between "$r0" "$r1" "$seconds")"
  BUSY="$(awk -v a="$b0" -v b="$b1" 'BEGIN{split(a,x," "); split(b,y," ");
    t=y[1]-x[1]; printf "%.0f", (t>0 ? 100*(1-(y[2]-x[2])/t) : 0)}')"
}

rate() { awk -v r="$(field requests "$1")" -v d="$(field duration_us "$1")" \
  'BEGIN{printf "%.0f", r/(d/1e6)}'; }
ms() { awk -v us="$1" 'BEGIN{printf "%.2f", us/1000}'; }
per_auction() { awk -v c="$1" -v r="$2" 'BEGIN{printf "%.0f", (r>0 ? c*1e6/r : 0)}'; }  # CPU us

ROWS=()
BAD_TOTAL=0
declare -A OVERHEAD RATE_EX BUSY_EX CPU_RATIO
EVENT_ROWS=()
EVENTS_BAD=0
mode="Redis on loopback"
[ "$REMOTE_REDIS" = 1 ] && mode="remote-Redis namespace (tcp_tw_reuse=0)"
echo "load: $mode, levels $LEVELS, ${DURATION}s each after ${WARMUP}s warm-up," \
  "DSP delay ${DSP_DELAY_US}us," \
  "$CORES cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for conns in $LEVELS; do
  [ "$WARMUP" -gt 0 ] && drive warm "$EXCHANGE_URL" "$conns" "$WARMUP" "$SERVICE_PID"
  [ "$REMOTE_REDIS" = 1 ] && settle
  redis-cli -p "$REDIS_PORT" flushall >/dev/null  # the event lists only grow
  pushes_before="$(failed_pushes)"
  drive exchange "$EXCHANGE_URL" "$conns" "$DURATION" "$SERVICE_PID"
  ex="$RESULT" ex_cores="$CORES_USED" ex_busy="$BUSY" ex_redis="$REDIS_CORES"
  if [ "$REMOTE_REDIS" = 1 ]; then
    # Every answered auction sent three bid requests, got three answers and had its winners
    # recorded; auctions still running when wrk stopped add whole sets of their own.
    settle
    failed=$(($(failed_pushes) - pushes_before))
    reqs="$(event_count mongo_request)" resps="$(event_count mongo_response)"
    wins="$(event_count mongo_win)" answered="$(field requests "$ex")"
    ok=yes
    if [ "$failed" -ne 0 ] || [ "$resps" -ne "$reqs" ] || [ $((reqs % 3)) -ne 0 ] ||
      [ $((reqs / 3)) -lt "$answered" ] || [ "$wins" -ne $((reqs / 3 * WINS_PER_AUCTION)) ]; then
      ok=NO
      EVENTS_BAD=$((EVENTS_BAD + 1))
    fi
    EVENT_ROWS+=("$(printf '%5s | %9s %9s %9s %9s | %7s | %s' "$conns" "$answered" "$reqs" \
      "$resps" "$wins" "$failed" "$ok")")
  fi
  [ "$WARMUP" -gt 0 ] && drive warm "$BARE_URL" "$conns" "$WARMUP" "$BARE_PID"
  drive bare "$BARE_URL" "$conns" "$DURATION" "$BARE_PID"
  bare="$RESULT" bare_cores="$CORES_USED"

  ex_rate="$(rate "$ex")" bare_rate="$(rate "$bare")"
  over="$(awk -v a="$(field p50 "$ex")" -v b="$(field p50 "$bare")" \
    'BEGIN{printf "%.2f", (a-b)/1000}')"
  ratio="$(awk -v a="$ex_rate" -v b="$bare_rate" 'BEGIN{printf "%.2f", (b>0 ? a/b : 0)}')"
  ex_us="$(per_auction "$ex_cores" "$ex_rate")" bare_us="$(per_auction "$bare_cores" "$bare_rate")"
  cpu_ratio="$(awk -v a="$ex_us" -v b="$bare_us" 'BEGIN{printf "%.1f", (b>0 ? a/b : 0)}')"
  CPU_RATIO[$conns]="$cpu_ratio"
  bad=$(($(field empty "$ex") + $(field err_timeout "$ex") + $(field err_connect "$ex") +
    $(field err_read "$ex") + $(field empty "$bare") + $(field err_timeout "$bare")))
  BAD_TOTAL=$((BAD_TOTAL + bad))
  OVERHEAD[$conns]="$over" RATE_EX[$conns]="$ex_rate" BUSY_EX[$conns]="$ex_busy"
  row='%5s | %8s %7s %7s %7s %5s %6s %5s | %8s %7s %7s %7s %5s %6s | %8s %6s %5s | %4s%% %4s'
  ROWS+=("$(printf "$row" \
    "$conns" "$ex_rate" "$(ms "$(field p50 "$ex")")" "$(ms "$(field p90 "$ex")")" \
    "$(ms "$(field p99 "$ex")")" "$ex_cores" "$ex_us" "$ex_redis" \
    "$bare_rate" "$(ms "$(field p50 "$bare")")" "$(ms "$(field p90 "$bare")")" \
    "$(ms "$(field p99 "$bare")")" "$bare_cores" "$bare_us" \
    "$over" "$ratio" "$cpu_ratio" "$ex_busy" "$bad")")
  echo "  c=$conns done: exchange $ex_rate/s, bare $bare_rate/s"
done

# ---- profile -------------------------------------------------------------------------------
profile() {
  local data="$OUT_DIR/perf.data" wrk_pid t0 t1
  if ! perf record -e cpu-clock -o "$WORK/probe.data" -- true >/dev/null 2>&1; then
    echo "profile: perf cannot record here; run valgrind --tool=callgrind on the service instead"
    return
  fi
  wrk -t"$((PROFILE_LEVEL < WRK_THREADS ? PROFILE_LEVEL : WRK_THREADS))" -c"$PROFILE_LEVEL" \
    -d"$((PROFILE_SECONDS + 2))s" -s "$HERE/post.lua" "$EXCHANGE_URL" -- "$AD_REQUEST" \
    >"$OUT_DIR/wrk_profile.txt" 2>&1 &
  wrk_pid=$!
  sleep 1
  t0="$(cpu_ticks "$SERVICE_PID")"
  perf record -e cpu-clock -F 499 --call-graph dwarf,32768 -p "$SERVICE_PID" -o "$data" \
    -- sleep "$PROFILE_SECONDS" >"$OUT_DIR/perf_record.log" 2>&1 || true
  t1="$(cpu_ticks "$SERVICE_PID")"
  wait "$wrk_pid" || true
  perf report -i "$data" --children --sort symbol --stdio -g none --percent-limit 0.5 \
    2>/dev/null | sed 's/ \{3,\}/  /g' >"$OUT_DIR/profile_inclusive.txt" || true
  perf report -i "$data" --no-children --sort dso,symbol --stdio -g none --percent-limit 0.5 \
    2>/dev/null | sed 's/ \{3,\}/  /g' >"$OUT_DIR/profile_self.txt" || true
  echo "profile of the service at $PROFILE_LEVEL connections: service CPU" \
    "$(cores_between "$t0" "$t1" "$PROFILE_SECONDS") cores while recorded (perf adds overhead);" \
    "inclusive share of its CPU samples:"
  local own='sspmain|ad::|curl::|redisClient|mongoClient|json::|encoding::|executor::'
  own+='|request25|request30|logger::|Server::State'
  grep -E '^ +[0-9]' "$OUT_DIR/profile_inclusive.txt" | grep -E "$own" |
    grep -v 'std::thread::_State_impl' | cut -c1-130 | head -40 || true
  echo "full reports: $OUT_DIR/profile_inclusive.txt, $OUT_DIR/profile_self.txt;" \
    "call graphs: perf report -i $data"
  echo "c=$PROFILE_LEVEL under perf: $(grep '^RESULT' "$OUT_DIR/wrk_profile.txt" || true)"
}
[ "$PROFILE" = 1 ] && profile

# ---- stand-ins' own counters ---------------------------------------------------------------
kill "${DSP_PIDS[@]}" "$BARE_PID" 2>/dev/null || true
sleep 0.3

# ---- report --------------------------------------------------------------------------------
echo
echo "POST /ssp_request, 3 DSPs per auction (2.5, 3.0, 2.5 gzip), DSP delay ${DSP_DELAY_US}us;" \
  "latencies in ms;"
echo "auct/s = answered auctions per second, cores = CPU of that server during the run," \
  "cpu_us = its CPU time per auction in us, redis = CPU of the Redis server during the" \
  "exchange's run; p50 over = the exchange's median latency less the bare endpoint's (ms)," \
  "ratio = exchange's auctions/s over the bare endpoint's, cpu x = exchange's cpu_us over the" \
  "bare endpoint's: what the exchange's own code adds to an auction's round trips;" \
  "busy = whole machine (other users included), bad = answers under load that were empty," \
  "timed out or failed; load average now $(cut -d' ' -f1-3 /proc/loadavg)"
bare_title="bare endpoint"
[ "$BARE_EVENTS_GZIP" = 1 ] && bare_title="bare endpoint + event pushes + gzip"
printf '%5s | %-51s | %-45s | %-21s | %-10s\n' "" "exchange" "$bare_title" \
  "exchange vs bare" "machine"
printf '%5s | %8s %7s %7s %7s %5s %6s %5s | %8s %7s %7s %7s %5s %6s | %8s %6s %5s | %5s %4s\n' \
  conns auct/s p50 p90 p99 cores cpu_us redis auct/s p50 p90 p99 cores cpu_us "p50 over" ratio \
  "cpu x" busy bad
printf '%s\n' "${ROWS[@]}"
if [ "$REMOTE_REDIS" = 1 ]; then
  echo
  echo "events in Redis per level (remote-Redis namespace): answered = auctions wrk got answers" \
    "for; failed = \"not inserted\" lines in the service log"
  printf '%5s | %9s %9s %9s %9s | %7s | %s\n' conns answered requests responses wins failed ok
  printf '%s\n' "${EVENT_ROWS[@]}"
fi
cat "$OUT_DIR"/mock_*.log "$OUT_DIR/bare.log" 2>/dev/null | grep -v listening || true

# ---- performance goals ---------------------------------------------------------------------
# The project's own goals for the exchange, each checked at the levels the knobs name; a goal not
# reached makes the exit status 2.
verdict=0
goal() {  # goal TEXT MEASURED REACHED(0/1)
  if [ "$3" = 1 ]; then
    echo "goal: $1: $2, reached"
  else
    echo "goal: $1: $2, not reached"
    verdict=2
  fi
}
within() { awk -v v="$1" -v max="$2" 'BEGIN{print (v <= max) ? 1 : 0}'; }
echo
for conns in $MODERATE; do
  [ -n "${OVERHEAD[$conns]:-}" ] || continue
  goal "median latency at most 1 ms above the bare endpoint's at $conns connections" \
    "${OVERHEAD[$conns]} ms above" "$(within "${OVERHEAD[$conns]}" 1.0)"
done
for conns in $MODERATE; do
  [ -n "${CPU_RATIO[$conns]:-}" ] || continue
  goal "CPU per auction at most 3 times the bare endpoint's at $conns connections" \
    "${CPU_RATIO[$conns]} times" "$(within "${CPU_RATIO[$conns]}" 3.0)"
done
if [ -n "${OVERHEAD[$SINGLE]:-}" ]; then
  goal "median latency at most 0.5 ms above the bare endpoint's at $SINGLE connection" \
    "${OVERHEAD[$SINGLE]} ms above" "$(within "${OVERHEAD[$SINGLE]}" 0.5)"
fi
if [ "$REMOTE_REDIS" = 1 ]; then
  goal "with Redis as on another host, no failed push and every auction's events in Redis" \
    "$EVENTS_BAD levels with failed pushes or missing events" \
    "$([ "$EVENTS_BAD" -eq 0 ] && echo 1 || echo 0)"
fi
prev=""
for conns in $LEVELS; do
  if [ -n "$prev" ]; then
    # Flat throughput is expected once the machine is saturated.
    grew="$(awk -v a="${RATE_EX[$prev]}" -v b="${RATE_EX[$conns]}" \
      'BEGIN{print (b >= 1.1*a) ? 1 : 0}')"
    saturated=$((BUSY_EX[$prev] >= 90 ? 1 : 0))
    goal "auctions per second grow from $prev to $conns connections unless the machine is busy" \
      "${RATE_EX[$prev]}/s to ${RATE_EX[$conns]}/s, machine ${BUSY_EX[$prev]}% busy" \
      "$((grew == 1 || saturated == 1 ? 1 : 0))"
  fi
  prev="$conns"
done
echo "logs and wrk output: $OUT_DIR"
if [ "$BAD_TOTAL" -gt 0 ]; then
  echo "run.sh: $BAD_TOTAL answers under load were empty, timed out or failed (column bad)" >&2
  exit 3
fi
exit "$verdict"
