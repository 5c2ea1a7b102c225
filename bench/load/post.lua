-- wrk script: POSTs the ad request file given after "--" and checks every answer.
--   wrk -t T -c C -d 10s -s post.lua http://127.0.0.1:PORT/ssp_request -- ad_request.json
-- Prints one line "RESULT key=value ..." (latencies in microseconds) for run.sh to read.

local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  local file = assert(io.open(args[1], "rb"), "cannot open the ad request file")
  wrk.method = "POST"
  wrk.body = file:read("*a")
  file:close()
  wrk.headers["Content-Type"] = "application/json"
  answers, empty = 0, 0
end

-- An answer counts as empty unless it is a 200 with at least one ad.
function response(status, headers, body)
  answers = answers + 1
  if status ~= 200 or not string.find(body, '"ads":{"', 1, true) then
    empty = empty + 1
  end
end

function done(summary, latency, requests)
  local answers_total, empty_total = 0, 0
  for _, thread in ipairs(threads) do
    answers_total = answers_total + thread:get("answers")
    empty_total = empty_total + thread:get("empty")
  end
  local e = summary.errors
  io.write(string.format(
    "RESULT requests=%d duration_us=%d p50=%d p90=%d p99=%d mean=%.1f answers=%d empty=%d " ..
    "err_connect=%d err_read=%d err_write=%d err_status=%d err_timeout=%d\n",
    summary.requests, summary.duration, latency:percentile(50), latency:percentile(90),
    latency:percentile(99), latency.mean, answers_total, empty_total,
    e.connect, e.read, e.write, e.status, e.timeout))
end
