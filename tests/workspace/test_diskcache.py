"""The model cache on disk: whatever is read back is checked before it is
used (a damaged entry is a miss, and the answer is the one without a
cache), entries are written and read without following links, in folders
only the user can change, and the format number follows the layout."""

import ast
import logging
import marshal
import os
import stat

import pytest

from roraruva import complete as command
from roraruva.workspace import diskcache, encoder
from roraruva.workspace.model import ScopeKind, SiteFlag
from roraruva.workspace.workspace import Workspace
from wshelp import cursor, names

LIB = """\
class Base:
    def inherited(self):
        pass

class C(Base):
    attr = 1

    def method(self, a, *, flag=False):
        self.made = a

def helper(x):
    return x

VALUE = 1
"""

REQUESTS = ["import lib\nlib.|", "import lib\nlib.C().|", "import lib\nlib.C.method(|", "import lib\nlib.helper(|"]

# Every (format number, layout digest) pair given out: a change of the
# layout needs a new format number (and a line here).
# format -> digest of its layout; consecutive formats share one where only
# the encoder's entries changed (20: platform tests of sources decided,
# docstring types; 19 was taken by models of unfinished work; 21: loop,
# comprehension and unpacking targets as positions of their values,
# annotated *args and **kwargs as their tuple and dict).
RELEASED = {18: "3a1a13da22f02ee1", 20: "3a1a13da22f02ee1", 21: "3a1a13da22f02ee1", 22: "3a1a13da22f02ee1"}


@pytest.fixture
def lib(project):
    return project({"lib.py": LIB})


def answers(workspace, root):
    found = []
    for marked in REQUESTS:
        text, line, column = cursor(marked)
        found.append(workspace.complete(str(root / "main.py"), line, column, text))
    return found


def make_workspace(root, cache_dir):
    # No stub tree: builtins come from the running interpreter (cached too),
    # and nothing large is parsed per test.
    return Workspace([str(root)], stdlib_stubs=None, cache_dir=cache_dir)


def entries(folder):
    return sorted(os.path.join(d, f) for d, _, files in os.walk(folder) for f in files)


def lib_entry(folder):
    (found,) = [path for path in entries(folder) if os.path.basename(path).startswith("lib_py-")]
    return found


# ---- what is read back is checked ---------------------------------------------------------------

def _blob(data, name, change):
    blobs = dict(data[3])
    blobs[name] = change(blobs[name])
    return data[:3] + (blobs,) + data[4:]


def _scope_field(index, value):
    def change(blob):
        record = list(marshal.loads(blob))
        record[index] = value
        return marshal.dumps(tuple(record))
    return change


def _model_field(index, value):
    return lambda data: data[:index] + (value,) + data[index + 1:]


def _one_field_less(blob):
    return marshal.dumps(marshal.loads(blob)[:-1])


def _sites_cut(blob):
    record = list(marshal.loads(blob))
    table, sites, inst_table, inst_sites = record[3]
    record[3] = (table, sites[:-12], inst_table, inst_sites)
    return marshal.dumps(tuple(record))


# Entries as a writer of another layout, or a faulty one, leaves them
# under the same format number: each blob is read only when its scope is
# first needed, after the entry was taken.
WRITTEN_WRONG = {
    "scope blob of garbage": lambda data: _blob(data, "C", lambda blob: b"\x00garbage"),
    "scope blob cut short": lambda data: _blob(data, "C", lambda blob: blob[:len(blob) // 2]),
    "scope record of another layout": lambda data: _blob(data, "C", _one_field_less),
    "scope bases not a list": lambda data: _blob(data, "C", _scope_field(4, 5)),
    "scope kind unknown": lambda data: _blob(data, "C.method", _scope_field(0, "klass")),
    "scope parent missing": lambda data: _blob(data, "C.method", _scope_field(1, "Nowhere")),
    "scope sites short": lambda data: _blob(data, "", _sites_cut),
    "module issues not a list": _model_field(12, 5),
    "module star imports of another shape": _model_field(4, [("os",)]),
    "module scope missing": lambda data: data[:3] + ({k: v for k, v in data[3].items() if k != ""},) + data[4:],
}


@pytest.mark.parametrize("damage", WRITTEN_WRONG.values(), ids=WRITTEN_WRONG.keys())
def test_an_entry_written_wrong_is_a_miss(lib, root, tmp_path, monkeypatch, damage):
    cache_dir = str(tmp_path / "cache")
    expected = answers(make_workspace(root, None), root)
    assert names(expected[1]) >= {"attr", "method", "inherited", "made"}
    freeze = diskcache._freeze
    with monkeypatch.context() as patch:
        patch.setattr(diskcache, "_freeze", lambda model: damage(freeze(model)) if model.path.endswith("lib.py")
                      else freeze(model))
        try:
            answers(make_workspace(root, cache_dir), root)
        except Exception:
            pass        # the faulty writer's own answers are not what is tested here
    assert os.path.exists(lib_entry(cache_dir))
    workspace = make_workspace(root, cache_dir)
    assert answers(workspace, root) == expected
    assert answers(workspace, root) == expected
    # The damaged entry is gone: the next process stores a sound one, which
    # the one after reads back.
    assert answers(make_workspace(root, cache_dir), root) == expected
    later = make_workspace(root, cache_dir)
    loaded = later.registry.model_cache.load
    taken = []
    later.registry.model_cache.load = lambda path, *args, **kw: taken.append(loaded(path, *args, **kw)) or taken[-1]
    assert answers(later, root) == expected
    assert any(model is not None and model.path.endswith("lib.py") for model in taken)


def _flip_middle(data):
    middle = len(data) // 2
    return data[:middle] + bytes([data[middle] ^ 1]) + data[middle + 1:]


FILE_DAMAGE = {
    "garbage": lambda data: os.urandom(len(data)),
    "cut short": lambda data: data[:len(data) // 2],
    "empty": lambda data: b"",
    "one byte changed": lambda data: _flip_middle(data),
    "an old marshalled record": lambda data: marshal.dumps(("lib", ("x",))),
}


@pytest.mark.parametrize("damage", FILE_DAMAGE.values(), ids=FILE_DAMAGE.keys())
def test_a_damaged_entry_file_is_a_miss_and_is_replaced(lib, root, tmp_path, damage):
    cache_dir = str(tmp_path / "cache")
    expected = answers(make_workspace(root, cache_dir), root)
    entry = lib_entry(cache_dir)
    with open(entry, "rb") as handle:
        sound = handle.read()
    with open(entry, "wb") as handle:
        handle.write(damage(sound))
    workspace = make_workspace(root, cache_dir)
    assert answers(workspace, root) == expected
    with open(lib_entry(cache_dir), "rb") as handle:
        assert handle.read() != damage(sound)


@pytest.mark.parametrize("value, shape, expected", [
    ({"": frozenset({"a"})}, dict[str, frozenset[str]], {"": frozenset({"a"})}),
    ({"": 5}, dict[str, frozenset[str]], None),
    ([1, 2], dict[str, frozenset[str]], None),
    ({"": ["a"]}, dict[str, frozenset[str]], None),
])
def test_a_value_is_answered_only_with_its_shape(tmp_path, value, shape, expected):
    cache = diskcache.ModelCache(str(tmp_path / "cache"))
    cache.store_value("<interpreter>/m", (1,), ("names",), value)
    assert cache.load_value("<interpreter>/m", (1,), ("names",), shape) == expected


def test_a_damaged_value_entry_is_a_miss(tmp_path):
    cache = diskcache.ModelCache(str(tmp_path / "cache"))
    cache.store_value("<interpreter>/m", (1,), ("names",), {"": frozenset({"a"})})
    (entry,) = entries(tmp_path / "cache")
    with open(entry, "r+b") as handle:
        handle.truncate(os.path.getsize(entry) - 3)
    assert cache.load_value("<interpreter>/m", (1,), ("names",), dict[str, frozenset[str]]) is None


ROUND_TRIP_SOURCE = """\
from os import *
__all__ = ["A"]
class A:
    def m(self):
        return lambda: [x for x in ()]
try:
    del A
except NameError:
    pass
"""


def test_scope_kinds_and_site_flags_come_back_as_written(tmp_path):
    # `marshal` takes no subclass of str or int: the kinds and flags are
    # written as plain values and the kinds made members again.
    model = encoder.encode(ast.parse(ROUND_TRIP_SOURCE), "/p/m.py", ROUND_TRIP_SOURCE)
    model.star_imports[0].flags = SiteFlag.GUARDED_IMPORT | SiteFlag.CONDITIONAL
    model.dels = [(scope, name, line, col, SiteFlag(flags)) for scope, name, line, col, flags in model.dels]
    kinds = {name: scope.kind for name, scope in model.scopes.items()}
    cache = diskcache.ModelCache(str(tmp_path / "cache"))
    cache.store("/p/m.py", (1, 2), (), model)
    back = diskcache.ModelCache(str(tmp_path / "cache")).load("/p/m.py", (1, 2), ())
    assert back is not None
    assert {name: scope.kind for name, scope in back.scopes.items()} == kinds
    assert set(kinds.values()) == {ScopeKind.MODULE, ScopeKind.CLASS, ScopeKind.FUNCTION, ScopeKind.LAMBDA,
                                   ScopeKind.COMPREHENSION}
    assert all(type(scope.kind) is ScopeKind for scope in back.scopes.values())
    assert back.star_imports[0].flags == SiteFlag.GUARDED_IMPORT | SiteFlag.CONDITIONAL
    assert back.dels == model.dels and back.dels[0][4] & SiteFlag.CONDITIONAL
    assert back.all_sites == model.all_sites and back.all_sites[0][2] == SiteFlag.IN_ALL
    assert back.scopes["A.m"].sites == model.scopes["A.m"].sites


def test_the_format_number_changes_with_the_layout():
    digest = diskcache.layout_digest()
    assert digest == diskcache.LAYOUT_DIGEST, \
        "the cache's layout changed: bump diskcache.FORMAT, record the new LAYOUT_DIGEST and add it to RELEASED"
    assert RELEASED.get(diskcache.FORMAT) == digest, "a new format number: add it to RELEASED"
    runs = [digest for number, digest in sorted(RELEASED.items())]
    changes = [digest for index, digest in enumerate(runs) if index == 0 or runs[index - 1] != digest]
    assert len(set(changes)) == len(changes), "a layout of an earlier format given again"


# ---- links and folders ------------------------------------------------------------------------

MODEL_SOURCE = "class A:\n    def m(self): pass\n"


def _store(cache, path="/p/m.py", key=(1, 2)):
    return cache.store(path, key, (), encoder.encode(ast.parse(MODEL_SOURCE), path, MODEL_SOURCE))


def test_folders_are_made_private(tmp_path):
    folder = tmp_path / "a" / "b" / "cache"
    _store(diskcache.ModelCache(str(folder)))
    made = [tmp_path / "a", tmp_path / "a" / "b", folder] + [folder / d for d in os.listdir(folder)]
    assert [stat.S_IMODE(os.stat(path).st_mode) & 0o077 for path in made] == [0] * len(made)
    (entry,) = entries(folder)
    assert stat.S_IMODE(os.stat(entry).st_mode) & 0o077 == 0


def test_a_link_planted_at_the_old_temporary_name_is_not_followed(tmp_path):
    cache = diskcache.ModelCache(str(tmp_path / "cache"))
    _store(cache)
    (entry,) = entries(tmp_path / "cache")
    victim = tmp_path / "victim"
    victim.write_text("keep")
    os.unlink(entry)
    os.symlink(victim, f"{entry}.{os.getpid()}.tmp")
    _store(cache)
    assert victim.read_text() == "keep"
    assert stat.S_ISREG(os.lstat(entry).st_mode)


def test_an_entry_that_is_a_link_is_neither_read_nor_written_through(tmp_path):
    cache = diskcache.ModelCache(str(tmp_path / "cache"))
    _store(cache)
    (entry,) = entries(tmp_path / "cache")
    elsewhere = tmp_path / "elsewhere"
    os.rename(entry, elsewhere)
    os.symlink(elsewhere, entry)
    assert cache.load("/p/m.py", (1, 2), ()) is None
    sound = elsewhere.read_bytes()
    _store(cache)
    assert elsewhere.read_bytes() == sound and stat.S_ISREG(os.lstat(entry).st_mode)


def _loose(path):
    os.chmod(path, 0o777)


def _group_writable(path):
    os.chmod(path, 0o770)


def _foreign(path):
    if os.geteuid() != 0:
        pytest.skip("giving a folder to another user needs root")
    os.chown(path, 4242, -1)


@pytest.mark.parametrize("spoil, expected", [
    (_loose, "writable by group or others (run chmod 700"),
    (_group_writable, "writable by group or others (run chmod 700"),
    (_foreign, "belongs to another user (uid 4242)"),
])
@pytest.mark.parametrize("which", ["cache folder", "subfolder"])
def test_a_folder_others_can_change_is_not_used(tmp_path, caplog, spoil, expected, which):
    folder = tmp_path / "cache"
    _store(diskcache.ModelCache(str(folder)))       # a sound entry, written while the folder was private
    (entry,) = entries(folder)
    spoiled = str(folder) if which == "cache folder" else os.path.dirname(entry)
    spoil(spoiled)
    before = os.stat(entry)
    cache = diskcache.ModelCache(str(folder))
    with caplog.at_level(logging.WARNING):
        assert cache.load("/p/m.py", (1, 2), ()) is None
        _store(cache)
        assert cache.load("/p/m.py", (1, 2), ()) is None
    after = os.stat(entry)
    assert entries(spoiled) == [entry] and (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)
    reports = [r.getMessage() for r in caplog.records if r.name.startswith("roraruva")]
    assert len(reports) == 1 and spoiled in reports[0] and expected in reports[0]
    assert "RORARUVA_CACHE_DIR" in reports[0]


def test_a_cache_folder_that_is_a_file_is_not_used(tmp_path, caplog):
    folder = tmp_path / "cache"
    folder.write_text("")
    cache = diskcache.ModelCache(str(folder))
    _store(cache)
    assert cache.load("/p/m.py", (1, 2), ()) is None
    assert any("is not a folder" in r.getMessage() for r in caplog.records)


def test_the_command_says_once_that_it_works_without_a_loose_cache(lib, root, tmp_path, monkeypatch, capsys):
    folder = tmp_path / "shared"
    folder.mkdir()
    _loose(folder)
    monkeypatch.setenv("RORARUVA_CACHE_DIR", str(folder))
    (root / "main.py").write_text("import lib\nlib.C().")
    assert command.main([str(root / "main.py"), "2:8"]) == 0
    captured = capsys.readouterr()
    assert {"attr", "method", "inherited"} <= set(captured.out.split())
    assert captured.err.count("\n") == 1
    assert captured.err.startswith(f"roraruva.complete: model cache folder not used: {folder} is writable")
    assert f"chmod 700 {folder}" in captured.err
    assert os.listdir(folder) == []
