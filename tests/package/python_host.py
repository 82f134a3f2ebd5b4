"""A 64-bit Python program on the installed pcigrab module: one 24-bit
colour frame of a virtual 1030 through the bridge, as a numpy array, whose
colour bars are checked (blue, green, red order). Exits 0 when they are
right; the module's folder must start with the prefix given."""
import sys

import numpy
import pcigrab

prefix = sys.argv[1]
if not pcigrab.__file__.startswith(prefix):
    sys.exit(f"python_host: pcigrab comes from {pcigrab.__file__}, not from {prefix}")
with pcigrab.open("sim:1030", pixel_format="rgb24") as board:
    frame = board.grab()
if frame.shape != (576, 768, 3) or frame.dtype != numpy.uint8:
    sys.exit(f"python_host: a frame of {frame.shape} {frame.dtype}")
# The middle of each bar: white, yellow, cyan, green, magenta, red, blue,
# black, as red, green, blue on (192 to 207) or off (16 to 31).
for bar, rgb in enumerate(["111", "110", "011", "010", "101", "100", "001", "000"]):
    blue, green, red = (int(v) for v in frame[288, 48 + 96 * bar])
    for name, value, on in zip("rgb", (red, green, blue), rgb):
        if not (192 <= value <= 207 if on == "1" else 16 <= value <= 31):
            sys.exit(f"python_host: bar {bar} channel {name} is {value}")
print("python_host: the colour bars, all right")
