#!/usr/bin/env python3
# Writes the call ringtone, call-notification.wav: 5.2 seconds of 16-bit stereo PCM at 44100 Hz,
# two rings of a two-tone chime (a soft attack and decay on each tone), then quiet until the
# sound repeats. Run from the theme folder: python3 sources/call-notification.py
import math
import struct
import wave

RATE = 44100
SECONDS = 5.2
TONES = ((0.00, 0.40, 880.0), (0.45, 0.85, 660.0), (1.30, 1.70, 880.0), (1.75, 2.15, 660.0))


def sample(t):
    value = 0.0
    for start, end, freq in TONES:
        if start <= t < end:
            local = t - start
            envelope = min(1.0, local / 0.02) * math.exp(-3.0 * local)
            value += envelope * (math.sin(2 * math.pi * freq * t)
                                 + 0.3 * math.sin(2 * math.pi * 2 * freq * t))
    return max(-1.0, min(1.0, 0.45 * value))


with wave.open("call-notification.wav", "wb") as out:
    out.setnchannels(2)
    out.setsampwidth(2)
    out.setframerate(RATE)
    frames = bytearray()
    for i in range(int(RATE * SECONDS)):
        v = int(sample(i / RATE) * 32767)
        frames += struct.pack("<hh", v, v)
    out.writeframes(bytes(frames))
