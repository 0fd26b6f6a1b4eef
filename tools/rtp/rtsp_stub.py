#!/usr/bin/python3
"""A scripted RTSP server for the session library's tests.

Answers OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE and TEARDOWN for a session of
one video and one audio track, and on PLAY sends each track's RTP packets
(payload: track letter, then the sequence number) to the client's ports with
a sender report first and a BYE last. Every request line is appended to the
log file. Prints "PORT n" once it listens.
"""
import argparse
import socket
import struct
import sys
import threading
import time

SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=stub\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
       "a=range:npt=0-30.000\r\n"
       "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=0\r\n"
       "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 AMR/8000\r\na=fmtp:97 octet-align=1\r\n"
       "a=control:trackID=1\r\n")


def rtp(seq, ts, payload, pt):
    return struct.pack("!BBHII", 0x80, pt, seq & 0xFFFF, ts & 0xFFFFFFFF, 0x1234) + payload


def sender_report(ts):
    return struct.pack("!BBHIIIIII", 0x80, 200, 6, 0x1234, 1000, 0, ts, 1, 100)


def bye():
    return struct.pack("!BBHI", 0x81, 203, 1, 0x1234)


class Session:
    def __init__(self, args):
        self.args = args
        self.ports = {}
        self.sending = threading.Event()
        self.stop = threading.Event()
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)

    def send(self):
        count = self.args.packets
        for track, port in sorted(self.ports.items()):
            self.udp.sendto(sender_report(0), ("127.0.0.1", port + 1))
        seq = 0
        while seq < count and not self.stop.is_set():
            if not self.sending.wait(0.05):
                continue
            for track, port in sorted(self.ports.items()):
                letter = b"V" if track == 0 else b"A"
                self.udp.sendto(rtp(seq, seq * 3000, letter + struct.pack("!H", seq), 96 + track),
                                ("127.0.0.1", port))
            seq += 1
            time.sleep(self.args.gap_ms / 1000.0)
        if self.args.bye and not self.stop.is_set():
            for track, port in sorted(self.ports.items()):
                self.udp.sendto(bye(), ("127.0.0.1", port + 1))


def serve(conn, args):
    session = Session(args)
    data = b""
    try:
        while True:
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                data += chunk
            head, data = data.split(b"\r\n\r\n", 1)
            lines = head.decode("latin-1").split("\r\n")
            method, url = lines[0].split(" ")[:2]
            headers = {}
            for line in lines[1:]:
                if ":" in line:
                    k, v = line.split(":", 1)
                    headers[k.strip().lower()] = v.strip()
            with open(args.log, "a") as log:
                log.write(method + " " + url +
                          (" " + headers["range"] if "range" in headers else "") + "\n")
            if args.mode == "mute":
                continue
            reply = {"CSeq": headers.get("cseq", "0")}
            body = ""
            if method == "OPTIONS":
                reply["Public"] = "OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN"
            elif method == "DESCRIBE":
                reply["Content-Base"] = url + "/"
                reply["Content-Type"] = "application/sdp"
                body = SDP
            elif method == "SETUP":
                track = 0 if url.endswith("trackID=0") else 1
                transport = headers.get("transport", "")
                port = int(transport.split("client_port=")[1].split("-")[0])
                session.ports[track] = port
                reply["Transport"] = transport + ";server_port=6970-6971"
                reply["Session"] = "12345678;timeout=60"
            elif method == "PLAY":
                reply["Session"] = "12345678"
                npt = 0.0
                if "range" in headers:
                    npt = float(headers["range"].split("npt=")[1].split("-")[0])
                    # Starts on the key frame before the asked time.
                    npt = max(0.0, npt - 0.04)
                reply["Range"] = "npt=%.3f-" % npt
                if not session.sending.is_set() and not hasattr(session, "thread"):
                    session.thread = threading.Thread(target=session.send, daemon=True)
                    session.thread.start()
                session.sending.set()
            elif method == "PAUSE":
                session.sending.clear()
            elif method == "TEARDOWN":
                session.stop.set()
            text = "RTSP/1.0 200 OK\r\n" + "".join("%s: %s\r\n" % kv for kv in reply.items())
            text += "Content-Length: %d\r\n\r\n" % len(body) + body
            conn.sendall(text.encode("latin-1"))
            if method == "TEARDOWN":
                return
    finally:
        session.stop.set()
        conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--mode", choices=["normal", "mute"], default="normal")
    parser.add_argument("--packets", type=int, default=20)
    parser.add_argument("--gap-ms", type=int, default=5)
    parser.add_argument("--no-bye", dest="bye", action="store_false")
    args = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    sys.stdout.write("PORT %d\n" % listener.getsockname()[1])
    sys.stdout.flush()
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, args), daemon=True).start()


if __name__ == "__main__":
    main()
