#!/usr/bin/python3
"""Rasterises a scene of flat-coloured triangles with numpy, independently of the engine.

Input (JSON file): the target's size, whether it stores sRGB, its clear values and the draws
in order, each with object-space positions, indices, column-major world and view-projection
matrices, a viewport, its final fragment colour (linear) and its blend, colour mask, depth,
stencil and scissor rules. A draw may carry "eyeShift": clip x becomes x / 2 + shift * w
(the instanced stereo shaders' half-target mapping).

Output: one line per pixel, bottom row first: "r g b a" bytes, or "-1" for a pixel whose
centre lies within a pixel of a triangle edge, where rasterisation rules decide.
"""
import json
import sys

import numpy as np


def encode_srgb(c):
    c = np.clip(c, 0.0, 1.0)
    return np.where(c <= 0.0031308, c * 12.92, 1.055 * np.power(c, 1.0 / 2.4) - 0.055)


def decode_srgb(c):
    return np.where(c <= 0.04045, c / 12.92, np.power((c + 0.055) / 1.055, 2.4))


def main():
    scene = json.load(open(sys.argv[1]))
    w, h = scene["width"], scene["height"]
    srgb = scene["srgb"]
    ys, xs = np.mgrid[0:h, 0:w] + 0.5
    stored = np.zeros((h, w, 4))  # bytes as floats
    clear = np.array(scene["clear"], float)
    rgb = encode_srgb(clear[:3]) if srgb else clear[:3]
    stored[:, :] = np.round(np.concatenate([rgb, clear[3:]]) * 255.0)
    depth = np.full((h, w), 1.0)
    stencil = np.zeros((h, w), int)
    edge = np.zeros((h, w), bool)

    for draw in scene["draws"]:
        world = np.array(draw["world"], float).reshape(4, 4).T
        view_proj = np.array(draw["viewProj"], float).reshape(4, 4).T
        pos = np.array(draw["positions"], float)
        pos = np.hstack([pos, np.ones((len(pos), 1))])
        clip = (view_proj @ world @ pos.T).T
        if "eyeShift" in draw:
            clip[:, 0] = clip[:, 0] * 0.5 + draw["eyeShift"] * clip[:, 3]
        ndc = clip[:, :3] / clip[:, 3:4]
        vx, vy, vw, vh = draw["viewport"]
        win = np.empty((len(ndc), 3))
        win[:, 0] = (ndc[:, 0] + 1.0) * 0.5 * vw + vx
        win[:, 1] = (ndc[:, 1] + 1.0) * 0.5 * vh + vy
        win[:, 2] = ndc[:, 2] * 0.5 + 0.5
        region = (xs >= vx) & (xs < vx + vw) & (ys >= vy) & (ys < vy + vh)
        if draw.get("scissor"):
            sx, sy, sw, sh = draw["scissor"]
            region &= (xs >= sx) & (xs < sx + sw) & (ys >= sy) & (ys < sy + sh)
        color = np.array(draw["color"], float)
        idx = draw["indices"]
        for t in range(0, len(idx) - 2, 3):
            a, b, c = (win[i] for i in idx[t:t + 3])
            area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
            if area == 0:
                continue
            w0 = ((b[0] - xs) * (c[1] - ys) - (b[1] - ys) * (c[0] - xs)) / area
            w1 = ((c[0] - xs) * (a[1] - ys) - (c[1] - ys) * (a[0] - xs)) / area
            w2 = 1.0 - w0 - w1
            inside = (w0 >= 0) & (w1 >= 0) & (w2 >= 0) & region
            for p, q in ((a, b), (b, c), (c, a)):
                d = q[:2] - p[:2]
                s = np.clip(((xs - p[0]) * d[0] + (ys - p[1]) * d[1]) / d.dot(d), 0.0, 1.0)
                edge |= np.hypot(xs - p[0] - s * d[0], ys - p[1] - s * d[1]) < 1.0
            z = w0 * a[2] + w1 * b[2] + w2 * c[2]
            st = draw.get("stencil")
            if st:
                passes = np.ones((h, w), bool) if st["func"] == "always" else stencil == st["ref"]
                inside &= passes
            func = draw.get("depthFunc", "always")
            if func == "less":
                inside &= z < depth
            if draw.get("depthWrite"):
                depth = np.where(inside, z, depth)
            if st and st.get("pass") == "replace":
                stencil = np.where(inside, st["ref"], stencil)
            if not draw.get("colorMask", True):
                continue
            dst = stored / 255.0
            if srgb:
                dst[:, :, :3] = decode_srgb(dst[:, :, :3])
            if draw.get("blend") == "alpha":
                out = color * color[3] + dst * (1.0 - color[3])
            else:
                out = np.broadcast_to(color, dst.shape)
            out = np.clip(out, 0.0, 1.0)
            if srgb:
                out = np.concatenate([encode_srgb(out[:, :, :3]), out[:, :, 3:]], axis=2)
            stored = np.where(inside[:, :, None], np.round(out * 255.0), stored)

    lines = []
    for y in range(h):
        for x in range(w):
            lines.append("-1" if edge[y, x] else " ".join(str(int(v)) for v in stored[y, x]))
    open(sys.argv[2], "w").write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
