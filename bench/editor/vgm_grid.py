#!/usr/bin/env python3
"""Checks a klar session recording (VGM) of a looping pattern for lost ticks.

Every key-on of a note on channel 0 during playback should lie on the interval timer's
grid: row r of pass p at (64 p + r) x speed ticks after row 0, measured from row 1 of the
first pass (row 0 starts at once, before the first tick is waited for). A tick the
foreground missed shows as a key-on late by whole ticks.

usage: vgm_grid.py SESSION.vgm BPM ROWS_WITH_NOTES [SPEED]
  ROWS_WITH_NOTES: channel 0 has notes on rows 0 .. ROWS_WITH_NOTES-1, each typed once
  before playing (those previews come first in the recording and are skipped).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from vgm_key_ons import read_writes  # noqa: E402


def key_on_times(path):
    """VGM sample times of the channel 0 key-ons of notes (silencing pulses 0x20)."""
    return [t for t, reg, value in read_writes(path)
            if reg == 0xB0 and value & 0x20 and value != 0x20]


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    bpm = int(sys.argv[2])
    rows = int(sys.argv[3])
    speed = int(sys.argv[4]) if len(sys.argv) == 5 else 6
    # The timer counts once per 3 cycles of the 3579545 Hz master clock; in VGM samples:
    tick = 3 * (2982950 // bpm) / 3579545 * 44100
    played = key_on_times(sys.argv[1])[rows:]
    if len(played) < 2:
        sys.exit("no playback in the recording")
    base = played[1]
    worst = 0.0
    late = []
    for k, t in enumerate(played[1:], start=1):
        p, r = divmod(k, rows)
        deviation = (t - base) - ((p * 64 + r) - 1) * speed * tick
        worst = max(worst, abs(deviation))
        if abs(deviation) > 1.5:
            late.append((k, round(deviation / tick, 2)))
    print("key-ons played: %d, passes: %d, seconds: %.1f"
          % (len(played), len(played) // rows, (played[-1] - played[0]) / 44100))
    print("worst deviation from the grid: %.2f samples (%.2f ticks)" % (worst, worst / tick))
    print("off-grid key-ons: %d %s" % (len(late), late[:10]))
    sys.exit(1 if late else 0)


if __name__ == "__main__":
    main()
