"""Times CSingleScopeNameFinder.Find over a large synthetic scope against the
least any per-name scan must do: open a bare info-bytes iterator for every
name, read every entry's kind and finish the iterator (done natively by
`_isdefinedprobe.walk_info_bytes`, so both sides run without interpreter
code in the loop).

    PYTHONPATH=<build>/pkg /usr/bin/python3.11 bench/bench_find.py [--names N]

Prints the best of several runs of each and the ratio Find / bare walk.
Find's output is a handful of sets holding most of the scope's names, which
the bare walk does not build; so the run also times building exactly those
sets from lists (the floor of any Find) and a Find into a finder that already
holds every name (no set growth), to show how much of Find is its scan.
"""

import argparse
import time

import _isdefinedprobe as probe
from roraruva.completionsbuilder import CSingleScopeNameFinder
from roraruva.inferencectx import CInferContext
from roraruva.inferenceengine import CInferenceEngine
from roraruva.scopeinfo import CScopeInfo, CScopeInfoKey

SRC = "/bench/pkg/big.py"
STUB = "/bench/pkg/big.pyi"

# The shapes a real module scope is made of, several entries each; the
# stub-located ones make the definition check ask the location cache.
SHAPES = [
    (":s1", ":g", ":g"),
    (":s", ":ff(a,b=,*args)", ":g"),
    (":s", ":ios.path", ":g", ":g"),
    (":s", ":Fcollections OrderedDict", ":acollections.OrderedDict"),
    (":hint", ":g", ":s2"),
    ("@" + STUB + "\t:s", "@" + STUB + "\t:Fdecimal Decimal", ":g"),
    (":s", ":F__future__ annotations"),
    (":G", ":s", ":g", ":g"),
]


def synthetic_scope(count):
    equivs = {}
    for i in range(count):
        shape = SHAPES[i % len(SHAPES)]
        equivs[f"name_{i}"] = "\n".join(shape).encode()
    return equivs


def best_of(runs, fn):
    best = float("inf")
    result = None
    for _ in range(runs):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--names", type=int, default=100_000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    engine = CInferenceEngine()
    for_loc = engine._fLocCache.GetLocation(SRC)
    ctx = CInferContext(engine)
    equivs = synthetic_scope(args.names)
    info = CScopeInfo(CScopeInfoKey(for_loc, ""), type_equivs=equivs)
    entries = sum(len(SHAPES[i % len(SHAPES)]) for i in range(args.names))

    def find(finder=None):
        finder = finder or CSingleScopeNameFinder(engine)
        finder.Find(info, False, ctx)
        return finder

    walk_time, walked = best_of(args.runs, lambda: probe.walk_info_bytes(equivs, for_loc, "",
                                                                         engine, ctx))
    find_time, finder = best_of(args.runs, find)
    refind_time, _ = best_of(args.runs, lambda: find(finder))
    assert walked == entries, (walked, entries)

    # The result sets' members, in the order Find meets them.
    results = [finder.fNamesUsed, finder.fDefinedNames, finder.fFromFutureNames]
    results += [names for names in finder._fNamesForKind if names is not None]
    members = [[name for name in equivs if name in names] for names in results]
    adds = sum(map(len, members))

    def build_sets():
        for names in members:
            set().update(names)

    sets_time, _ = best_of(args.runs, build_sets)

    def line(label, seconds):
        print(f"{label:<34}{seconds * 1e3:9.1f} ms  ({seconds / entries * 1e9:6.1f} ns/entry)")

    print(f"names: {args.names}, entries: {entries}, set insertions: {adds}, "
          f"best of {args.runs} runs")
    line("bare walk:", walk_time)
    line("Find into a new finder:", find_time)
    line("Find into a full finder:", refind_time)
    line("building the result sets alone:", sets_time)
    print(f"ratio Find / bare walk:                  {find_time / walk_time:.2f}")
    print(f"ratio (Find - result sets) / bare walk:  {(find_time - sets_time) / walk_time:.2f}")
    print(f"ratio Find into a full finder / walk:    {refind_time / walk_time:.2f}")


if __name__ == "__main__":
    main()
