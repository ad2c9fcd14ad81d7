#!/bin/sh
# Plays a four-note pattern with Alt+T several times, each after the program sat idle,
# with real key events under Xvfb, records the session as VGM and prints the key-ons.
# Rows at Speed 6 and tempo 125 should come 120 ms apart; the first row of a play lasts
# 80..120 ms, as on the card.
#
#   measure_after_idle.sh BUILD_DIR [DISPLAY_NUMBER] [PLAYS]
set -eu
build=$1
display=:${2:-7}
plays=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'kill $klar_pid 2>/dev/null || true; [ -n "${xvfb_pid:-}" ] && kill $xvfb_pid; rm -rf "$out"' EXIT

if ! xdpyinfo -display $display >/dev/null 2>&1; then
  Xvfb $display -screen 0 1024x768x24 -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
fi
export DISPLAY=$display
SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$build/src/app/klar" --record "$out/s.vgm" \
  >"$out/log" 2>&1 &
klar_pid=$!
wid=
for _ in $(seq 50); do
  wid=$(xdotool search --pid $klar_pid 2>/dev/null | head -n 1 || true)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "no klar window"; cat "$out/log"; exit 1; }
sleep 1.5
key() { xdotool key --window "$wid" "$@"; sleep 0.15; }
key Return  # the credits
for k in x z x c v Up Up Up Up; do key $k; done
for _ in $(seq "$plays"); do
  sleep 1.5
  xdotool key --window "$wid" alt+t
  sleep 1
  key Escape
done
sleep 0.5
key ctrl+q
key y
wait $klar_pid || true
[ -n "${KLAR_LOG:-}" ] && cp "$out/log" "$KLAR_LOG"
python3 "$here/../../../tools/vgm_key_ons.py" "$out/s.vgm" --channel 0
