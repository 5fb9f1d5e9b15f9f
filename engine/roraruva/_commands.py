"""What the command-line front ends (`roraruva.complete`,
`roraruva.names`) share: their name as invoked, writing their answer to
standard output, and the engine's warnings (a model cache folder not used)
to standard error."""

from __future__ import annotations

import contextlib
import io
import logging
import os
import sys
from collections.abc import Callable, Iterator
from typing import TextIO


def program_name(argv0: str, module: str) -> str:
    """The command's name for its usage line, as the user invoked it: the
    console script's name (`roraruva-complete`), or `python3.11 -m <module>`
    when `argv0` is the module's file (`-m`) or no program at all."""
    base = os.path.basename(argv0)
    if not base or base in ("-c", "-m") or base.endswith((".py", ".pyc")):
        return f"python{sys.version_info[0]}.{sys.version_info[1]} -m {module}"
    return base


@contextlib.contextmanager
def warnings_on_stderr(command: str) -> Iterator[None]:
    """While the block runs, the engine's warnings (its `roraruva` loggers)
    are lines `command: message` on standard error, and go nowhere else."""
    logger = logging.getLogger("roraruva")
    handler = logging.StreamHandler(sys.stderr)
    handler.setLevel(logging.WARNING)
    handler.setFormatter(logging.Formatter(f"{command}: %(message)s"))
    propagate = logger.propagate
    logger.addHandler(handler)
    logger.propagate = False
    try:
        yield
    finally:
        logger.removeHandler(handler)
        logger.propagate = propagate


def write_output(command: str, write: Callable[[TextIO], None]) -> bool:
    """Runs `write(sys.stdout)` and flushes what it wrote.  A name the
    output's encoding cannot hold is written escaped, and a reader that
    stops early (`| head`) is no error.  False, after one line on stderr
    that says why, when the output cannot be written (standard output
    closed, a full disk); what was left unwritten is then dropped, so that
    the interpreter's own flush at exit does not fail again."""
    stdout = sys.stdout
    if stdout is None:
        print(f"{command}: cannot write the answer: standard output is closed", file=sys.stderr)
        return False
    if isinstance(stdout, io.TextIOWrapper) and stdout.errors == "strict":
        stdout.reconfigure(errors="backslashreplace")
    try:
        write(stdout)
        stdout.flush()
    except BrokenPipeError:
        # The reader stopped early (`| head`): not an error of ours.
        _drop_the_rest(stdout)
    except OSError as error:
        _drop_the_rest(stdout)
        print(f"{command}: cannot write the answer: {error.strerror or error}", file=sys.stderr)
        return False
    return True


def _drop_the_rest(stdout: TextIO) -> None:
    os.dup2(os.open(os.devnull, os.O_WRONLY), stdout.fileno())
