#!/usr/bin/python3
"""A UDP relay between a sender (ffmpeg's rtp:// or udp:// output) and the
receiver under test, on 127.0.0.1.

It listens on --ports consecutive ports (an even first one, chosen here and
printed as "PORT n" once all are bound) and forwards a datagram that arrived
on port n + i to port --to + i. Datagrams are held until the receiver has
bound both ports of their pair, so nothing the sender wrote before that is
lost, and go on in the order they came: a receiver that starts at the first
sender report must see it ahead of the packets the sender wrote after it. On the RTP
ports (even offsets) it can drop, reorder or duplicate every K-th datagram;
the RTCP ports pass untouched, so the session still ends by its BYE.

  --sdp IN --sdp-out OUT  after the first datagram (the sender writes its
                          description before it sends), copy IN to OUT with
                          each m= line's port moved from n + i to --to + i
  --log FILE              one line per datagram: offset, length, action
  --copy FILE             every byte forwarded from offset 0, in order
  --hold SECONDS          give up when the receiver has not bound by then
"""
import argparse
import os
import random
import re
import selectors
import socket
import struct
import sys
import time


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--to", type=int, required=True)
    p.add_argument("--ports", type=int, default=4)
    p.add_argument("--drop", type=int, default=0)
    p.add_argument("--reorder", type=int, default=0)
    p.add_argument("--duplicate", type=int, default=0)
    p.add_argument("--sdp")
    p.add_argument("--sdp-out")
    p.add_argument("--log")
    p.add_argument("--copy")
    p.add_argument("--hold", type=float, default=60.0)
    args = p.parse_args()
    if args.ports < 1 or args.to < 1 or args.to + args.ports > 65536:
        p.error("bad --to or --ports")
    if bool(args.sdp) != bool(args.sdp_out):
        p.error("--sdp and --sdp-out go together")
    return args


def bind_block(count):
    """Binds `count` consecutive loopback ports, the first one even."""
    for _ in range(200):
        base = random.randrange(20000, 60000 - count) & ~1
        socks = []
        try:
            for i in range(count):
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                socks.append(s)
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 21)
                s.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
                s.bind(("127.0.0.1", base + i))
            return base, socks
        except OSError:
            for s in socks:
                s.close()
    sys.exit("udp_relay: no free block of ports")


# The kernel's receive time of each datagram (Linux; not named by the socket
# module).
SO_TIMESTAMPNS = 35
ANCILLARY_SPACE = socket.CMSG_SPACE(16)


def arrival(ancillary):
    for level, kind, data in ancillary:
        if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS and len(data) >= 16:
            seconds, nanoseconds = struct.unpack("qq", data[:16])
            return seconds * 1000000000 + nanoseconds
    return time.time_ns()  # not stamped: now, on the same clock


def bound_udp_ports():
    """Local ports of the system's bound IPv4 UDP sockets."""
    ports = set()
    try:
        with open("/proc/net/udp") as f:
            next(f)
            for line in f:
                local = line.split()[1]
                ports.add(int(local.split(":")[1], 16))
    except OSError:
        pass
    return ports


def rewrite_sdp(text, base, to, count):
    def move(m):
        port = int(m.group(2))
        if base <= port < base + count:
            port = to + port - base
        return m.group(1) + str(port)
    return re.sub(r"(?m)^(m=\S+ )(\d+)", move, text)


class Relay:
    def __init__(self, args):
        self.args = args
        self.base, self.socks = bind_block(args.ports)
        self.out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.bound = [False] * args.ports
        self.held = []  # (offset, datagram) in arrival order
        self.batch = []  # (arrival, offset, datagram) read this round
        self.counts = [0] * args.ports
        self.parked = [None] * args.ports  # a datagram waiting to be swapped
        self.log = open(args.log, "w") if args.log else None
        self.copy = open(args.copy, "wb") if args.copy else None
        self.sdp_written = False

    def note(self, offset, data, action):
        if self.log:
            self.log.write("%d %d %s\n" % (offset, len(data), action))
            self.log.flush()

    def send(self, offset, data):
        self.out.sendto(data, ("127.0.0.1", self.args.to + offset))
        if self.copy and offset == 0:
            self.copy.write(data)
            self.copy.flush()

    def forward(self, offset, data):
        """Applies the faults of an RTP port, then sends."""
        a = self.args
        if offset % 2:
            self.note(offset, data, "pass")
            self.send(offset, data)
            return
        self.counts[offset] += 1
        n = self.counts[offset]
        if self.parked[offset] is not None:
            self.note(offset, data, "pass")
            self.send(offset, data)
            early = self.parked[offset]
            self.parked[offset] = None
            self.note(offset, early, "late")
            self.send(offset, early)
        elif a.drop and n % a.drop == 0:
            self.note(offset, data, "drop")
        elif a.reorder and n % a.reorder == 0:
            self.parked[offset] = data
        elif a.duplicate and n % a.duplicate == 0:
            self.note(offset, data, "twice")
            self.send(offset, data)
            self.send(offset, data)
        else:
            self.note(offset, data, "pass")
            self.send(offset, data)

    def write_sdp(self):
        a = self.args
        with open(a.sdp) as f:
            text = f.read()
        tmp = a.sdp_out + ".part"
        with open(tmp, "w") as f:
            f.write(rewrite_sdp(text, self.base, a.to, a.ports))
        os.replace(tmp, a.sdp_out)
        self.sdp_written = True

    def pair_bound(self, offset):
        """Both ports of an RTP/RTCP pair are bound (a lone last port counts
        alone). Releasing one before the other would let the RTP packets
        overtake the sender report written ahead of them."""
        mate = offset ^ 1
        return self.bound[offset] and (mate >= self.args.ports or self.bound[mate])

    def check_bound(self):
        if all(self.bound):
            return
        ports = bound_udp_ports()
        for i in range(self.args.ports):
            if not self.bound[i] and self.args.to + i in ports:
                self.bound[i] = True
        still = []
        for offset, data in self.held:
            if self.pair_bound(offset):
                self.forward(offset, data)
            else:
                still.append((offset, data))
        self.held = still

    def take(self, offset, data):
        if self.args.sdp and not self.sdp_written:
            self.write_sdp()
        if self.pair_bound(offset):
            self.forward(offset, data)
        else:
            self.held.append((offset, data))

    def pump(self, offset):
        """Reads what waits on one port into this round's batch. An RTCP
        datagram is read after what waits on its RTP port, so a BYE cannot
        overtake the last packets when the relay is slow to forward them."""
        while True:
            try:
                data, ancillary, _, _ = self.socks[offset].recvmsg(65536, ANCILLARY_SPACE)
            except BlockingIOError:
                return
            if offset % 2:
                self.pump(offset - 1)
            self.batch.append((arrival(ancillary), offset, data))

    def flush_batch(self):
        """Takes this round's datagrams in the order the kernel received them:
        the sockets are read one after the other, but the sender's order
        across ports (a report ahead of the packets it times) must hold."""
        self.batch.sort(key=lambda item: item[0])
        for _, offset, data in self.batch:
            self.take(offset, data)
        self.batch = []

    def run(self):
        sel = selectors.DefaultSelector()
        for i, s in enumerate(self.socks):
            s.setblocking(False)
            sel.register(s, selectors.EVENT_READ, i)
        sys.stdout.write("PORT %d\n" % self.base)
        sys.stdout.flush()
        started = time.monotonic()
        while True:
            waiting = not all(self.bound)
            events = sel.select(0.02 if waiting else 1.0)
            for key, _ in events:
                self.pump(key.data)
            self.flush_batch()
            if waiting:
                self.check_bound()
                if not any(self.bound) and time.monotonic() - started > self.args.hold:
                    sys.exit("udp_relay: the receiver never bound its ports")


def main():
    Relay(parse_args()).run()


if __name__ == "__main__":
    main()
