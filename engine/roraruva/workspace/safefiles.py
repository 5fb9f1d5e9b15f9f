"""Files the engine keeps for the user between processes, kept where only
the user can change them.

A folder that belongs to somebody else, or that group or others can write
to, would let another user plant files or links that the engine then reads
or writes through; such a folder is not used at all.  Files are written
under a fresh name, created exclusively and never through a link, then
renamed into place; they are read only when they are the user's own
regular files, never through a link.

    reason = private_directory(folder)          # None: usable (made with mode 0700 when missing)
    write_atomically(folder, "entry", data)      # OSError when it cannot be written
    data = read_own_file(os.path.join(folder, "entry"))   # None: absent or not to be trusted
"""

from __future__ import annotations

import os
import shlex
import stat
import tempfile

__all__ = ["private_directory", "read_own_file", "write_atomically"]

_LOOSE = stat.S_IWGRP | stat.S_IWOTH


def private_directory(path: str, *, follow_links: bool = True) -> str | None:
    """Makes sure `path` is a folder of the user's own: a missing one is made,
    with any missing parents, with mode 0700; an existing one must belong to
    the user (the effective user id) and not be writable by group or others.

    Returns None when the folder can be used, else why not, one phrase that
    names the folder and what is wrong (with the command that mends loose
    rights).  A link to a folder is
    followed unless `follow_links` is false (then the link is the problem).
    Raises OSError when the folder can neither be made nor looked at."""
    try:
        status = os.stat(path) if follow_links else os.lstat(path)
    except FileNotFoundError:
        _make(path)
        status = os.stat(path) if follow_links else os.lstat(path)
    return _problem(path, status)


def _make(path: str) -> None:
    missing = []
    folder = os.path.abspath(path)
    while not os.path.lexists(folder):
        missing.append(folder)
        parent = os.path.dirname(folder)
        if parent == folder:
            break
        folder = parent
    for folder in reversed(missing):
        try:
            os.mkdir(folder, 0o700)
        except FileExistsError:
            pass            # made by another process meanwhile: looked at by the caller


def _problem(path: str, status: os.stat_result) -> str | None:
    if stat.S_ISLNK(status.st_mode):
        return f"{path} is a link, not a folder"
    if not stat.S_ISDIR(status.st_mode):
        return f"{path} is not a folder"
    if status.st_uid != os.geteuid():
        return f"{path} belongs to another user (uid {status.st_uid})"
    if status.st_mode & _LOOSE:
        return f"{path} is writable by group or others (run chmod 700 {shlex.quote(path)})"
    return None


def write_atomically(folder: str, name: str, data: bytes) -> None:
    """Writes `data` as the file `name` of `folder`: to a new file of a
    random name made there exclusively (mode 0600, never through a link),
    then renamed over `name`, so a reader sees the old file or the whole new
    one, and a link planted at either name is replaced, not followed.
    Raises OSError when it cannot be written (nothing is left behind)."""
    if not name or os.sep in name or name in (os.curdir, os.pardir):
        raise ValueError(f"not a plain file name: {name!r}")
    descriptor, temporary = tempfile.mkstemp(prefix=f".{name}.", suffix=".tmp", dir=folder)
    try:
        with open(descriptor, "wb") as handle:
            handle.write(data)
        os.replace(temporary, os.path.join(folder, name))
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def read_own_file(path: str) -> bytes | None:
    """The bytes of the file at `path`; None when there is none, or when it
    is a link, not a regular file, not the user's, or cannot be read."""
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return None
    try:
        status = os.fstat(descriptor)
        if not stat.S_ISREG(status.st_mode) or status.st_uid != os.geteuid():
            return None
        with open(descriptor, "rb", closefd=False) as handle:
            return handle.read()
    except OSError:
        return None
    finally:
        os.close(descriptor)
