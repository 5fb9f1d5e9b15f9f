"""Extension modules of the user's, described in a separate process.

An extension module runs its initialisation code when it is imported; one
of the user's (next to the file, on the search path, in the project) may
abort, hang, print or take all memory there.  So it is never imported in
the completing process: a short-lived child process (`describe_child`, the
same interpreter in isolated mode) imports it from its file under limits
(`TIMEOUT_SECONDS` of wall-clock time, the child's own memory, processor
and output limits) and answers its description as JSON, which is checked
field by field here (`livedata`).  A crash, a hang, a non-zero exit, an
answer too large or malformed is "no description" for that module, logged
once per file; the workspace goes on without it.

Answers, failures included, are kept per workspace by the file's path, size
and modification time and what the stub says (in memory) and in the model
cache when the workspace has one, so a module is described once, not once
per request or per process.
"""

from __future__ import annotations

import hashlib
import json
import logging
import os
import signal
import subprocess
import sys
import tempfile
import time
from typing import Any

from . import describe_child, introspect, livedata, sourcefile
from .finder import BUILT_IN
from .livedata import Description
from .model import ModuleModel

log = logging.getLogger(__name__)

TIMEOUT_SECONDS = 5.0

# The folder of the `roraruva` package the child loads its code from.
_PACKAGE_FOLDER = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Files whose failure was logged already (once per process, not per workspace).
_logged: set[str] = set()


def needs_isolation(name: str, compiled: object) -> bool:
    """Whether a module found as the extension file `compiled` is described
    in a child process: any one that is neither built into the interpreter
    nor a file of its own library."""
    return (isinstance(compiled, str) and compiled != BUILT_IN and name not in sys.builtin_module_names
            and not introspect.is_interpreter_library(compiled))


class DescribeFailure(Exception):
    """Why a child process gave no description (the message says it)."""


def run_child(name: str, path: str, known_plain: object, timeout: float = TIMEOUT_SECONDS) -> object:
    """Runs the describing process for the module `name` in file `path`;
    answers its parsed JSON answer (not yet checked) or raises
    `DescribeFailure`."""
    executable = sys.executable
    if not executable:
        raise DescribeFailure("no interpreter to describe it with")
    try:
        with tempfile.TemporaryFile() as request, tempfile.TemporaryFile() as answer:
            request.write(json.dumps(known_plain, ensure_ascii=True).encode("ascii"))
            request.seek(0)
            status = _run(executable, name, os.path.abspath(path), request.fileno(), answer.fileno(), timeout)
            if status is None:
                raise DescribeFailure(f"took longer than {timeout:g} s to import and describe")
            if status < 0:
                raise DescribeFailure(f"the describing process was killed by {_signal_name(-status)} while "
                                      "importing or describing it")
            if status > 0:
                raise DescribeFailure(f"importing or describing it failed (exit status {status})")
            size = os.fstat(answer.fileno()).st_size
            if size > describe_child.ANSWER_BYTES:
                raise DescribeFailure(f"answered {size} bytes, more than {describe_child.ANSWER_BYTES}")
            answer.seek(0)
            data = answer.read(describe_child.ANSWER_BYTES + 1)
    except OSError as error:
        raise DescribeFailure(f"the describing process could not be run ({error})") from None
    try:
        return json.loads(data.decode("ascii"))
    except (UnicodeDecodeError, ValueError, RecursionError) as error:
        raise DescribeFailure(f"answered no JSON ({error})") from None


def _run(executable: str, name: str, path: str, request: int, answer: int, timeout: float) -> int | None:
    """Starts the child and waits for it to end, at most `timeout` seconds;
    then kills what is left of its process group (what it started, also
    when it ended in time) and reaps it.  Answers its exit status (minus
    the signal that ended it), None when the time ran out."""
    try:
        process = subprocess.Popen(
            [executable, "-I", "-c", describe_child.BOOTSTRAP, _PACKAGE_FOLDER, path, name],
            stdin=request, stdout=answer, stderr=subprocess.DEVNULL, cwd="/", start_new_session=True)
    except ValueError as error:
        raise OSError(str(error)) from None
    deadline = time.monotonic() + timeout
    delay = 0.001
    timed_out = False
    try:
        while not _ended(process.pid):
            if time.monotonic() >= deadline:
                timed_out = True
                break
            time.sleep(delay)
            delay = min(delay * 2, 0.02)
    finally:
        # Not reaped yet: its process group cannot have been handed to another.
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        process.wait()
    return None if timed_out else process.returncode


def _ended(pid: int) -> bool:
    """Whether the child ended (it is left to be reaped)."""
    try:
        return os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None
    except ChildProcessError:       # reaped by someone else (SIGCHLD ignored): ended
        return True


def _signal_name(number: int) -> str:
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"signal {number}"


class IsolatedDescriber:
    """Describes extension modules in child processes, for one workspace."""

    def __init__(self, model_cache: Any = None, timeout: float = TIMEOUT_SECONDS):
        self.model_cache = model_cache
        self.timeout = timeout
        self.runs = 0
        # (path, size, modification time, stub summary digest) -> description or None
        self.answers: dict[tuple[Any, ...], Description | None] = {}

    def describe(self, name: str, path: str, loc: str, known: ModuleModel | None) -> Description | None:
        """The description of the extension module `name` in file `path`
        (its model located at `loc`), over the stub's model `known`; None
        when it cannot be had."""
        if "." in name:
            # As in the completing process: a package's compiled submodule is
            # described by its stub alone.
            return None
        file_key = sourcefile.file_key(path)
        if file_key is None:
            return None
        known_plain = livedata.known_to_plain(known)
        digest = hashlib.sha256(json.dumps(known_plain, sort_keys=True).encode("utf-8", "surrogateescape")).hexdigest()
        key = (path, *file_key, digest)
        if key in self.answers:
            return self.answers[key]
        described = self._describe(name, path, loc, known_plain, file_key, digest)
        self.answers[key] = described
        return described

    def _describe(self, name: str, path: str, loc: str, known_plain: object, file_key: tuple[int, int],
                  digest: str) -> Description | None:
        cache = self.model_cache
        cache_key = (sys.hexversion, sys.platform, *file_key)
        extra = ("isolated", livedata.FORMAT, digest)
        if cache is not None:
            stored = cache.load_value(path, cache_key, extra)
            if stored is not None:
                try:
                    return self._accept(path, loc, stored)
                except DescribeFailure as failure:
                    self._log(path, f"{failure} (kept in the model cache)")
                    return None
        try:
            self.runs += 1
            data = run_child(name, path, known_plain, self.timeout)
            described = self._accept(path, loc, data)
        except DescribeFailure as failure:
            self._log(path, str(failure))
            if cache is not None:
                cache.store_value(path, cache_key, extra, {"failed": str(failure)})
            return None
        if cache is not None:
            cache.store_value(path, cache_key, extra, data)
        return described

    @staticmethod
    def _accept(path: str, loc: str, data: object) -> Description:
        if isinstance(data, dict) and set(data) == {"failed"} and isinstance(data["failed"], str):
            raise DescribeFailure(data["failed"])
        try:
            return livedata.description_from_plain(data, loc)
        except (ValueError, RecursionError) as error:
            raise DescribeFailure(f"answered no valid description ({error})") from None

    @staticmethod
    def _log(path: str, reason: str) -> None:
        if path not in _logged:
            _logged.add(path)
            log.warning("%s: compiled module not described, its names are not offered: %s", path, reason)
