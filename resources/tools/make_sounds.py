#!/usr/bin/env python3
"""Generate the program's four prompt sounds as small wave files.

Each sound is a short bell-like chime: a few sine partials per note with a soft attack and an
exponential decay, and a final fade to silence so that playback never ends in a click. The output
is deterministic (no randomness), PCM 16-bit, 22050 Hz, mono.

Usage: python3 make_sounds.py [output folder]   (default: ../sounds next to this script)
"""

import math
import os
import struct
import sys
import wave

RATE = 22050
PEAK = 0.55  # headroom below full scale, the chimes overlap

# Partials of a soft bell: (frequency ratio, relative amplitude, extra decay factor).
BELL = ((1.0, 1.0, 1.0), (2.0, 0.35, 1.8), (3.0, 0.12, 2.6), (4.2, 0.05, 3.4))


def note_samples(freq, start, length, total, decay):
    """One chimed note as a list of floats, placed at `start` seconds in a buffer of `total`."""
    out = [0.0] * int(total * RATE)
    first = int(start * RATE)
    count = min(int(length * RATE), len(out) - first)
    attack = int(0.006 * RATE)
    for n in range(count):
        t = n / RATE
        env = min(1.0, n / attack) if attack else 1.0
        value = 0.0
        for ratio, amp, fast in BELL:
            value += amp * math.exp(-t * decay * fast) * math.sin(2.0 * math.pi * freq * ratio * t)
        out[first + n] = env * value
    return out


def mix(parts):
    length = max(len(p) for p in parts)
    out = [0.0] * length
    for part in parts:
        for i, v in enumerate(part):
            out[i] += v
    return out


def finish(samples, fade=0.04):
    """Normalise to PEAK and fade the tail to exact silence."""
    top = max(abs(v) for v in samples) or 1.0
    scaled = [v * PEAK / top for v in samples]
    fade_len = int(fade * RATE)
    n = len(scaled)
    for i in range(max(0, n - fade_len), n):
        k = (n - 1 - i) / fade_len
        scaled[i] *= 0.5 - 0.5 * math.cos(math.pi * k)  # raised cosine down to 0
    return scaled


def write_wave(path, samples):
    frames = b"".join(
        struct.pack("<h", max(-32767, min(32767, int(round(v * 32767))))) for v in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def chime(notes, total, decay):
    """notes: (frequency in Hz, start in seconds) pairs."""
    return finish(mix([note_samples(f, s, total - s, total, decay) for f, s in notes]))


# Note frequencies (equal temperament, A4 = 440 Hz).
C5, E5, G5, A5, C6, E6, G6 = 523.25, 659.25, 783.99, 880.00, 1046.50, 1318.51, 1567.98

SOUNDS = {
    # Finished backing up: a bright rising triad.
    "BACKUP": chime([(C6, 0.0), (E6, 0.09), (G6, 0.18)], total=0.55, decay=7.0),
    # Finished restoring: a falling pair, warmer and lower.
    "RESTORE": chime([(G5, 0.0), (C5, 0.12)], total=0.50, decay=6.5),
    # Finished deleting: a short, soft low double tap.
    "DELETE": chime([(A5 / 2, 0.0), (E5 / 2, 0.10)], total=0.34, decay=11.0),
    # The tool finished a run: one clear bell.
    "DING": chime([(E6, 0.0)], total=0.45, decay=6.0),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.normpath(os.path.join(here, "..", "sounds"))
    target = sys.argv[1] if len(sys.argv) > 1 else default
    os.makedirs(target, exist_ok=True)
    for name, samples in SOUNDS.items():
        path = os.path.join(target, name + ".wav")
        write_wave(path, samples)
        print(f"{path}: {len(samples) / RATE:.2f} s")


if __name__ == "__main__":
    main()
