#!/usr/bin/env python3
"""Wraps a raw IMA ADPCM stream in the games' nibble order (low nibble first;
stereo: low nibble = first channel) as an AIFF-C 'ima4' file, so that an
outside decoder can decode the same stream.

An 'ima4' packet holds 64 samples of one channel: a 2-byte header (top 9 bits
of the predictor, 7-bit step index) and 32 bytes of nibbles, low nibble first.
The headers carry the running decoder state, taken from Python's own ADPCM
decoder fed the same nibbles.

usage: ima4_aifc.py STREAM CHANNELS RATE OUT.aifc
The stream length must be a multiple of 32 bytes (mono) or 64 bytes (stereo).
"""
import struct
import sys
import warnings

warnings.filterwarnings("ignore", category=DeprecationWarning)
import audioop  # noqa: E402


def extended(rate):
    exp = rate.bit_length() - 1
    return struct.pack(">HQ", 16383 + exp, rate << (63 - exp))


def nibbles_to_bytes(nibbles, high_first):
    out = bytearray()
    for i in range(0, len(nibbles), 2):
        a, b = nibbles[i], nibbles[i + 1]
        out.append((a << 4 | b) if high_first else (b << 4 | a))
    return bytes(out)


def main():
    stream = open(sys.argv[1], "rb").read()
    channels, rate, out = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    if channels == 1:
        per_channel = [[n for b in stream for n in (b & 15, b >> 4)]]
    else:
        per_channel = [[b & 15 for b in stream], [b >> 4 for b in stream]]
    packets = len(per_channel[0]) // 64
    assert packets * 64 == len(per_channel[0]), "stream is not a whole number of packets"
    states = [None] * channels
    body = bytearray()
    for p in range(packets):
        for c in range(channels):
            nib = per_channel[c][64 * p:64 * p + 64]
            pred, index = states[c] if states[c] else (0, 0)
            body += struct.pack(">H", (pred & 0xFF80 & 0xFFFF) | index)
            body += nibbles_to_bytes(nib, high_first=False)
            _, states[c] = audioop.adpcm2lin(nibbles_to_bytes(nib, high_first=True), 2, states[c])
    name = b"\x07IMA 4:1"
    comm = struct.pack(">hIh", channels, packets, 16) + extended(rate) + b"ima4" + name
    chunks = b"FVER" + struct.pack(">II", 4, 0xA2805140)
    chunks += b"COMM" + struct.pack(">I", len(comm)) + comm + (b"\0" if len(comm) & 1 else b"")
    ssnd = struct.pack(">II", 0, 0) + bytes(body)
    chunks += b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    with open(out, "wb") as f:
        f.write(b"FORM" + struct.pack(">I", 4 + len(chunks)) + b"AIFC" + chunks)


main()
