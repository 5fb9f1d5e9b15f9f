"""Unused imports, unused local variables and undefined names.

    python3.11 -m roraruva.names PATH... [--json]

Each PATH is a Python file or a folder (searched for `*.py`, sub-folders
included).  Output is one `path:line:col: message` line per finding (line
and column 1-based), sorted by path, line and column; `--json` prints a
JSON array of {"path", "line", "col", "code", "message"} in the same order.
A file that cannot be read or decoded, or that does not parse, is reported
by one such line (codes `unreadable-file`, `syntax-error`) and the other
files are still scanned.

Exit status: 0 when nothing is reported, 1 when something is, 2 for bad
usage or when the report cannot be written (one line on stderr says what).
No file is imported or run.
"""

from __future__ import annotations

import argparse
import sys

from roraruva._commands import warnings_on_stderr, write_output


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3.11 -m roraruva.names",
        description="Report unused imports, unused local variables and undefined names in Python files "
                    "(nothing is imported or run).",
        epilog="Codes: unused-import, unused-variable, undefined-name, syntax-error, unreadable-file. "
               "Exit status: 0 nothing reported, 1 something reported, 2 bad usage or the report not written.")
    parser.add_argument("paths", metavar="PATH", nargs="+", help="a Python file, or a folder searched for *.py")
    parser.add_argument("--json", action="store_true",
                        help='print a JSON array of {"path", "line", "col", "code", "message"}')
    return parser


def main(argv: list[str] | None = None) -> int:
    args = _parser().parse_args(argv)
    from roraruva.codewarnings import reporter
    from roraruva.codewarnings.messages import Finding
    from roraruva.codewarnings.scan import scan_paths
    with warnings_on_stderr("roraruva.names"):
        findings = sorted(scan_paths(args.paths), key=Finding.sort_key)
    report = reporter.print_json if args.json else reporter.print_text
    if not write_output("roraruva.names", lambda stream: report(findings, stream)):
        return 2
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
