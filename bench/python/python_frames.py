"""The Python side of the benchmark: N continuous rgb32 frames of a virtual
1030 into numpy, as copies (iterating the stream) or as views (Stream.view),
each touched once as the C client touches its frames. Prints the frames a
second of real time. Usage: python_frames.py copies|views N"""

from __future__ import annotations

import sys
import time

import pcigrab


def main() -> int:
    way, frames = sys.argv[1], int(sys.argv[2])
    with pcigrab.open("sim:1030", pixel_format="rgb32") as board:
        with board.stream(timeout=5.0) as stream:
            total = 0
            start = time.monotonic()
            if way == "copies":
                for _ in range(frames):
                    frame = stream.next()
                    total += int(frame[0, 0, 0])
            else:
                for _ in range(frames):
                    with stream.view() as frame:
                        total += int(frame[0, 0, 0])
            took = time.monotonic() - start
    print(f"{frames / took:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
