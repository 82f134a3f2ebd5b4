"""OpenCV reads pcigrabsrc through its GStreamer back end.

Run with Debian's Python (/usr/bin/python3, python3-opencv), with
GST_PLUGIN_PATH naming the plugin and PCIGRAB_SIM the pcigrab-sim program
for the reference picture. Exits non-zero on the first wrong frame."""
import os
import subprocess
import sys
import tempfile

import cv2
import numpy

FRAMES = 20

# board, what appsink gets, the frame OpenCV gives
CASES = [
    ("sim:1022", "videoconvert ! video/x-raw,format=BGR", (576, 768, 3), numpy.uint8),
    ("sim:1060", "video/x-raw,format=GRAY8", (576, 768), numpy.uint8),
    ("sim:1030 standard=525", "video/x-raw,format=GRAY16_LE", (480, 640), numpy.uint16),
]


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    sys.exit(1)


def read_frames(board, caps):
    pipeline = f"pcigrabsrc board={board} clock=fast num-buffers={FRAMES} ! {caps} ! appsink"
    capture = cv2.VideoCapture(pipeline, cv2.CAP_GSTREAMER)
    if not capture.isOpened():
        fail(f"OpenCV cannot open {pipeline!r}")
    frames = []
    while True:
        ok, frame = capture.read()
        if not ok:
            break
        frames.append(frame)
    capture.release()
    return pipeline, frames


def reference_bars():
    """The colour bars of pcigrab-sim capture, in OpenCV's B, G, R."""
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "bars.png")
        subprocess.run([os.environ["PCIGRAB_SIM"], "capture", "--board", "1022", "--format", "rgb24", "-q",
                        "-o", path], check=True, timeout=60, stdout=subprocess.DEVNULL)
        return cv2.imread(path, cv2.IMREAD_UNCHANGED)


def main():
    bars = reference_bars()
    for board, caps, shape, dtype in CASES:
        pipeline, frames = read_frames(board, caps)
        if len(frames) != FRAMES:
            fail(f"{pipeline}: {len(frames)} frames of {FRAMES}")
        for i, frame in enumerate(frames):
            if frame.shape != shape or frame.dtype != dtype:
                fail(f"{pipeline}: frame {i} is {frame.shape} {frame.dtype}, not {shape} {dtype}")
        if dtype == numpy.uint16 and max(int(f.max()) for f in frames) > 1023:
            fail(f"{pipeline}: more than ten bits")
        if len(shape) == 3:
            # The same bars; they differ only by the faint position code
            # (0..15), which changes from frame to frame.
            for i, frame in enumerate(frames):
                diff = numpy.abs(frame.astype(int) - bars.astype(int))
                if diff.max() > 15:
                    y, x, _ = numpy.unravel_index(diff.argmax(), diff.shape)
                    fail(f"{pipeline}: frame {i} differs from pcigrab-sim's by {diff.max()} at x {x}, y {y}")
        print(f"{pipeline}: {len(frames)} frames of {shape} {numpy.dtype(dtype).name}")


main()
