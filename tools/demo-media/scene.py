#!/usr/bin/env python3
"""Writes the demo's 3D scene as the JSON description ferrowane-scene builds from.

  scene.py OUT.json

A textured torus turning about its axis, a sphere at its centre that the music inflates (its
scale track runs from rest to large; the performance lets the kick level choose the point on
that track), eight small cubes circling both, a camera travelling a spline path around them, a
second camera close up, and two coloured point lights. Key times are in 25ths of a second; the
animation lasts 16 s and repeats.
"""
import json
import math
import sys

KEY_RATE = 25
END = 16 * KEY_RATE
TILT = [math.sin(0.35), 0, 0, math.cos(0.35)]


def torus(major, minor, rings, sides):
    vertices, faces, uvs = [], [], []
    for i in range(rings):
        a = 2 * math.pi * i / rings
        for j in range(sides):
            b = 2 * math.pi * j / sides
            r = major + minor * math.cos(b)
            vertices.append([r * math.cos(a), minor * math.sin(b), r * math.sin(a)])
    for i in range(rings):
        for j in range(sides):
            i1, j1 = (i + 1) % rings, (j + 1) % sides
            v00, v10, v01, v11 = i * sides + j, i1 * sides + j, i * sides + j1, i1 * sides + j1
            u0, u1 = 3 * i / rings, 3 * (i + 1) / rings
            w0, w1 = j / sides, (j + 1) / sides
            faces += [[v00, v01, v10, 0], [v10, v01, v11, 0]]
            uvs += [[u0, w0], [u0, w1], [u1, w0], [u1, w0], [u0, w1], [u1, w1]]
    return vertices, faces, uvs


def sphere(radius, stacks, slices):
    vertices, faces, uvs = [], [], []
    for i in range(stacks + 1):
        p = math.pi * i / stacks
        for j in range(slices + 1):
            t = 2 * math.pi * j / slices
            vertices.append([radius * math.sin(p) * math.cos(t), radius * math.cos(p),
                             radius * math.sin(p) * math.sin(t)])
    row = slices + 1
    for i in range(stacks):
        for j in range(slices):
            a, b, c, d = i * row + j, i * row + j + 1, (i + 1) * row + j, (i + 1) * row + j + 1
            faces += [[a, b, c, 1], [c, b, d, 1]]
            uvs += [[j / slices, i / stacks], [(j + 1) / slices, i / stacks],
                    [j / slices, (i + 1) / stacks]]
            uvs += [[j / slices, (i + 1) / stacks], [(j + 1) / slices, i / stacks],
                    [(j + 1) / slices, (i + 1) / stacks]]
    return vertices, faces, uvs


def cubes(count, distance, size):
    vertices, faces, uvs = [], [], []
    corners = [[x, y, z] for z in (-1, 1) for y in (-1, 1) for x in (-1, 1)]
    # Each side as four corner indices, counter-clockwise seen from outside.
    sides = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    for k in range(count):
        a = 2 * math.pi * k / count
        centre = [distance * math.cos(a), 18 * math.sin(3 * a), distance * math.sin(a)]
        base = len(vertices)
        vertices += [[centre[n] + size * c[n] for n in range(3)] for c in corners]
        for s in sides:
            q = [base + i for i in s]
            faces += [[q[0], q[2], q[1], 0], [q[0], q[3], q[2], 0]]
            uvs += [[0, 0], [1, 1], [1, 0], [0, 0], [0, 1], [1, 1]]
    return vertices, faces, uvs


def turn_y(steps, turns, end):
    """Rotation keys about Y: a quarter turn per key, so each step is the short way round."""
    keys = []
    for k in range(steps + 1):
        a = turns * 2 * math.pi * k / steps
        keys.append({"time": round(end * k / steps),
                     "value": [0, math.sin(a / 2), 0, math.cos(a / 2)]})
    return keys


def rounded(value):
    if isinstance(value, float):
        return round(value, 4)
    if isinstance(value, list):
        return [rounded(v) for v in value]
    if isinstance(value, dict):
        return {k: rounded(v) for k, v in value.items()}
    return value


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tv, tf, tu = torus(60, 18, 40, 16)
    sv, sf, su = sphere(26, 14, 20)
    cv, cf, cu = cubes(8, 110, 7)
    path = []
    for k in range(9):  # a loop around the scene, rising and falling, back to its start
        a = 2 * math.pi * k / 8
        path.append({"time": END * k // 8,
                     "value": [230 * math.sin(a), 80 + 70 * math.sin(2 * a), -230 * math.cos(a)]})
    scene = {
        "startTime": 0, "endTime": END, "keyRate": KEY_RATE,
        "materials": ["metal.png", "glow.png"],
        "objects": [
            {"name": "Torus", "faces": tf, "uvs": tu,
             "frames": [{"time": 0, "vertices": tv}],
             # Tilted by 40 degrees about X, turning twice about Y per loop of the animation.
             "rotation": [{"time": k["time"], "value": mul(TILT, k["value"])}
                          for k in turn_y(8, 2, END)]},
            {"name": "Core", "faces": sf, "uvs": su,
             "frames": [{"time": 0, "vertices": sv}],
             "scale": [{"time": 0, "value": [0.8, 0.8, 0.8]}, {"time": END, "value": [1.7, 1.7, 1.7]}]},
            {"name": "Satellites", "faces": cf, "uvs": cu,
             "frames": [{"time": 0, "vertices": cv}],
             "rotation": turn_y(8, -1, END)},
        ],
        "cameras": [
            {"position": path, "target": [{"time": 0, "value": [0, 0, 0]}],
             "fov": [{"time": 0, "value": 0.9}]},
            {"position": [{"time": 0, "value": [0, 40, -150]}, {"time": END, "value": [60, 10, -130]}],
             "target": [{"time": 0, "value": [0, 0, 0]}], "fov": [{"time": 0, "value": 1.1}]},
        ],
        "lights": [
            {"colour": [1.0, 0.75, 0.45], "range": 2000,
             "position": [{"time": 0, "value": [200, 250, -200]}]},
            {"colour": [0.35, 0.55, 1.0], "range": 2000,
             "position": [{"time": 0, "value": [-250, -100, -120]}]},
        ],
    }
    with open(sys.argv[1], "w") as out:
        json.dump(rounded(scene), out, separators=(",", ":"))
        out.write("\n")


def mul(a, b):
    """Quaternion product a * b, (x, y, z, w)."""
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return [aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz]


if __name__ == "__main__":
    main()
