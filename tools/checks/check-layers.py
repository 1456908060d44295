#!/usr/bin/env python3
"""Fails when a source file includes a header from a layer above its own.

The viewer is built in layers, each allowed to include only itself and the layers below:

    base <- device <- si <- channels <- graph, filter <- session <- app <- ui <- program

app/ is the application shell without windows (it does not link Qt's widgets, so no widget
header compiles there or below); ui/ holds the windows and may use app/; program/ (main)
composes the two and may include every layer.

emu/ (the emulated module) and tools/ (the stream generator) are test-side layers: they may
include base/ and device/'s port interface, and only app/ (which composes the real driver port),
program/, tests/ and bench/ include them. tests/ and bench/ may include anything.

Usage: check-layers.py [ROOT]   (default: the repository this script lives in)
"""
import pathlib
import re
import sys

RANK = {"base": 0, "device": 1, "si": 2, "channels": 3, "graph": 4, "filter": 4,
        "session": 5, "app": 6, "ui": 7, "program": 8}
# Extra folders a layer may include besides those of lower or equal rank.
EXTRA = {
    "app": {"emu"},
    "program": {"emu"},
    "emu": {"base", "device"},
    "tools": {"base"},
}
# Layers with no rank: they include only what EXTRA names (and themselves).
UNRANKED = {"emu", "tools"}
ANYTHING = {"tests", "bench"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/')
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".c")


def allowed(own: str, target: str) -> bool:
    if own in ANYTHING or own == target:
        return True
    if target in EXTRA.get(own, set()):
        return True
    if own in UNRANKED or target in UNRANKED:
        return False
    if own not in RANK or target not in RANK:
        return False
    return RANK[target] <= RANK[own]


def check(root: pathlib.Path) -> list[str]:
    problems = []
    for layer in sorted(set(RANK) | UNRANKED):
        folder = root / layer
        if not folder.is_dir():
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                if (root / target).is_dir() and not allowed(layer, target):
                    rel = path.relative_to(root)
                    problems.append(f"{rel}:{number}: {layer}/ may not include {target}/: {line.strip()}")
    return problems


def main() -> int:
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2]
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"layering: {len(problems)} include(s) reach a layer above their own")
        return 1
    print("layering: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
