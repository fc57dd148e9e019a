# Recomputes, in double precision, what a light loads and derives from its stored settings,
# and compares it with the engine's values. One case per line of the input file:
#   colorSpace linearIntensity useTemperature Tr Tg Tb Ta version type r g b a intensity
#   range spotAngle cookieSize areaW areaH | engine values (see FIELDS)
# Prints "checked N failed M" and one line per mismatch.
import math
import sys

FIELDS = ["intensity", "cookieSize", "temperature", "useTemperature", "finalR", "finalG", "finalB", "finalA",
          "spotCot", "spotInvCos", "vertexR", "vertexG", "vertexB", "vertexA", "vertexRange", "quadAtten",
          "vertexSpotAngle", "areaRange"]


def gamma_to_linear(v):
    if v <= 0.04045:
        return v / 12.92
    if v < 1.0:
        return ((v + 0.055) / 1.055) ** 2.4
    if v == 1.0:
        return 1.0
    return v ** 2.2


def linear_to_gamma(v):
    if v <= 0.0:
        return 0.0
    if v <= 0.0031308:
        return 12.92 * v
    if v < 1.0:
        return 1.055 * v ** (1.0 / 2.4) - 0.055
    if v == 1.0:
        return 1.0
    return v ** (1.0 / 2.2)


def expected(case):
    cs, lin, use_t, tr, tg, tb, ta, version, kind, r, g, b, a, intensity, rng, spot, cookie, aw, ah = case
    cs, lin, use_t, version, kind = int(cs), int(lin), int(use_t), int(version), int(kind)
    # Loading older data.
    if version <= 2:
        cookie = spot * 2.0
    if version <= 5:
        intensity *= 2.0
        if cs == 1:
            intensity = linear_to_gamma(intensity)
    temperature = 6570.0 if version <= 7 else 5000.0
    if version <= 7:
        use_t = 0
    # Derived values.
    if lin:
        t = (tr, tg, tb, ta) if use_t else (1.0, 1.0, 1.0, 1.0)
        final = [gamma_to_linear(r) * t[0] * intensity, gamma_to_linear(g) * t[1] * intensity,
                 gamma_to_linear(b) * t[2] * intensity, a * t[3] * intensity]
    else:
        final = [gamma_to_linear(r * intensity), gamma_to_linear(g * intensity), gamma_to_linear(b * intensity),
                 a * intensity]
    h = math.radians(spot * 0.5)
    spot_cot = math.cos(h) / math.sin(h)
    spot_inv_cos = 1.0 / math.cos(h)
    area_range = math.sqrt(max(intensity / 0.005 - 1.0, 0.0)) * max(aw, ah) * 0.5
    vertex = final[:3] if cs == 1 else [linear_to_gamma(c) for c in final[:3]]
    vertex.append(final[3])
    if kind == 1:
        quad, vspot = 0.0, -1.0
    elif kind == 0:
        quad, vspot = 25.0 / (rng * rng), spot
    elif kind == 2:
        quad, vspot = 25.0 / (rng * rng), -1.0
    else:
        quad, vspot = 0.0, 0.0
    vrange = area_range if kind == 3 else rng
    return [intensity, cookie, temperature, float(use_t)] + final + [spot_cot, spot_inv_cos] + vertex + \
        [vrange, quad, vspot, area_range]


def main():
    checked = failed = 0
    with open(sys.argv[1]) as f:
        for number, line in enumerate(f, 1):
            inputs, outputs = line.split("|")
            want = expected([float(x) for x in inputs.split()])
            got = [float(x) for x in outputs.split()]
            if len(got) != len(FIELDS):
                failed += 1
                print("case %d: %d values, %d expected" % (number, len(got), len(FIELDS)))
                continue
            for name, w, g in zip(FIELDS, want, got):
                checked += 1
                if not math.isfinite(g) or abs(w - g) > 4e-6 * max(1.0, abs(w)):
                    failed += 1
                    print("case %d %s: python %.9g engine %.9g" % (number, name, w, g))
    print("checked %d failed %d" % (checked, failed))


main()
