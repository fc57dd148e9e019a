#!/usr/bin/env python3
"""Checks that the engine's libraries keep to their layers.

The layers are listed bottom to top in cmake/layers.txt (the README's Layout shows the
same table). For every library folder (a folder whose CMakeLists.txt declares a library)
the check reads the quoted include lines of its sources and the dependencies its
plenx_library() call declares, and names:
  - each include or dependency that reaches a library of a higher layer;
  - each cycle among libraries (the ring layer may hold one);
  - each library folder missing from the table, and each difference between the table
    and the README's.
Sources under a library's tests/ and fuzz/ folders may also use the test support and the
tools layer (the fixture writers). Exit status 0 when everything keeps to its layer.

    python3 scripts/check-layers.py [repository root]
"""

import os
import re
import sys
from collections import defaultdict

SOURCE_SUFFIXES = (".h", ".hpp", ".inl", ".c", ".cc", ".cpp", ".mm")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
TEST_SUPPORT = "runtime/testing"


def read_layers(path):
    layers = []  # [(number, name, is_ring, [folders])]
    folder_layer = {}
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            m = re.match(r"^\[(\d+)\]\s+(.*)$", line)
            if m:
                name = m.group(2).strip()
                ring = name.endswith("(ring)")
                if ring:
                    name = name[: -len("(ring)")].strip()
                layers.append((int(m.group(1)), name, ring, []))
                continue
            if not layers:
                sys.exit(f"{path}:{number}: a folder before the first layer")
            if line in folder_layer:
                sys.exit(f"{path}:{number}: {line} is listed twice")
            layers[-1][3].append(line)
            folder_layer[line] = layers[-1][0]
    return layers, folder_layer


def library_folders(root):
    """Folders whose CMakeLists.txt declares a library, relative to the root."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        dirnames[:] = [d for d in dirnames if not d.startswith(".") and not (rel == "." and d == "build")]
        if "CMakeLists.txt" not in filenames or rel == ".":
            continue
        text = open(os.path.join(dirpath, "CMakeLists.txt"), encoding="utf-8").read()
        if re.search(r"^\s*(plenx_library|add_library)\s*\(", text, re.M):
            found[rel.replace(os.sep, "/")] = text
    return found


def parse_library_call(text):
    """The name and dependency lists of the folder's plenx_library() call."""
    m = re.search(r"^\s*plenx_library\s*\((.*?)^\s*\)", text, re.M | re.S)
    if not m:
        return None, {}
    body = re.sub(r"#[^\n]*", "", m.group(1))
    keys = ("NAME", "SOURCES", "DEPS", "PRIVATE_DEPS", "TESTS", "TEST_DEPS", "TEST_LABELS", "DEFINES")
    lists = defaultdict(list)
    current = None
    for word in body.split():
        if word in keys:
            current = word
        elif current:
            lists[current].append(word)
    name = lists["NAME"][0] if lists["NAME"] else None
    return name, lists


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    layers, folder_layer = read_layers(os.path.join(root, "cmake", "layers.txt"))
    ring_layers = {number for number, _, ring, _ in layers if ring}
    tools_layer = max(number for number, _, _, _ in layers)
    problems = []

    libraries = library_folders(root)
    for folder in sorted(libraries):
        if folder not in folder_layer and not folder.startswith("bench"):
            problems.append(f"{folder}: a library folder that cmake/layers.txt does not list")
    libraries = {f: t for f, t in libraries.items() if f in folder_layer}
    by_length = sorted(libraries, key=len, reverse=True)

    def owner(path):
        for folder in by_length:
            if path.startswith(folder + "/"):
                return folder
        return None

    # Target names of the libraries, for the dependency lists.
    target_folder = {}
    calls = {}
    for folder, text in libraries.items():
        name, lists = parse_library_call(text)
        calls[folder] = lists
        target_folder[name or folder.replace("/", "_")] = folder
    if TEST_SUPPORT in libraries:
        target_folder["runtime_testing"] = TEST_SUPPORT

    edges = defaultdict(set)  # library -> libraries its sources or dependencies use

    def allowed(user, used, for_tests):
        if folder_layer[used] <= folder_layer[user]:
            return True
        return for_tests and (used == TEST_SUPPORT or folder_layer[used] == tools_layer)

    for folder in sorted(libraries):
        base = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(base):
            rel_dir = os.path.relpath(dirpath, root).replace(os.sep, "/")
            # Nested library folders are checked as libraries of their own.
            dirnames[:] = [d for d in dirnames if f"{rel_dir}/{d}" not in libraries]
            parts = os.path.relpath(dirpath, base).replace(os.sep, "/").split("/")
            for_tests = "tests" in parts or "fuzz" in parts
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = f"{rel_dir}/{name}"
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or not os.path.isfile(os.path.join(root, m.group(1))):
                            continue
                        used = owner(m.group(1))
                        if used is None or used == folder:
                            continue
                        if not allowed(folder, used, for_tests):
                            problems.append(
                                f"{path}:{number}: includes {m.group(1)}: {used} (layer {folder_layer[used]}) "
                                f"lies above {folder} (layer {folder_layer[folder]})")
                        elif not for_tests:
                            edges[folder].add(used)

        lists = calls[folder]
        for key in ("DEPS", "PRIVATE_DEPS", "TEST_DEPS"):
            for target in lists.get(key, []):
                used = target_folder.get(target)
                if used is None or used == folder:
                    continue
                if not allowed(folder, used, key == "TEST_DEPS"):
                    problems.append(
                        f"{folder}/CMakeLists.txt: {key} {target}: {used} (layer {folder_layer[used]}) "
                        f"lies above {folder} (layer {folder_layer[folder]})")
                elif key != "TEST_DEPS":
                    edges[folder].add(used)

    # Cycles: strongly connected components of the library graph.
    index, low, stack, on_stack, components = {}, {}, [], set(), []
    counter = [0]
    sys.setrecursionlimit(10000)

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            components.append(sorted(component))

    for folder in sorted(libraries):
        if folder not in index:
            visit(folder)
    for component in components:
        if len(component) > 1 and not (
            len({folder_layer[f] for f in component}) == 1 and folder_layer[component[0]] in ring_layers):
            problems.append("cycle: " + " <-> ".join(component))

    # Multiple passes over the link line are for the ring alone.
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        dirnames[:] = [d for d in dirnames if not d.startswith(".") and not (rel == "." and d == "build")]
        for name in filenames:
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                path = os.path.join(rel, name).replace(os.sep, "/")
                if path == "cmake/PlenxTargets.cmake":
                    continue
                if "LINK_INTERFACE_MULTIPLICITY" in open(os.path.join(dirpath, name), encoding="utf-8").read():
                    problems.append(f"{path}: sets LINK_INTERFACE_MULTIPLICITY (only the ring's libraries have it)")

    # The README's table names the same folders in the same layers.
    readme = os.path.join(root, "README.md")
    table = {}
    if os.path.isfile(readme):
        for line in open(readme, encoding="utf-8"):
            m = re.match(r"^\|\s*(\d+)\s*\|", line)
            if m:
                for folder in re.findall(r"`([a-z0-9_/]+)`", line.split("|")[3] if line.count("|") > 3 else ""):
                    table[folder] = int(m.group(1))
    if table != folder_layer:
        for folder in sorted(set(table) | set(folder_layer)):
            if table.get(folder) != folder_layer.get(folder):
                problems.append(f"README.md: the layer table has {folder} in layer {table.get(folder)}, "
                                f"cmake/layers.txt in layer {folder_layer.get(folder)}")

    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problems: the libraries do not keep to their layers")
        return 1
    print(f"{len(libraries)} libraries keep to their {len(layers)} layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
