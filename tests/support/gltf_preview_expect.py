#!/usr/bin/env python3
"""Prints, for each .gltf file given (buffers as data: URIs or files beside it),
what flattening its scene into a plain triangle list must give, worked out here
independently of the library: the roots are the nodes of the default scene
(scene 0 when "scene" is absent; every parentless node when there are no
scenes), nodes are visited depth-first with their matrices composed in double
precision, and every triangle-mode primitive of a node's mesh is drawn once per
visit. One JSON object per file:
  {"primitives": [{"vertices": n, "alphaCut": bool, "colour": [r, g, b, a],
                   "image": hex of embedded image bytes or "", "uri": external uri or ""}],
   "min": [x, y, z], "max": [x, y, z], "nodeNames": [...]}
"vertices" comes from the accessors' "count" fields; "colour" is the first
vertex's colour times the base colour factor (0.5 for r, g, b and 1 for
alpha without COLOR_0); the bounds are over every drawn vertex in scene space."""
import base64
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gltf_accessors import accessors  # noqa: E402

IDENTITY = [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]


def multiply(a, b):
    # Column-major 4 x 4: element (row r, column c) at 4 * c + r.
    return [sum(a[4 * k + r] * b[4 * c + k] for k in range(4)) for c in range(4) for r in range(4)]


def local_matrix(node):
    if "matrix" in node:
        return [float(v) for v in node["matrix"]]
    tx, ty, tz = node.get("translation", [0, 0, 0])
    x, y, z, w = node.get("rotation", [0, 0, 0, 1])
    sx, sy, sz = node.get("scale", [1, 1, 1])
    n = math.sqrt(x * x + y * y + z * z + w * w)
    x, y, z, w = x / n, y / n, z / n, w / n
    rows = [
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)],
    ]
    scale = [sx, sy, sz]
    m = [0.0] * 16
    for c in range(3):
        for r in range(3):
            m[4 * c + r] = rows[r][c] * scale[c]
    m[12], m[13], m[14], m[15] = tx, ty, tz, 1.0
    return m


def expect(path):
    with open(path, "rb") as f:
        doc = json.load(f)
    values = accessors(path)
    nodes = doc.get("nodes", [])
    if doc.get("scenes"):
        roots = doc["scenes"][doc.get("scene", 0)].get("nodes", [])
    else:
        children = {c for node in nodes for c in node.get("children", [])}
        roots = [i for i in range(len(nodes)) if i not in children]

    out = {"primitives": [], "min": [math.inf] * 3, "max": [-math.inf] * 3,
           "nodeNames": [node.get("name", "") for node in nodes]}

    def draw(primitive, world):
        if primitive.get("mode", 4) != 4:
            return
        attributes = primitive["attributes"]
        positions = values[attributes["POSITION"]][1]
        if "indices" in primitive:
            count = doc["accessors"][primitive["indices"]]["count"]
            order = [int(v) for v in values[primitive["indices"]][1]]
        else:
            count = doc["accessors"][attributes["POSITION"]]["count"]
            order = range(count)
        factor, alpha_cut, image, uri = [1.0] * 4, False, "", ""
        if "material" in primitive:
            material = doc["materials"][primitive["material"]]
            alpha_cut = material.get("alphaMode", "OPAQUE") != "OPAQUE"
            pbr = material.get("pbrMetallicRoughness", {})
            factor = pbr.get("baseColorFactor", factor)
            if "baseColorTexture" in pbr:
                texture = doc["textures"][pbr["baseColorTexture"]["index"]]
                if "source" in texture:
                    picture = doc["images"][texture["source"]]
                    if picture.get("uri", "").startswith("data:"):
                        image = base64.b64decode(picture["uri"].split(",", 1)[1]).hex()
                    else:
                        uri = picture.get("uri", "")
        colour = [0.5, 0.5, 0.5, 1.0]
        if "COLOR_0" in attributes:
            n, c = values[attributes["COLOR_0"]]
            colour = (c[order[0] * n:order[0] * n + min(n, 4)] + [1.0] * 4)[:4]
        if count == 0:
            return
        out["primitives"].append({"vertices": count, "alphaCut": alpha_cut,
                                  "colour": [colour[i] * factor[i] for i in range(4)],
                                  "image": image, "uri": uri})
        for i in order:
            p = positions[3 * i:3 * i + 3]
            for r in range(3):
                v = world[r] * p[0] + world[4 + r] * p[1] + world[8 + r] * p[2] + world[12 + r]
                out["min"][r] = min(out["min"][r], v)
                out["max"][r] = max(out["max"][r], v)

    def visit(index, parent):
        node = nodes[index]
        world = multiply(parent, local_matrix(node))
        if "mesh" in node:
            for primitive in doc["meshes"][node["mesh"]].get("primitives", []):
                draw(primitive, world)
        for child in node.get("children", []):
            visit(child, world)

    for root in roots:
        visit(root, IDENTITY)
    return out


json.dump([expect(path) for path in sys.argv[1:]], sys.stdout)
