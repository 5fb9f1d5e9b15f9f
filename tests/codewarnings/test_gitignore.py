"""`.gitignore` patterns: which relative paths a file's lines ignore."""

import pytest

from roraruva.codewarnings import gitignore


@pytest.mark.parametrize("lines, path, is_dir, expected", [
    # A name without `/` matches at any depth, files and folders.
    ("gen", "gen", True, True),
    ("gen", "a/b/gen", True, True),
    ("gen", "a/gen", False, True),
    ("gen", "generated", True, None),
    ("*.py", "a/b/x.py", False, True),
    ("*.py", "a/x.pyc", False, None),
    ("x?.py", "x1.py", False, True),
    ("x?.py", "x12.py", False, None),
    ("x?.py", "x/.py", False, None),                    # `?` stays within a segment
    ("[ab].py", "b.py", False, True),
    ("[!ab].py", "b.py", False, None),
    ("[!ab].py", "c.py", False, True),
    # A trailing `/`: folders only.
    ("out/", "out", True, True),
    ("out/", "out", False, None),
    ("out/", "a/out", True, True),
    # A `/` before the end anchors to the file's folder.
    ("/top.py", "top.py", False, True),
    ("/top.py", "a/top.py", False, None),
    ("a/b", "a/b", True, True),
    ("a/b", "x/a/b", True, None),
    ("a/*.py", "a/x.py", False, True),
    ("a/*.py", "a/b/x.py", False, None),                # `*` stays within a segment
    # `**`.
    ("**/gen", "gen", True, True),
    ("**/gen", "a/b/gen", True, True),
    ("a/**", "a/x.py", False, True),
    ("a/**", "a/b/c/x.py", False, True),
    ("a/**", "a", True, None),
    ("a/**/b", "a/b", True, True),
    ("a/**/b", "a/x/y/b", True, True),
    ("a/**/b", "a/xb", True, None),
    # Negation: the last matching line decides.
    ("*.py\n!keep.py", "keep.py", False, False),
    ("*.py\n!keep.py", "drop.py", False, True),
    ("!keep.py\n*.py", "keep.py", False, True),
    # Comments, blanks, escapes, trailing blanks.
    ("# gen\n\n   \n", "gen", True, None),
    ("\\#gen", "#gen", True, True),
    ("\\!gen", "!gen", True, True),
    ("gen   ", "gen", True, True),
    ("gen\r", "gen", True, True),
    ("a.b", "axb", False, None),                        # regular-expression characters are literal
    ("/", "x", False, None),
])
def test_patterns(lines, path, is_dir, expected):
    assert gitignore.ignored(gitignore.parse(lines), path, is_dir) is expected


def test_comments_and_blanks_make_no_rules():
    assert gitignore.parse("# a comment\n\n  \n") == ()
