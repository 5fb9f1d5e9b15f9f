"""Class orders of large generated hierarchies: how long `C().` takes, and
how much of it is the class order (finding and ordering the bases).

    PYTHONPATH=build/pkg /usr/bin/python3.11 bench/bench_class_order.py [--rounds N]

Hierarchies: a class with 1000 bases, a class at the end of a chain of
1000 classes (bases nested deeper than 50 levels are not followed), and a
lattice of 40 levels of two classes each deriving from both classes below
(every class reached along 2**40 paths).  Each round is a new workspace
whose builtins and generated module are loaded before the clock starts;
the request's budget is 60 s so that the whole order is made.  The class
order's time includes finding the bases (resolving their names).  Prints
the median of the rounds, and the merge alone for 1000 bases.
"""

from __future__ import annotations

import argparse
import os
import statistics
import sys
import tempfile
import time

from roraruva.workspace.classorder import class_order
from roraruva.workspace.classbases import ClassOrder
from roraruva.workspace.loaded import LoadedModule
from roraruva.workspace.workspace import Workspace


def many_bases(count: int) -> str:
    classes = "".join(f"class B{i}:\n    a{i} = 1\n" for i in range(count))
    return classes + f"class C({', '.join(f'B{i}' for i in range(count))}):\n    c = 1\n"


def deep_chain(depth: int) -> str:
    classes = "class B0:\n    a0 = 1\n" + "".join(f"class B{i}(B{i - 1}):\n    a{i} = 1\n" for i in range(1, depth))
    return classes + f"class C(B{depth - 1}):\n    c = 1\n"


def lattice(levels: int) -> str:
    classes = "class X0:\n    x0 = 1\nclass Y0:\n    y0 = 1\n" + "".join(
        f"class X{i}(X{i - 1}, Y{i - 1}):\n    x{i} = 1\nclass Y{i}(X{i - 1}, Y{i - 1}):\n    y{i} = 1\n"
        for i in range(1, levels))
    return classes + f"class C(X{levels - 1}, Y{levels - 1}):\n    c = 1\n"


CASES = [("1000 bases", many_bases(1000)), ("1000-deep chain", deep_chain(1000)), ("40-level lattice", lattice(40))]


def one_round(folder: str, source: str) -> tuple[float, float, int]:
    """(seconds of the request, seconds in the class order, names answered)."""
    with open(os.path.join(folder, "h.py"), "w", encoding="utf-8") as out:
        out.write(source)
    ws = Workspace([folder] + [p for p in sys.path if p.startswith(sys.base_prefix)], cache_dir=None, budget=60.0)
    path = os.path.join(folder, "main.py")
    ws.complete(path, 2, 2, "s = ''\ns.")            # loads the builtins
    ws.complete(path, 1, 0, "from h import C\n")     # loads h
    in_order = 0.0
    real = ClassOrder.mro

    def timed(order: ClassOrder, module: LoadedModule, scope_name: str) -> list[tuple[LoadedModule, str]]:
        nonlocal in_order
        start = time.perf_counter()
        try:
            return real(order, module, scope_name)
        finally:
            in_order += time.perf_counter() - start
    # Timed where every caller reaches it: the resolver and the engine protocol.
    setattr(ClassOrder, "mro", timed)
    try:
        start = time.perf_counter()
        found = ws.complete(path, 2, 4, "from h import C\nC().")
        spent = time.perf_counter() - start
    finally:
        setattr(ClassOrder, "mro", real)
    return spent, in_order, len(found)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    print(f"{'hierarchy':<18} {'C(). request':>13} {'class order':>12} {'names':>6}")
    with tempfile.TemporaryDirectory() as folder:
        for label, source in CASES:
            runs = [one_round(folder, source) for _ in range(args.rounds)]
            request = statistics.median(r[0] for r in runs)
            order = statistics.median(r[1] for r in runs)
            print(f"{label:<18} {request * 1000:>10.1f} ms {order * 1000:>9.1f} ms {runs[0][2]:>6}")
    bases = [f"B{i}" for i in range(1000)]
    sequences = [[base, "object"] for base in bases] + [bases]
    merges = []
    for _ in range(args.rounds):
        start = time.perf_counter()
        class_order("C", sequences)
        merges.append(time.perf_counter() - start)
    print(f"the merge alone, 1000 bases: {statistics.median(merges) * 1000:.2f} ms")


if __name__ == "__main__":
    main()
