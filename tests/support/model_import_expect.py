#!/usr/bin/env python3
"""Prints, for each .gltf file given (buffers as data: URIs or files beside it),
what importing it into the test chain model of three objects must give when
node i is renamed "part{i % 3 + 1}", worked out here independently of the
library. Object k of the chain has points (0, 0, 0), (10, 20, 1), (20, 0, 2)
with slots 3k, 3k + 1, 3k + 2 (the pose does not move an object's own
points), so every mesh node (a part itself: positions as stored) lands on
object i % 3; a vertex whose position, doubled and rounded half away from
zero, equals a doubled point of that object takes the point's slot, any other
vertex takes the next new slot from 9 on. One JSON object per file:
  {"meshes": [{"object": k, "slots": [...], "indices": [...]}],
   "points": [[object, x, y, z], ...]   (new points in order)}"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gltf_accessors import accessors  # noqa: E402

OBJECTS = 3
POINTS = [(0.0, 0.0, 0.0), (10.0, 20.0, 1.0), (20.0, 0.0, 2.0)]


def grid(v):
    w = v + v
    return int(math.copysign(math.floor(abs(w) + 0.5), w))


def expect(path):
    with open(path) as f:
        doc = json.load(f)
    values = accessors(path)
    next_slot = OBJECTS * len(POINTS)
    meshes, points = [], []
    for i, node in enumerate(doc.get("nodes", [])):
        if "mesh" not in node:
            continue
        obj = i % OBJECTS
        known = {}
        for p, xyz in enumerate(POINTS):
            known.setdefault(tuple(grid(c) for c in xyz), obj * len(POINTS) + p)
        for prim in doc["meshes"][node["mesh"]]["primitives"]:
            if prim.get("mode", 4) != 4:
                continue
            pos = values[prim["attributes"]["POSITION"]][1]
            n = len(pos) // 3
            slots = []
            for k in range(n):
                xyz = pos[3 * k:3 * k + 3]
                key = tuple(grid(c) for c in xyz)
                if key in known:
                    slots.append(known[key])
                else:
                    slots.append(next_slot)
                    points.append([obj] + xyz)
                    next_slot += 1
            if "indices" in prim:
                idx = [int(v) for v in values[prim["indices"]][1] if int(v) < n]
            else:
                idx = list(range(n))
            idx = idx[:len(idx) - len(idx) % 3]
            meshes.append({"object": obj, "slots": slots, "indices": idx})
    return {"meshes": meshes, "points": points}


if __name__ == "__main__":
    json.dump([expect(path) for path in sys.argv[1:]], sys.stdout)
