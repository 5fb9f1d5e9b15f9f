"""Private folders, and files written and read without following links."""

import os
import stat

import pytest

from roraruva.workspace import safefiles


def _root_only():
    if os.geteuid() != 0:
        pytest.skip("giving a file to another user needs root")


@pytest.mark.parametrize("prepare, expected", [
    (None, None),                                                      # made
    (lambda p: (p.mkdir(), p.chmod(0o700)), None),
    (lambda p: (p.mkdir(), p.chmod(0o755)), None),                     # readable by others: still the user's alone
    (lambda p: (p.mkdir(), p.chmod(0o775)), "is writable by group or others (run chmod 700"),
    (lambda p: (p.mkdir(), p.chmod(0o1777)), "is writable by group or others (run chmod 700"),
    (lambda p: p.write_text(""), "is not a folder"),
    (lambda p: (_root_only(), p.mkdir(), os.chown(p, 4242, -1)), "belongs to another user (uid 4242)"),
])
def test_private_directory(tmp_path, prepare, expected):
    folder = tmp_path / "cache"
    if prepare is not None:
        prepare(folder)
    reason = safefiles.private_directory(str(folder))
    if expected is None:
        assert reason is None and folder.is_dir()
    else:
        assert reason.startswith(str(folder)) and expected in reason


def test_private_directory_makes_missing_parents_private(tmp_path):
    folder = tmp_path / "a" / "b" / "c"
    assert safefiles.private_directory(str(folder)) is None
    modes = [stat.S_IMODE(os.stat(p).st_mode) for p in (tmp_path / "a", tmp_path / "a" / "b", folder)]
    assert all(mode & 0o077 == 0 for mode in modes)


@pytest.mark.parametrize("follow_links, expected", [(True, None), (False, "is a link, not a folder")])
def test_a_link_to_a_folder(tmp_path, follow_links, expected):
    (tmp_path / "real").mkdir(mode=0o700)
    (tmp_path / "link").symlink_to(tmp_path / "real")
    reason = safefiles.private_directory(str(tmp_path / "link"), follow_links=follow_links)
    assert reason == expected or expected in reason


def test_the_owner_is_the_effective_user(tmp_path, monkeypatch):
    folder = tmp_path / "cache"
    folder.mkdir(mode=0o700)
    monkeypatch.setattr(os, "geteuid", lambda: os.stat(folder).st_uid + 1)
    assert "belongs to another user" in safefiles.private_directory(str(folder))


@pytest.mark.parametrize("planted", ["nothing", "a file", "a link"])
def test_write_atomically(tmp_path, planted):
    victim = tmp_path / "victim"
    victim.write_bytes(b"keep")
    folder = tmp_path / "folder"
    folder.mkdir()
    target = folder / "entry"
    if planted == "a file":
        target.write_bytes(b"old")
    elif planted == "a link":
        target.symlink_to(victim)
    safefiles.write_atomically(str(folder), "entry", b"new")
    assert target.read_bytes() == b"new" and not target.is_symlink()
    assert victim.read_bytes() == b"keep"
    assert os.listdir(folder) == ["entry"]
    assert stat.S_IMODE(os.stat(target).st_mode) == 0o600


@pytest.mark.parametrize("name", ["", ".", "..", "a/b"])
def test_write_atomically_takes_a_plain_name(tmp_path, name):
    with pytest.raises(ValueError):
        safefiles.write_atomically(str(tmp_path), name, b"x")


def test_a_failed_write_leaves_nothing(tmp_path, monkeypatch):
    def fail(*args):
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(os, "replace", fail)
    with pytest.raises(OSError):
        safefiles.write_atomically(str(tmp_path), "entry", b"data")
    assert os.listdir(tmp_path) == []


def _fifo(path):
    os.mkfifo(path)


def _foreign_file(path):
    _root_only()
    path.write_bytes(b"x")
    os.chown(path, 4242, -1)


@pytest.mark.parametrize("make, expected", [
    (lambda p: p.write_bytes(b"data"), b"data"),
    (lambda p: None, None),
    (lambda p: p.symlink_to(p.parent / "real"), None),
    (lambda p: p.mkdir(), None),
    (_fifo, None),
    (_foreign_file, None),
])
def test_read_own_file(tmp_path, make, expected):
    (tmp_path / "real").write_bytes(b"data")
    make(tmp_path / "entry")
    assert safefiles.read_own_file(str(tmp_path / "entry")) == expected
