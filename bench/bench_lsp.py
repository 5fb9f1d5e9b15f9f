"""The completion round trip through the language server: this project's
plugin beside the server's own completion plugin, in one run.

    VENV/bin/python bench/bench_lsp.py [--rounds N] [--python PYTHON]

PYTHON (default: the interpreter running this script) must import pylsp
and have the package installed (`pip install --no-build-isolation .` into a
venv made with --system-site-packages: the server finds the plugin through
the package's entry point; README "Install into a virtual environment").

Each configuration runs in a server process of its own (`PYTHON -m pylsp`
over stdio), with the other completion source switched off and every lint
plugin off, so that only completions run:

  roraruva  the plugin's completions; the server's jedi_completion off
  jedi      the server's jedi_completion; the plugin off

The document is bench/data/warehouse.py (283 lines, eleven imports, classes
with bases in the file and in the standard library).  Each request follows
an edit (didChange with the whole text) that types a line at one of the
points below, as a user does before asking; the time is from sending the
completion request to reading its answer.  The first round, which loads
what the points need, is reported apart (cold); the other rounds give the
median and the 95th percentile.
"""

from __future__ import annotations

import argparse
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "package"))   # the protocol client the end-to-end test uses
from lspclient import LanguageServer  # noqa: E402

SAMPLE = HERE / "data" / "warehouse.py"

# (the line after which a line is typed, the typed line; the cursor ends it)
POINTS = [
    ("        self.repository.get(sku)", "        self."),                 # an instance of the class
    ("        data = [dataclasses.asdict(item) for item in self.items()]", "        self._"),  # inherited, private
    ('log = logging.getLogger(__name__)', "os.path."),                      # a module of a package
    ("        held = self.stock.get((sku, source.code()), 0)", "        movement = Movement("),  # a call
    ("        aisle, rest = text[0], text[1:]", "        text."),               # an annotated parameter
    ("    warehouse = open_warehouse()", "    json.du"),                      # a prefix typed
    ("    repository.load()", "    Js"),                                       # a plain name
    ("    today = datetime.date.today()", "    datetime.datetime."),         # a class of a module
    ("        counts = collections.Counter({day: len(moves) for day, moves in self._by_day.items()})",
     "        counts."),                                                       # a standard-library instance
    ("        self.warehouse = warehouse", "        self.warehouse.stock."),  # a chain of attributes
]

LINTS_OFF = {name: {"enabled": False} for name in (
    "pyflakes", "pycodestyle", "mccabe", "pydocstyle", "pylint", "flake8", "rope_completion")}

CONFIGURATIONS = {
    "roraruva": {**LINTS_OFF, "jedi_completion": {"enabled": False},
                 "roraruva": {"completions": True, "diagnostics": False}},
    "jedi": {**LINTS_OFF, "jedi_completion": {"enabled": True}, "roraruva": {"enabled": False}},
}


def edited(base: str, anchor: str, typed: str) -> tuple[str, dict]:
    """The text with `typed` on a new line after `anchor`, and the cursor at
    its end (protocol position)."""
    lines = base.split("\n")
    index = lines.index(anchor) + 1
    lines.insert(index, typed)
    return "\n".join(lines), {"line": index, "character": len(typed)}


def run(python: str, name: str, rounds: int, cache: str) -> dict:
    base = SAMPLE.read_text()
    uri = SAMPLE.as_uri()
    env = dict(os.environ, RORARUVA_CACHE_DIR=cache)
    env.pop("PYTHONPATH", None)
    with LanguageServer([python, "-m", "pylsp"], cwd=str(HERE), env=env, timeout=120) as server:
        server.request("initialize", {"processId": os.getpid(), "rootUri": HERE.as_uri(), "capabilities": {}})
        server.notify("initialized", {})
        server.notify("workspace/didChangeConfiguration",
                      {"settings": {"pylsp": {"plugins": CONFIGURATIONS[name]}}})
        server.notify("textDocument/didOpen", {"textDocument": {
            "uri": uri, "languageId": "python", "version": 1, "text": base}})
        version = 1
        cold, warm, counts = [], [], []
        for round_ in range(rounds + 1):
            for anchor, typed in POINTS:
                text, position = edited(base, anchor, typed)
                version += 1
                server.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": version},
                                                         "contentChanges": [{"text": text}]})
                start = time.perf_counter()
                result = server.request("textDocument/completion",
                                        {"textDocument": {"uri": uri}, "position": position})
                elapsed = time.perf_counter() - start
                (cold if round_ == 0 else warm).append(elapsed)
                if round_ == 0:
                    counts.append(len(result["items"]))
        status = server.stop()
    if status != 0:
        print(f"{name}: the server ended with status {status}", file=sys.stderr)
    return {"cold": cold, "warm": warm, "counts": counts}


def percentile(values: list[float], fraction: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, round(fraction * (len(ordered) - 1)))]


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=20, help="measured rounds over the points (default 20)")
    parser.add_argument("--python", default=sys.executable,
                        help="interpreter that runs the server (default: this one)")
    args = parser.parse_args(argv)

    print(f"document: {SAMPLE.relative_to(HERE.parent)} ({len(SAMPLE.read_text().splitlines())} lines), "
          f"{len(POINTS)} points, {args.rounds} measured rounds")
    results = {}
    with tempfile.TemporaryDirectory(prefix="roraruva-bench-lsp-") as cache:
        for name in CONFIGURATIONS:
            results[name] = run(args.python, name, args.rounds, cache)

    print(f"\n{'completion source':<18}{'median':>10}{'p95':>10}{'max':>10}{'cold mean':>12}{'cold max':>10}"
          f"   items per point (cold round)")
    for name, result in results.items():
        warm, cold = result["warm"], result["cold"]
        print(f"{name:<18}{statistics.median(warm) * 1e3:>8.1f}ms{percentile(warm, 0.95) * 1e3:>8.1f}ms"
              f"{max(warm) * 1e3:>8.1f}ms{statistics.mean(cold) * 1e3:>10.1f}ms{max(cold) * 1e3:>8.1f}ms"
              f"   {' '.join(str(count) for count in result['counts'])}")
    empty = [name for name, result in results.items() if not any(result["counts"])]
    if empty:
        print(f"\nno completions at all from: {', '.join(empty)} (is the plugin installed for {args.python}?)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
