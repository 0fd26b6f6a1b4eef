#!/usr/bin/env python3
"""The toy DTCP-IP source for tests: a key exchange on one TCP port and the
files of --root over HTTP on another, enciphered with the key of the last
exchange in the frames that outside/dtcpip_sink reads. Prints
"PORT <exchange> <http>". No real key is involved; nothing is stored."""
import argparse
import os
import socket
import struct
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

M64 = (1 << 64) - 1
KEY_LOCK = threading.Lock()
KEY = [None]
# Payload sizes cycle so that frames end at every offset of a read block.
PAYLOADS = [1000, 37, 4093, 16, 1, 2500, 300]


def fnv1a(basis, data):
    h = basis
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & M64
    return h


def key_from(sink_nonce, peer_nonce):
    both = sink_nonce + peer_nonce
    return fnv1a(0xCBF29CE484222325, both), fnv1a(0x84222325CBF29CE4, both)


def keystream(key, frame, length):
    s = key[0] ^ (((frame + 1) * 0x9E3779B97F4A7C15) & M64)
    if s == 0:
        s = 1
    out = bytearray()
    while len(out) < length:
        s ^= (s << 13) & M64
        s ^= s >> 7
        s ^= (s << 17) & M64
        out += struct.pack("<Q", (s + key[1]) & M64)
    return bytes(out[:length])


def encipher(key, data):
    out = bytearray()
    pos, frame = 0, 0
    while pos < len(data):
        size = PAYLOADS[frame % len(PAYLOADS)]
        payload = data[pos:pos + size]
        padded = payload + bytes(-len(payload) % 16)
        ks = keystream(key, frame, len(padded))
        out += b"DT" + struct.pack(">II", frame, len(payload)) + bytes(4)
        out += bytes(a ^ b for a, b in zip(padded, ks))
        pos += size
        frame += 1
    return bytes(out)


def serve_exchange(sock, refuse):
    while True:
        conn, _ = sock.accept()
        with conn:
            conn.settimeout(5)
            hello = b""
            try:
                while len(hello) < 24:
                    part = conn.recv(24 - len(hello))
                    if not part:
                        break
                    hello += part
            except OSError:
                continue
            if len(hello) < 24 or hello[:8] != b"DTCPAKE1":
                continue
            if refuse:
                conn.sendall(b"NOPE")
                continue
            nonce = os.urandom(16)
            with KEY_LOCK:
                KEY[0] = key_from(hello[8:], nonce)
            conn.sendall(b"OKAY" + nonce)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        name = os.path.normpath(os.path.join(self.root, self.path.lstrip("/").split("?")[0]))
        with KEY_LOCK:
            key = KEY[0]
        if key is None or not name.startswith(os.path.normpath(self.root)) or not os.path.isfile(name):
            self.send_response(404 if key else 403)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(name, "rb") as f:
            body = encipher(key, f.read())
        first = 0
        rng = self.headers.get("Range", "")
        if rng.startswith("bytes=") and rng[6:].split("-")[0].isdigit():
            first = min(int(rng[6:].split("-")[0]), len(body))
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, len(body) - 1, len(body)))
        else:
            self.send_response(200)
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Type", "video/mpeg")
        self.send_header("Content-Length", str(len(body) - first))
        self.end_headers()
        try:
            self.wfile.write(body[first:])
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--refuse", action="store_true", help="answer every exchange with NOPE")
    args = ap.parse_args()
    Handler.root = args.root
    exchange = socket.socket()
    exchange.bind(("127.0.0.1", 0))
    exchange.listen(4)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=serve_exchange, args=(exchange, args.refuse), daemon=True).start()
    print("PORT %d %d" % (exchange.getsockname()[1], server.server_address[1]), flush=True)
    parent = os.getppid()

    def watch():  # never outlive the test that started us
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)
    threading.Thread(target=watch, daemon=True).start()
    server.serve_forever(poll_interval=0.1)


if __name__ == "__main__":
    main()
