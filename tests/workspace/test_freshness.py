"""Models of files that change within one tick of their timestamp: a model
recorded while the file's modification time was close to the clock is
confirmed by content the next time it is used, in memory and on disk; an
old file is trusted on its size and time alone."""

import os

import pytest

from roraruva.workspace import freshness
from roraruva.workspace.workspace import Workspace
from wshelp import cursor, names

SECOND = 1_000_000_000


@pytest.mark.parametrize("mtime, recorded_at, expected", [
    (100 * SECOND, 100 * SECOND, True),                    # read in the very tick it was written
    (100 * SECOND, 101 * SECOND + SECOND // 2, True),      # a FAT tick later: could still change unseen
    (100 * SECOND, 102 * SECOND, False),                   # the window is over
    (100 * SECOND, 3600 * SECOND, False),
    (100 * SECOND, 50 * SECOND, True),                     # modified "after" the recording: a clock set back
])
def test_must_confirm(mtime, recorded_at, expected):
    assert freshness.must_confirm(mtime, recorded_at) is expected


def complete(workspace, root, marked):
    text, line, column = cursor(marked)
    return names(workspace.complete(str(root / "main.py"), line, column, text))


def rewrite_in_the_same_tick(path, text):
    """Rewrites the file with a text of the same size and gives it back its
    modification time, as a rewrite within one timestamp tick leaves it."""
    before = os.stat(path)
    assert len(text.encode()) == before.st_size
    path.write_text(text)
    os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))


@pytest.mark.parametrize("where", ["in memory", "on disk", "in memory, no cache"])
def test_a_same_size_rewrite_within_the_tick_is_noticed(project, root, tmp_path, where):
    project({"lib.py": "class Old:\n    pass\n"})
    cache_dir = None if where == "in memory, no cache" else str(tmp_path / "cache")
    workspace = Workspace([str(root)], stdlib_stubs=None, cache_dir=cache_dir)
    assert "Old" in complete(workspace, root, "import lib\nlib.|")
    rewrite_in_the_same_tick(root / "lib.py", "class New:\n    pass\n")
    if where == "on disk":
        workspace = Workspace([str(root)], stdlib_stubs=None, cache_dir=cache_dir)
    found = complete(workspace, root, "import lib\nlib.|")
    assert "New" in found and "Old" not in found


@pytest.mark.parametrize("where", ["in memory", "on disk"])
def test_an_unchanged_file_is_confirmed_once_then_trusted(project, root, tmp_path, monkeypatch, where):
    lib = project({"lib.py": "class Kept:\n    pass\n"}) / "lib.py"
    mtime = os.stat(lib).st_mtime_ns
    clock = [mtime + SECOND // 2]
    monkeypatch.setattr(freshness, "now_ns", lambda: clock[0])
    digests = []
    text_digest = freshness.text_digest
    monkeypatch.setattr(freshness, "text_digest", lambda text: digests.append(text) or text_digest(text))
    cache_dir = str(tmp_path / "cache")
    workspace = Workspace([str(root)], stdlib_stubs=None, cache_dir=cache_dir)
    assert "Kept" in complete(workspace, root, "import lib\nlib.|")
    assert len(digests) == 1                          # recorded within the tick: the text's digest kept
    clock[0] = mtime + 10 * SECOND
    for _ in range(2):
        if where == "on disk":
            workspace = Workspace([str(root)], stdlib_stubs=None, cache_dir=cache_dir)
        assert "Kept" in complete(workspace, root, "import lib\nlib.|")
    assert len(digests) == 2                          # confirmed once, then trusted
    if where == "on disk":
        assert workspace.registry.model_cache.hits >= 1


def test_an_old_file_is_not_hashed(project, root, tmp_path, monkeypatch):
    lib = project({"lib.py": "class Old:\n    pass\n"}) / "lib.py"
    hour_ago = os.stat(lib).st_mtime_ns - 3600 * SECOND
    os.utime(lib, ns=(hour_ago, hour_ago))

    def refuse(text):
        raise AssertionError("an old file was hashed")

    monkeypatch.setattr(freshness, "text_digest", refuse)
    cache_dir = str(tmp_path / "cache")
    for _ in range(2):
        workspace = Workspace([str(root)], stdlib_stubs=None, cache_dir=cache_dir)
        assert "Old" in complete(workspace, root, "import lib\nlib.|")
        assert "Old" in complete(workspace, root, "import lib\nlib.|")
    assert workspace.registry.model_cache.hits >= 1
