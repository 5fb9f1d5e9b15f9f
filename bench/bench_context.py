"""What fits at the cursor: the share of small cases answered exactly.

    PYTHONPATH=build/pkg /usr/bin/python3.11 bench/bench_context.py [--cases FILE] [--no-jedi] [--verbose]

Each case of bench/data/context_cases.json is a small source with a `|`
cursor (and the files of a small project beside it, if any) and the exact
set of names that fit there: keywords by context, nothing where a new name
is written, keyword arguments that can still be given, import paths, dict
keys.  An answer counts as exact when the names it offers that start with
the name typed before the cursor (in any case) are that set (quotes around
a dict key left out).  The same
cases go to Debian's python3-jedi (`Script(code, path=...).complete`) in
the same run, as a yardstick.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import sys
import tempfile
from collections import Counter
from typing import Any, Callable

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "data", "context_cases.json")
_TYPED = re.compile(r"\w*\Z")


def split_cursor(marked: str) -> tuple[str, int, int]:
    """(text without the `|`, 1-based line, 0-based column)."""
    offset = marked.index("|")
    before = marked[:offset]
    return marked[:offset] + marked[offset + 1:], before.count("\n") + 1, offset - (before.rfind("\n") + 1)


def write_case(root: str, number: int, case: dict[str, Any]) -> tuple[str, str, int, int]:
    """Writes the case's files under its own folder: (path, text, line, column)."""
    folder = os.path.join(root, f"case{number:03d}")
    for relative, content in case.get("files", {}).items():
        target = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "x", encoding="utf-8") as stream:
            stream.write(content)
    text, line, column = split_cursor(case["source"])
    path = os.path.join(folder, case["path"])
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as stream:
        stream.write(text)
    return path, text, line, column


def ours() -> Callable[[str, str, int, int], set[str]]:
    from roraruva.workspace.workspace import Workspace
    workspace = Workspace()

    def answer(path: str, text: str, line: int, column: int) -> set[str]:
        return {name for name, _ in workspace.complete(path, line, column, text)}
    return answer


def jedi_answer() -> Callable[[str, str, int, int], set[str]]:
    import jedi

    def answer(path: str, text: str, line: int, column: int) -> set[str]:
        project = jedi.Project(os.path.dirname(path))
        return {c.name for c in jedi.Script(text, path=path, project=project).complete(line, column)}
    return answer


def score(name: str, answer: Callable[[str, str, int, int], set[str]], cases: list[dict[str, Any]],
          root: str, verbose: bool) -> None:
    exact: Counter[str] = Counter()
    total: Counter[str] = Counter()
    for number, case in enumerate(cases):
        path, text, line, column = write_case(root, number, case) if name == "ours" else case["_written"]
        case["_written"] = (path, text, line, column)
        typed = _TYPED.search(case["source"][:case["source"].index("|")]).group().lower()
        try:
            offered = answer(path, text, line, column)
        except Exception as error:  # a yardstick's failure is a wrong answer, not the end of the run
            offered = {f"<{type(error).__name__}>"}
        # A dict key may come with its quotes (`'alpha'`): the key is compared.
        offered = {n.strip("'\"") for n in offered}
        offered = {n for n in offered if n.lower().startswith(typed)}
        category = case["category"]
        total[category] += 1
        if offered == set(case["expected"]):
            exact[category] += 1
        elif verbose:
            missing, extra = set(case["expected"]) - offered, offered - set(case["expected"])
            print(f"  {name} #{number} {case['source']!r}: missing {sorted(missing)} extra {sorted(extra)[:8]}")
    everything = sum(total.values())
    print(f"{name}: {sum(exact.values())}/{everything} exact ({100 * sum(exact.values()) / everything:.0f}%)")
    for category in total:
        print(f"  {category:<18} {exact[category]}/{total[category]}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cases", default=CASES)
    parser.add_argument("--no-jedi", action="store_true")
    parser.add_argument("--verbose", action="store_true", help="print each case answered otherwise")
    args = parser.parse_args()
    with open(args.cases, encoding="utf-8") as stream:
        cases = json.load(stream)
    with tempfile.TemporaryDirectory() as root:
        score("ours", ours(), cases, root, args.verbose)
        if not args.no_jedi:
            score("jedi", jedi_answer(), cases, root, args.verbose)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
