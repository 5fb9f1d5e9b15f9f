"""Which files a folder walk yields: default exclusions, the
configuration's `exclude` and `extend-exclude`, nested `.gitignore` files
(and those above the walked folder up to the repository's top), and files
named explicitly."""

import os

import pytest

from roraruva.codewarnings.config import ConfigLookup, Overrides
from roraruva.codewarnings.scan import python_files as library_files
from roraruva.codewarnings.walk import python_files

FILES = [
    "repo/.git/hooks/h.py",
    "repo/a.py",
    "repo/notes.txt",
    "repo/.venv/lib/v.py",
    "repo/venv/v.py",
    "repo/build/b.py",
    "repo/dist/d.py",
    "repo/node_modules/n.py",
    "repo/src/__pycache__/c.py",
    "repo/src/site-packages/s.py",
    "repo/src/.tox/t.py",
    "repo/src/app.py",
    "repo/src/builder.py",
    "repo/src/gen/g.py",
    "repo/src/gen/keep.py",
    "repo/src/sub/x.py",
    "repo/src/sub/y_pb2.py",
    "repo/src/sub/deep/z.py",
    "repo/scratch.py",
    "repo/top_only.py",
    "repo/src/top_only.py",
]


@pytest.fixture
def repo(tmp_path, monkeypatch):
    for relative in FILES:
        path = tmp_path / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("")
    (tmp_path / "repo" / ".gitignore").write_text("# generated\nscratch.py\n/top_only.py\n*_pb2.py\n")
    (tmp_path / "repo" / "src" / ".gitignore").write_text("gen/*\n!gen/keep.py\ndeep/\n")
    monkeypatch.chdir(tmp_path / "repo")
    return tmp_path / "repo"


def walked(paths, lookup=None, force_exclude=False):
    return list(python_files(paths, lookup or ConfigLookup(), force_exclude))


def test_defaults_and_gitignore(repo):
    # A folder's own files first, then its sub-folders', each in sorted order.
    assert walked(["."]) == ["./a.py", "./src/app.py", "./src/builder.py", "./src/top_only.py", "./src/gen/keep.py",
                             "./src/sub/x.py"]


def test_the_library_walk_reads_no_configuration(repo):
    (repo / "pyproject.toml").write_text("[tool.roraruva]\nexclude = ['a.py']\n")
    assert "./a.py" in list(library_files(["."]))
    assert "./a.py" not in walked(["."])


def test_gitignore_files_above_the_walked_folder_apply_up_to_the_repository(repo, tmp_path):
    (repo / ".git" / "HEAD").write_text("")
    (tmp_path / ".gitignore").write_text("app.py\n")           # above the repository: not read
    assert walked(["src/sub"]) == ["src/sub/x.py"]               # the top's `*_pb2.py`, src's `deep/`
    assert walked([str(repo / "src")]) == [str(repo / "src" / name) for name in
                                           ("app.py", "builder.py", "top_only.py", "gen/keep.py", "sub/x.py")]


def test_without_a_repository_only_the_walked_folders_gitignore_files_apply(repo):
    os.rename(repo / ".git", repo / "git-was-here")
    assert walked(["src/sub"]) == ["src/sub/x.py", "src/sub/y_pb2.py", "src/sub/deep/z.py"]


@pytest.mark.parametrize("table, left_out, kept", [
    ("exclude = ['sub']", ["./src/sub/x.py"], ["./build/b.py", "./venv/v.py"]),    # in place of the defaults
    ("extend-exclude = ['sub', 'a.py']", ["./src/sub/x.py", "./a.py", "./build/b.py"], ["./src/app.py"]),
    ("extend-exclude = ['src/app.py']", ["./src/app.py"], ["./src/builder.py"]),
    ("extend-exclude = ['/app.py']", [], ["./src/app.py"]),                         # anchored at the file's folder
])
def test_configured_exclusions(repo, table, left_out, kept):
    (repo / "pyproject.toml").write_text(f"[tool.roraruva]\n{table}\n")
    files = walked(["."])
    assert [path for path in left_out if path in files] == []
    assert [path for path in kept if path in files] == kept


def test_a_nested_configuration_governs_its_folder(repo):
    (repo / "pyproject.toml").write_text("[tool.roraruva]\nextend-exclude = ['x.py']\n")
    (repo / "src" / "sub" / "pyproject.toml").write_text("[tool.roraruva]\n")
    assert "./src/sub/x.py" in walked(["."])


def test_command_line_exclusions_are_relative_to_the_current_folder(repo):
    (repo / "pyproject.toml").write_text("[tool.roraruva]\nextend-exclude = ['a.py']\n")
    lookup = ConfigLookup(Overrides(exclude=["src/sub"]))
    files = walked(["."], lookup)
    assert "./src/sub/x.py" not in files and "./build/b.py" in files
    assert "./a.py" not in files                                      # extend-exclude of the file stays


@pytest.mark.parametrize("path", ["build/b.py", "scratch.py", "src/gen/g.py", "src/sub/deep/z.py"])
def test_a_named_file_is_scanned_unless_force_exclude(repo, path):
    (repo / ".git" / "HEAD").write_text("")
    assert walked([path]) == [path]
    assert walked([path], force_exclude=True) == []


def test_force_exclude_keeps_files_not_excluded(repo):
    assert walked(["src/gen/keep.py", "a.py"], force_exclude=True) == ["src/gen/keep.py", "a.py"]


def test_a_named_excluded_folder_is_walked(repo):
    assert walked(["build"]) == ["build/b.py"]


def test_links_to_folders_are_not_followed(repo):
    os.symlink(repo / "src", repo / "link")
    assert not any(path.startswith("./link") for path in walked(["."]))


def test_a_gitignore_that_is_a_pipe_is_not_read(repo):
    """Reading it would block the walk."""
    os.remove(repo / "src" / ".gitignore")
    os.mkfifo(repo / "src" / ".gitignore")
    assert "./src/gen/g.py" in walked(["."])
