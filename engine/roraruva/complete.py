"""Completions at a point of a Python file.

    python3.11 -m roraruva.complete FILE LINE:COL [--json]

LINE is 1-based and COL 0-based (in characters), as in the jedi API.  The
answer is filtered by the partial name already typed before the cursor;
inside a call's parentheses the callee's keyword arguments come too, as
`name=`.  Plain output is one `name  domains` line per completion; `--json`
prints a JSON array of {"name": str, "domains": [str, ...]} sorted by name.

Exit status: 0 with an answer (possibly empty), 2 when the file is missing
or cannot be decoded, the position is outside the file, the arguments are
wrong, or the answer cannot be written (one line on stderr says which).  A
syntax error elsewhere in the file is no error.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import sys
from typing import NoReturn, TextIO

from roraruva._commands import warnings_on_stderr, write_output

_POSITION = re.compile(r"^(\d+):(\d+)$")


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3.11 -m roraruva.complete",
        description="Completions at a point of a Python file, from its source, the modules it "
                    "imports and their stubs (no .py file is imported or run).",
        epilog="LINE is 1-based and COL 0-based, counted in characters, as in the jedi API. "
               "Exit status 2: missing or undecodable file, position outside the file, bad arguments, "
               "the answer not written.")
    parser.add_argument("file", metavar="FILE", help="the Python file")
    parser.add_argument("position", metavar="LINE:COL",
                        help="the cursor: 1-based line, 0-based column (e.g. 12:8)")
    parser.add_argument("--json", action="store_true",
                        help='print a JSON array of {"name": ..., "domains": [...]} sorted by name')
    return parser


def _error(path: str, message: str) -> int:
    print(f"{path}: {message}", file=sys.stderr)
    return 2


def main(argv: list[str] | None = None) -> int:
    args = _parser().parse_args(argv)
    match = _POSITION.match(args.position)
    if match is None:
        return _error(args.file, f"position {args.position!r} is not LINE:COL (for example 12:8)")
    line, column = int(match.group(1)), int(match.group(2))
    path = os.path.abspath(args.file)

    from roraruva.workspace import sourcefile
    try:
        text = sourcefile.read_source(args.file)
    except sourcefile.SourceError as error:
        print(str(error), file=sys.stderr)
        return 2

    from roraruva.workspace.cursor import PositionError
    from roraruva.workspace.workspace import Workspace
    workspace = Workspace()
    try:
        with warnings_on_stderr("roraruva.complete"):
            pairs = workspace.complete(path, line, column, text)
    except PositionError as error:
        return _error(f"{args.file}:{line}:{column}", f"position outside the file: {error}")

    def write(stream: TextIO) -> None:
        if args.json:
            print(json.dumps([{"name": name, "domains": list(domains)} for name, domains in pairs]), file=stream)
        else:
            width = max((len(name) for name, _ in pairs), default=0)
            for name, domains in pairs:
                print(f"{name:<{width}}  {', '.join(domains)}".rstrip(), file=stream)

    return 0 if write_output("roraruva.complete", write) else 2


def _exit_at_once(status: int) -> NoReturn:
    """Ends the process without tearing down every loaded model (a good
    part of a short run): nothing is left to clean up once what was written
    is flushed."""
    for stream in (sys.stdout, sys.stderr):
        if stream is not None:
            try:
                stream.flush()
            except OSError:
                pass
    os._exit(status)


if __name__ == "__main__":
    _exit_at_once(main())
