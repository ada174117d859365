#!/usr/bin/env python3
"""Prints, as JSON, the clip that importing the animations of a .gltf file
(buffers as data: URIs or files beside it) without a base clip should give:
{"frames": F, "packets": [[[object id, flags, nine values], ...] per frame]}.

An independent reading of the rules: tracks on nodes named part<N>[.<digits>]
(translation, rotation, scale), 30 frames a second at resolution 2, linear,
step and cubic (values only) sampling, quaternions blended the short way and
turned into angles of Rx * Ry * Rz in 4096ths of a turn, scale times 4096,
everything rounded half away from zero. Accessors are decoded by
gltf_accessors.py."""
import json
import math
import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gltf_accessors import accessors  # noqa: E402

PART = re.compile(r"part(\d+)(\.\d+)?")
BITS = {"rotation": 2, "scale": 4, "translation": 8}


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def round_half_away(x):
    return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)


def keys_at(times, t, step):
    """(a, b, u): the keys around t and the fraction between them."""
    n = len(times)
    if t <= times[0]:
        return 0, 0, 0.0
    if t >= times[-1]:
        return n - 1, n - 1, 0.0
    k = next(i for i in range(n) if times[i] > t)
    if step:
        return k - 1, k - 1, 0.0
    return k - 1, k, (t - times[k - 1]) / max(1e-9, times[k] - times[k - 1])


def key_value(track, k, i, stride):
    off = stride * (3 * k + 1 if track["cubic"] else k)
    return track["values"][off + i]


def angles(q):
    x, y, z, w = q
    n = math.sqrt(x * x + y * y + z * z + w * w)
    if n == 0:
        return [0, 0, 0]
    x, y, z, w = x / n, y / n, z / n, w / n
    m0 = 1 - 2 * (y * y + z * z)
    m1 = 2 * (x * y - z * w)
    m2 = 2 * (x * z + y * w)
    m3 = 2 * (x * y + z * w)
    m4 = 1 - 2 * (z * z + x * x)
    m5 = 2 * (y * z - x * w)
    m8 = 1 - 2 * (y * y + x * x)
    c = math.hypot(m0, m1)
    ay = math.atan2(m2, c)
    if c > 1e-4:
        ax, az = math.atan2(-m5, m8), math.atan2(-m1, m0)
    else:
        ax, az = (math.atan2(m3, m4) if m2 > 0 else math.atan2(-m3, m4)), 0.0
    return [round_half_away(a * 4096 / (2 * math.pi)) for a in (ax, ay, az)]


def main(path):
    with open(path, "rb") as f:
        doc = json.load(f)
    acc = accessors(path)
    parts = {}
    for i, node in enumerate(doc.get("nodes", [])):
        m = PART.fullmatch(node.get("name", ""))
        if m:
            parts[i] = int(m.group(1))
    tracks = []
    end = 0.0
    for anim in doc.get("animations", []):
        for ch in anim.get("channels", []):
            target = ch["target"]
            if target.get("node") not in parts or target["path"] not in BITS:
                continue
            s = anim["samplers"][ch["sampler"]]
            times = acc[s["input"]][1]
            comps, values = acc[s["output"]]
            interp = s.get("interpolation", "LINEAR")
            tracks.append({"part": parts[target["node"]], "path": target["path"], "times": times,
                           "values": values, "comps": comps, "step": interp == "STEP",
                           "cubic": interp == "CUBICSPLINE"})
            if times:
                end = max(end, times[-1])
    frames = max(round_half_away(30 * end) + 1, 2)
    flags = {}
    for t in tracks:
        flags[t["part"]] = flags.get(t["part"], 0) | BITS[t["path"]]
    out = []
    for f in range(frames):
        time = f32(f32(float(f)) / 30)
        packets = []
        for part in sorted(flags):
            v = [0] * 9
            for t in (t for t in tracks if t["part"] == part):
                if not t["times"]:
                    continue
                a, b, u = keys_at(t["times"], time, t["step"])
                if t["path"] == "rotation":
                    qa = [key_value(t, a, i, 4) for i in range(4)]
                    qb = [key_value(t, b, i, 4) for i in range(4)]
                    if sum(p * q for p, q in zip(qa, qb)) < 0:
                        qb = [-q for q in qb]
                    v[0:3] = angles([p + (q - p) * u for p, q in zip(qa, qb)])
                else:
                    at, scale = (3, 4096) if t["path"] == "scale" else (6, 1)
                    for i in range(3):
                        va = key_value(t, a, i, t["comps"])
                        vb = key_value(t, b, i, t["comps"])
                        v[at + i] = round_half_away((va + (vb - va) * u) * scale)
            packets.append([part, flags[part]] + v)
        out.append(packets)
    json.dump({"frames": frames, "packets": out}, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
