# Recomputes with numpy the render settings' final ambient probe (the three-colour gradient
# and its flat forms, projected on the L2 harmonics from their closed forms) and each fog
# mode's shader values, and compares them with the engine's. Input lines:
#   ambient mode sky(3) equator(3) ground(3) | 27 coefficients
#   fog on mode start end density color(4) linearSpace | start end density params(4) color(4) keyword
# Prints "checked N failed M" and one line per mismatch.
import math
import sys

import numpy as np


def gamma_to_linear(v):
    if v <= 0.04045:
        return v / 12.92
    if v < 1.0:
        return ((v + 0.055) / 1.055) ** 2.4
    if v == 1.0:
        return 1.0
    return v ** 2.2


# Real L2 harmonics' normalisations and the cosine lobe's band weights (1, 2/3, 1/4): a
# directional light of unit colour evaluates to 1 towards it after the 16 pi / 17 scale.
Y00 = 0.5 / math.sqrt(math.pi)
Y1 = math.sqrt(3.0 / (4.0 * math.pi))
Y2 = 0.5 * math.sqrt(15.0 / math.pi)
Y20 = 0.25 * math.sqrt(5.0 / math.pi)
Y22 = 0.25 * math.sqrt(15.0 / math.pi)
SCALE = 16.0 * math.pi / 17.0


def directional(direction, color):
    x, y, z = direction
    basis = np.array([Y00 * Y00, Y1 * Y1 * 2 / 3 * y, Y1 * Y1 * 2 / 3 * z, Y1 * Y1 * 2 / 3 * x,
                      Y2 * Y2 / 4 * x * y, Y2 * Y2 / 4 * y * z, Y20 * Y20 / 4 * (3 * z * z - 1),
                      Y2 * Y2 / 4 * x * z, Y22 * Y22 / 4 * (x * x - y * y)])
    return np.concatenate([basis * c * SCALE for c in color])


def ambient(mode, sky, equator, ground):
    sky = np.array([gamma_to_linear(c) for c in sky])
    equator = np.array([gamma_to_linear(c) for c in equator])
    ground = np.array([gamma_to_linear(c) for c in ground])
    if mode in (0, 3):
        equator = ground = sky
    probe = np.zeros(27)
    probe[0::9] += equator
    probe += directional((0.0, 1.0, 0.0), sky - equator)
    probe += directional((0.0, -1.0, 0.0), ground - equator)
    return probe


def fog(on, mode, start, end, density, color, linear):
    mode = int(mode) if on else 0
    if mode not in (1, 2, 3):
        mode = 0
    params = np.zeros(4)
    if mode == 0:
        start, end, density = 10000.0, 20000.0, 0.0
    else:
        params[0] = density / math.sqrt(math.log(2.0))
        params[1] = density / math.log(2.0)
        if mode == 1:
            rng = end - start
            scale = 1.0 / rng if abs(rng) > 0.0001 else 0.0
            params[2] = -scale
            params[3] = end * scale
    shown = [gamma_to_linear(c) for c in color[:3]] if linear else list(color[:3])
    keyword = {0: -1, 1: 17, 2: 18, 3: 19}[mode]
    return np.array([start, end, density] + list(params) + shown + [color[3], keyword])


def main():
    checked = failed = 0
    with open(sys.argv[1]) as f:
        for number, line in enumerate(f, 1):
            inputs, outputs = line.split("|")
            words = inputs.split()
            values = [float(x) for x in words[1:]]
            got = np.array([float(x) for x in outputs.split()])
            if words[0] == "ambient":
                want = ambient(int(values[0]), values[1:4], values[4:7], values[7:10])
            else:
                want = fog(values[0] != 0, values[1], values[2], values[3], values[4], values[5:9], values[9] != 0)
            if want.shape != got.shape:
                failed += 1
                print("line %d: %d values, %d expected" % (number, got.size, want.size))
                continue
            bad = ~(np.abs(want - got) <= 2e-6 * np.maximum(1.0, np.abs(want)))
            checked += want.size
            failed += int(bad.sum())
            for i in np.flatnonzero(bad):
                print("line %d value %d: numpy %.9g engine %.9g" % (number, i, want[i], got[i]))
    print("checked %d failed %d" % (checked, failed))


main()
