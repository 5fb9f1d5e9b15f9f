"""One workspace of the engine per workspace of the server, kept between
requests so that what it loaded (modules, stubs, answers) serves the next
request.  The server calls the plugin from more than one thread (requests
on one, diagnostics on timers, the preparation of common modules in the
background), and a workspace is not shared between threads: each is used
under its own lock, and background work gives way to requests."""

from __future__ import annotations

import contextlib
import os
import sys
import threading
import time
import weakref
from collections.abc import Iterator
from typing import Any, Callable

from roraruva.codewarnings.config import ConfigLookup
from roraruva.workspace.workspace import Workspace

__all__ = ["Session", "search_path", "session_for"]


def search_path(root: str | None) -> list[str]:
    """Where imports are looked for: the server workspace's root folder (a
    project's top-level packages), then the server's own module path, the
    interpreter the user runs the server with.  The file's own folder and
    package root come first anyway."""
    path = [os.path.abspath(entry or os.curdir) for entry in sys.path]
    if root and os.path.isdir(root):
        root = os.path.abspath(root)
        path = [root] + [entry for entry in path if entry != root]
    return path


class Session:
    """A workspace, the scanner's configurations (pyproject.toml files
    read, kept by path and modification time) and the lock both are used
    under."""

    def __init__(self, root: str | None, make: Callable[[list[str]], Workspace] = Workspace):
        self.lock = threading.Lock()
        self.configs = ConfigLookup()
        self._root = root
        self._make = make
        self._workspace: Workspace | None = None
        self._requests = threading.Condition()     # guards the two below
        self._serving = 0                           # requests waiting for the lock or holding it
        self._last_request = float("-inf")          # when the last one ended (monotonic)

    @contextlib.contextmanager
    def serving(self) -> Iterator[Workspace]:
        """The workspace, under the lock, for a request."""
        with self._requests:
            self._serving += 1
        try:
            with self.lock:
                yield self.workspace
        finally:
            with self._requests:
                self._serving -= 1
                self._last_request = time.monotonic()
                self._requests.notify_all()

    @contextlib.contextmanager
    def background(self, quiet: float = 1.0) -> Iterator[Workspace]:
        """The workspace, under the lock, for one step of background work,
        taken once no request waits and none ended within `quiet` seconds
        (a user typing sends one request after another)."""
        with self._requests:
            while True:
                if self._serving:
                    self._requests.wait()
                    continue
                pause = self._last_request + quiet - time.monotonic()
                if pause <= 0:
                    break
                self._requests.wait(pause)
        with self.lock:
            yield self.workspace

    @property
    def workspace(self) -> Workspace:
        """The workspace, made on first use (call with the lock held)."""
        if self._workspace is None:
            self._workspace = self._make(search_path(self._root))
        return self._workspace


_sessions: weakref.WeakKeyDictionary[Any, Session] = weakref.WeakKeyDictionary()
_sessions_lock = threading.Lock()


def session_for(server_workspace: Any) -> Session:
    """The session of a server workspace, made on first use; it goes when
    the server drops that workspace."""
    with _sessions_lock:
        session = _sessions.get(server_workspace)
        if session is None:
            session = Session(getattr(server_workspace, "root_path", None))
            _sessions[server_workspace] = session
        return session
