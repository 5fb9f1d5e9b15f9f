"""Completions at a point of a Python file.

    roraruva-complete FILE LINE:COL [--json] [--python PATH]
    roraruva-complete FILE:LINE:COL [--json] [--python PATH]
    (or python3.11 -m roraruva.complete ...)

In `FILE LINE:COL`, LINE is 1-based and COL 0-based (in characters), as in
the jedi API.  The single argument `FILE:LINE:COL` counts both from 1, as
`roraruva-names` and compilers print positions, so that one can be pasted
here; a file name may hold ':' in either form (the position is what follows
the last two colons; one trailing colon is allowed).  The answer is filtered
by the partial name already typed before the cursor; inside a call's
parentheses the keyword arguments the callee can still take come too, as
`name=`.  Completions come ranked as an editor shows them: best matches of
the name typed first (exact-case prefix, any-case prefix, subsequence),
then inside a call the keyword arguments, the innermost scope's names,
public, `_private`, `__special__`.  Plain output is one `name  domains`
line per completion in that order; `--json` prints a JSON array in that
order of {"name": str, "domains": [str, ...], "kind": str, "rank": int,
"signature": str (only when known)}: `kind` one of keyword, module, class,
method, function, instance, name; `rank` the 0-based place.

Modules come from the target interpreter's path: `--python PATH`, else
`$VIRTUAL_ENV`'s, else the nearest `.venv` or `venv` folder's up to the
file's project root, else this interpreter's (`roraruva.workspace.environment`).
A module the file imports that is not found there is said on stderr; the
answer is still printed.

Exit status: 0 with an answer (possibly empty), 2 when the file is missing
or cannot be decoded, the position is outside the file, the arguments are
wrong, `--python` names no interpreter, or the answer cannot be written
(one line on stderr says which).  A syntax error elsewhere in the file is
no error.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import sys
from typing import Any, NoReturn, TextIO

from roraruva._commands import program_name, warnings_on_stderr, write_output

_POSITION = re.compile(r"^(\d+):(\d+)$")
_JOINED = re.compile(r"^(.+):(\d+):(\d+):?$", re.DOTALL)
_MODULE = "roraruva.complete"


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog=program_name(sys.argv[0] if sys.argv else "", _MODULE),
        usage="%(prog)s {FILE LINE:COL | FILE:LINE:COL} [--json] [--python PATH]",
        description="Completions at a point of a Python file, from its source, the modules it "
                    "imports and their stubs (no .py file is imported or run), ranked as an editor "
                    "shows them: best matches of the name typed first, then a call's keyword "
                    "arguments, the innermost scope's names, public, _private, __special__.",
        epilog="FILE LINE:COL: LINE 1-based, COL 0-based, counted in characters, as in the jedi API. "
               "FILE:LINE:COL (one argument, as roraruva-names and compilers print it): both 1-based. "
               "Exit status 2: missing or undecodable file, position outside the file, bad arguments, "
               "--python not an interpreter, the answer not written.")
    parser.add_argument("file", metavar="FILE", help="the Python file, or FILE:LINE:COL (1-based column)")
    parser.add_argument("position", metavar="LINE:COL", nargs="?",
                        help="the cursor: 1-based line, 0-based column (e.g. 12:8)")
    parser.add_argument("--json", action="store_true",
                        help='print a JSON array, ranked, of {"name": ..., "domains": [...], "kind": ..., '
                             '"rank": ..., "signature": ... (when known)}')
    parser.add_argument("--python", metavar="PATH",
                        help="the interpreter whose modules and version to complete against "
                             "(default: $VIRTUAL_ENV, else a .venv or venv folder of the project, else this one)")
    return parser


def _json_item(completion: Any, rank: int) -> dict[str, Any]:
    """One completion of the ranked answer as a JSON object."""
    item: dict[str, Any] = {"name": completion.name, "domains": list(completion.domains),
                            "kind": completion.kind, "rank": rank}
    if completion.signature is not None:
        item["signature"] = completion.signature
    return item


def parse_target(file: str, position: str | None) -> tuple[str, int, int, str] | str:
    """(file, line, 0-based column, the position as given) from the two
    forms of the arguments, or what is wrong with them.  `FILE LINE:COL`:
    the file is taken whole, COL is 0-based.  `FILE:LINE:COL` (one
    argument): the position is what follows the last two colons (one
    trailing colon allowed), COL is 1-based."""
    if position is not None:
        match = _POSITION.match(position)
        if match is None:
            return f"position {position!r} is not LINE:COL (for example 12:8)"
        line, column = int(match.group(1)), int(match.group(2))
        return file, line, column, f"{file}:{line}:{column}"
    joined = _JOINED.match(file)
    if joined is None:
        return (f"{file!r} is not FILE:LINE:COL (a 1-based column, e.g. app.py:12:9); "
                "or give FILE LINE:COL (a 0-based column, e.g. app.py 12:8)")
    path, line, column = joined.group(1), int(joined.group(2)), int(joined.group(3))
    if column == 0:
        return f"{file!r}: the column of FILE:LINE:COL counts from 1"
    return path, line, column - 1, f"{path}:{line}:{column}"


def _error(path: str, message: str) -> int:
    print(f"{path}: {message}", file=sys.stderr)
    return 2


def main(argv: list[str] | None = None) -> int:
    parser = _parser()
    args = parser.parse_args(argv)
    target = parse_target(args.file, args.position)
    if isinstance(target, str):
        if args.position is None:
            parser.error(target)
        return _error(args.file, target)
    file, line, column, shown = target
    path = os.path.abspath(file)

    from roraruva.workspace import sourcefile
    try:
        text = sourcefile.read_source(file)
    except sourcefile.SourceError as error:
        print(str(error), file=sys.stderr)
        return 2

    from roraruva.workspace import environment
    try:
        target_env = environment.find_environment(path, args.python)
    except environment.QueryError as error:
        print(f"--python {error}", file=sys.stderr)
        return 2
    for note in (*target_env.notes, target_env.version_note()):
        if note:
            print(f"{parser.prog}: {note}", file=sys.stderr)

    from roraruva.workspace.cursor import PositionError
    from roraruva.workspace.workspace import Workspace
    missing: list[str] = []
    workspace = Workspace(environment=target_env, on_missing_module=missing.append)
    try:
        with warnings_on_stderr(_MODULE):
            found = workspace.completions(path, line, column, text)
    except PositionError as error:
        return _error(shown, f"position outside the file: {error}")

    def write(stream: TextIO) -> None:
        if args.json:
            print(json.dumps([_json_item(completion, rank) for rank, completion in enumerate(found)]), file=stream)
        else:
            width = max((len(completion.name) for completion in found), default=0)
            for completion in found:
                print(f"{completion.name:<{width}}  {', '.join(completion.domains)}".rstrip(), file=stream)

    written = write_output(_MODULE, write)
    for name in missing:
        print(f"{parser.prog}: module {name!r} not found in {target_env.executable}'s path", file=sys.stderr)
    return 0 if written else 2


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
