"""One workspace of the engine per workspace of the server and target
interpreter, kept between requests so that what it loaded (modules, stubs,
answers) serves the next request.  The server calls the plugin from more
than one thread (requests on one, diagnostics on timers, the preparation of
common modules in the background), and a workspace is not shared between
threads: each session is used under its own lock, and background work
gives way to requests."""

from __future__ import annotations

import contextlib
import logging
import os
import threading
import time
import weakref
from collections import OrderedDict
from collections.abc import Iterator, Sequence
from typing import Any, Callable

from roraruva.codewarnings.config import ConfigLookup
from roraruva.workspace import environment
from roraruva.workspace.environment import Environment
from roraruva.workspace.workspace import Workspace

from . import settings

__all__ = ["Session", "search_path", "session_for"]

log = logging.getLogger(__name__)

_MAX_TARGETS = 4    # workspaces kept per session (one per interpreter and extra folders)


def search_path(root: str | None, extra_paths: Sequence[str] = (),
                target: Environment | None = None) -> list[str]:
    """Where imports are looked for: the `extra_paths` folders (relative
    ones from the root), the server workspace's root folder (a project's
    top-level packages), then the target interpreter's module path (by
    default the server's own interpreter).  The file's own folder and
    package root come first anyway."""
    target = target if target is not None else environment.running()
    root = os.path.abspath(root) if root and os.path.isdir(root) else None
    path: list[str] = []
    for entry in extra_paths:
        entry = os.path.expanduser(entry)
        path.append(os.path.abspath(os.path.join(root or os.curdir, entry)))
    if root:
        path.append(root)
    path.extend(os.path.abspath(entry or os.curdir) for entry in target.sys_path)
    return list(dict.fromkeys(path))      # each folder once, where it first comes


class Session:
    """The workspaces of one server workspace, one per target, the
    scanner's configurations (pyproject.toml files read, kept by path and
    modification time) and the lock they are used under."""

    def __init__(self, root: str | None, make: Callable[..., Workspace] = Workspace):
        self.lock = threading.Lock()
        self.configs = ConfigLookup()
        self._root = root
        self._make = make
        self._workspaces: OrderedDict[tuple[str, tuple[str, ...]], Workspace] = OrderedDict()
        self._told: set[str] = set()     # what was logged once already
        self._requests = threading.Condition()     # guards the two below
        self._serving = 0                           # requests waiting for the lock or holding it
        self._last_request = float("-inf")          # when the last one ended (monotonic)

    @contextlib.contextmanager
    def serving(self) -> Iterator[None]:
        """The lock, held for a request (which takes its workspace with
        `workspace_for`)."""
        with self._requests:
            self._serving += 1
        try:
            with self.lock:
                yield
        finally:
            with self._requests:
                self._serving -= 1
                self._last_request = time.monotonic()
                self._requests.notify_all()

    @contextlib.contextmanager
    def background(self, quiet: float = 1.0) -> Iterator[None]:
        """The lock, held for one step of background work, taken once no
        request waits and none ended within `quiet` seconds (a user typing
        sends one request after another)."""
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
            yield

    @property
    def workspace(self) -> Workspace:
        """The workspace of the server's own interpreter without extra
        folders, made on first use (call with the lock held)."""
        return self._workspace(environment.running(), ())

    def workspace_for(self, config: Any, document_path: str | None) -> Workspace:
        """The workspace for a document under the current settings: its
        target interpreter (`python`, else found as editors find it, see
        `environment.find_environment`) and `extra_paths` (call with the
        lock held).  An interpreter that cannot be asked is logged once and
        the server's own serves instead."""
        python, extra_paths = settings.target(config, document_path)
        if python and self._root and not os.path.isabs(os.path.expanduser(python)):
            python = os.path.join(self._root, python)       # as extra_paths: from the root
        try:
            target = environment.find_environment(document_path, python, root=self._root)
        except environment.QueryError as error:
            target = environment.running()
            self._tell(f"roraruva: pylsp.plugins.roraruva.python {error}; using {target.executable}")
        for note in (*target.notes, target.version_note()):
            if note:
                self._tell(f"roraruva: {note}")
        return self._workspace(target, extra_paths)

    def default_workspace(self, config: Any) -> Workspace:
        """The workspace a document at the server workspace's root gets
        under the current settings: the one a first request most likely
        uses (call with the lock held)."""
        return self.workspace_for(config, self._root)

    def _workspace(self, target: Environment, extra_paths: tuple[str, ...]) -> Workspace:
        key = (target.executable, extra_paths)
        workspace = self._workspaces.get(key)
        if workspace is not None and workspace.environment == target:
            self._workspaces.move_to_end(key)
            return workspace
        executable = target.executable

        def missing(name: str) -> None:
            log.warning("roraruva: module %r not found in %s's path", name, executable)

        workspace = self._make(search_path(self._root, extra_paths, target), environment=target,
                               on_missing_module=missing)
        self._workspaces[key] = workspace
        self._workspaces.move_to_end(key)
        while len(self._workspaces) > _MAX_TARGETS:
            self._workspaces.popitem(last=False)
        return workspace

    def _tell(self, message: str) -> None:
        if message not in self._told:
            self._told.add(message)
            log.warning("%s", message)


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
