#!/usr/bin/python3
"""An RTSP server over GStreamer for the RTP source-splitter's tests.

Serves a media file's H.264 video and AAC audio on one mount, with the audio
as MP4A-LATM (--audio latm) or MPEG4-GENERIC (--audio generic), or an AMR
file alone (--amr). Prints "PORT n" once it listens.
"""
import argparse
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402


def launch_line(args):
    if args.amr:
        return ("( filesrc location=%s ! amrparse ! rtpamrpay name=pay0 pt=97 )" % args.amr)
    audio_pay = "rtpmp4apay" if args.audio == "latm" else "rtpmp4gpay"
    return ("( filesrc location=%s ! qtdemux name=d "
            "d.video_0 ! queue ! h264parse config-interval=-1 ! rtph264pay name=pay0 pt=96 "
            "d.audio_0 ! queue ! aacparse ! %s name=pay1 pt=97 )" % (args.media, audio_pay))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--media")
    parser.add_argument("--amr")
    parser.add_argument("--audio", choices=["latm", "generic"], default="latm")
    parser.add_argument("--mount", default="/stream")
    args = parser.parse_args()
    if not args.media and not args.amr:
        parser.error("--media or --amr is required")
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service("0")
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(launch_line(args))
    factory.set_shared(False)
    server.get_mount_points().add_factory(args.mount, factory)
    server.attach(None)
    sys.stdout.write("PORT %d\n" % server.get_bound_port())
    sys.stdout.flush()
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
