#!/usr/bin/env python3
"""Synthesise the program's sound effects into config/sounds.

Every effect is built here from sine partials, decaying envelopes and a
little seeded noise, so the files can be made again bit for bit:

    python3 scripts/make_sounds.py            # write the WAV files
    python3 scripts/make_sounds.py --check    # print envelope and spectrum figures

The files are 16-bit mono WAV at 44100 Hz (the mixer's own rate, so nothing is
resampled). Only the Python standard library is used.
"""

import math
import os
import random
import struct
import sys
import wave

RATE = 44100
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "config", "sounds")


def silence(seconds):
    return [0.0] * int(round(seconds * RATE))


def add_modes(out, start, modes, level=1.0):
    """Adds damped sine partials (frequency Hz, amplitude, decay time s) from `start` s on."""
    first = int(round(start * RATE))
    for freq, amp, tau in modes:
        length = min(len(out) - first, int(tau * 8 * RATE))
        for i in range(length):
            t = i / RATE
            out[first + i] += level * amp * math.exp(-t / tau) * math.sin(2 * math.pi * freq * t)


def add_noise_burst(out, start, seconds_tau, amp, cutoff, rng):
    """Adds a short burst of low-passed noise: the contact transient of a hit."""
    first = int(round(start * RATE))
    length = min(len(out) - first, int(seconds_tau * 8 * RATE))
    alpha = 1 - math.exp(-2 * math.pi * cutoff / RATE)
    smooth = 0.0
    for i in range(length):
        smooth += alpha * (rng.uniform(-1, 1) - smooth)
        out[first + i] += amp * math.exp(-i / RATE / seconds_tau) * smooth


def add_note(out, start, length, freq, partials, attack, tau, release):
    """Adds a tone with a linear attack, an exponential decay and a cosine release."""
    first = int(round(start * RATE))
    n = min(len(out) - first, int(round(length * RATE)))
    rel = int(round(release * RATE))
    for i in range(n):
        t = i / RATE
        env = min(1.0, t / attack) * math.exp(-t / tau)
        if i >= n - rel:
            env *= 0.5 * (1 + math.cos(math.pi * (i - (n - rel)) / rel))
        value = 0.0
        for ratio, amp, extra_tau in partials:
            value += amp * math.exp(-t / extra_tau) * math.sin(2 * math.pi * freq * ratio * t)
        out[first + i] += env * value


def soften_edges(out, attack, release):
    """A very short rise (no step at the first sample) and a cosine fade to zero at the end."""
    rise = max(1, int(round(attack * RATE)))
    for i in range(min(rise, len(out))):
        out[i] *= i / rise
    fall = int(round(release * RATE))
    for k in range(fall):
        i = len(out) - fall + k
        out[i] *= 0.5 * (1 + math.cos(math.pi * k / fall))


def normalise(out, peak):
    top = max(abs(v) for v in out)
    return [v * peak / top for v in out]


def stone_click():
    """A slate stone set down on a wooden board: a sharp tick, a short woody ring."""
    rng = random.Random(19)
    out = silence(0.09)
    add_noise_burst(out, 0.0, 0.0012, 0.9, 7000, rng)
    add_modes(out, 0.0, [(2150, 1.0, 0.011), (3380, 0.55, 0.007), (5050, 0.3, 0.004),
                         (880, 0.4, 0.014), (235, 0.16, 0.012)])
    soften_edges(out, 0.0004, 0.012)
    return normalise(out, 0.85)


def stone_clash():
    """Two stones knocking together: a bright double clack, a rebound after 27 ms."""
    rng = random.Random(23)
    out = silence(0.12)
    modes = [(3150, 1.0, 0.009), (4720, 0.7, 0.006), (6880, 0.35, 0.0035), (1720, 0.3, 0.011)]
    for start, level in ((0.0, 1.0), (0.027, 0.55)):
        add_noise_burst(out, start, 0.0008, 0.8 * level, 9000, rng)
        add_modes(out, start, modes, level)
    soften_edges(out, 0.0003, 0.015)
    return normalise(out, 0.8)


def correct():
    """A soft rising chime, E5 then B5, with a little bell shimmer."""
    out = silence(0.5)
    partials = [(1.0, 1.0, 10.0), (2.0, 0.2, 0.12), (2.76, 0.12, 0.05)]
    add_note(out, 0.0, 0.2, 659.26, partials, 0.004, 0.14, 0.04)
    add_note(out, 0.11, 0.39, 987.77, partials, 0.004, 0.18, 0.08)
    soften_edges(out, 0.0005, 0.03)
    return normalise(out, 0.8)


def error():
    """Two low falling tones with a muted square timbre, F#4 then C#4."""
    out = silence(0.32)
    partials = [(1.0, 1.0, 10.0), (3.0, 0.3, 0.2), (5.0, 0.12, 0.1)]
    add_note(out, 0.0, 0.14, 369.99, partials, 0.008, 0.2, 0.025)
    add_note(out, 0.15, 0.17, 277.18, partials, 0.008, 0.15, 0.04)
    soften_edges(out, 0.0005, 0.02)
    return normalise(out, 0.7)


SOUNDS = {
    "stone-click.wav": stone_click,
    "stone-clash.wav": stone_clash,
    "correct.wav": correct,
    "error.wav": error,
}


def write_wav(path, samples):
    frames = b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, v)) * 32767))) for v in samples)
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(frames)


def spectrum_figures(samples):
    """Spectral centroid and the strongest frequency, by a plain DFT over the first 4096 samples."""
    n = min(4096, len(samples))
    window = [samples[i] * (0.5 - 0.5 * math.cos(2 * math.pi * i / n)) for i in range(n)]
    best, best_f, weighted, total = 0.0, 0.0, 0.0, 0.0
    for k in range(1, n // 2, 2):
        re = sum(window[i] * math.cos(2 * math.pi * k * i / n) for i in range(0, n, 2))
        im = sum(window[i] * math.sin(2 * math.pi * k * i / n) for i in range(0, n, 2))
        power = re * re + im * im
        freq = k * RATE / n
        if freq > RATE / 4:
            break
        weighted += freq * power
        total += power
        if power > best:
            best, best_f = power, freq
    return weighted / total, best_f


def check(name, samples):
    window = int(0.005 * RATE)
    rms = []
    for start in range(0, len(samples), window):
        part = samples[start:start + window]
        rms.append(math.sqrt(sum(v * v for v in part) / len(part)))
    peak = max(abs(v) for v in samples)
    peak_at = max(range(len(samples)), key=lambda i: abs(samples[i]))
    centroid, strongest = spectrum_figures(samples)
    dc = sum(samples) / len(samples)
    print(f"{name}: {len(samples) / RATE * 1000:.0f} ms, peak {peak:.2f} at {peak_at / RATE * 1000:.1f} ms, "
          f"first {samples[0]:+.3f}, last {samples[-1]:+.4f}, dc {dc:+.4f}")
    print(f"  centroid {centroid:.0f} Hz, strongest {strongest:.0f} Hz (below {RATE // 4} Hz)")
    print("  rms per 5 ms: " + " ".join(f"{20 * math.log10(max(r, 1e-6)):.0f}" for r in rms) + " dB")


def main():
    for name, make in SOUNDS.items():
        samples = make()
        if "--check" in sys.argv:
            check(name, samples)
        else:
            write_wav(os.path.join(HERE, name), samples)
            print("wrote", os.path.normpath(os.path.join(HERE, name)))


if __name__ == "__main__":
    main()
