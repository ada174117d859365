#!/usr/bin/env python3
"""Prints every accessor of each .gltf file given (buffers as data: URIs or
files beside it) as JSON, one list per file: [[components, [values...]], ...],
decoded with Python's struct
module as an independent check of the library's accessor reader."""
import base64
import json
import os
import struct
import sys

COMPONENTS = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT2": 4, "MAT3": 9, "MAT4": 16}
FORMATS = {5120: "b", 5121: "B", 5122: "h", 5123: "H", 5125: "I", 5126: "f"}


def accessors(path):
    with open(path, "rb") as f:
        doc = json.load(f)
    buffers = []
    for b in doc.get("buffers", []):
        uri = b["uri"]
        if uri.startswith("data:"):
            buffers.append(base64.b64decode(uri.split(",", 1)[1]))
        else:
            with open(os.path.join(os.path.dirname(path), uri), "rb") as f:
                buffers.append(f.read())
    out = []
    for a in doc.get("accessors", []):
        n = COMPONENTS[a["type"]]
        fmt = FORMATS[a["componentType"]]
        size = struct.calcsize(fmt)
        values = []
        if "bufferView" in a:
            view = doc["bufferViews"][a["bufferView"]]
            data = buffers[view["buffer"]]
            stride = view.get("byteStride") or n * size
            base = view.get("byteOffset", 0) + a.get("byteOffset", 0)
            for i in range(a["count"]):
                values.extend(struct.unpack_from("<%d%s" % (n, fmt), data, base + i * stride))
        else:
            values = [0] * (n * a["count"])
        out.append([n, [float(v) for v in values]])
    return out


if __name__ == "__main__":
    json.dump([accessors(path) for path in sys.argv[1:]], sys.stdout)
