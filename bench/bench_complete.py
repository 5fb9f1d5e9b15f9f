"""Completions on the interpreter's own standard library: accuracy and speed.

    PYTHONPATH=build/pkg /usr/bin/python3.11 bench/bench_complete.py [--quick]

Accuracy: `import M` then `M.` for standard-library modules (pure Python,
compiled, packages) against the running interpreter's `dir(M)`, and
`M.C.` for standard-library classes against `dir(C)`: pooled Jaccard
closeness of the name sets, and every class of disagreement with an
example.  (This script imports the modules to read `dir`; the workspace
never does.)

Speed, beside Debian's python3-jedi on the same cases in the same run:
cold requests (a new process that loads nothing before), warm requests (one
workspace kept, the file edited between requests), median and 95th
percentile; files loaded per second over the whole standard library; and
the memory the workspace holds once it has loaded all of it.
"""

from __future__ import annotations

import argparse
import gc
import importlib
import inspect
import os
import statistics
import subprocess
import sys
import sysconfig
import tempfile
import time
import warnings
from collections import defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))
STDLIB = sysconfig.get_paths()["stdlib"]

MODULES = [
    # pure Python
    "os", "re", "json", "string", "textwrap", "shutil", "random", "statistics", "fractions", "decimal",
    "datetime", "calendar", "argparse", "pathlib", "tempfile", "glob", "fnmatch", "csv", "copy", "pprint",
    "heapq", "bisect", "functools", "itertools", "operator", "collections", "dataclasses", "enum", "typing",
    "abc", "contextlib", "inspect", "ast", "tokenize", "difflib", "base64", "hashlib", "hmac", "secrets",
    "uuid", "shlex", "configparser", "logging", "subprocess", "threading", "queue", "socket", "selectors",
    "zipfile", "tarfile", "gzip", "bz2", "lzma", "pickle", "struct", "codecs", "io", "ipaddress", "urllib",
    "http", "email", "xml", "html", "unittest", "sqlite3", "weakref", "types", "warnings", "traceback",
    "linecache", "locale", "gettext", "getpass", "platform", "sysconfig", "posixpath", "stat", "numbers",
    # compiled
    "math", "cmath", "sys", "time", "errno", "array", "binascii", "zlib", "select", "mmap", "itertools",
    "_socket", "_json", "_csv", "_struct", "posix", "gc", "atexit", "marshal", "unicodedata", "_heapq",
    "_bisect", "_random", "_datetime", "_decimal", "_pickle", "_functools", "_collections", "_io",
]

CLASSES_PER_MODULE = 6


def name_class(name: str, module_names: set) -> str:
    """Why a name is on one side only: a short label for the report."""
    if name.startswith("__") and name.endswith("__"):
        return "dunder"
    if name in module_names:
        return "submodule"
    if name.startswith("_"):
        return "private"
    return "public"


def jaccard_report(title: str, cases: list, width: int = 3) -> float:
    """Pooled Jaccard closeness, then every class of disagreement with examples."""
    inter = union = 0
    missing = defaultdict(list)
    extra = defaultdict(list)
    for label, got, want, classify in cases:
        inter += len(got & want)
        union += len(got | want)
        for name in sorted(want - got):
            missing[classify(name)].append(f"{label}.{name}")
        for name in sorted(got - want):
            extra[classify(name)].append(f"{label}.{name}")
    score = inter / union if union else 1.0
    print(f"{title}: pooled Jaccard {score:.4f} over {len(cases)} cases ({inter} shared of {union} names)")
    for side, table in (("missing (in dir, not offered)", missing), ("extra (offered, not in dir)", extra)):
        for cls, names in sorted(table.items(), key=lambda kv: -len(kv[1])):
            print(f"    {side:32} {cls:12} {len(names):5}  e.g. {', '.join(names[:width])}")
    return score


def live_modules():
    """(name, module) of each module of MODULES the interpreter has, imported
    quietly (some warn that they are deprecated)."""
    for name in dict.fromkeys(MODULES):
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                live = importlib.import_module(name)
        except ImportError:
            continue
        yield name, live


def module_accuracy(ws, workdir: str) -> tuple[float, list]:
    path = os.path.join(workdir, "probe.py")
    cases = []
    for name, live in live_modules():
        text = f"import {name}\n{name}."
        got = {n for n, _ in ws.complete(path, 2, len(name) + 1, text)}
        want = set(dir(live))
        sub = {m.rpartition(".")[2] for m in _submodules(live)}

        def classify(n, sub=sub):
            return name_class(n, sub)
        cases.append((name, got, want, classify))
    return jaccard_report("M. (modules)", cases), cases


def _submodules(module) -> list:
    path = getattr(module, "__path__", None)
    if not path:
        return []
    import pkgutil
    return [info.name for info in pkgutil.iter_modules(path)]


def public_classes() -> list[tuple[str, str]]:
    found = []
    for name, live in live_modules():
        count = 0
        for attr in sorted(vars(live)):
            value = getattr(live, attr, None)
            if attr.startswith("_") or not inspect.isclass(value) or value.__name__ != attr:
                continue
            if getattr(value, "__module__", None) != name:
                continue
            found.append((name, attr))
            count += 1
            if count >= CLASSES_PER_MODULE:
                break
    return found


def class_accuracy(ws, workdir: str) -> float:
    path = os.path.join(workdir, "probe.py")
    cases = []
    mangled = 0
    for module_name, class_name in public_classes():
        live = getattr(importlib.import_module(module_name), class_name)
        text = f"import {module_name}\n{module_name}.{class_name}."
        got = {n for n, _ in ws.complete(path, 2, len(module_name) + len(class_name) + 2, text)}
        # `_C__x` is how `__x` of class C is stored; written outside the class
        # it cannot be completed as `C.__x`, so neither side counts it.
        want = set()
        for n in dir(live):
            if n.startswith("_") and "__" in n[1:] and not n.endswith("__"):
                mangled += 1
                continue
            want.add(n)
        cases.append((f"{module_name}.{class_name}", got, want, lambda n: name_class(n, set())))
    score = jaccard_report("M.C. (classes)", cases)
    print(f"    ({mangled} mangled private names left out of dir(C))")
    return score


# ---- speed --------------------------------------------------------------------------

SPEED_CASES = ["os", "json", "collections", "re", "math", "pathlib", "subprocess", "socket", "typing", "email"]

JEDI_COLD = """
import sys
import jedi
source = open(sys.argv[1]).read()
jedi.Script(source, path=sys.argv[1]).complete(2, len(sys.argv[2]) + 1)
"""


def probe_file(workdir: str, module: str) -> str:
    path = os.path.join(workdir, f"probe_{module}.py")
    with open(path, "w") as handle:
        handle.write(f"import {module}\n{module}.")
    return path


def timed_ours(path: str, module: str, env: dict) -> float:
    """The command itself, as a user runs it: a new interpreter, one request."""
    start = time.perf_counter()
    subprocess.run([sys.executable, "-m", "roraruva.complete", path, f"2:{len(module) + 1}", "--json"],
                   env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def timed_jedi(path: str, module: str, env: dict) -> float:
    start = time.perf_counter()
    subprocess.run([sys.executable, "-c", JEDI_COLD, path, module], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def summary(values: list[float]) -> tuple[float, float]:
    values = sorted(values)
    p95 = values[min(len(values) - 1, int(round(0.95 * (len(values) - 1))))]
    return statistics.median(values), p95


def speed(workdir: str, rounds: int) -> None:
    path = os.path.join(workdir, "probe.py")
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p and os.path.isdir(p))
    try:
        import jedi
    except ImportError:
        jedi = None
        print("python3-jedi is not installed: speed beside it is not measured")

    # Cold: each case in a new process: our command `python3.11 -m
    # roraruva.complete FILE LINE:COL`, and a script that asks jedi the same.
    # Both tools keep what they parsed on disk (jedi's parser cache, our
    # model cache); the timed runs find theirs filled, as a user's second
    # session does.  Each tool's first pass over the cases, begun with an
    # empty cache (a later case finds what the earlier ones stored, as in a
    # user's first session), is reported apart.
    first_env = dict(env, RORARUVA_CACHE_DIR=os.path.join(workdir, "empty-model-cache"))
    ours_first = [timed_ours(probe_file(workdir, m), m, first_env) for m in SPEED_CASES]
    for m in SPEED_CASES:
        timed_ours(probe_file(workdir, m), m, env)      # the model cache the runs below use
    ours = [timed_ours(probe_file(workdir, m), m, env) for _ in range(rounds) for m in SPEED_CASES]
    print(f"cold, ours:  median {summary(ours)[0] * 1000:7.1f} ms  p95 {summary(ours)[1] * 1000:7.1f} ms"
          f"   (first pass, from an empty model cache: median {summary(ours_first)[0] * 1000:.1f} ms)")
    if jedi is not None:
        # jedi keeps its parser cache under $XDG_CACHE_HOME/jedi.
        jedi_first_env = dict(env, XDG_CACHE_HOME=os.path.join(workdir, "empty-jedi-cache"))
        theirs_first = [timed_jedi(probe_file(workdir, m), m, jedi_first_env) for m in SPEED_CASES]
        for m in SPEED_CASES:
            timed_jedi(probe_file(workdir, m), m, env)  # jedi's parser cache, filled as ours is
        theirs = [timed_jedi(probe_file(workdir, m), m, env) for _ in range(rounds) for m in SPEED_CASES]
        print(f"cold, jedi:  median {summary(theirs)[0] * 1000:7.1f} ms  p95 {summary(theirs)[1] * 1000:7.1f} ms"
              f"   (first pass, from an empty parser cache: median {summary(theirs_first)[0] * 1000:.1f} ms)")
        print(f"cold ratio (ours / jedi): median {summary(ours)[0] / summary(theirs)[0]:.3f}"
              f"  p95 {summary(ours)[1] / summary(theirs)[1]:.3f}   (target <= 0.2);"
              f"  first passes: median {summary(ours_first)[0] / summary(theirs_first)[0]:.3f}")

    # Warm: one workspace (one jedi project), the file edited between requests.
    from roraruva.workspace.workspace import Workspace
    ws = Workspace()
    ours_warm, theirs_warm = [], []
    for round_no in range(rounds * 3):
        for module in SPEED_CASES:
            text = f"import {module}\n{module}.\n# edit {round_no}\n"
            start = time.perf_counter()
            ws.complete(path, 2, len(module) + 1, text)
            if round_no:
                ours_warm.append(time.perf_counter() - start)
    print(f"warm, ours:  median {summary(ours_warm)[0] * 1000:7.2f} ms  p95 {summary(ours_warm)[1] * 1000:7.2f} ms")
    if jedi is not None:
        project = jedi.Project(workdir)
        for round_no in range(rounds * 3):
            for module in SPEED_CASES:
                text = f"import {module}\n{module}.\n# edit {round_no}\n"
                start = time.perf_counter()
                jedi.Script(text, path=path, project=project).complete(2, len(module) + 1)
                if round_no:
                    theirs_warm.append(time.perf_counter() - start)
        print(f"warm, jedi:  median {summary(theirs_warm)[0] * 1000:7.2f} ms  p95 {summary(theirs_warm)[1] * 1000:7.2f} ms")
        print(f"warm ratio (ours / jedi): median {summary(ours_warm)[0] / summary(theirs_warm)[0]:.4f}"
              f"  p95 {summary(ours_warm)[1] / summary(theirs_warm)[1]:.4f}   (target <= 0.033)")


def _rss() -> int:
    with open("/proc/self/statm") as handle:
        return int(handle.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def whole_stdlib() -> None:
    """Every .py file of the standard library loaded (parsed and encoded, no
    model cache) into one workspace."""
    from roraruva.workspace.workspace import Workspace
    files = []
    for root, dirs, names in os.walk(STDLIB):
        dirs[:] = [d for d in dirs if d not in ("site-packages", "dist-packages", "__pycache__")]
        files.extend(os.path.join(root, n) for n in names if n.endswith(".py"))
    gc.collect()
    before = _rss()
    ws = Workspace(cache_dir=None)
    registry = ws.registry
    start = time.perf_counter()
    for path in files:
        module = registry.load_spec(registry.spec_for_path(path))
        ws.view.tables(module, "")
    elapsed = time.perf_counter() - start
    gc.collect()
    held = _rss() - before
    print(f"whole standard library: {len(files)} files loaded in {elapsed:.2f} s "
          f"({len(files) / elapsed:.0f} files/s; {len(registry.errors)} could not be read)")
    print(f"memory held once all of it is loaded: {held / 2**20:.0f} MiB ({held / len(files) / 1024:.0f} KiB per file)")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="fewer rounds of the speed measurements")
    parser.add_argument("--only", choices=("accuracy", "speed", "stdlib"))
    args = parser.parse_args()
    if args.only is None:
        # Each part in a process of its own: what one part leaves loaded
        # would slow the collector (and so the timings) of the next.
        status = 0
        for part in ("accuracy", "speed", "stdlib"):
            command = [sys.executable, os.path.abspath(__file__), "--only", part] + (["--quick"] if args.quick else [])
            status |= subprocess.run(command).returncode
        return status
    from roraruva.workspace.workspace import Workspace
    with tempfile.TemporaryDirectory() as workdir:
        if args.only == "accuracy":
            ws = Workspace()
            module_accuracy(ws, workdir)
            class_accuracy(ws, workdir)
        elif args.only == "speed":
            speed(workdir, 1 if args.quick else 3)
        else:
            whole_stdlib()
    return 0


if __name__ == "__main__":
    sys.exit(main())
