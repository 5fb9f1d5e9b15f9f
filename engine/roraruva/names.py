"""Unused imports, unused local variables and undefined names.

    roraruva-names PATH... [--json] [--statistics] [--exit-zero]
        [--select CODES] [--ignore CODES] [--exclude GLOBS] [--extend-exclude GLOBS] [--force-exclude]
        [--disable-noqa] [--python PATH]
    (or python3.11 -m roraruva.names ...)

Each PATH is a Python file or a folder (searched for `*.py`, sub-folders
included, less the excluded ones: `.git`, `.venv`, `build`, `__pycache__`
and the like by default, and what `.gitignore` files ignore).  A file named
on the command line is scanned even when excluded, unless
`--force-exclude`.

Output is one `path:line:col: CODE message` line per finding (line and
column 1-based, CODE the rule code such as F401), sorted by path, line and
column; `--json` prints a JSON array of {"path", "line", "col", "code",
"rule", "message"} in the same order (`code` our name, `unused-import`;
`rule` the rule code).  `--statistics` adds one `count  F401
unused-import` line per code after the findings.  The codes: F401
unused-import, F821 undefined-name, F822 undefined-export (a name of
`__all__` the module does not bind), F823 undefined-local (a local read
before its binding where an enclosing scope binds the name), F841
unused-variable, E902 unreadable-file, E999 syntax-error.

A file that cannot be read or decoded is reported by one such line
(`unreadable-file`); a file that does not parse (one being typed) by its
syntax error (`syntax-error`) and the findings of the rest of the text,
read from its tolerant parse (none on a repaired line).  The other files
are still scanned either way.

`# noqa` at the end of a line silences its findings; `# noqa: F401,
unused-variable` only those codes (`--disable-noqa`: nothing is silenced).
Each file's configuration is the `[tool.roraruva]` table of the nearest
pyproject.toml above it that has one (keys `select`, `ignore`, `exclude`,
`extend-exclude`, `per-file-ignores`); `--select`, `--ignore`, `--exclude`
and `--extend-exclude` (comma-separated, repeatable) replace the file's
keys (`--exclude=`: nothing is excluded).  Codes are rule codes (F401),
their prefixes (F4, F) or our names (unused-import).

`--python PATH` names the target interpreter, as for `roraruva.complete`:
it is checked to be one (and a version this engine reads as another is
said on stderr); each file is read alone, so no module is looked for in
its path.

Exit status: 0 when nothing is reported (or with `--exit-zero`), 1 when
something is, 2 for bad usage (a PATH that does not exist, an unknown
code, `--python` not an interpreter), a configuration that cannot be
used, or when the report cannot be written (one line on stderr says
what).  No file is imported or run.
"""

from __future__ import annotations

import argparse
import os
import sys
from typing import TYPE_CHECKING, TextIO

from roraruva._commands import program_name, warnings_on_stderr, write_output

if TYPE_CHECKING:
    from roraruva.codewarnings.config import Overrides

COMMAND = "roraruva.names"


def _parser() -> argparse.ArgumentParser:
    from roraruva.codewarnings.codes import KINDS
    codes = ", ".join(f"{kind.rule} {kind.name}" for kind in KINDS)
    parser = argparse.ArgumentParser(
        prog=program_name(sys.argv[0] if sys.argv else "", COMMAND),
        description="Report unused imports, unused local variables and undefined names in Python files "
                    "(nothing is imported or run). Configuration: [tool.roraruva] in the nearest "
                    "pyproject.toml that has it (select, ignore, exclude, extend-exclude, per-file-ignores); "
                    "'# noqa' or '# noqa: F401' at the end of a line silences its findings.",
        epilog=f"Codes: {codes}; a prefix (F4, F) names every code it starts. "
               "Exit status: 0 nothing reported (or --exit-zero), 1 something reported, "
               "2 bad usage, a bad configuration or the report not written.")
    parser.add_argument("paths", metavar="PATH", nargs="+",
                        help="a Python file, or a folder searched for *.py (less the excluded paths)")
    parser.add_argument("--json", action="store_true",
                        help='print a JSON array of {"path", "line", "col", "code", "rule", "message"}')
    parser.add_argument("--python", metavar="PATH",
                        help="the target interpreter, as for roraruva.complete (checked to be one; the scan "
                             "reads each file alone, so no other module is looked for)")
    parser.add_argument("--statistics", action="store_true",
                        help="after the findings, print how many there are of each code")
    parser.add_argument("--exit-zero", action="store_true",
                        help="exit 0 even when something is reported (still 2 for errors)")
    parser.add_argument("--select", metavar="CODES", action="append",
                        help="report only these codes (comma-separated), in place of the configuration's")
    parser.add_argument("--ignore", metavar="CODES", action="append",
                        help="do not report these codes (comma-separated), in place of the configuration's")
    parser.add_argument("--exclude", metavar="GLOBS", action="append",
                        help="leave out these paths (comma-separated globs), in place of the configuration's "
                             "and the default exclusions")
    parser.add_argument("--extend-exclude", metavar="GLOBS", action="append",
                        help="leave out these paths too (comma-separated globs)")
    parser.add_argument("--disable-noqa", action="store_true",
                        help="report findings that '# noqa' comments silence")
    parser.add_argument("--force-exclude", action="store_true",
                        help="leave out excluded files even when named on the command line")
    return parser


def _items(values: list[str] | None) -> list[str] | None:
    """A repeated comma-separated option's items (None: not given)."""
    if values is None:
        return None
    return [item.strip() for value in values for item in value.split(",") if item.strip()]


def _overrides(parser: argparse.ArgumentParser, args: argparse.Namespace) -> Overrides:
    from roraruva.codewarnings.codes import CodeSet, UnknownCode
    from roraruva.codewarnings.config import Overrides
    chosen: dict[str, CodeSet] = {}
    for option in ("select", "ignore"):
        items = _items(getattr(args, option))
        if items is not None:
            try:
                chosen[option] = CodeSet.parse(items)
            except UnknownCode as error:
                parser.error(f"--{option}: unknown code {error.code!r}")
    return Overrides(chosen.get("select"), chosen.get("ignore"), _items(args.exclude), _items(args.extend_exclude))


def main(argv: list[str] | None = None) -> int:
    parser = _parser()
    args = parser.parse_args(argv)
    if args.json and args.statistics:
        parser.error("--statistics prints text: it cannot be combined with --json")
    for path in args.paths:
        if not os.path.exists(path):
            parser.error(f"{path}: no such file or folder")
    if args.python:
        from roraruva.workspace import environment
        try:
            target = environment.find_environment(None, args.python)
        except environment.QueryError as error:
            print(f"--python {error}", file=sys.stderr)
            return 2
        note = target.version_note()
        if note:
            print(f"{COMMAND}: {note}", file=sys.stderr)
    from roraruva.codewarnings import reporter
    from roraruva.codewarnings.config import ConfigError, ConfigLookup
    from roraruva.codewarnings.messages import Finding
    from roraruva.codewarnings.scan import NameScanner
    from roraruva.codewarnings.walk import python_files
    lookup = ConfigLookup(_overrides(parser, args))
    try:
        # Every configuration is read before the first file is scanned, so
        # that a bad one stops the command at once.
        plan = [(path, lookup.for_path(path)) for path in python_files(args.paths, lookup, args.force_exclude)]
    except ConfigError as error:
        print(error, file=sys.stderr)
        return 2
    scanner = NameScanner()
    scanner.suppress = not args.disable_noqa
    findings = []
    with warnings_on_stderr(COMMAND):
        for path, settings in plan:
            findings.extend(settings.keep(scanner.scan_file(path)))
    findings.sort(key=Finding.sort_key)

    def report(stream: TextIO) -> None:
        if args.json:
            reporter.print_json(findings, stream)
            return
        reporter.print_text(findings, stream)
        if args.statistics:
            reporter.print_statistics(findings, stream)

    if not write_output(COMMAND, report):
        return 2
    return 1 if findings and not args.exit_zero else 0


if __name__ == "__main__":
    sys.exit(main())
