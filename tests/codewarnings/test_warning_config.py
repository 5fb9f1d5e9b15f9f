"""`[tool.roraruva]`: each key, what select and ignore report together,
globs, finding the file that applies by walking up, re-reading an edited
file, and one clear line for each kind of bad configuration."""

import os

import pytest

from roraruva.codewarnings.codes import CodeSet
from roraruva.codewarnings.config import (DEFAULT_EXCLUDE, ConfigError, ConfigLookup, Globs, Overrides, Settings,
                                          load, parse_table)
from roraruva.codewarnings.messages import Finding

ROOT = "/proj"


def settings(**table):
    return parse_table({key.replace("_", "-"): value for key, value in table.items()}, ROOT, "pyproject.toml")


# ---- what is reported -------------------------------------------------------------------

@pytest.mark.parametrize("table, reported, dropped", [
    ({}, ["unused-import", "unused-variable", "undefined-name", "syntax-error"], []),
    ({"select": ["F401"]}, ["unused-import"], ["unused-variable", "undefined-name"]),
    ({"select": ["unused-variable"]}, ["unused-variable"], ["unused-import"]),
    ({"select": ["F8"]}, ["unused-variable", "undefined-name"], ["unused-import"]),
    ({"ignore": ["F841"]}, ["unused-import", "undefined-name"], ["unused-variable"]),
    ({"ignore": ["F"]}, ["syntax-error", "unreadable-file"], ["unused-import", "undefined-name"]),
    # The more specific code wins; on a tie, ignore.
    ({"select": ["F"], "ignore": ["F401"]}, ["unused-variable"], ["unused-import"]),
    ({"select": ["F401"], "ignore": ["F"]}, ["unused-import"], ["unused-variable"]),
    ({"select": ["F401"], "ignore": ["unused-import"]}, [], ["unused-import"]),
    ({"select": ["F4", "F8"], "ignore": ["F84"]}, ["unused-import", "undefined-name"], ["unused-variable"]),
    # A file that was not scanned is reported whatever select says, unless ignored.
    ({"select": ["F401"]}, ["syntax-error", "unreadable-file"], []),
    ({"ignore": ["E999"]}, ["unreadable-file"], ["syntax-error"]),
])
def test_select_and_ignore(table, reported, dropped):
    chosen = settings(**table)
    assert [code for code in reported if chosen.reports(code, "/proj/m.py")] == reported
    assert [code for code in dropped if chosen.reports(code, "/proj/m.py")] == []


@pytest.mark.parametrize("glob, path, matches", [
    ("__init__.py", "/proj/pkg/__init__.py", True),          # no `/`: at any depth
    ("__init__.py", "/proj/__init__.py", True),
    ("tests/*", "/proj/tests/test_a.py", True),
    ("tests/*", "/proj/tests/sub/test_a.py", True),           # below a matching folder
    ("tests/*", "/proj/src/tests/test_a.py", False),          # anchored to the file's folder
    ("tests/", "/proj/tests/test_a.py", True),
    ("**/test_*.py", "/proj/a/b/test_x.py", True),
    ("test_?.py", "/proj/test_a.py", True),
    ("test_?.py", "/proj/test_ab.py", False),
    ("/m.py", "/proj/m.py", True),
    ("/m.py", "/proj/sub/m.py", False),
    ("m.py", "/elsewhere/m.py", True),                        # outside the folder: by name only
    ("sub/m.py", "/elsewhere/sub/m.py", False),
])
def test_per_file_ignores_globs(glob, path, matches):
    chosen = settings(per_file_ignores={glob: ["F401"]})
    assert chosen.reports("unused-import", path) is not matches
    assert chosen.reports("unused-variable", path)


def test_per_file_ignores_add_to_ignore():
    chosen = settings(ignore=["F841"], per_file_ignores={"gen/**": ["F"], "*.py": ["unused-import"]})
    assert [chosen.reports(code, "/proj/gen/x.py") for code in ("unused-import", "undefined-name", "syntax-error")] \
        == [False, False, True]
    assert [chosen.reports(code, "/proj/x.py") for code in ("unused-import", "unused-variable", "undefined-name")] \
        == [False, False, True]


def test_keep_filters_findings_by_their_path():
    chosen = settings(per_file_ignores={"gen/*": ["F401"]})
    findings = [Finding("/proj/gen/a.py", 1, 0, None, "unused-import", "m"),
                Finding("/proj/a.py", 1, 0, None, "unused-import", "m")]
    assert chosen.keep(findings) == findings[1:]


@pytest.mark.parametrize("table, path, excluded", [
    ({}, "/proj/.venv", True),
    ({}, "/proj/src/__pycache__", True),
    ({}, "/proj/src/build", True),
    ({}, "/proj/src/builder", False),
    ({"exclude": ["gen"]}, "/proj/gen", True),
    ({"exclude": ["gen"]}, "/proj/.venv", False),              # exclude replaces the defaults
    ({"extend_exclude": ["gen"]}, "/proj/.venv", True),        # extend-exclude adds to them
    ({"extend_exclude": ["gen"]}, "/proj/a/gen", True),
    ({"extend_exclude": ["docs/conf.py"]}, "/proj/docs/conf.py", True),
    ({"extend_exclude": ["docs/conf.py"]}, "/proj/a/docs/conf.py", False),
    ({"extend_exclude": ["*_pb2.py"]}, "/proj/a/x_pb2.py", True),
])
def test_exclude(table, path, excluded):
    assert settings(**table).excludes(path) is excluded


def test_default_exclusions():
    assert {".git", ".hg", ".venv", "venv", ".tox", ".nox", "__pycache__", "build", "dist", "node_modules",
            "site-packages"} <= set(DEFAULT_EXCLUDE)


def test_command_line_overrides_the_file():
    chosen = settings(select=["F401"], ignore=["F841"], exclude=["gen"], extend_exclude=["old"],
                      per_file_ignores={"x.py": ["F821"]})
    overridden = chosen.overridden(Overrides(CodeSet(["F8"]), CodeSet(()), ["cli"], None), "/cwd")
    assert [overridden.reports(code, "/proj/m.py") for code in ("unused-import", "unused-variable")] \
        == [False, True]
    assert not overridden.reports("undefined-name", "/proj/x.py")      # per-file ignores stay
    assert overridden.excludes("/cwd/cli") and not overridden.excludes("/proj/gen")
    assert overridden.excludes("/proj/old")                            # not overridden: the file's


# ---- bad configurations -----------------------------------------------------------------------

P = "pyproject.toml: [tool.roraruva]"


@pytest.mark.parametrize("table, message", [
    (3, "pyproject.toml: [tool.roraruva]: expected a table, got 3"),
    ({"select": 3}, f"{P} select: expected a list of codes, got 3"),
    ({"select": "F401"}, f"{P} select: expected a list of codes, got 'F401'"),
    ({"ignore": ["F401", 7]}, f"{P} ignore: expected a list of codes, got 7 in it"),
    ({"ignore": ["F401", "F999"]}, f"{P} ignore: unknown code 'F999'"),
    ({"select": ["unused-imports"]}, f"{P} select: unknown code 'unused-imports'"),
    ({"exclude": True}, f"{P} exclude: expected a list of globs, got true"),
    ({"extend-exclude": {"a": 1}}, f"{P} extend-exclude: expected a list of globs, got a table"),
    ({"per-file-ignores": ["x"]}, f"{P} per-file-ignores: expected a table of glob = [codes], got ['x']"),
    ({"per-file-ignores": {"tests/*": "F401"}},
     f"{P} per-file-ignores 'tests/*': expected a list of codes, got 'F401'"),
    ({"per-file-ignores": {"tests/*": ["Q000"]}}, f"{P} per-file-ignores 'tests/*': unknown code 'Q000'"),
    ({"selects": ["F"]},
     f"{P} unknown key 'selects' (known: select, ignore, exclude, extend-exclude, per-file-ignores)"),
    ({"extend_exclude": []}, f"{P} unknown key 'extend_exclude' "
                             "(known: select, ignore, exclude, extend-exclude, per-file-ignores)"),
])
def test_bad_tables(table, message):
    with pytest.raises(ConfigError) as error:
        parse_table(table, ROOT, "pyproject.toml")
    assert str(error.value) == message


@pytest.mark.parametrize("content, message", [
    (b"[tool.roraruva]\nselect == 3\n", "not valid TOML: "),
    (b"[tool.roraruva]\nselect = [\"F401\"]\nselect = []\n", "not valid TOML: "),
    (b"[tool.roraruva]\nselect = ['\xff']\n", "not valid TOML: the file is not UTF-8"),
])
def test_unreadable_toml(tmp_path, monkeypatch, content, message):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "pyproject.toml").write_bytes(content)
    with pytest.raises(ConfigError) as error:
        load("pyproject.toml")
    assert str(error.value).startswith(f"pyproject.toml: {message}")
    if message.endswith(": "):
        assert "line" in str(error.value)          # tomllib's place of the fault


def test_error_names_the_file_as_the_user_reaches_it(tmp_path, monkeypatch):
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "pyproject.toml").write_text("[tool.roraruva]\nselect = 3\n")
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ConfigError, match=r"^sub/pyproject.toml: \[tool.roraruva\] select"):
        load(str(tmp_path / "sub" / "pyproject.toml"))
    monkeypatch.chdir(tmp_path / "sub")
    outside = tmp_path / "pyproject.toml"
    outside.write_text("[tool.roraruva]\nselect = 3\n")
    with pytest.raises(ConfigError, match=f"^{tmp_path}/pyproject.toml: "):
        load(str(outside))


def test_a_file_without_the_table(tmp_path):
    (tmp_path / "pyproject.toml").write_text("[project]\nname = 'x'\n[tool.other]\nselect = 3\n")
    assert load(str(tmp_path / "pyproject.toml")) is None


# ---- which file applies ------------------------------------------------------------------------

@pytest.fixture
def project(tmp_path):
    """proj/ (select F401), proj/pkg/ (a pyproject.toml without the table),
    proj/pkg/inner/ (ignore F)."""
    def write(relative, text):
        path = tmp_path / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    write("proj/pyproject.toml", "[tool.roraruva]\nselect = ['F401']\n")
    write("proj/pkg/pyproject.toml", "[project]\nname = 'pkg'\n")
    write("proj/pkg/inner/pyproject.toml", "[tool.roraruva]\nignore = ['F']\n")
    write("proj/pkg/m.py", "")
    return tmp_path


@pytest.mark.parametrize("relative, source", [
    ("proj/m.py", "proj/pyproject.toml"),
    ("proj/pkg/m.py", "proj/pyproject.toml"),          # the file without the table is passed over
    ("proj/pkg/deep/er/m.py", "proj/pyproject.toml"),
    ("proj/pkg/inner/m.py", "proj/pkg/inner/pyproject.toml"),
    ("proj/pkg/inner/x/m.py", "proj/pkg/inner/pyproject.toml"),
    ("m.py", None),                                    # none above: the defaults
])
def test_nearest_file_with_the_table(project, monkeypatch, relative, source):
    monkeypatch.chdir(project)
    found = ConfigLookup().for_path(str(project / relative))
    assert found.source == source
    if source is not None:
        assert found.root == str(project / os.path.dirname(source))


def test_a_folder_is_its_own_start(project):
    assert ConfigLookup().for_path(str(project / "proj" / "pkg" / "inner"), is_dir=True).select is None


def test_an_edited_file_is_read_again(project):
    lookup = ConfigLookup()
    path = project / "proj" / "pkg" / "m.py"
    assert not lookup.for_path(str(path)).reports("unused-variable", str(path))
    assert lookup.for_path(str(path)) is lookup.for_path(str(path))           # kept
    (project / "proj" / "pyproject.toml").write_text("[tool.roraruva]\nselect = ['F841', 'F401']\n")
    assert lookup.for_path(str(path)).reports("unused-variable", str(path))
    (project / "proj" / "pyproject.toml").write_text("[tool.roraruva]\nselect = 'F841'\n")
    for _ in range(2):                                                        # a kept error, raised again
        with pytest.raises(ConfigError, match="select: expected a list of codes"):
            lookup.for_path(str(path))
    (project / "proj" / "pkg" / "pyproject.toml").write_text("[tool.roraruva]\n")
    assert lookup.for_path(str(path)).select is None                          # a new nearer table


def test_overrides_apply_to_every_file_and_to_the_defaults(project, monkeypatch):
    monkeypatch.chdir(project)
    lookup = ConfigLookup(Overrides(select=CodeSet(["F841"])))
    for path in (project / "proj" / "m.py", project / "m.py"):
        chosen = lookup.for_path(str(path))
        assert chosen.reports("unused-variable", str(path)) and not chosen.reports("unused-import", str(path))


def test_globs_of_an_empty_pattern_match_nothing():
    assert not Globs(ROOT, ["", "/"]).matches("/proj/x.py")
    assert Settings(ROOT).excludes("/proj/.git/x.py")
