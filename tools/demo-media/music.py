#!/usr/bin/env python3
"""Synthesizes the demo's music on the beat grid of beat.py and measures its levels.

  music.py OUT.wav LEVELS.txt

Writes a mono 16-bit WAV at beat.SAMPLE_RATE and, for every sixteenth of a second, the six
levels the player feeds to its shaders (0-255): the whole mix, then kick, bass, snare, arpeggio
and hi-hat, each measured on its own instrument. Pure Python; the noise comes from a fixed
linear congruential generator, so every run writes the same samples.
"""
import math
import struct
import sys
import wave

import beat

RATE = beat.SAMPLE_RATE
N = int(beat.LENGTH * RATE) + RATE  # one second of tail after the last bar
PARTS = ["kick", "bass", "snare", "arp", "hat", "pad"]


class Noise:
    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state / 0x3FFFFFFF - 1.0


def add(track, start, samples):
    i0 = int(start * RATE)
    for k, s in enumerate(samples):
        if i0 + k < N:
            track[i0 + k] += s


def kick():
    out = []
    for k in range(int(0.4 * RATE)):
        t = k / RATE
        phase = 2 * math.pi * (48 * t + 110 * (1 - math.exp(-30 * t)) / 30)
        out.append(math.sin(phase) * math.exp(-7 * t) * 0.9)
    return out


def snare(noise):
    out = []
    for k in range(int(0.25 * RATE)):
        t = k / RATE
        tone = math.sin(2 * math.pi * 190 * t) * math.exp(-25 * t) * 0.35
        out.append(tone + noise.next() * math.exp(-16 * t) * 0.35)
    return out


def hat(noise, loud):
    out, last = [], 0.0
    for k in range(int(0.06 * RATE)):
        t = k / RATE
        n = noise.next()
        out.append((n - last) * 0.5 * math.exp(-70 * t) * loud)  # a difference: only the highs
        last = n
    return out


def pluck(freq, length, decay, harmonics, gain):
    out = []
    for k in range(int(length * RATE)):
        t = k / RATE
        s = sum(math.sin(2 * math.pi * freq * h * t) / h for h in range(1, harmonics + 1))
        attack = min(1.0, t / 0.004)
        out.append(s * attack * math.exp(-decay * t) * gain)
    return out


def pad(root, length):
    freqs = [beat.midi_hz(root - 12 + i) for i in beat.CHORDS[root]] + [beat.midi_hz(root)]
    out = []
    for k in range(int(length * RATE)):
        t = k / RATE
        env = min(1.0, t / 0.3) * min(1.0, (length - t) / 0.3)
        s = sum(math.sin(2 * math.pi * f * t) + 0.3 * math.sin(2 * math.pi * 2.003 * f * t)
                for f in freqs)
        out.append(s * env * 0.06)
    return out


def synthesize():
    tracks = {p: [0.0] * N for p in PARTS}
    noise = Noise(20261216)
    kick_sound = kick()
    for b in range(beat.BARS):
        parts = beat.arrangement(b)
        root = beat.PROGRESSION[b % 4]
        top = beat.bar(b)
        length = beat.BAR + (1.0 if b == beat.BARS - 1 else 0.0)
        if "pad" in parts:
            add(tracks["pad"], top, pad(root, length))
        for q in range(4):
            t = top + q * beat.BEAT
            if "kick" in parts:
                add(tracks["kick"], t, kick_sound)
            if "snare" in parts and q in (1, 3):
                add(tracks["snare"], t, snare(noise))
        for e in range(8):  # eighths
            t = top + e * beat.BEAT / 2
            if "hat" in parts:
                add(tracks["hat"], t, hat(noise, 1.0 if e % 2 else 0.5))
            if "bass" in parts:
                note = root - 24 + (12 if e % 4 == 3 else 0)
                add(tracks["bass"], t, pluck(beat.midi_hz(note), 0.24, 9, 4, 0.35))
        for s in range(16):  # sixteenths: the arpeggio climbs the chord over two octaves
            if "arp" in parts:
                tones = beat.CHORDS[root]
                note = root + 12 * (s // 3 % 2) + tones[s % 3]
                add(tracks["arp"], top + s * beat.BEAT / 4, pluck(beat.midi_hz(note), 0.2, 14, 2, 0.12))
    return tracks


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tracks = synthesize()
    mix = [sum(tracks[p][i] for p in PARTS) for i in range(N)]
    peak = max(abs(s) for s in mix) or 1.0
    gain = 0.89 / peak
    with wave.open(sys.argv[1], "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(round(s * gain * 32767))) for s in mix))

    # Levels: the RMS of each window, scaled so each channel's loudest window is 255.
    window = RATE // 16
    channels = [mix] + [tracks[p] for p in ["kick", "bass", "snare", "arp", "hat"]]
    rms = [[math.sqrt(sum(v * v for v in ch[w:w + window]) / window)
            for w in range(0, int(beat.LENGTH * RATE), window)] for ch in channels]
    with open(sys.argv[2], "w") as out:
        out.write("# time wave kick bass snare arp hat (0-255), one line per 1/16 s\n")
        for i in range(len(rms[0])):
            levels = [min(255, int(round(255 * ch[i] / (max(ch) or 1.0)))) for ch in rms]
            out.write("%.4f %s\n" % (i * window / RATE, " ".join(str(v) for v in levels)))


if __name__ == "__main__":
    main()
