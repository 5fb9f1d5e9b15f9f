"""Code warnings on the interpreter's standard library, beside pyflakes.

    PYTHONPATH=build/pkg /usr/bin/python3.11 bench/bench_names.py [--root DIR] [--rounds N]

In one run, each in a process of its own: `python3.11 -m roraruva.names
--json ROOT` and `python3.11 -m pyflakes ROOT` (Debian's python3-pyflakes)
over the standard library with its tests (`/usr/lib/python3.11`, whose
test folders Debian ships in libpython3.11-testsuite).

Accuracy: findings are compared per (file, line, subject) in five
categories: unused imports, unused local variables, undefined names, reads
of a local before its binding (pyflakes' "defined in enclosing scope"),
undefined names of `__all__` (pyflakes' other messages have no counterpart
here).  An unused name of an import statement over several lines is
reported on its own line here and on the statement's first line by
pyflakes; an undefined name of `__all__` on its string here and on the
statement that binds `__all__` there; a read before a local's binding on
every such read here and on the last one there: those pairs count as
agreeing.
Each class of disagreement is named, counted and shown with an example;
the classes that are pyflakes' own mistakes are set aside, and precision
and recall are given before and after.

Speed: files per second of both commands, from the CPU time of each
process (the machine is shared: CPU time is what other processes disturb
least) and from the wall clock; the best of `--rounds` runs.  Then where
our time goes, stage by stage, in this process: reading and decoding,
parsing, encoding (names-only), `Find` over every scope, the rules.
"""

from __future__ import annotations

import argparse
import ast
import json
import os
import re
import resource
import subprocess
import sys
import time
from collections import defaultdict
from collections.abc import Iterator

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ROOT = "/usr/lib/python3.11"
TESTSUITE = "libpython3.11-testsuite"
CATEGORIES = ("unused-import", "unused-variable", "undefined-name", "undefined-local", "undefined-export")
TARGETS = {"unused-import": 0.97, "unused-variable": 0.95, "undefined-name": 0.95, "undefined-local": 0.95,
           "undefined-export": 0.95}
# Reported on another line there: pyflakes puts an undefined name of
# `__all__` on the statement that binds `__all__` (here: on the string), and
# a read before a local's binding on the last such read (here: every one).
PAIRED_BY_SUBJECT = ("undefined-export", "undefined-local")
SPEED_TARGET = 3.0

_PYFLAKES_LINE = re.compile(r"^(.*?):(\d+):(?:\d+:)? (.*)$")
_SUBJECT = {
    # (the hint of a package's `__init__.py` is ours only)
    "unused-import": re.compile(r"^'(.+)' imported but unused(?:; re-export it with `as` or in `__all__`)?$"),
    "unused-variable": re.compile(r"^local variable '(.+)' is assigned to but never used$"),
    "undefined-name": re.compile(r"^undefined name '(.+)'$"),
    "undefined-local": re.compile(r"^local variable '(.+)' defined in enclosing scope on line \d+ "
                                  r"referenced before assignment$"),
    "undefined-export": re.compile(r"^undefined name '(.+)' in __all__$"),
}


# ---- setting up ------------------------------------------------------------------------------

def ensure_testsuite(root: str) -> bool:
    """The standard library's tests are there, installed now when missing and
    run as root; False (having said what to run) when they cannot be."""
    if root != DEFAULT_ROOT or os.path.isdir(os.path.join(root, "test", "test_asyncio")):
        return True
    if os.geteuid() != 0:
        print(f"the standard library's tests are missing: install them with\n"
              f"    sudo apt-get install {TESTSUITE}", file=sys.stderr)
        return False
    print(f"installing {TESTSUITE} ...", flush=True)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    install = ["apt-get", "install", "-y", "-qq", TESTSUITE]
    if subprocess.run(install, env=env, stdout=subprocess.DEVNULL).returncode != 0:
        subprocess.run(["apt-get", "update", "-qq"], env=env, stdout=subprocess.DEVNULL)
        if subprocess.run(install, env=env, stdout=subprocess.DEVNULL).returncode != 0:
            print(f"could not install {TESTSUITE}", file=sys.stderr)
            return False
    return os.path.isdir(os.path.join(root, "test", "test_asyncio"))


def package_root() -> str:
    import roraruva
    return os.path.dirname(os.path.dirname(os.path.abspath(roraruva.__file__)))


# ---- running both ------------------------------------------------------------------------------

def timed_run(command: list[str]) -> tuple[float, float, str]:
    """(CPU seconds, wall seconds, stdout) of one command in a child process."""
    env = dict(os.environ, PYTHONPATH=package_root())
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    result = subprocess.run(command, env=env, capture_output=True, text=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if result.returncode not in (0, 1):
        raise SystemExit(f"{' '.join(command)} failed ({result.returncode}):\n{result.stderr[-2000:]}")
    return cpu, wall, result.stdout


def ours_findings(output: str) -> set[tuple]:
    found: set[tuple] = set()
    for item in json.loads(output):
        pattern = _SUBJECT.get(item["code"])
        match = pattern.match(item["message"]) if pattern else None
        if match:
            found.add((item["code"], item["path"], item["line"], match.group(1)))
    return found


def pyflakes_findings(output: str) -> set[tuple]:
    found: set[tuple] = set()
    for line in output.splitlines():
        match = _PYFLAKES_LINE.match(line)
        if not match:
            continue
        path, number, message = match.groups()
        for category, pattern in _SUBJECT.items():
            subject = pattern.match(message)
            if subject:
                found.add((category, path, int(number), subject.group(1)))
                break
    return found


# ---- comparing ------------------------------------------------------------------------------

class Context:
    """What the classification of a disagreement reads about a file: our
    names-only model and the statements of its imports (parsed again here,
    by the benchmark, not by the scanner)."""

    def __init__(self):
        self.models: dict[str, object] = {}
        self.imports: dict[str, list[tuple[int, int | None]]] = {}

    def _tree(self, path: str):
        from roraruva.workspace import sourcefile
        try:
            return ast.parse(sourcefile.read_source(path))
        except (SyntaxError, ValueError, sourcefile.SourceError):
            return None

    def model(self, path: str):
        """The model the scan reads (with the scanner's own passes)."""
        if path not in self.models:
            from roraruva.codewarnings import namespace, typestrings
            from roraruva.workspace import encoder, sourcefile
            tree = self._tree(path)
            model = None
            if tree:
                text = sourcefile.read_source(path)
                model = encoder.encode(tree, path, None, names_only=True)
                typestrings.add_type_strings(tree, model, text)
                namespace.note_namespace_writes(tree, model, text)
            self.models[path] = model
        return self.models[path]

    def import_statement(self, path: str, line: int) -> int | None:
        """First line of the import statement that spans `line`."""
        if path not in self.imports:
            tree = self._tree(path)
            self.imports[path] = [(n.lineno, n.end_lineno) for n in ast.walk(tree)
                                  if isinstance(n, (ast.Import, ast.ImportFrom))] if tree else []
        for first, last in self.imports[path]:
            if first <= line <= (last or first):
                return first
        return None


def _sites(model, name: str):
    """(scope, entry, site) of every entry of `name` in every scope."""
    for scope in model.scopes.values():
        for entry, site in zip(scope.entries.get(name, ()), scope.sites.get(name, ())):
            yield scope, entry, site


def classify(side: str, finding: tuple, context: Context) -> tuple[str, bool]:
    """(class of a disagreement, whether it is pyflakes' own mistake)."""
    from roraruva.workspace.model import CLASS, COMPREHENSION, FUNCTION, STRING_ANNOTATION
    category, path, line, subject = finding
    model = context.model(path)
    name = subject.split(" as ")[-1].rpartition(".")[2] if category == "unused-import" else subject
    if model is None:
        return "a file that does not parse: pyflakes gives the syntax error only, here the rest is read too", True
    if side == "pyflakes":
        if category in ("undefined-name", "undefined-export") and model.dynamic_globals:
            return "pyflakes reports names of a module that writes its namespace (globals())", True
        if category == "undefined-local" and not any(
                entry == b":g" and site[0] == line and scope.kind == FUNCTION for scope, entry, site in _sites(model, name)):
            return "pyflakes reports a local read before its binding where no read of it is", True
        if category == "unused-import":
            if subject.endswith(".*"):
                return "pyflakes reports a star import as unused (what it binds is not known)", True
            if model is not None and name in (model.all_names or ()):
                return "pyflakes misses names exported by __all__.extend/.append", True
            if model is not None and any(s.declared.get(name) == "global" and name in s.entries
                                         and b":g" in s.entries[name] for s in model.scopes.values()):
                return "pyflakes misses reads of a module name through `global` in a function", True
        if category == "unused-variable" and model is not None:
            if any(scope.declared.get(name) and site[0] == line for scope, _, site in _sites(model, name)):
                return "pyflakes reports a binding of a name declared global or nonlocal", True
        if category == "undefined-name" and model is not None:
            if any(entry == b":g" and site[0] == line and site[2] & STRING_ANNOTATION
                   for _, entry, site in _sites(model, name)):
                return "pyflakes reads a string forward reference before its name is bound", True
    else:
        if category == "undefined-name" and model is not None:
            for scope, entry, site in _sites(model, name):
                if entry == b":g" and site[0] == line and scope.kind == COMPREHENSION \
                        and scope.parent.kind == CLASS and name in scope.parent.entries:
                    return "pyflakes lets a comprehension in a class body read the class's names", True
    return f"{category}: other", False


def compare(ours: set, theirs: set, context: Context) -> dict:
    """Per category: agreeing count and the classified disagreements."""
    ours_only, theirs_only = ours - theirs, theirs - ours
    agreed: dict[str, int] = defaultdict(int)
    paired = 0
    for finding in ours & theirs:
        agreed[finding[0]] += 1
    # An import over several lines: each name on its own line here, the
    # statement's first line there.
    for finding in sorted(ours_only):
        category, path, line, subject = finding
        if category == "unused-import":
            first = context.import_statement(path, line)
            if first is not None and first != line and (category, path, first, subject) in theirs_only:
                theirs_only.discard((category, path, first, subject))
                ours_only.discard(finding)
                agreed[category] += 1
                paired += 1
    # An undefined name of `__all__`, a read before a local's binding: the
    # same subject in the same file, on another line.
    waiting: dict[tuple, list] = defaultdict(list)
    for finding in sorted(theirs_only):
        if finding[0] in PAIRED_BY_SUBJECT:
            waiting[(finding[0], finding[1], finding[3])].append(finding)
    for finding in sorted(ours_only):
        category, path, line, subject = finding
        if category in PAIRED_BY_SUBJECT and waiting.get((category, path, subject)):
            theirs_only.discard(waiting[(category, path, subject)].pop(0))
            ours_only.discard(finding)
            agreed[category] += 1
    classes: dict[tuple, list] = defaultdict(list)
    for side, findings in (("ours", ours_only), ("pyflakes", theirs_only)):
        for finding in sorted(findings):
            label, mistake = classify(side, finding, context)
            classes[(finding[0], side, label, mistake)].append(finding)
    return {"agreed": agreed, "classes": classes, "paired": paired}


def report_accuracy(result: dict) -> bool:
    agreed, classes = result["agreed"], result["classes"]
    met = True
    print("\naccuracy against pyflakes, per (file, line, subject):")
    for category in CATEGORIES:
        both = agreed[category]
        ours_only = sum(len(v) for (c, side, _, _), v in classes.items() if c == category and side == "ours")
        theirs_only = sum(len(v) for (c, side, _, _), v in classes.items() if c == category and side == "pyflakes")
        kept_ours = sum(len(v) for (c, side, _, m), v in classes.items() if c == category and side == "ours" and not m)
        kept_theirs = sum(len(v) for (c, side, _, m), v in classes.items()
                          if c == category and side == "pyflakes" and not m)
        precision, recall = _ratio(both, both + ours_only), _ratio(both, both + theirs_only)
        adjusted_p, adjusted_r = _ratio(both, both + kept_ours), _ratio(both, both + kept_theirs)
        target = TARGETS[category]
        ok = adjusted_p >= target and adjusted_r >= target
        met &= ok
        print(f"  {category:16} agreed {both:5}  ours only {ours_only:4}  pyflakes only {theirs_only:4}   "
              f"raw P {precision:.3f} R {recall:.3f}   set aside pyflakes' mistakes: P {adjusted_p:.3f} "
              f"R {adjusted_r:.3f}   (target {target}: {'met' if ok else 'NOT met'})")
    print(f"  (unused imports agreed: {result['paired']} of them names of an import over several lines, "
          f"on their own line here and on the statement's first line there)")
    print("\nclasses of disagreement (count, example):")
    for (category, side, label, mistake), findings in sorted(classes.items(), key=lambda i: (i[0][0], -len(i[1]))):
        where = "only ours   " if side == "ours" else "only pyflakes"
        aside = "set aside" if mistake else "counted  "
        _, path, line, subject = findings[0]
        print(f"  {where} {aside} {len(findings):4}  {label}\n{'':30}e.g. {path}:{line} {subject!r}")
        if not mistake:
            for _, path, line, subject in findings[1:6]:
                print(f"{'':30}     {path}:{line} {subject!r}")
    return met


def _ratio(part: int, whole: int) -> float:
    return part / whole if whole else 1.0


# ---- speed ------------------------------------------------------------------------------------

def report_speed(ours_files: int, flakes_files: int, ours_times: list, flakes_times: list) -> bool:
    ours_cpu, ours_wall = min(t[0] for t in ours_times), min(t[1] for t in ours_times)
    flakes_cpu, flakes_wall = min(t[0] for t in flakes_times), min(t[1] for t in flakes_times)
    print("\nspeed (best of the runs):")
    print(f"  roraruva.names  {ours_files} files  CPU {ours_cpu:6.2f} s = {ours_files / ours_cpu:6.1f} files/s   "
          f"wall {ours_wall:6.2f} s = {ours_files / ours_wall:6.1f} files/s")
    print(f"  pyflakes        {flakes_files} files  CPU {flakes_cpu:6.2f} s = {flakes_files / flakes_cpu:6.1f} files/s   "
          f"wall {flakes_wall:6.2f} s = {flakes_files / flakes_wall:6.1f} files/s")
    ratio_cpu = (ours_files / ours_cpu) / (flakes_files / flakes_cpu)
    ratio_wall = (ours_files / ours_wall) / (flakes_files / flakes_wall)
    ok = ratio_cpu >= SPEED_TARGET
    print(f"  ours / pyflakes: {ratio_cpu:.1f} times its files per second by CPU time, {ratio_wall:.1f} by wall "
          f"clock (target {SPEED_TARGET:.0f}: {'met' if ok else 'NOT met'})")
    load = os.getloadavg()[0]
    if load > (os.cpu_count() or 1):
        print(f"  (load average {load:.1f} on {os.cpu_count()} cores: other work shared the machine)")
    return ok


def every_file(root: str) -> Iterator[str]:
    """The files the command reads with `--exclude=`: every `*.py` file."""
    from roraruva.codewarnings.config import ConfigLookup, Overrides
    from roraruva.codewarnings.walk import python_files
    return python_files([root], ConfigLookup(Overrides(exclude=[])))


def report_stages(root: str) -> None:
    """CPU time of each stage of our scan over the same files, in this process."""
    from roraruva.codewarnings import namespace, rules, typestrings
    from roraruva.codewarnings.scan import NameScanner, _findings, _parse
    from roraruva.workspace import collector, encoder, sourcefile
    scanner = NameScanner()
    clock = time.process_time
    spent = defaultdict(float)
    for path in every_file(root):
        start = clock()
        try:
            text = sourcefile.read_source(path)
        except sourcefile.SourceError:
            continue
        with collector.paused():     # as the scan runs them
            read = clock()
            try:
                tree = _parse(text, path)
            except SyntaxError:
                continue
            parsed = clock()
            model = encoder.encode(tree, path, text, names_only=True)
            encoded = clock()
            typestrings.add_type_strings(tree, model, text)
            namespace.note_namespace_writes(tree, model, text)
            passes = clock()
            del tree
            freed = clock()
            names = scanner.scope_names(model, path)
            found = clock()
            raw = rules.find(model, names, is_package_init=path.endswith("__init__.py"))
            decided = clock()
            _findings(raw, path, text)
            done = clock()
        for stage, seconds in (("read and decode", read - start), ("parse", parsed - read),
                               ("encode (names only; freeing the tree)", encoded - parsed + freed - passes),
                               ("type strings, namespace writes", passes - encoded),
                               ("Find over every scope", found - freed), ("rules", decided - found),
                               ("findings", done - decided)):
            spent[stage] += seconds
    total = sum(spent.values())
    print("\nwhere our time goes (CPU seconds, this process):")
    for stage, seconds in spent.items():
        print(f"  {stage:40} {seconds:6.2f} s  {seconds / total:5.1%}")


# ---- main -------------------------------------------------------------------------------------

def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=DEFAULT_ROOT, help=f"the folder to scan (default {DEFAULT_ROOT})")
    parser.add_argument("--rounds", type=int, default=2, help="runs of each command; the best counts (default 2)")
    args = parser.parse_args()
    try:
        import pyflakes.api
    except ImportError:
        print("python3-pyflakes is not installed: apt-get install python3-pyflakes", file=sys.stderr)
        return 2
    if not ensure_testsuite(args.root):
        return 2
    ours_files = sum(1 for _ in every_file(args.root))
    flakes_files = sum(1 for _ in pyflakes.api.iterSourceCode([args.root]))
    # As pyflakes reads the files: no default exclusions (the standard
    # library's `venv` package is read), no `# noqa` comments.
    ours_command = [sys.executable, "-m", "roraruva.names", "--json", "--exclude=", "--disable-noqa", args.root]
    flakes_command = [sys.executable, "-m", "pyflakes", args.root]
    ours_times, flakes_times = [], []
    ours_output = flakes_output = ""
    for _ in range(max(args.rounds, 1)):
        cpu, wall, output = timed_run(ours_command)
        ours_times.append((cpu, wall))
        ours_output = ours_output or output
        cpu, wall, output = timed_run(flakes_command)
        flakes_times.append((cpu, wall))
        flakes_output = flakes_output or output
    speed_met = report_speed(ours_files, flakes_files, ours_times, flakes_times)
    report_stages(args.root)
    result = compare(ours_findings(ours_output), pyflakes_findings(flakes_output), Context())
    accuracy_met = report_accuracy(result)
    print(f"\ntargets: accuracy {'met' if accuracy_met else 'NOT met'}, speed {'met' if speed_met else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
