#!/usr/bin/env python3
"""Memory of the largest ad requests the door takes, measured on the real service.

Starts a private Redis, the load bench's stand-in DSP (bids on impressions 1 and 2) and the
service, all on 127.0.0.1 on free ports, then:
  1. per shape: one request on a fresh service; the growth of its peak resident memory, in bytes
     and as a multiple of the body; last, raw JSON again with every impression won (a stand-in
     DSP here bids on each);
  2. 64 requests of the heaviest shape at once, while a small auction is sent: how they were
     answered (200 or 503), the peak resident memory, and the resident memory once they are done;
  3. the same for bodies of one impression and one DSP whose size sits in one nested list of
     small entries (native assets, companion ads, deals, user data, an integer list), which the
     door charges for the records they would build: one at a time, then 64 at once.
Every process started here is stopped on exit; every wait is bounded.

  bench/memory/ad_request_memory.py [--build build] [--server build/ssp_server]

Needs build/bench/load_mock_dsp (bench/load) and redis-server. Any SSP_* variable reaches the service.
"""
import argparse
import copy
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BODY_LIMIT = 1 << 20


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, proc, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if proc.poll() is not None:
            raise SystemExit(f"process ended early: {proc.args[0]}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    raise SystemExit(f"port {port} never opened")


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return -1


def post(port, body, timeout=120):
    """The answer's status and body. A refused body is answered 503 while it is still being
    sent, and the connection closed: what came back is read all the same."""
    data = body.encode() if isinstance(body, str) else body
    head = (f"POST /ssp_request HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            f"Content-Length: {len(data)}\r\nConnection: close\r\n\r\n").encode()
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    except OSError as e:
        return f"failed: {e}", b""
    with sock:
        try:
            sock.sendall(head + data)
        except OSError:
            pass
        got = b""
        try:
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                got += chunk
        except OSError:
            pass
    if not got.startswith(b"HTTP/1.1 "):
        return "no answer", b""
    return int(got[9:12]), got.partition(b"\r\n\r\n")[2]


def dsps(dsp_port, count):
    out = []
    for i in range(count):
        ver = "3.0" if i % 2 else "2.5"
        path = "/dsp30" if i % 2 else "/dsp25"
        out.append({"id": i + 1, "ver": ver, "ping_url": f"http://127.0.0.1:{dsp_port}{path}",
                    "at": 1, "cur": ["USD"], "seconBidBuffer": 0.01})
    return out


def fill(make_imp, imps, dsp_list):
    """The largest body of that shape under the body limit: impressions grown evenly."""
    lo, hi = 0, BODY_LIMIT
    best = None
    while lo <= hi:
        n = (lo + hi) // 2
        body = json.dumps({"id": "mem", "tmax": 500, "site": {"id": "77"}, "dsp": dsp_list,
                           "imp": [make_imp(i, n) for i in range(imps)]},
                          separators=(",", ":"))
        if len(body) <= BODY_LIMIT:
            best, lo = body, n + 1
        else:
            hi = n - 1
        if hi - lo < 4 and best is not None and len(best) > BODY_LIMIT - 4096:
            break
    return best


SHAPES = {
    # Many short texts: each becomes a text of its own in the decoded request and in both bid
    # requests.
    "short texts": lambda i, n: {"id": str(i + 1), "banner": {"w": 300, "h": 250,
                                                              "mimes": ["a"] * (n // 4)}},
    # Many small integers.
    "integer lists": lambda i, n: {"id": str(i + 1), "video": {
        "mimes": ["video/mp4"], "protocols": [2] * (n // 4), "battr": [1] * (n // 4)}},
    # Raw JSON carried as its text.
    "raw ext": lambda i, n: {"id": str(i + 1), "banner": {"w": 300, "h": 250},
                             "metric": [{"type": "t", "ext": {"pad": "x" * n}}]},
    # Deals: small records.
    "deals": lambda i, n: {"id": str(i + 1), "banner": {"w": 300, "h": 250},
                           "pmp": {"private_auction": 1,
                                   "deals": [{"id": "d", "bidfloor": 1}] * (n // 24)}},
}


def nested(dsp_port, make, entry):
    """The largest body under the body limit whose one nested list holds `entry` repeated."""
    def body(n):
        req = {"id": "mem", "tmax": 500, "site": {"id": "77"}, "dsp": dsps(dsp_port, 1),
               "imp": [{"id": "1"}]}
        make(req, "@")
        text = json.dumps(req, separators=(",", ":"))
        return text.replace('"@"', "[" + ",".join([entry] * n) + "]")
    room = BODY_LIMIT - len(body(0))
    return body(room // (len(entry) + 1))


def imp_member(path, extra=None):
    def make(req, fill):
        at = req["imp"][0]
        at.update(copy.deepcopy(extra or {}))
        for key in path[:-1]:
            at = at.setdefault(key, {})
        at[path[-1]] = fill
    return make


def user_data(req, fill):
    req["imp"][0]["banner"] = {"w": 300, "h": 250}
    req["user"] = {"data": fill}


VIDEO = {"video": {"mimes": ["video/mp4"], "protocol": 2}}
BANNER = {"banner": {"w": 300, "h": 250}}
NESTED = {
    "assets null": (imp_member(["native", "request", "assets"]), "null"),
    "assets id": (imp_member(["native", "request", "assets"]), '{"id":1}'),
    "companion {}": (imp_member(["video", "companionad"], VIDEO), "{}"),
    "deals {}": (imp_member(["pmp", "deals"], BANNER), "{}"),
    "deals as sent": (imp_member(["pmp", "deals"], BANNER), '{"id":"d","bidfloor":1}'),
    "user data {}": (user_data, "{}"),
    "protocols 0": (imp_member(["video", "protocols"], VIDEO), "0"),
}


class BidAllDsp(threading.Thread):
    """A 2.5 DSP that bids on every impression of each request: every impression is won, so
    each gets a win record holding the request."""

    def __init__(self):
        super().__init__(daemon=True)
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]

    def run(self):
        while True:
            conn, _ = self.sock.accept()
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        with conn:
            buf = b""
            while True:
                while b"\r\n\r\n" not in buf:
                    chunk = conn.recv(65536)
                    if not chunk:
                        return
                    buf += chunk
                head, _, buf = buf.partition(b"\r\n\r\n")
                length = 0
                for line in head.split(b"\r\n"):
                    if line.lower().startswith(b"content-length:"):
                        length = int(line.split(b":")[1])
                while len(buf) < length:
                    chunk = conn.recv(65536)
                    if not chunk:
                        return
                    buf += chunk
                req, buf = json.loads(buf[:length]), buf[length:]
                bids = [{"id": f"b{i}", "impid": imp["id"], "price": 1, "adm": "ad"}
                        for i, imp in enumerate(req.get("imp", []))]
                body = json.dumps({"id": "all", "seatbid": [{"seat": "s", "bid": bids}]}).encode()
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: " + str(len(body)).encode() +
                             b"\r\n\r\n" + body)


class Stack:
    def __init__(self, args):
        self.args = args
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="ad_request_memory.")
        self.redis_port = free_port()
        self.start([ "redis-server", "--port", str(self.redis_port), "--bind", "127.0.0.1",
                    "--save", "", "--appendonly", "no"], self.redis_port)
        self.dsp_port = free_port()
        self.start([os.path.join(args.build, "bench", "load_mock_dsp"), "--port", str(self.dsp_port),
                    "--answers", os.path.join(ROOT, "bench/load/answers")], self.dsp_port)

    def start(self, argv, port, env=None):
        p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.procs.append(p)
        wait_port(port, p)
        return p

    def service(self):
        port = free_port()
        env = dict(os.environ)
        ws = tempfile.mkdtemp(dir=self.tmp)
        os.makedirs(os.path.join(ws, "log"))
        env.update({"SSP_WORKSPACE": ws, "SSP_LISTEN_ADDRESS": f"127.0.0.1:{port}",
                    "SSP_REDIS_ADDRESS": f"127.0.0.1:{self.redis_port}",
                    "SSP_PUBLIC_BASE_URL": f"http://127.0.0.1:{port}"})
        return self.start([self.args.server], port, env), port

    def stop(self, p):
        p.terminate()
        try:
            p.wait(15)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                self.stop(p)


def one_request(stack, name, body):
    proc, port = stack.service()
    small = small_auction(stack)
    post(port, small)  # the first auction's one-off costs (connections, pools) out of the way
    time.sleep(0.5)
    base = status_kib(proc.pid, "VmRSS")
    status, _ = post(port, body)
    peak = status_kib(proc.pid, "VmHWM")
    grown = (peak - base) * 1024
    print(f"{name:14s} body {len(body):8d} B  status {status}  peak growth {grown / 2**20:7.1f} MiB"
          f"  = {grown / len(body):5.1f} x body", flush=True)
    stack.stop(proc)
    return grown / len(body)


def small_auction(stack):
    return json.dumps({"id": "small", "tmax": 500, "site": {"id": "77"},
                       "imp": [{"id": "1", "banner": {"w": 300, "h": 250}}],
                       "dsp": dsps(stack.dsp_port, 2)})


def concurrent(stack, name, body, count):
    proc, port = stack.service()
    post(port, small_auction(stack))
    time.sleep(0.5)
    base = status_kib(proc.pid, "VmRSS")
    results = []
    lock = threading.Lock()

    def send():
        r = post(port, body)
        with lock:
            results.append(r[0])

    threads = [threading.Thread(target=send) for _ in range(count)]
    start = time.time()
    for t in threads:
        t.start()
    time.sleep(0.2)
    s_start = time.time()
    s_status, s_body = post(port, small_auction(stack), timeout=60)
    s_took = time.time() - s_start
    for t in threads:
        t.join(180)
    took = time.time() - start
    peak = status_kib(proc.pid, "VmHWM")
    time.sleep(3)
    after = status_kib(proc.pid, "VmRSS")
    counts = {s: results.count(s) for s in set(results)}
    print(f"{count} x {name} at once ({len(body)} B each): answers {counts} in {took:.1f} s; "
          f"small auction {s_status} in {s_take(s_took)}; RSS before {base / 1024:.0f} MiB, "
          f"peak {peak / 1024:.0f} MiB, 3 s after {after / 1024:.0f} MiB", flush=True)
    stack.stop(proc)
    return s_body


def s_take(seconds):
    return f"{seconds * 1000:.0f} ms"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--server")
    ap.add_argument("--count", type=int, default=64)
    ap.add_argument("--imps", type=int, default=100)
    ap.add_argument("--dsps", type=int, default=32)
    args = ap.parse_args()
    args.server = args.server or os.path.join(args.build, "ssp_server")
    stack = Stack(args)
    try:
        dsp_list = dsps(stack.dsp_port, args.dsps)
        bodies = {name: fill(make, args.imps, dsp_list) for name, make in SHAPES.items()}
        multiples = {name: one_request(stack, name, body) for name, body in bodies.items()}
        # Every impression won, at each DSP: one win record per impression.
        bid_all = BidAllDsp()
        bid_all.start()
        all_won = [dict(d, ver="2.5", ping_url=f"http://127.0.0.1:{bid_all.port}/")
                   for d in dsp_list]
        one_request(stack, "all won", fill(SHAPES["raw ext"], args.imps, all_won))
        heaviest = max(multiples, key=multiples.get)
        concurrent(stack, heaviest, bodies[heaviest], args.count)
        for name, (make, entry) in NESTED.items():
            body = nested(stack.dsp_port, make, entry)
            one_request(stack, name, body)
            concurrent(stack, name, body, args.count)
    finally:
        stack.close()


if __name__ == "__main__":
    sys.exit(main())
