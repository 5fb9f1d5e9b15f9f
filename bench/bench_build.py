"""How fast Build turns info bytes into completions.

Two completions over a synthetic program:

* a module of 50,000 names (functions, classes, plain and inferred
  assignments, imports, names declared only in its stub) plus the builtins,
  completed as a bare name;
* an instance of the last class of a chain of 120 classes, each derived
  from the one before, adding its own methods and instance attributes and
  overriding a few of its base's.

Build runs against the sibling engine, whose answers (scope chains, Resolve,
properties) are part of what is timed.  For each completion the same
scope records are also walked with the bare info-bytes iterator (every entry
of every name visited and the iterator finished), the floor for any scan of
those bytes.  Prints names per second for both and the ratio of Build's time
to the bare walk's.

    PYTHONPATH=build/pkg /usr/bin/python3.11 bench/bench_build.py
"""

import builtins
import time

from roraruva.completionsbuilder import CCompletionsBuilder
from roraruva.inferenceengine import CInferenceEngine
from roraruva.inferenceiterators import InfoBytesIter

MODULE = "/bench/big_module.py"
STUB = "/bench/big_module.pyi"
BUILTINS = "<builtins>/builtins.py"
BUILTINS_STUB = "<builtins>/builtins.pyi"
MODULE_NAMES = 50_000
CHAIN_DEPTH = 120
METHODS_PER_CLASS = 24
ATTRIBS_PER_CLASS = 8
REPEATS = 3


def ib(*entries):
    return "\n".join(entries).encode()


def module_names():
    """A realistic mix of what a large module binds."""
    names = {}
    for i in range(MODULE_NAMES):
        match i % 10:
            case 0 | 1 | 2 | 3:
                names[f"func_{i}"] = ib(":s", f":ffunc_{i}(a,b=,*args,**kw)")
            case 4:
                names[f"Class{i}"] = ib(":s", f":cClass{i}(object)")
            case 5 | 6:
                names[f"CONST_{i}"] = ib(f":s{i}")
            case 7:
                names[f"value_{i}"] = ib(":s", f"=compute({i})")
            case 8:
                names[f"mod_{i}"] = ib(":s", f":imod_{i}")
            case 9:
                names[f"typed_{i}"] = ib("@" + STUB + "\t:hint")
    return names


def builtin_names():
    names = {}
    for name in dir(builtins):
        kind = ":c" if isinstance(getattr(builtins, name), type) else ":f"
        names[name] = ib("@" + BUILTINS_STUB + "\t:s", "@" + BUILTINS_STUB + f"\t{kind}{name}()")
    return names


def fill(engine):
    loc = engine._fLocCache.GetLocation
    engine.AddScope(loc(MODULE), "", type_equivs=module_names())
    engine.AddScope(loc(BUILTINS), "", type_equivs=builtin_names())
    for depth in range(CHAIN_DEPTH):
        bases = ((loc(MODULE), f"Level{depth - 1}"),) if depth else ()
        methods = {f"method_{depth}_{j}": ib(":s", f":mmethod_{depth}_{j}(self,x)")
                   for j in range(METHODS_PER_CLASS)}
        # every level overrides the same few names of its base
        methods.update({f"hook_{j}": ib(":s", f":mhook_{j}(self)") for j in range(4)})
        attribs = {f"attr_{depth}_{j}": ib(":s", "=None") for j in range(ATTRIBS_PER_CLASS)}
        engine.AddScope(loc(MODULE), f"Level{depth}", is_class=True, bases=bases,
                        type_equivs=methods, inst_type_equivs=attribs)


def time_build(engine, record, options):
    best, names = None, None
    for _ in range(REPEATS):
        builder = CCompletionsBuilder(engine, **options)
        start = time.perf_counter()
        builder.Build({record}, None)
        elapsed = time.perf_counter() - start
        names = len(builder.GetCompletionsDict())
        best = elapsed if best is None else min(best, elapsed)
    return best, names


def scope_records(engine, record, options):
    """The records Build walks, from the same engine call Build makes."""
    builder = CCompletionsBuilder(engine, **options)
    return list(builder._GetScopeIter(record, engine.NewContext()))


def time_bare_walk(engine, records, instance_leaf):
    ctx = engine.NewContext()
    tables = []
    for info in records:
        tables.append((info, info.type_equivs))
        if instance_leaf and info.inst_type_equivs:
            tables.append((info, info.inst_type_equivs))
    best, walked = None, 0
    for _ in range(REPEATS):
        walked = 0
        start = time.perf_counter()
        for info, table in tables:
            for_loc, for_scope = info.key.for_loc, info.key.for_scope
            for ibytes in table.values():
                it = InfoBytesIter(ibytes, for_loc, for_scope, engine, ctx)
                while it.AdvanceToNext():
                    it.GetCurrentKind()
                it.Done()
                walked += 1
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, walked


def report(title, engine, record, options, instance_leaf):
    build_time, admitted = time_build(engine, record, options)
    records = scope_records(engine, record, options)
    walk_time, walked = time_bare_walk(engine, records, instance_leaf)
    print(f"{title}: {len(records)} scope records, {walked} names walked, {admitted} admitted")
    print(f"    Build      {build_time * 1e3:9.1f} ms  {walked / build_time:12,.0f} names/s")
    print(f"    bare walk  {walk_time * 1e3:9.1f} ms  {walked / walk_time:12,.0f} names/s")
    print(f"    Build / bare walk: {build_time / walk_time:.2f}")


def main():
    engine = CInferenceEngine()
    fill(engine)
    loc = engine._fLocCache.GetLocation
    module = engine._SingleResolvedInfo((":M" + MODULE).encode(), loc(MODULE), "", None)
    instance = engine._SingleResolvedInfo(f":ILevel{CHAIN_DEPTH - 1}".encode(), loc(MODULE), "", None)

    report("module + builtins (bare name)", engine, module, {"for_attrib": False}, False)
    report(f"instance, {CHAIN_DEPTH} bases deep", engine, instance, {}, True)


if __name__ == "__main__":
    main()
