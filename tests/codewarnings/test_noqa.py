"""Suppression comments: which comments silence what, read from real
comment tokens, on the finding's line or its statement's first line; and
the scan (hence the workspace and the plugin) applying them."""

import textwrap

import pytest

from roraruva.codewarnings import noqa
from roraruva.codewarnings.codes import CodeSet
from roraruva.codewarnings.scan import NameScanner


@pytest.fixture(scope="module")
def scanner():
    return NameScanner()


def kept(scanner, source):
    """(code, line) of each finding the scan keeps."""
    return [(f.code, f.line) for f in scanner.scan_text(textwrap.dedent(source), "/p/m.py")]


@pytest.mark.parametrize("comment, silences", [
    ("# noqa", None),
    ("#noqa", None),
    ("# NOQA", None),
    ("# NoQa", None),
    ("# noqa:F401", ["F401"]),
    ("# noqa: F401, F841", ["F401", "F841"]),
    ("# noqa : F401", ["F401"]),
    ("# noqa:F401 F841", ["F401", "F841"]),
    ("# noqa: unused-import,unused-variable", ["unused-import", "unused-variable"]),
    ("# noqa: f401", ["f401"]),                         # codes in any case
    ("# type: ignore  # noqa: E999", ["E999"]),         # after another comment
    ("# noqa: F401 left over from the refactoring", ["F401"]),   # words after the codes name nothing
    ("# noqa: F401, bogus", ["F401"]),                  # an unknown code among known ones
])
def test_what_a_comment_silences(comment, silences):
    parsed = noqa.parse_comment(comment)
    assert (parsed if parsed is None else list(parsed.codes)) == silences


@pytest.mark.parametrize("comment", [
    "# a comment",
    "# noqa: bogus",            # names no code it knows: silences nothing
    "# noqa:",                  # announces codes and gives none
    "# noqanotreally",
    "# noqa-ish",
])
def test_comments_that_silence_nothing(comment):
    assert noqa.parse_comment(comment) is False


@pytest.mark.parametrize("source, expected", [
    # On the finding's own line: every code, or the codes named.
    ("import os  # noqa\n", []),
    ("import os  # noqa: F401\n", []),
    ("import os  # noqa: unused-import\n", []),
    ("import os  # noqa:F4\n", []),                                  # a prefix
    ("import os  # noqa: F841\n", [("unused-import", 1)]),           # another code
    ("import os  # noqa: XYZ1\n", [("unused-import", 1)]),           # an unknown code
    ("import os  # noqa:\n", [("unused-import", 1)]),
    ("import os\nimport sys  # noqa\n", [("unused-import", 1)]),     # another line's comment
    ("def f():\n    x = 1  # noqa: F841\n", []),
    ("def f():\n    x = missing  # noqa: F821\n", [("unused-variable", 2)]),
    ("def f():\n    x = missing  # noqa: F821, F841\n", []),
    # A statement over several lines: its first line's comment covers it all.
    ("from m import (  # noqa: F401\n    a,\n    b,\n)\n", []),
    ("from m import (  # noqa: F841\n    a,\n    b,\n)\n", [("unused-import", 2), ("unused-import", 3)]),
    ("from m import (\n    a,  # noqa\n    b,\n)\n", [("unused-import", 3)]),
    ("from m import a, \\\n    b  # noqa\n", [("unused-import", 1)]),   # a later line covers only itself
    ("from m import a, \\\n    b\n# noqa\n", [("unused-import", 1), ("unused-import", 2)]),
    ("def f(a=missing,  # noqa\n      b=gone):\n    pass\n", []),
    ("x = [  # noqa\n    missing,\n]\n", []),
    # Only comments count: text inside a string is no comment.
    ("import os; x = '# noqa'\n", [("unused-import", 1)]),
    ('import os; x = """\n# noqa\n"""\n', [("unused-import", 1)]),
    ('x = f"{missing} # noqa"\n', [("undefined-name", 1)]),
    ('x = """# noqa\n""" + missing\n', [("undefined-name", 2)]),
    # A text that does not parse: its syntax error too, and the findings
    # read from its tolerant parse.
    ("def f(:  # noqa: E999\n", []),
    ("def f(:  # noqa: syntax-error\n", []),
    ("def f(:  # noqa: F401\n", [("syntax-error", 1)]),
    ("x = (\nimport os  # noqa\n", [("syntax-error", 1)]),
    ("import os  # noqa\nimport json\nx = json.dumps(\nprint(1)\n", [("syntax-error", 3)]),
    ("import os  # noqa: F841\nimport json\nx = json.dumps(\nprint(1)\n", [("unused-import", 1), ("syntax-error", 3)]),
    ("import os\ndef f(:\n    pass\nimport sys  # noqa\n", [("unused-import", 1), ("syntax-error", 2)]),
], ids=lambda v: v if isinstance(v, str) else None)
def test_the_scan_applies_comments(scanner, source, expected):
    assert kept(scanner, source) == expected


def test_statement_first_lines():
    _, starts = noqa.suppressions("x = 1\nfrom m import (\n    a,\n\n    b)\ny = '''\n\n'''\n")
    assert starts == {3: 2, 5: 2, 7: 6, 8: 6}       # a blank line holds no finding


def test_a_comment_names_a_code_set():
    comments, _ = noqa.suppressions("import os  # noqa: F401\nimport sys  # noqa\n")
    assert isinstance(comments[1], CodeSet) and "unused-import" in comments[1] and comments[2] is None


def test_workspace_warnings_apply_comments(tmp_path):
    from roraruva.workspace.workspace import Workspace
    workspace = Workspace([str(tmp_path)], cache_dir=None)
    path = str(tmp_path / "m.py")
    findings = workspace.warnings(path, "import os  # noqa\nimport sys  # noqa: F841\n")
    assert [(f.line, f.code) for f in findings] == [(2, "unused-import")]
