"""Fills the model cache with the modules a first request needs.

    python3.11 -m roraruva.prewarm [--cache-dir DIR] [MODULE ...]

Run once after installing (or after Debian updates the stubs), so that the
first completion of every later process reads models instead of parsing
the standard library's stubs.  Without MODULE the common standard-library
modules are prepared.  Exit status 0; 2 when the cache folder cannot be
used (one line on stderr says why).
"""

from __future__ import annotations

import argparse
import os
import sys


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3.11 -m roraruva.prewarm",
        description="Encode the modules a first completion typically needs into the model cache, "
                    "so that a new process reads them back instead of parsing them.")
    parser.add_argument("modules", metavar="MODULE", nargs="*",
                        help="modules to prepare (default: the common standard-library modules)")
    parser.add_argument("--cache-dir", metavar="DIR",
                        help="the model cache folder (default: $RORARUVA_CACHE_DIR, else the user's cache folder)")
    return parser


def main(argv: list[str] | None = None) -> int:
    args = _parser().parse_args(argv)
    from roraruva.workspace import diskcache
    from roraruva.workspace.prewarm import COMMON_MODULES, prewarm
    from roraruva.workspace.workspace import Workspace

    directory = os.path.abspath(args.cache_dir or diskcache.default_directory())
    try:
        os.makedirs(directory, mode=0o700, exist_ok=True)
    except OSError as error:
        print(f"{directory}: cannot make the cache folder: {error.strerror or error}; "
              "choose another with --cache-dir", file=sys.stderr)
        return 2
    if not os.path.isdir(directory) or not os.access(directory, os.W_OK | os.X_OK):
        print(f"{directory}: the cache folder is not a writable folder; choose another with --cache-dir",
              file=sys.stderr)
        return 2
    workspace = Workspace(cache_dir=directory)
    # Only the models go to disk: resolving the names would fill memory
    # that this process leaves at once.
    report = prewarm(workspace, args.modules or COMMON_MODULES, attributes=False)
    count = len(report.loaded)
    print(f"{count} module{'s' if count != 1 else ''} prepared in {directory} ({report.seconds:.1f} s)")
    for name in report.missing:
        print(f"{name}: not found", file=sys.stderr)
    sys.stdout.flush()
    # Tearing down every loaded model would cost more than the work itself.
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
