#!/usr/bin/env python3
"""HTTP server for the network tests, on 127.0.0.1 only.

Serves files under --root with byte ranges, and scripted behaviours chosen by
the first path segment:
  /files/NAME              plain file, Range and Accept-Ranges
  /norange/NAME            ignores Range, always 200 without Accept-Ranges
  /chunked/NAME            chunked body without a length (Range honoured)
  /redirect/N/REST         N hops of 302 before /REST
  /truncate/NAME           announces the whole length, sends half, closes
  /stall/NAME              sends 4096 bytes, then waits until the client leaves
  /stallfor/MS/NAME        the same, but closes the connection after MS ms
  /stallat/N/NAME          the file below byte N (from a Range's start), then waits
                           until the client leaves
  /slow/NAME               sends 1 KiB every 20 ms
  /hugelength/N            announces N bytes and sends a few
  /trickle/MS              announces 1,000,000 bytes of XML, sends one every MS ms
  /status/CODE             answers CODE with a short body
  /timeseek/NAME           honours TimeSeekRange.dlna.org (1 ms = 1 byte)
  /listings/NAME           files of the listings folder beside this script
  /bigxml/COUNT            generated listing of COUNT items, chunked
  /echo (POST)             answers "<length> <body>"
  /heads/PATH              the request heads received so far for /PATH, in order
  /unavail/N/NAME          503 for the first N requests of this path, then the file
  /absredirect/N/REST      N hops of 302 with an absolute Location before /REST
  /loop                    302 to itself, for ever
  /tohttps/NAME            302 to the https URL of /files/NAME
  /nolocation              302 without Location
  /contentloc/NAME         302 with only a Content-Location header
  /lower/NAME              the file with lower-case header names
  /oddchunks/NAME          chunked, sizes 1, 2, 3, ... in odd hex case with extensions
  /silence/NAME            headers announcing the file, then nothing until the client leaves
  /closeonce/NAME          without Range: half the file, then close; with Range: normal
  /ctype/MAJOR/MINOR/NAME  the file with Content-Type MAJOR/MINOR
  /chunkstall/NAME         chunked, one 4096-byte chunk, then nothing until the client leaves
  /live/STEP/GROW/DIR/index.m3u8
                           a live HLS list of three segments sliding one every STEP ms
                           from its first request, for at most GROW steps (-1: for ever)
  /live/STEP/GROW/DIR/sN.ts  segment N: DIR/segM.ts with M = N modulo the segments there
Listens on --port (default: a free one) and prints "PORT <n>" on its first
line once it listens.
"""
import argparse
import os
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
HEADS = {}
HEADS_LOCK = threading.Lock()
LIVE_START = {}  # live list path -> time of its first request


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, fmt, *args):
        pass

    def send_body_headers(self, code, length=None, ctype="application/octet-stream", extra=()):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()

    def read_file(self, folder, name):
        path = os.path.normpath(os.path.join(folder, name))
        if not path.startswith(os.path.normpath(folder)) or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def parse_range(self, size):
        m = re.match(r"bytes=(\d+)-(\d*)$", self.headers.get("Range", ""))
        if not m:
            return None
        first = int(m.group(1))
        last = int(m.group(2)) if m.group(2) else size - 1
        return first, min(last, size - 1)

    def serve(self, data, ranges=True, chunked=False, ctype="application/octet-stream", extra=()):
        size = len(data)
        rng = self.parse_range(size) if ranges else None
        code, body, hdrs = 200, data, list(extra)
        if ranges:
            hdrs.append(("Accept-Ranges", "bytes"))
        if rng is not None:
            first, last = rng
            if first >= size:
                self.send_body_headers(416, 0, extra=[("Content-Range", "bytes */%d" % size)])
                return
            code, body = 206, data[first:last + 1]
            hdrs.append(("Content-Range", "bytes %d-%d/%d" % (first, last, size)))
        if self.command == "HEAD":
            self.send_body_headers(code, len(body), ctype, hdrs)
            return
        if chunked:
            self.send_body_headers(code, None, ctype, hdrs + [("Transfer-Encoding", "chunked")])
            for i in range(0, len(body), 7000):
                piece = body[i:i + 7000]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
            return
        self.send_body_headers(code, len(body), ctype, hdrs)
        self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        path = self.path.split("?")[0]
        if not path.startswith("/heads/"):
            with HEADS_LOCK:
                HEADS.setdefault(path, []).append(
                    self.requestline + "\r\n" + "".join("%s: %s\r\n" % kv for kv in self.headers.items()) + "\r\n")
        parts = path.lstrip("/").split("/")
        kind, rest = parts[0], "/".join(parts[1:])
        try:
            self.dispatch(kind, rest)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def wait_until_gone(self, ms=60000):
        for _ in range(ms // 50):
            time.sleep(0.05)
            if self.client_gone():
                break
        self.close_connection = True

    def absolute(self, path):
        return "http://%s%s" % (self.headers.get("Host", "127.0.0.1"), path)

    def dispatch(self, kind, rest):
        if kind == "heads":
            with HEADS_LOCK:
                body = "".join(HEADS.get("/" + rest, [])).encode("latin-1")
            self.send_body_headers(200, len(body), "text/plain")
            self.wfile.write(body)
            return
        if kind == "unavail":
            count, _, name = rest.partition("/")
            with HEADS_LOCK:
                seen = len(HEADS.get(self.path.split("?")[0], []))
            if seen <= int(count):
                return self.dispatch("status", "503")
            return self.dispatch("files", name)
        if kind == "absredirect":
            hops, _, target = rest.partition("/")
            hops = int(hops)
            where = "/absredirect/%d/%s" % (hops - 1, target) if hops > 1 else "/" + target
            self.send_body_headers(302, 0, extra=[("Location", self.absolute(where))])
            return
        if kind == "loop":
            self.send_body_headers(302, 0, extra=[("Location", self.absolute("/loop"))])
            return
        if kind == "tohttps":
            where = "https://%s/files/%s" % (self.headers.get("Host", "127.0.0.1"), rest)
            self.send_body_headers(302, 0, extra=[("Location", where)])
            return
        if kind == "nolocation":
            self.send_body_headers(302, 0)
            return
        if kind == "contentloc":
            self.send_body_headers(302, 0, extra=[("Content-Location", self.absolute("/files/" + rest))])
            return
        if kind == "ctype":
            major, minor, name = rest.split("/", 2)
            data = self.read_file(self.root, name)
            if data is None:
                return self.dispatch("status", "404")
            self.send_body_headers(200, len(data), "%s/%s" % (major, minor))
            self.wfile.write(data)
            return
        if kind == "redirect":
            hops, _, target = rest.partition("/")
            hops = int(hops)
            where = "/redirect/%d/%s" % (hops - 1, target) if hops > 1 else "/" + target
            self.send_body_headers(302, 0, extra=[("Location", where)])
            return
        if kind == "status":
            body = b"status"
            self.send_body_headers(int(rest), len(body), "text/plain")
            self.wfile.write(body)
            return
        if kind == "hugelength":
            self.send_body_headers(200, int(rest), "text/xml")
            self.wfile.write(b"<contents>")
            self.close_connection = True
            return
        if kind == "trickle":
            self.send_body_headers(200, 1000000, "text/xml")
            while not self.client_gone():
                self.wfile.write(b" ")
                self.wfile.flush()
                time.sleep(int(rest) / 1000.0)
            self.close_connection = True
            return
        if kind == "bigxml":
            count = int(rest)
            items = b"".join(b'<item type="0"><name>f%06d.bin</name><uri>/f%06d.bin</uri></item>\n'
                             % (i, i) for i in range(count))
            self.serve(b"<?xml version='1.0'?><contents>\n" + items + b"</contents>\n",
                       ranges=False, chunked=True, ctype="text/xml")
            return
        if kind == "listings":
            data = self.read_file(os.path.join(HERE, "listings"), rest)
            if data is None:
                return self.dispatch("status", "404")
            self.serve(data, ctype="text/xml")
            return
        if kind == "live":
            return self.serve_live(rest)
        stall_ms = 60000
        stall_at = None  # None: 4096 bytes from the start asked for
        if kind == "stallfor":
            ms, _, rest = rest.partition("/")
            kind, stall_ms = "stall", int(ms)
        elif kind == "stallat":
            at, _, rest = rest.partition("/")
            kind, stall_at = "stall", int(at)
        data = self.read_file(self.root, rest)
        if data is None:
            return self.dispatch("status", "404")
        if kind == "files":
            self.serve(data, extra=[("contentFeatures.dlna.org", "DLNA.ORG_OP=01")])
        elif kind == "norange":
            self.serve(data, ranges=False)
        elif kind == "chunked":
            self.serve(data, chunked=True)
        elif kind == "lower":
            self.send_response(200)
            self.send_header("content-type", "application/octet-stream")
            self.send_header("content-length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        elif kind == "oddchunks":
            self.send_response(200)
            self.send_header("transfer-encoding", "Chunked")
            self.end_headers()
            i, size = 0, 1
            while i < len(data):
                piece = data[i:i + size]
                head = ("%X" if size % 2 else "%x") % len(piece)
                ext = ";name=value" if size % 3 == 0 else ""
                self.wfile.write(head.encode() + ext.encode() + b"\r\n" + piece + b"\r\n")
                i += size
                size = size + 1 if size < 300 else 1
            self.wfile.write(b"0;last\r\n\r\n")
        elif kind == "silence":
            self.send_body_headers(200, len(data))
            self.wfile.flush()
            self.wait_until_gone()
        elif kind == "closeonce":
            if self.headers.get("Range"):
                self.serve(data)
            else:
                self.send_body_headers(200, len(data))
                self.wfile.write(data[:len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
        elif kind == "chunkstall":
            self.send_body_headers(200, None, extra=[("Transfer-Encoding", "chunked")])
            piece = data[:4096]
            self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.wfile.flush()
            self.wait_until_gone()
        elif kind == "truncate":
            self.send_body_headers(200, len(data))
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
        elif kind in ("stall", "slow"):
            rng = self.parse_range(len(data))
            first = rng[0] if rng else 0
            hdrs = [("Accept-Ranges", "bytes")]
            if rng:
                hdrs.append(("Content-Range", "bytes %d-%d/%d" % (first, len(data) - 1, len(data))))
            self.send_body_headers(206 if rng else 200, len(data) - first, extra=hdrs)
            if kind == "stall":
                last = first + 4096 if stall_at is None else max(first, stall_at)
                self.wfile.write(data[first:last])
                self.wfile.flush()
                for _ in range(stall_ms // 50):  # until the client goes
                    time.sleep(0.05)
                    if self.client_gone():
                        break
                self.close_connection = True
            else:
                for i in range(first, len(data), 1024):
                    self.wfile.write(data[i:i + 1024])
                    self.wfile.flush()
                    time.sleep(0.02)
        elif kind == "timeseek":
            seek = re.match(r"npt=([\d.]+)-", self.headers.get("TimeSeekRange.dlna.org", ""))
            start = min(int(float(seek.group(1)) * 1000), len(data)) if seek else 0
            extra = [("TimeSeekRange.dlna.org", "npt=%s-" % seek.group(1))] if seek else []
            self.send_body_headers(200, len(data) - start, extra=extra)
            self.wfile.write(data[start:])
        else:
            self.dispatch("status", "404")

    def serve_live(self, rest):
        step, grow, path = rest.split("/", 2)
        step, grow = int(step), int(grow)
        folder, _, name = path.rpartition("/")
        if name == "index.m3u8":
            now = time.monotonic()
            with HEADS_LOCK:
                start = LIVE_START.setdefault("%d/%d/%s" % (step, grow, folder), now)
            first = int((now - start) * 1000) // step
            if grow >= 0:
                first = min(first, grow)
            lines = ["#EXTM3U", "#EXT-X-VERSION:3",
                     "#EXT-X-TARGETDURATION:%d" % max(1, round(step / 1000.0)),
                     "#EXT-X-MEDIA-SEQUENCE:%d" % first]
            for n in range(first, first + 3):
                lines += ["#EXTINF:%.3f," % (step / 1000.0), "s%d.ts" % n]
            self.serve(("\n".join(lines) + "\n").encode(), ranges=False,
                       ctype="application/vnd.apple.mpegurl")
            return
        match = re.match(r"s(\d+)\.ts$", name)
        base = os.path.join(self.root, folder)
        if not match or not os.path.isdir(base):
            return self.dispatch("status", "404")
        count = len([f for f in os.listdir(base) if re.match(r"seg\d+\.ts$", f)])
        if count == 0:
            return self.dispatch("status", "404")
        return self.dispatch("files", "%s/seg%d.ts" % (folder, int(match.group(1)) % count))

    def client_gone(self):
        import select
        r, _, _ = select.select([self.connection], [], [], 0)
        if not r:
            return False
        try:
            return self.connection.recv(1, 2) == b""  # MSG_PEEK
        except OSError:
            return True

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path.startswith("/status/"):
            return self.dispatch("status", self.path.split("/")[2])
        answer = b"%d " % len(body) + body
        self.send_body_headers(200, len(answer), "text/plain")
        self.wfile.write(answer)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that go away early are part of the tests


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    # A test that stops the server and starts it again on the same port.
    ap.add_argument("--port", type=int, default=0)
    args = ap.parse_args()
    Handler.root = args.root
    server = Server(("127.0.0.1", args.port), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    parent = os.getppid()

    def watch():  # never outlive the test that started us
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)
    threading.Thread(target=watch, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
