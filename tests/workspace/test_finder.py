"""The module finder: the interpreter's order over small trees made by each
test, stubs from beside / `-stubs` / the standard library's stubs, relative
names, changes on disk, hostile trees, and a few real standard-library
lookups."""

import os
import sys

import pytest

from projectfiles import write_files
from roraruva.workspace.finder import DEFAULT_STDLIB_STUBS, ModuleFinder, ModuleSpec

SO = "m.cpython-311-x86_64-linux-gnu.so"  # any file with an extension suffix is enough for finding


def make(root, files):
    """Create `files` under `root`: relative path to text, or None for an
    empty folder."""
    write_files(root, files)


def finder_for(tmp_path, entries=("e1", "e2"), **options):
    options.setdefault("stdlib_stubs", None)
    options.setdefault("recheck_after", 0)
    options.setdefault("builtin_modules", ())
    return ModuleFinder([str(tmp_path / e) for e in entries], **options)


def short(module_spec: ModuleSpec | None, root) -> tuple | None:
    """The module_spec's paths relative to `root`, for tables."""
    if module_spec is None:
        return None

    def rel(path):
        return None if path is None else os.path.relpath(path, root) if path.startswith(str(root)) else path

    return rel(module_spec.source), rel(module_spec.stub), rel(module_spec.compiled), tuple(rel(p) for p in module_spec.search_locations)


# ---- the interpreter's order ----------------------------------------------------------

ORDER = [
    # id, files, name, (source, stub, compiled, search_locations)
    ("module", {"e1/m.py": ""}, "m", ("e1/m.py", None, None, ())),
    ("package", {"e1/p/__init__.py": "", "e1/p/s.py": ""}, "p", ("e1/p/__init__.py", None, None, ("e1/p",))),
    ("submodule", {"e1/p/__init__.py": "", "e1/p/s.py": ""}, "p.s", ("e1/p/s.py", None, None, ())),
    ("subpackage", {"e1/p/__init__.py": "", "e1/p/q/__init__.py": ""}, "p.q",
     ("e1/p/q/__init__.py", None, None, ("e1/p/q",))),
    ("package before module file", {"e1/x/__init__.py": "", "e1/x.py": ""}, "x",
     ("e1/x/__init__.py", None, None, ("e1/x",))),
    ("compiled beside source", {"e1/m.py": "", f"e1/{SO}": ""}, "m", ("e1/m.py", None, f"e1/{SO}", ())),
    ("first suffix wins", {"e1/m.abi3.so": "", f"e1/{SO}": ""}, "m", (None, None, f"e1/{SO}", ())),
    ("compiled package", {"e1/p/__init__.cpython-311-x86_64-linux-gnu.so": ""}, "p",
     (None, None, "e1/p/__init__.cpython-311-x86_64-linux-gnu.so", ("e1/p",))),
    ("first folder wins", {"e1/m.py": "", "e2/m.py": ""}, "m", ("e1/m.py", None, None, ())),
    ("module before a later package", {"e1/m.py": "", "e2/m/__init__.py": ""}, "m", ("e1/m.py", None, None, ())),
    ("regular package beats an earlier namespace", {"e1/n/a.py": "", "e2/n/__init__.py": ""}, "n",
     ("e2/n/__init__.py", None, None, ("e2/n",))),
    ("module beats an earlier namespace", {"e1/n/a.py": "", "e2/n.py": ""}, "n", ("e2/n.py", None, None, ())),
    ("namespace over two folders", {"e1/n/a.py": "", "e2/n/b.py": ""}, "n", (None, None, None, ("e1/n", "e2/n"))),
    ("namespace portion, first folder", {"e1/n/a.py": "", "e2/n/b.py": ""}, "n.a", ("e1/n/a.py", None, None, ())),
    ("namespace portion, second folder", {"e1/n/a.py": "", "e2/n/b.py": ""}, "n.b", ("e2/n/b.py", None, None, ())),
    ("nested namespace", {"e1/n/o/a.py": ""}, "n.o.a", ("e1/n/o/a.py", None, None, ())),
    ("folder named like a module file", {"e1/m.py/x.py": ""}, "m", None),
    ("folder named like a module file, submodule", {"e1/m.py/x.py": ""}, "m.x", None),
    ("missing", {"e1/m.py": ""}, "nothing", None),
    ("missing submodule", {"e1/p/__init__.py": ""}, "p.nothing", None),
    ("submodule of a module", {"e1/m.py": "", "e1/m/x.py": ""}, "m.x", None),
    ("empty components", {"e1/a/__init__.py": "", "e1/a/b.py": ""}, "a..b", None),
    ("trailing dot", {"e1/a/__init__.py": ""}, "a.", None),
    ("path separator", {"e1/a/b.py": ""}, "a/b", None),
    ("climbing", {"x.py": ""}, "..x", None),
    ("empty name", {"e1/m.py": ""}, "", None),
]


@pytest.mark.parametrize("files, name, expected", [c[1:] for c in ORDER], ids=[c[0] for c in ORDER])
def test_interpreter_order(tmp_path, files, name, expected):
    make(tmp_path, files)
    module_spec = finder_for(tmp_path).find(name)
    assert short(module_spec, tmp_path) == expected
    if module_spec is not None:
        assert module_spec.name == name
        assert module_spec.is_package == bool(expected[3])


def test_built_in_modules_come_before_the_path(tmp_path):
    make(tmp_path, {"e1/bi.py": "", "e1/m.py": ""})
    finder = finder_for(tmp_path, builtin_modules=("bi",))
    assert short(finder.find("bi"), tmp_path) == (None, None, "<built-in>", ())
    assert finder.find("bi.x") is None


def test_code_in_a_folder_whose_name_ends_with_stubs(tmp_path):
    make(tmp_path, {"work-stubs/e1/n/a.py": "", "work-stubs/e1/p/__init__.py": "", "work-stubs/e1/p/s.py": ""})
    finder = finder_for(tmp_path, ("work-stubs/e1",))
    assert finder.find("n.a").source.endswith("n/a.py")
    assert finder.find("p.s").source.endswith("p/s.py")


def test_namespace_flag(tmp_path):
    make(tmp_path, {"e1/n/a.py": "", "e1/p/__init__.py": ""})
    finder = finder_for(tmp_path)
    assert finder.find("n").is_namespace
    assert not finder.find("p").is_namespace


# ---- stubs ------------------------------------------------------------------------------

STUBS = [
    ("beside a module", {"e1/m.py": "", "e1/m.pyi": ""}, "m", ("e1/m.py", "e1/m.pyi", None, ())),
    ("beside a compiled module", {f"e1/{SO}": "", "e1/m.pyi": ""}, "m", (None, "e1/m.pyi", f"e1/{SO}", ())),
    ("beside a package", {"e1/p/__init__.py": "", "e1/p/__init__.pyi": ""}, "p",
     ("e1/p/__init__.py", "e1/p/__init__.pyi", None, ("e1/p",))),
    ("in a -stubs package", {"e1/m.py": "", "e2/m-stubs/__init__.pyi": ""}, "m",
     ("e1/m.py", "e2/m-stubs/__init__.pyi", None, ())),
    ("submodule in a -stubs package", {"e1/p/__init__.py": "", "e1/p/s.py": "", "e1/p-stubs/s.pyi": ""}, "p.s",
     ("e1/p/s.py", "e1/p-stubs/s.pyi", None, ())),
    ("subpackage in a -stubs package", {"e1/p/__init__.py": "", "e1/p/q/__init__.py": "",
                                        "e1/p-stubs/q/__init__.pyi": ""}, "p.q",
     ("e1/p/q/__init__.py", "e1/p-stubs/q/__init__.pyi", None, ("e1/p/q",))),
    ("beside wins over -stubs", {"e1/m.py": "", "e1/m.pyi": "", "e1/m-stubs/__init__.pyi": ""}, "m",
     ("e1/m.py", "e1/m.pyi", None, ())),
    ("stub-only module", {"e1/only.pyi": ""}, "only", (None, "e1/only.pyi", None, ())),
    ("stub-only submodule", {"e1/p/__init__.py": "", "e1/p/s.pyi": ""}, "p.s", (None, "e1/p/s.pyi", None, ())),
    ("stub-only package in -stubs", {"e1/q-stubs/__init__.pyi": "", "e1/q-stubs/r.pyi": ""}, "q",
     (None, "e1/q-stubs/__init__.pyi", None, ("e1/q-stubs",))),
    ("stub-only submodule in -stubs", {"e1/q-stubs/__init__.pyi": "", "e1/q-stubs/r.pyi": ""}, "q.r",
     (None, "e1/q-stubs/r.pyi", None, ())),
    ("stub package folder without __init__", {"e1/s/__init__.pyi": "", "e1/s/t.pyi": ""}, "s",
     (None, "e1/s/__init__.pyi", None, ("e1/s",))),
    ("stub of a namespace portion", {"e1/s/__init__.pyi": "", "e1/s/t.pyi": ""}, "s.t",
     (None, "e1/s/t.pyi", None, ())),
]


@pytest.mark.parametrize("files, name, expected", [c[1:] for c in STUBS], ids=[c[0] for c in STUBS])
def test_stubs(tmp_path, files, name, expected):
    make(tmp_path, files)
    assert short(finder_for(tmp_path).find(name), tmp_path) == expected


@pytest.fixture
def stdlib(tmp_path):
    """A standard library folder (`lib`) and its stubs (`typeshed`)."""
    make(tmp_path, {
        "lib/mod.py": "", "lib/newmod.py": "", "lib/pkg/__init__.py": "", "lib/pkg/sub.py": "",
        "lib/pkg/old.py": "", "user/mod.py": "",
        "typeshed/VERSIONS": "# comment\nmod: 3.0-\nnewmod: 3.12-  # not yet\noldmod: 2.7-3.9\n"
                             "pkg: 3.0-\npkg.sub: 3.10-\npkg.old: 2.7-3.8\nstubonly: 3.0-\n\nbad line\n",
        "typeshed/mod.pyi": "", "typeshed/newmod.pyi": "", "typeshed/oldmod.pyi": "",
        "typeshed/pkg/__init__.pyi": "", "typeshed/pkg/sub.pyi": "", "typeshed/pkg/old.pyi": "",
        "typeshed/pkg/extra.pyi": "", "typeshed/stubonly.pyi": "",
    })

    def make_finder(entries=("lib",), version=(3, 11), **options):
        return finder_for(tmp_path, entries, stdlib_stubs=str(tmp_path / "typeshed"), python_version=version,
                          stdlib_folders=[str(tmp_path / "lib")], **options)

    return make_finder


STDLIB = [
    # entries, version, name, (source, stub, compiled, locations)
    (("lib",), (3, 11), "mod", ("lib/mod.py", "typeshed/mod.pyi", None, ())),
    (("lib",), (3, 11), "newmod", ("lib/newmod.py", None, None, ())),
    (("lib",), (3, 12), "newmod", ("lib/newmod.py", "typeshed/newmod.pyi", None, ())),
    (("lib",), (3, 11), "oldmod", None),
    (("lib",), (3, 9), "oldmod", (None, "typeshed/oldmod.pyi", None, ())),
    (("lib",), (3, 11), "pkg", ("lib/pkg/__init__.py", "typeshed/pkg/__init__.pyi", None, ("lib/pkg",))),
    (("lib",), (3, 11), "pkg.sub", ("lib/pkg/sub.py", "typeshed/pkg/sub.pyi", None, ())),
    (("lib",), (3, 9), "pkg.sub", ("lib/pkg/sub.py", None, None, ())),
    (("lib",), (3, 11), "pkg.old", ("lib/pkg/old.py", None, None, ())),
    (("lib",), (3, 11), "pkg.extra", (None, "typeshed/pkg/extra.pyi", None, ())),
    (("lib",), (3, 11), "stubonly", (None, "typeshed/stubonly.pyi", None, ())),
    (("user", "lib"), (3, 11), "mod", ("user/mod.py", None, None, ())),
    ((), (3, 11), "pkg", (None, "typeshed/pkg/__init__.pyi", None, ("typeshed/pkg",))),
    ((), (3, 11), "pkg.sub", (None, "typeshed/pkg/sub.pyi", None, ())),
    ((), (3, 9), "pkg.sub", None),
]


@pytest.mark.parametrize("entries, version, name, expected", STDLIB)
def test_standard_library_stubs(tmp_path, stdlib, entries, version, name, expected):
    assert short(stdlib(entries, version).find(name), tmp_path) == expected


def test_standard_library_stubs_describe_built_in_modules(tmp_path, stdlib):
    finder = stdlib((), builtin_modules=("mod",))
    assert short(finder.find("mod"), tmp_path) == (None, "typeshed/mod.pyi", "<built-in>", ())


def test_versions_file_missing_makes_every_stub_available(tmp_path, stdlib):
    (tmp_path / "typeshed" / "VERSIONS").unlink()
    assert stdlib((), (3, 11)).find("oldmod").stub.endswith("oldmod.pyi")


# ---- the file's folder and its package root ----------------------------------------------


@pytest.fixture
def project(tmp_path):
    make(tmp_path, {
        "proj/pkg/__init__.py": "", "proj/pkg/sub/__init__.py": "", "proj/pkg/sub/m.py": "",
        "proj/pkg/sub/util.py": "", "proj/pkg/a.py": "", "proj/script.py": "", "proj/helper.py": "",
        "e1/util.py": "", "e1/helper.py": "",
    })
    return tmp_path


FROM_FILE = [
    ("proj/pkg/sub/m.py", "util", "proj/pkg/sub/util.py"),
    ("proj/pkg/sub/m.py", "pkg.sub.util", "proj/pkg/sub/util.py"),
    ("proj/pkg/sub/m.py", "pkg.a", "proj/pkg/a.py"),
    ("proj/pkg/sub/m.py", "helper", "proj/helper.py"),
    ("proj/script.py", "helper", "proj/helper.py"),
    ("proj/script.py", "util", "e1/util.py"),
    (None, "helper", "e1/helper.py"),
    (None, "pkg", None),
]


@pytest.mark.parametrize("from_file, name, source", FROM_FILE)
def test_from_file_searches_its_folder_and_package_root_first(project, from_file, name, source):
    finder = finder_for(project, ("e1",))
    module_spec = finder.find(name, str(project / from_file) if from_file else None)
    assert (os.path.relpath(module_spec.source, project) if module_spec else None) == source


RELATIVE = [
    # file, name, level, absolute name
    ("proj/pkg/sub/m.py", "a", 2, "pkg.a"),
    ("proj/pkg/sub/m.py", "", 1, "pkg.sub"),
    ("proj/pkg/sub/m.py", "util", 1, "pkg.sub.util"),
    ("proj/pkg/sub/m.py", "x.y", 1, "pkg.sub.x.y"),
    ("proj/pkg/sub/m.py", "", 2, "pkg"),
    ("proj/pkg/sub/m.py", "a", 3, None),
    ("proj/pkg/sub/__init__.py", "", 1, "pkg.sub"),
    ("proj/pkg/sub/__init__.py", "a", 2, "pkg.a"),
    ("proj/pkg/__init__.py", "a", 1, "pkg.a"),
    ("proj/pkg/__init__.py", "", 2, None),
    ("proj/script.py", "helper", 1, None),
    ("proj/pkg/sub/m.py", "os", 0, "os"),
    ("proj/pkg/sub/m.py", "a..b", 1, None),
    ("proj/pkg/sub/unsaved.py", "util", 1, "pkg.sub.util"),
]


@pytest.mark.parametrize("path, name, level, expected", RELATIVE)
def test_resolve_relative(project, path, name, level, expected):
    assert finder_for(project, ("e1",)).resolve_relative(name, level, str(project / path)) == expected


@pytest.mark.parametrize("files, path, expected", [
    ({"x/pkg/__init__.py": "", "x/pkg/sub/__init__.py": "", "x/pkg/sub/m.py": ""}, "x/pkg/sub/m.py", "pkg.sub.m"),
    ({"x/pkg/__init__.py": ""}, "x/pkg/__init__.py", "pkg"),
    ({"x/pkg/__init__.py": ""}, "x/pkg", "pkg"),
    ({"x/m.py": ""}, "x/m.py", "m"),
    ({"x/pkg/__init__.py": "", "x/pkg/m.pyi": ""}, "x/pkg/m.pyi", "pkg.m"),
    ({"x/pkg/__init__.py": "", f"x/pkg/{SO}": ""}, f"x/pkg/{SO}", "pkg.m"),
    ({"x/foo-stubs/__init__.pyi": "", "x/foo-stubs/bar.pyi": ""}, "x/foo-stubs/bar.pyi", "foo.bar"),
    ({"e1/ns/inner/m.py": ""}, "e1/ns/inner/m.py", "ns.inner.m"),
    ({"e1/ns/pkg/__init__.py": "", "e1/ns/pkg/m.py": ""}, "e1/ns/pkg/m.py", "ns.pkg.m"),
    ({"e1/not-a-name/m.py": ""}, "e1/not-a-name/m.py", "m"),
    ({"e1/my-stubs/m.py": ""}, "e1/my-stubs/m.py", "m"),
])
def test_module_name_for(tmp_path, files, path, expected):
    make(tmp_path, files)
    assert finder_for(tmp_path, ("e1",)).module_name_for(str(tmp_path / path)) == expected


def test_module_name_for_standard_library_stubs(tmp_path, stdlib):
    assert stdlib(("lib",)).module_name_for(str(tmp_path / "typeshed/pkg/sub.pyi")) == "pkg.sub"


# ---- submodules ----------------------------------------------------------------------------


def test_submodules(tmp_path):
    make(tmp_path, {
        "e1/p/__init__.py": "", "e1/p/a.py": "", "e1/p/b.pyi": "", f"e1/p/{SO.replace('m.', 'c.')}": "",
        "e1/p/sub/__init__.py": "", "e1/p/ns/x.py": "", "e1/p/empty": None, "e1/p/__pycache__/a.pyc": "",
        "e1/p/not-a-name.py": "", "e1/p/data/readme.txt": "",
        "e1/p-stubs/__init__.pyi": "", "e1/p-stubs/stubbed.pyi": "",
    })
    finder = finder_for(tmp_path)
    assert finder.submodules(finder.find("p")) == ["a", "b", "c", "ns", "stubbed", "sub"]


def test_submodules_of_a_namespace_package_span_its_folders(tmp_path):
    make(tmp_path, {"e1/n/a.py": "", "e2/n/b.py": "", "e2/n/c/__init__.py": ""})
    finder = finder_for(tmp_path)
    assert finder.submodules(finder.find("n")) == ["a", "b", "c"]


def test_submodules_from_standard_library_stubs_follow_versions(tmp_path, stdlib):
    finder = stdlib(("lib",), (3, 9))
    assert finder.submodules(finder.find("pkg")) == ["extra", "old", "sub"]  # sub.pyi is for 3.10+ only
    finder = stdlib(("lib",), (3, 11))
    assert finder.submodules(finder.find("pkg")) == ["extra", "old", "sub"]  # old.py is still there
    finder = stdlib((), (3, 11))
    assert finder.submodules(finder.find("pkg")) == ["extra", "sub"]


def test_submodules_of_a_plain_module(tmp_path):
    make(tmp_path, {"e1/m.py": ""})
    finder = finder_for(tmp_path)
    assert finder.submodules(finder.find("m")) == []


# ---- changes on disk ----------------------------------------------------------------------------


def test_created_and_deleted_files_are_noticed(tmp_path):
    make(tmp_path, {"e1/p/__init__.py": "", "e1/n/a.py": ""})
    finder = finder_for(tmp_path)
    assert finder.find("m") is None and finder.find("p.s") is None
    make(tmp_path, {"e1/m.py": "", "e1/p/s.py": "", "e1/n/__init__.py": ""})
    assert finder.find("m").source.endswith("m.py")
    assert finder.find("p.s").source.endswith("s.py")
    assert finder.find("n").source.endswith("__init__.py")  # a namespace became a regular package
    assert finder.submodules(finder.find("p")) == ["s"]
    (tmp_path / "e1" / "m.py").unlink()
    (tmp_path / "e1" / "p" / "s.py").unlink()
    assert finder.find("m") is None and finder.find("p.s") is None
    assert finder.submodules(finder.find("p")) == []


def test_recently_checked_folders_are_trusted_until_refresh(tmp_path):
    make(tmp_path, {"e1/a.py": ""})
    finder = finder_for(tmp_path, recheck_after=3600)
    assert finder.find("m") is None
    make(tmp_path, {"e1/m.py": ""})
    assert finder.find("m") is None
    finder.refresh()
    assert finder.find("m").source.endswith("m.py")


def test_a_missing_search_folder_is_found_once_created(tmp_path):
    finder = finder_for(tmp_path)
    assert finder.find("m") is None
    make(tmp_path, {"e2/m.py": ""})
    assert finder.find("m").source.endswith("e2/m.py")


# ---- hostile trees ----------------------------------------------------------------------------


def test_symlink_loop_on_the_search_path(tmp_path):
    os.symlink(tmp_path / "b", tmp_path / "a")
    os.symlink(tmp_path / "a", tmp_path / "b")
    make(tmp_path, {"e1/m.py": ""})
    finder = ModuleFinder([str(tmp_path / "a"), str(tmp_path / "e1")], stdlib_stubs=None, recheck_after=0)
    assert finder.find("m").source.endswith("e1/m.py")
    assert finder.find("x") is None
    assert finder.module_name_for(str(tmp_path / "a" / "x.py")) == "x"


def test_symlink_loops_inside_a_package(tmp_path):
    make(tmp_path, {"e1/p/__init__.py": "", "e1/p/m.py": ""})
    os.symlink(tmp_path / "e1" / "p", tmp_path / "e1" / "p" / "again")  # a cycle through the package
    os.symlink("self", tmp_path / "e1" / "p" / "self")  # a link to itself
    finder = finder_for(tmp_path)
    assert finder.find("p.again.again.m").source.endswith("m.py")  # the interpreter finds it too
    assert finder.find("p" + ".again" * 100 + ".m") is None  # past the system's limit on links
    assert finder.find("p.self") is None
    assert finder.submodules(finder.find("p")) == ["again", "m"]


@pytest.mark.parametrize("entry", ["missing", "file.txt", "unreadable"])
def test_unusable_search_folders_are_skipped(tmp_path, entry):
    make(tmp_path, {"e1/m.py": "", "file.txt": "not a folder", "unreadable/m.py": ""})
    if entry == "unreadable":
        if os.geteuid() == 0:
            pytest.skip("root reads every folder")
        (tmp_path / "unreadable").chmod(0)
    try:
        finder = ModuleFinder([str(tmp_path / entry), str(tmp_path / "e1")], stdlib_stubs=None, recheck_after=0)
        assert finder.find("m").source.endswith("e1/m.py")
    finally:
        (tmp_path / "unreadable").chmod(0o755)


def test_very_deep_package_nesting(tmp_path):
    parts = [f"p{i}" for i in range(150)]
    folder = tmp_path / "e1"
    for part in parts:
        folder = folder / part
        folder.mkdir(parents=True)
        (folder / "__init__.py").write_text("")
    (folder / "leaf.py").write_text("")
    finder = finder_for(tmp_path)
    name = ".".join(parts + ["leaf"])
    module_spec = finder.find(name)
    assert module_spec is not None and module_spec.source == str(folder / "leaf.py")
    assert finder.module_name_for(module_spec.source) == name
    assert finder.resolve_relative("x", 150, module_spec.source) == "p0.x"
    assert finder.resolve_relative("x", 151, module_spec.source) is None


def test_nothing_is_imported_or_run(tmp_path):
    witness = tmp_path / "ran"
    make(tmp_path, {"e1/sideeffect.py": f"open({str(witness)!r}, 'w').close()\n", "e1/sideeffect.pyi": ""})
    finder = finder_for(tmp_path)
    assert finder.find("sideeffect") is not None
    assert finder.submodules(finder.find("sideeffect")) == []
    assert not witness.exists() and "sideeffect" not in sys.modules


# ---- the running interpreter's standard library -------------------------------------------------

needs_stubs = pytest.mark.skipif(DEFAULT_STDLIB_STUBS is None, reason="the standard library's stubs are not installed")


@pytest.fixture(scope="module")
def real():
    return ModuleFinder()


@needs_stubs
@pytest.mark.parametrize("name, source, stub, package", [
    ("os", "os.py", "os/__init__.pyi", False),
    ("os.path", "posixpath.py" if os.name != "nt" else "ntpath.py", "os/path.pyi", False),
    ("json", "json/__init__.py", "json/__init__.pyi", True),
    ("json.decoder", "json/decoder.py", "json/decoder.pyi", False),
    ("xml.etree.ElementTree", "xml/etree/ElementTree.py", "xml/etree/ElementTree.pyi", False),
    ("collections.abc", "collections/abc.py", "collections/abc.pyi", False),
])
def test_real_standard_library(real, name, source, stub, package):
    module_spec = real.find(name)
    assert module_spec.name == name
    assert module_spec.source.endswith(os.sep + source)
    assert module_spec.stub == os.path.join(DEFAULT_STDLIB_STUBS, stub)
    assert module_spec.is_package == package


@needs_stubs
@pytest.mark.parametrize("name", ["_socket", "sys", "math"])
def test_real_compiled_modules(real, name):
    module_spec = real.find(name)
    assert module_spec.source is None
    assert module_spec.compiled == "<built-in>" if name in sys.builtin_module_names else module_spec.compiled.endswith(".so")
    assert module_spec.stub == os.path.join(DEFAULT_STDLIB_STUBS, name + ".pyi")


@needs_stubs
def test_real_versions_file():
    assert ModuleFinder(python_version=(3, 10)).find("asyncio.taskgroups").stub is None
    assert ModuleFinder(python_version=(3, 11)).find("asyncio.taskgroups").stub.endswith("asyncio/taskgroups.pyi")


@needs_stubs
def test_real_submodules(real):
    assert real.submodules(real.find("os")) == ["path"]
    assert {"decoder", "encoder", "scanner", "tool"} <= set(real.submodules(real.find("json")))
    assert real.module_name_for(real.find("os.path").stub) == "os.path"
