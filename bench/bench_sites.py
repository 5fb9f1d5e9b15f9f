"""Attribute completion at real-code sites: is the author's name offered?

    PYTHONPATH=build/pkg /usr/bin/python3.11 bench/bench_sites.py [--quick] [--side ours|jedi|both]
                                                                  [--sites N] [--seed S] [--json FILE]

Sites are `expr.name` attribute reads drawn with a fixed seed from the
interpreter's standard library and from Debian's dist-packages (half each).
The buffer is cut right after the dot, as a user typing it: the lines
before the site, then its line up to the dot; the rest of the file is
dropped.  A hit is the author's `name` among the names offered.

Kinds of expression before the dot: `module` (a name bound by `import`),
`self`, `local` (any other plain name), `call` (a call's result), `other`
(attributes of attributes, subscripts, literals, ...).  Both sides complete
the same buffers with the file's own path, so relative imports and the
file's package resolve alike: our `Workspace` (one kept for all sites, no
model cache) and Debian's python3-jedi (`jedi.Script(code, path).complete`).
"""

from __future__ import annotations

import argparse
import ast
import json
import os
import random
import statistics
import sys
import time
from collections import defaultdict
from dataclasses import asdict, dataclass

ROOTS = ("/usr/lib/python3.11", "/usr/lib/python3/dist-packages")
SKIPPED_FOLDERS = frozenset({"test", "tests", "idle_test", "__pycache__", "site-packages", "dist-packages",
                             "lib2to3", "data", "testing"})
MAX_FILE_SIZE = 200_000
SITES_PER_FILE = 2
KINDS = ("module", "self", "local", "call", "other")


@dataclass
class Site:
    path: str
    line: int        # 1-based
    column: int      # 0-based, right after the dot
    name: str        # what the author wrote after the dot
    kind: str
    text: str        # the buffer: everything up to the cursor


def python_files(root: str) -> list[str]:
    """Every `.py` file under `root` outside test and data folders, sorted."""
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED_FOLDERS and not d.startswith("."))
        if root == ROOTS[0] and folder == root:
            subfolders[:] = [d for d in subfolders if d not in ("dist-packages", "site-packages")]
        for name in sorted(files):
            if name.endswith(".py"):
                path = os.path.join(folder, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    found.append(path)
    return found


def imported_names(tree: ast.Module) -> set[str]:
    """Names bound by an `import` statement anywhere in the file."""
    names = set()
    for node in ast.walk(tree):
        if type(node) is ast.Import:
            for alias in node.names:
                names.add(alias.asname or alias.name.partition(".")[0])
    return names


def kind_of(value: ast.expr, modules: set[str]) -> str:
    if type(value) is ast.Name:
        if value.id == "self":
            return "self"
        return "module" if value.id in modules else "local"
    if type(value) is ast.Call:
        return "call"
    return "other"


def in_fstring(tree: ast.Module) -> set[int]:
    """ids of the nodes inside f-strings (their positions are not reliable)."""
    inside = set()
    for node in ast.walk(tree):
        if type(node) is ast.JoinedStr:
            inside.update(id(sub) for sub in ast.walk(node))
    return inside


def file_sites(path: str) -> list[Site]:
    try:
        if os.path.getsize(path) > MAX_FILE_SIZE:
            return []
        with open(path, encoding="utf-8") as handle:
            source = handle.read()
        tree = ast.parse(source)
    except (OSError, UnicodeDecodeError, SyntaxError, ValueError):
        return []
    lines = source.splitlines(keepends=True)
    modules = imported_names(tree)
    skipped = in_fstring(tree)
    sites = []
    for node in ast.walk(tree):
        if type(node) is not ast.Attribute or type(node.ctx) is not ast.Load or id(node) in skipped:
            continue
        line, end = node.end_lineno, node.end_col_offset
        if line is None or end is None or line > len(lines):
            continue
        text_line = lines[line - 1]
        column = end - len(node.attr)
        # Columns of the ast are in UTF-8 bytes: keep ASCII lines only.
        if not text_line.isascii() or column < 1 or text_line[column:end] != node.attr \
                or text_line[column - 1] != ".":
            continue
        text = "".join(lines[:line - 1]) + text_line[:column]
        sites.append(Site(path, line, column, node.attr, kind_of(node.value, modules), text))
    sites.sort(key=lambda s: (s.line, s.column))
    return sites


def draw_sites(count: int, seed: int) -> list[Site]:
    """`count` sites, half from each root, at most SITES_PER_FILE per file."""
    rng = random.Random(seed)
    chosen: list[Site] = []
    for index, root in enumerate(ROOTS):
        wanted = count // 2 if index == 0 else count - len(chosen)
        files = python_files(root)
        rng.shuffle(files)
        taken: list[Site] = []
        for path in files:
            if len(taken) >= wanted:
                break
            sites = file_sites(path)
            if sites:
                taken.extend(rng.sample(sites, min(SITES_PER_FILE, len(sites), wanted - len(taken))))
        chosen.extend(taken)
    return chosen


def run_ours(sites: list[Site]) -> list[tuple[bool, float]]:
    from roraruva.workspace.workspace import Workspace
    workspace = Workspace(cache_dir=None)
    results = []
    for site in sites:
        started = time.perf_counter()
        try:
            names = {name for name, _ in workspace.complete(site.path, site.line, site.column, site.text)}
        except Exception as error:     # a benchmark counts a failure as a miss and goes on
            print(f"ours failed at {site.path}:{site.line}:{site.column}: {error!r}", file=sys.stderr)
            names = set()
        results.append((site.name in names, time.perf_counter() - started))
    return results


def run_jedi(sites: list[Site]) -> list[tuple[bool, float]]:
    import jedi
    results = []
    for site in sites:
        started = time.perf_counter()
        try:
            names = {c.name for c in jedi.Script(site.text, path=site.path).complete(site.line, site.column)}
        except Exception as error:
            print(f"jedi failed at {site.path}:{site.line}:{site.column}: {error!r}", file=sys.stderr)
            names = set()
        results.append((site.name in names, time.perf_counter() - started))
    return results


def report(sites: list[Site], sides: dict[str, list[tuple[bool, float]]]) -> None:
    header = f"{'kind':<8} {'sites':>5}" + "".join(f" {side + ' hit':>10}" for side in sides)
    print(header)
    print("-" * len(header))
    by_kind: dict[str, list[int]] = defaultdict(list)
    for index, site in enumerate(sites):
        by_kind[site.kind].append(index)
    for kind in (*KINDS, "all"):
        indexes = list(range(len(sites))) if kind == "all" else by_kind.get(kind, [])
        if not indexes:
            continue
        row = f"{kind:<8} {len(indexes):>5}"
        for results in sides.values():
            hits = sum(results[i][0] for i in indexes)
            row += f" {100 * hits / len(indexes):>9.1f}%"
        print(row)
    for side, results in sides.items():
        times = sorted(t for _, t in results)
        print(f"{side}: median {1000 * statistics.median(times):.0f} ms, "
              f"95th percentile {1000 * times[int(0.95 * (len(times) - 1))]:.0f} ms per site")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="100 sites instead of 400")
    parser.add_argument("--sites", type=int, help="how many sites (default 400, 100 with --quick)")
    parser.add_argument("--seed", type=int, default=2026)
    parser.add_argument("--side", choices=("ours", "jedi", "both"), default="both")
    parser.add_argument("--json", metavar="FILE", help="also write every site with its results")
    args = parser.parse_args()
    count = args.sites or (100 if args.quick else 400)
    sites = draw_sites(count, args.seed)
    sides: dict[str, list[tuple[bool, float]]] = {}
    if args.side in ("ours", "both"):
        sides["ours"] = run_ours(sites)
    if args.side in ("jedi", "both"):
        sides["jedi"] = run_jedi(sites)
    print(f"{len(sites)} attribute sites (seed {args.seed}): the author's name offered after the dot")
    report(sites, sides)
    if args.json:
        rows = [{**{k: v for k, v in asdict(site).items() if k != "text"},
                 **{side: {"hit": results[i][0], "seconds": round(results[i][1], 4)}
                    for side, results in sides.items()}}
                for i, site in enumerate(sites)]
        with open(args.json, "w", encoding="utf-8") as handle:
            json.dump(rows, handle, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
