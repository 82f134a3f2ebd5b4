#!/bin/sh
# The element as a person at a terminal meets it: gst-inspect-1.0 lists it
# with nothing on standard error, and gst-launch-1.0 writes one PNG file
# per frame. GST_PLUGIN_PATH names the build's plugin.
#   launch_test.sh inspect | launch FRAMES
set -eu
work=$(mktemp -d "${TMPDIR:-/tmp}/pcigrabsrc-launch.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

inspect() {
  gst-inspect-1.0 pcigrabsrc >"$work/out" 2>"$work/err" || fail "gst-inspect-1.0 pcigrabsrc: exit $?: $(cat "$work/err")"
  [ ! -s "$work/err" ] || fail "gst-inspect-1.0 wrote to standard error: $(cat "$work/err")"
  grep -q 'Long-name *pcigrab frame-grabber source' "$work/out" || fail "no long name"
  for prop in board bridge input standard scan-mode window clock fault ring-frames frame-timeout; do
    grep -q "^  $prop  *:" "$work/out" || fail "property $prop not listed"
  done
  for format in BGRx BGR GRAY8 GRAY16_LE; do
    grep -q "(string)$format\b" "$work/out" || fail "format $format not in the pad template"
  done
  echo "gst-inspect-1.0 pcigrabsrc: clean"
}

# Width and height of a PNG file from its header.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d x %d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

launch() {
  frames=$1
  gst-launch-1.0 -q pcigrabsrc board=sim:1030 num-buffers="$frames" ! videoconvert ! pngenc ! \
    multifilesink location="$work/frame-%03d.png" >"$work/out" 2>&1 || fail "gst-launch-1.0: $(cat "$work/out")"
  n=$(find "$work" -name 'frame-*.png' | wc -l)
  [ "$n" -eq "$frames" ] || fail "$n files for $frames frames"
  for f in "$work"/frame-*.png; do
    [ "$(od -An -tx1 -N8 "$f" | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$f is not a PNG file"
    [ "$(png_size "$f")" = "768 x 576" ] || fail "$f is $(png_size "$f")"
  done
  echo "gst-launch-1.0: $n frames of 768 x 576 written"
}

case "${1:-}" in
inspect) inspect ;;
launch) launch "${2:-50}" ;;
*) fail "usage: $0 inspect | launch FRAMES" ;;
esac
