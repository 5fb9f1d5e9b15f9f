"""The target environment: which interpreter's packages and version a
workspace completes against, and what that interpreter says of itself.

The interpreter is chosen as editors choose it: one named explicitly, else
`$VIRTUAL_ENV`, else the nearest `.venv` or `venv` folder from the file's
folder up to the project root (the nearest folder above the file that holds
`pyproject.toml`, `setup.py`, `setup.cfg` or `.git`; without one, up to the
top), else the running interpreter.

Another interpreter is asked once for its module path and version: it runs
in isolated mode (`-I`) with a fixed snippet and a time limit, in a process
of its own (nothing of the user's is ever run in this one), and what it
prints is checked before use.  Its answer is kept by the interpreter's path
and modification time, in memory and in the user's cache folder.
"""

from __future__ import annotations

import dataclasses
import enum
import json
import os
import sys
import zlib
from collections.abc import Mapping
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    import subprocess

# What only asking an interpreter or keeping its answer needs (subprocess,
# selectors, signal, safefiles) is imported there: a command whose answer is
# kept, or that completes against its own interpreter, starts without them.

__all__ = ["Environment", "QueryError", "READABLE", "choose_interpreter", "default_cache_directory",
           "find_environment", "query", "running", "venv_for"]

# The versions whose code and stubs this engine reads as such; a target
# outside is read as the nearest of them.
READABLE = ((3, 8), (3, 11))
PROJECT_MARKERS = ("pyproject.toml", "setup.py", "setup.cfg", ".git")
VENV_FOLDERS = (".venv", "venv")
QUERY_TIMEOUT = 10.0
_MAX_ANSWER = 1 << 20      # bytes of an answer read at most: a module path is far smaller

# What the interpreter is asked: attributes of `sys` and `os`, printed by
# `json`, all of its own standard library.  `print` of one value works on
# every interpreter, so even a very old one answers with its version
# instead of a syntax error.
QUERY_SNIPPET = (
    "import json, os, sys; print(json.dumps({"
    "'path': sys.path, 'version': list(sys.version_info[:3]), 'platform': sys.platform, "
    "'stdlib': os.path.dirname(os.__file__), 'builtins': list(sys.builtin_module_names), "
    "'prefixes': [sys.prefix, getattr(sys, 'base_prefix', sys.prefix)]}))"
)


class _Default(enum.Enum):
    """An argument left out, where None already says "none"."""

    DEFAULT = "default"


class QueryError(Exception):
    """An interpreter that could not be asked, or whose answer is not one."""

    def __init__(self, executable: str, reason: str) -> None:
        super().__init__(f"{executable}: not a Python interpreter ({reason})")
        self.executable = executable
        self.reason = reason


@dataclasses.dataclass(frozen=True)
class Environment:
    """An interpreter as the workspace sees it.

    `sys_path` is the interpreter's module path as it reports it;
    `stdlib` its standard library's folders (where the standard library's
    stubs apply); `builtin_modules` the modules compiled into it;
    `prefixes` its `sys.prefix` and `sys.base_prefix` (files under them are
    library files).  `notes` say how it was chosen when that is worth
    telling (a fallback)."""

    executable: str
    version: tuple[int, int, int]
    sys_path: tuple[str, ...]
    platform: str = sys.platform
    stdlib: tuple[str, ...] = ()
    builtin_modules: tuple[str, ...] = ()
    prefixes: tuple[str, ...] = ()
    notes: tuple[str, ...] = dataclasses.field(default=(), compare=False)

    @property
    def reading(self) -> tuple[int, int, int]:
        """The version the engine reads the target as: its own within
        `READABLE`, else the nearest readable one."""
        low, high = READABLE
        if self.version[:2] < low:
            return (*low, 0)
        if self.version[:2] > high:
            return (*high, 0)
        return self.version

    def version_note(self) -> str | None:
        """A line for the user when the target's version is not read as such."""
        if self.reading == self.version:
            return None
        shown = ".".join(map(str, self.version))
        low, high = (".".join(map(str, v)) for v in READABLE)
        nearest = ".".join(map(str, self.reading[:2]))
        return (f"{self.executable} is Python {shown}; this engine reads {low} to {high}, "
                f"so its modules and stubs are read as {nearest}'s")

    @property
    def search_path(self) -> list[str]:
        """The module path's folders (a zip file or a missing entry is skipped)."""
        return [entry for entry in self.sys_path if entry and os.path.isdir(entry)]

    def with_notes(self, *notes: str) -> Environment:
        return dataclasses.replace(self, notes=self.notes + notes)


def running() -> Environment:
    """The interpreter this process runs on, without asking anything."""
    stdlib = os.path.dirname(os.__file__)
    return Environment(
        executable=sys.executable or "python3",
        version=(sys.version_info[0], sys.version_info[1], sys.version_info[2]),
        sys_path=tuple(sys.path),
        platform=sys.platform,
        stdlib=(stdlib, os.path.join(stdlib, "lib-dynload")),
        builtin_modules=tuple(sys.builtin_module_names),
        prefixes=(sys.prefix, sys.base_prefix),
    )


# ---- choosing the interpreter -------------------------------------------------------------


def is_project_root(folder: str) -> bool:
    """Whether `folder` holds one of `PROJECT_MARKERS`."""
    return any(os.path.lexists(os.path.join(folder, marker)) for marker in PROJECT_MARKERS)


def venv_for(file_path: str, root: str | None = None) -> str | None:
    """The interpreter of the nearest virtual environment for a file: a
    `.venv` or `venv` folder in the file's folder or a folder above it, up
    to the project root: the nearest folder holding a project marker, or
    `root` (an editor's workspace folder) when that is nearer.  Without
    either, the search goes up to the top (a script beside its venv)."""
    folder = os.path.abspath(file_path)
    if not os.path.isdir(folder):
        folder = os.path.dirname(folder)
    stop = os.path.abspath(root) if root else None
    while True:
        for name in VENV_FOLDERS:
            found = venv_interpreter(os.path.join(folder, name))
            if found is not None:
                return found
        if folder == stop or is_project_root(folder):
            return None
        parent = os.path.dirname(folder)
        if parent == folder:
            return None
        folder = parent


def venv_interpreter(folder: str) -> str | None:
    """The interpreter of the virtual environment in `folder` (one with a
    `pyvenv.cfg`), or None."""
    if not os.path.isfile(os.path.join(folder, "pyvenv.cfg")):
        return None
    for relative in (("bin", "python"), ("bin", "python3"), ("Scripts", "python.exe")):
        candidate = os.path.join(folder, *relative)
        if os.path.lexists(candidate):      # a broken link too: the user is told why it fails
            return candidate
    return None


def choose_interpreter(file_path: str | None, explicit: str | None = None, *, root: str | None = None,
                       environ: Mapping[str, str] | None = None) -> tuple[str | None, str]:
    """(the interpreter to ask, where it comes from); the interpreter None
    stands for the running one.  `root`: an editor's workspace folder (see
    `venv_for`)."""
    if explicit:
        return os.path.abspath(os.path.expanduser(explicit)), "--python"
    environ = os.environ if environ is None else environ
    active = environ.get("VIRTUAL_ENV")
    if active:
        found = venv_interpreter(active)
        if found is not None:
            return os.path.abspath(found), "$VIRTUAL_ENV"
    found = venv_for(file_path, root) if file_path else None
    if found is not None:
        return os.path.abspath(found), f"the virtual environment {os.path.dirname(os.path.dirname(found))}"
    return None, "the running interpreter"


def _is_running(executable: str) -> bool:
    """Whether `executable` is the very interpreter of this process (a
    venv's `bin/python` is a link to its base interpreter, but it is not the
    same environment: paths are compared without following links)."""
    return bool(sys.executable) and os.path.abspath(sys.executable) == os.path.abspath(executable)


def find_environment(file_path: str | None, explicit: str | None = None, *, root: str | None = None,
                     environ: Mapping[str, str] | None = None, timeout: float | None = None,
                     cache_dir: str | None | _Default = _Default.DEFAULT) -> Environment:
    """The environment for a file: see `choose_interpreter`.  An explicit
    interpreter that cannot be asked raises `QueryError`; one that was only
    found falls back to the running interpreter, with a note saying so."""
    executable, origin = choose_interpreter(file_path, explicit, root=root, environ=environ)
    if executable is None or _is_running(executable):
        return running()
    try:
        return query(executable, timeout=timeout, cache_dir=cache_dir)
    except QueryError as error:
        if explicit:
            raise
        fallback = running()
        return fallback.with_notes(f"{error} (from {origin}); using {fallback.executable}")


# ---- asking the interpreter ---------------------------------------------------------------------

_known: dict[tuple[object, ...], Environment] = {}
_failed: dict[tuple[object, ...], QueryError] = {}


def _identity(executable: str) -> tuple[object, ...]:
    """What the interpreter's answer depends on: its path, the file it
    runs (through links) and, for a venv, its `pyvenv.cfg`."""
    try:
        own = os.lstat(executable)
        target = os.stat(executable)
    except OSError as error:
        raise QueryError(executable, error.strerror or str(error)) from None
    config = os.path.join(os.path.dirname(os.path.dirname(executable)), "pyvenv.cfg")
    try:
        status = os.stat(config)
        config_stat: tuple[int, int] | None = (status.st_mtime_ns, status.st_size)
    except OSError:
        config_stat = None
    return (executable, own.st_mtime_ns, target.st_mtime_ns, target.st_size, target.st_ino, config_stat)


def query(executable: str, *, timeout: float | None = None,
          cache_dir: str | None | _Default = _Default.DEFAULT) -> Environment:
    """What `executable` says of itself (its path and version), from memory,
    from the cache folder (`cache_dir`, by default `default_cache_directory()`;
    None: none) or by running it.  Raises `QueryError` with the reason when it cannot be
    run, takes longer than `timeout` seconds (default `QUERY_TIMEOUT`) or
    answers something else."""
    executable = os.path.abspath(executable)
    identity = _identity(executable)
    known = _known.get(identity)
    if known is not None:
        return known
    failed = _failed.get(identity)
    if failed is not None:
        raise failed
    folder = default_cache_directory() if cache_dir is _Default.DEFAULT else cache_dir
    entry = _entry_name(identity)
    found = _read_cached(folder, entry, identity, executable) if folder else None
    if found is None:
        if os.path.isdir(executable) or not os.access(executable, os.X_OK):
            raise QueryError(executable, "not an executable file")
        try:
            found = parse_answer(executable, _run(executable, QUERY_TIMEOUT if timeout is None else timeout))
        except QueryError as error:
            # Asked again only once the file changes: an interpreter that
            # hangs would otherwise cost its time limit on every request.
            _failed[identity] = error
            raise
        if folder:
            _write_cached(folder, entry, identity, found)
    _known[identity] = found
    return found


def _run(executable: str, timeout: float) -> bytes:
    """The interpreter's output to the snippet, in isolated mode (`-I`);
    an interpreter too old to know `-I` (before 3.4) is asked again with
    the options it stands for there (`-E -s`), so that it can say its
    version."""
    try:
        return _run_with(executable, ["-I"], timeout)
    except _UnknownOption:
        return _run_with(executable, ["-E", "-s"], timeout)


class _UnknownOption(Exception):
    pass


def _run_with(executable: str, options: list[str], timeout: float) -> bytes:
    """The interpreter's output to the snippet, read within `timeout` and
    `_MAX_ANSWER` bytes.  It runs in a session of its own, so that whatever
    it started goes with it when it is stopped (a child left holding the
    output pipe would keep the wait going)."""
    import selectors
    import subprocess
    import time
    try:
        process = subprocess.Popen([executable, *options, "-c", QUERY_SNIPPET], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    except OSError as error:
        raise QueryError(executable, error.strerror or str(error)) from None
    deadline = time.monotonic() + timeout
    output = bytearray()
    errors = bytearray()
    with process:
        try:
            assert process.stdout is not None and process.stderr is not None     # both piped above
            with selectors.DefaultSelector() as selector:
                selector.register(process.stdout, selectors.EVENT_READ, output)
                selector.register(process.stderr, selectors.EVENT_READ, errors)
                while selector.get_map():
                    left = deadline - time.monotonic()
                    if left <= 0:
                        raise QueryError(executable, f"no answer within {timeout:g} s")
                    for key, _ in selector.select(left):
                        data = os.read(key.fd, 65536)
                        if not data:
                            selector.unregister(key.fileobj)
                            continue
                        key.data.extend(data)
                        if len(output) > _MAX_ANSWER:
                            raise QueryError(executable, "its answer is too long")
                        del errors[:-4096]      # only the last lines are shown
            try:
                status = process.wait(max(deadline - time.monotonic(), 0.01))
            except subprocess.TimeoutExpired:
                raise QueryError(executable, f"no answer within {timeout:g} s") from None
        except BaseException:
            _stop(process)
            raise
    if status == 2 and options == ["-I"] and b"-I" in errors and not output:
        raise _UnknownOption
    if status != 0:
        last = errors.decode("utf-8", "replace").strip().splitlines()[-1:] or [""]
        said = f": {last[0][:200]}" if last[0] else ""
        raise QueryError(executable, f"exit status {status}{said}")
    return bytes(output)


def _stop(process: subprocess.Popen[bytes]) -> None:
    """Ends the query's process and what it started (its own session)."""
    import signal
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except OSError:
        process.kill()
    process.wait()


def parse_answer(executable: str, output: bytes | str) -> Environment:
    """The environment an interpreter's answer describes; `QueryError`
    when the answer is not the expected JSON object (a path of strings, a
    version of three integers, ...)."""
    try:
        answer = json.loads(output)
    except (ValueError, UnicodeDecodeError):
        raise QueryError(executable, "its answer is not JSON") from None
    if not isinstance(answer, dict):
        raise QueryError(executable, "its answer is not a JSON object")

    def strings(key: str) -> tuple[str, ...]:
        value = answer.get(key)
        if not isinstance(value, list) or not all(isinstance(item, str) for item in value):
            raise QueryError(executable, f"its answer's {key!r} is not a list of strings")
        return tuple(value)

    version = answer.get("version")
    if not (isinstance(version, list) and len(version) == 3
            and all(type(part) is int and 0 <= part < 1000 for part in version)):
        raise QueryError(executable, "its answer's 'version' is not three integers")
    platform, stdlib = answer.get("platform"), answer.get("stdlib")
    if not isinstance(platform, str) or not isinstance(stdlib, str):
        raise QueryError(executable, "its answer's 'platform' or 'stdlib' is not a string")
    return Environment(
        executable=executable,
        version=(version[0], version[1], version[2]),
        sys_path=tuple(entry for entry in strings("path") if entry),
        platform=platform,
        stdlib=(stdlib, os.path.join(stdlib, "lib-dynload")) if stdlib else (),
        builtin_modules=strings("builtins"),
        prefixes=strings("prefixes"),
    )


# ---- the answers kept on disk ----------------------------------------------------------------------


def default_cache_directory() -> str | None:
    """`interpreters` in the engine's cache folder (`$RORARUVA_CACHE_DIR`,
    else `roraruva` in `$XDG_CACHE_HOME` or `~/.cache`); None when the user
    has no cache folder (no home)."""
    chosen = os.environ.get("RORARUVA_CACHE_DIR")
    if chosen:
        return os.path.join(chosen, "interpreters")
    root = os.environ.get("XDG_CACHE_HOME")
    if not root:
        home = os.path.expanduser("~")
        if home == "~" or not os.path.isabs(home):
            return None
        root = os.path.join(home, ".cache")
    return os.path.join(root, "roraruva", "interpreters")


def _entry_name(identity: tuple[object, ...]) -> str:
    # The name only spreads the entries; the identity stored inside decides.
    text = repr(identity).encode("utf-8", "surrogateescape")
    return f"{zlib.crc32(text):08x}{zlib.adler32(text):08x}.json"


def _read_cached(folder: str, entry: str, identity: tuple[object, ...], executable: str) -> Environment | None:
    from roraruva.workspace import safefiles
    data = safefiles.read_own_file(os.path.join(folder, entry))
    if data is None or len(data) > _MAX_ANSWER:
        return None
    try:
        stored = json.loads(data)
        if not isinstance(stored, dict) or stored.get("identity") != repr(identity):
            return None
        return parse_answer(executable, json.dumps(stored.get("answer")))
    except (ValueError, UnicodeDecodeError, QueryError):
        return None


def _write_cached(folder: str, entry: str, identity: tuple[object, ...], environment: Environment) -> None:
    """Keeps the answer as `folder/entry`, written whole or not at all, in a
    private folder of the user's own (made 0700 when missing); a folder that
    is a link or someone else's is not written to."""
    from roraruva.workspace import safefiles
    answer = {"path": list(environment.sys_path), "version": list(environment.version),
              "platform": environment.platform, "stdlib": environment.stdlib[0] if environment.stdlib else "",
              "builtins": list(environment.builtin_modules), "prefixes": list(environment.prefixes)}
    data = json.dumps({"identity": repr(identity), "answer": answer}).encode("utf-8", "surrogateescape")
    try:
        if safefiles.private_directory(folder, follow_links=False) is None:
            safefiles.write_atomically(folder, entry, data)
    except OSError:
        pass        # a cache that cannot be written is only a slower next start


def forget_known() -> None:
    """Drops the answers kept in memory (tests, or a caller that knows an
    interpreter changed without its modification time changing)."""
    _known.clear()
    _failed.clear()

