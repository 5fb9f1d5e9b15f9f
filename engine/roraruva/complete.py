"""Completions at a point of a Python file.

    python3.11 -m roraruva.complete FILE LINE:COL [--json]

LINE is 1-based and COL 0-based (in characters), as in the jedi API.  The
answer is filtered by the partial name already typed before the cursor;
inside a call's parentheses the keyword arguments the callee can still take
come too, as `name=`.  Completions come ranked as an editor shows them:
best matches of the name typed first (exact-case prefix, any-case prefix,
subsequence), then inside a call the keyword arguments, the innermost
scope's names, public, `_private`, `__special__`.  Plain output is one
`name  domains` line per completion in that order; `--json` prints a JSON
array in that order of {"name": str, "domains": [str, ...], "kind": str,
"rank": int, "signature": str (only when known)}: `kind` one of keyword,
module, class, method, function, instance, name; `rank` the 0-based place.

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
from typing import Any, NoReturn, TextIO

from roraruva._commands import warnings_on_stderr, write_output

_POSITION = re.compile(r"^(\d+):(\d+)$")


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3.11 -m roraruva.complete",
        description="Completions at a point of a Python file, from its source, the modules it "
                    "imports and their stubs (no .py file is imported or run), ranked as an editor "
                    "shows them: best matches of the name typed first, then a call's keyword "
                    "arguments, the innermost scope's names, public, _private, __special__.",
        epilog="LINE is 1-based and COL 0-based, counted in characters, as in the jedi API. "
               "Exit status 2: missing or undecodable file, position outside the file, bad arguments, "
               "the answer not written.")
    parser.add_argument("file", metavar="FILE", help="the Python file")
    parser.add_argument("position", metavar="LINE:COL",
                        help="the cursor: 1-based line, 0-based column (e.g. 12:8)")
    parser.add_argument("--json", action="store_true",
                        help='print a JSON array, ranked, of {"name": ..., "domains": [...], "kind": ..., '
                             '"rank": ..., "signature": ... (when known)}')
    return parser


def _json_item(completion: Any, rank: int) -> dict[str, Any]:
    """One completion of the ranked answer as a JSON object."""
    item: dict[str, Any] = {"name": completion.name, "domains": list(completion.domains),
                            "kind": completion.kind, "rank": rank}
    if completion.signature is not None:
        item["signature"] = completion.signature
    return item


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
            found = workspace.completions(path, line, column, text)
    except PositionError as error:
        return _error(f"{args.file}:{line}:{column}", f"position outside the file: {error}")

    def write(stream: TextIO) -> None:
        if args.json:
            print(json.dumps([_json_item(completion, rank) for rank, completion in enumerate(found)]), file=stream)
        else:
            width = max((len(completion.name) for completion in found), default=0)
            for completion in found:
                print(f"{completion.name:<{width}}  {', '.join(completion.domains)}".rstrip(), file=stream)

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
