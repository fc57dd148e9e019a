# A model of the GI scene mapping's merging: scenes' tables appended to the active one and
# cut out again, renumbering what follows, as the lightmap settings drive it. The input file
# holds the tables and the operations; the engine's final table follows them:
#   table <handle> renderers <systemId...> systems <rendererIndex rendererSize atlasIndex ...>
#         atlases <firstSystemId...> terrains <firstSystemId...>
#   first <handle> | append <handle> | erase <handle>
#   result renderers ... systems ... atlases ... terrains ... ranges <handle first count ...>
# Prints "model agrees" or the difference.
import sys


def parse(words):
    table, key = {"renderers": [], "systems": [], "atlases": [], "terrains": [], "ranges": []}, None
    for word in words:
        if word in table:
            key = word
        else:
            table[key].append(int(word))
    table["systems"] = [table["systems"][i:i + 3] for i in range(0, len(table["systems"]), 3)]
    table["ranges"] = [table["ranges"][i:i + 3] for i in range(0, len(table["ranges"]), 3)]
    return table


def append(active, handle, other):
    r, s, a = len(active["renderers"]), len(active["systems"]), len(active["atlases"])
    active["ranges"].append([handle, s, len(other["systems"])])
    active["renderers"] += [x + s for x in other["renderers"]]
    active["systems"] += [[i + r, n, j + a] for i, n, j in other["systems"]]
    active["atlases"] += [x + s for x in other["atlases"]]
    active["terrains"] += [x + s for x in other["terrains"]]


def erase(active, handle):
    index = [x[0] for x in active["ranges"]].index(handle)
    _, s0, n = active["ranges"][index]
    s1 = s0 + n
    systems = active["systems"]
    r0, r1 = systems[s0][0], systems[s1 - 1][0] + systems[s1 - 1][1]
    a0 = min(x[2] for x in systems[s0:s1])
    a1 = max(x[2] for x in systems[s0:s1])
    an, rn = a1 + 1 - a0, r1 - r0
    last = index == len(active["ranges"]) - 1
    del active["renderers"][r0:r1]
    del systems[s0:s1]
    del active["ranges"][index]
    del active["atlases"][a0:a0 + an]
    active["renderers"] = [x - n if i >= r0 else x for i, x in enumerate(active["renderers"])]
    active["systems"] = [[x[0] - rn, x[1], x[2] - an] if i >= s0 else x for i, x in enumerate(systems)]
    active["ranges"] = [[x[0], x[1] - n, x[2]] if i >= index else x for i, x in enumerate(active["ranges"])]
    active["atlases"] = [x - n if i >= a0 else x for i, x in enumerate(active["atlases"])]
    active["terrains"] = [x - n if x >= s1 else x for x in active["terrains"] if not s0 <= x < s1]
    return (0xFFFFFFFF, 0) if last else (a1 + 1, -an)


def main():
    tables, active, result, remaps = {}, None, None, []
    for line in open(sys.argv[1]):
        words = line.split()
        if words[0] == "table":
            tables[int(words[1])] = parse(words[2:])
        elif words[0] == "first":
            active = tables[int(words[1])]
            active["ranges"] = [[int(words[1]), 0, len(active["systems"])]] if active["systems"] else []
        elif words[0] == "append":
            append(active, int(words[1]), tables[int(words[1])])
        elif words[0] == "erase":
            remaps.append(erase(active, int(words[1])))
        elif words[0] == "result":
            result = parse(words[1:])
    for key in ("renderers", "systems", "atlases", "terrains", "ranges"):
        if active[key] != result[key]:
            print("%s: model %s engine %s" % (key, active[key], result[key]))
            sys.exit(1)
    print("model agrees; remaps %s" % remaps)


main()
