"""Tolerant parsing: a tree of everything that parses, at true line numbers,
for text being typed and for hostile text, within a bounded amount of work."""

import ast

import pytest
from hypothesis import given, settings, strategies as st

from roraruva.workspace import recovery
from roraruva.workspace.recovery import ParseResult, SyntaxIssue, parse_tolerant


def defined(tree: ast.AST) -> set[str]:
    """The names a tree binds: definitions, parameters, assignment targets, imports."""
    names = set()
    for node in ast.walk(tree):
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.Name) and isinstance(node.ctx, ast.Store):
            names.add(node.id)
        elif isinstance(node, ast.alias):
            names.add(node.asname or node.name)
        elif isinstance(node, ast.arg):
            names.add(node.arg)
    return names


def scope_of(tree: ast.AST, name: str) -> ast.AST:
    return next(n for n in ast.walk(tree) if getattr(n, "name", None) == name)


def assert_positions_true(text: str, result: ParseResult) -> None:
    """Every name on a line that was not repaired sits where the input text
    has it, and no node lies past the last line."""
    lines = text.splitlines(keepends=False) if "\r" not in text else recovery._split_lines(text)
    repaired = {issue.line for issue in result.issues}
    for node in ast.walk(result.tree):
        if hasattr(node, "end_lineno") and node.end_lineno is not None:
            assert node.end_lineno <= max(len(lines), 1)
        if isinstance(node, ast.Name) and node.lineno not in repaired:
            line = lines[node.lineno - 1].encode()  # columns count UTF-8 bytes
            assert line[node.col_offset:node.end_col_offset].decode() == node.id


# ---- text that parses ---------------------------------------------------------------


def test_text_that_parses_is_parsed_once(monkeypatch):
    calls = []
    real = ast.parse
    monkeypatch.setattr(ast, "parse", lambda *a, **k: calls.append(a) or real(*a, **k))
    text = "import os\n\nclass C(object):\n    def m(self):\n        return os.sep\n"
    result = parse_tolerant(text, "m.py")
    assert len(calls) == 1
    assert result.issues == () and result.complete
    assert ast.dump(result.tree, include_attributes=True) == ast.dump(real(text), include_attributes=True)


@pytest.mark.parametrize("text", ["", "\n\n", "# only a comment\n", "x = 1"])
def test_trivial_texts(text):
    result = parse_tolerant(text)
    assert result.issues == ()
    assert isinstance(result.tree, ast.Module)


def test_parse_strict_is_quiet_and_restores_the_collector(recwarn):
    import gc
    recovery.parse_strict("x = '\\)' is 1\n")
    assert not recwarn.list
    assert gc.isenabled()
    with pytest.raises(SyntaxError):
        recovery.parse_strict("x = (\n")
    assert gc.isenabled()
    gc.disable()
    try:
        recovery.parse_strict("x = 1\n")
        assert not gc.isenabled()
    finally:
        gc.enable()


# ---- text being typed ---------------------------------------------------------------

TYPED = [
    # id, text, names that must survive, lines of the issues
    ("dot at end of line", "import os\nos.\nx = 1\n", {"os", "x"}, [2]),
    ("attribute in a method",
     "class C:\n    def m(self):\n        self.\n        return 1\n    def n(self):\n        pass\n",
     {"C", "m", "n", "self"}, [3]),
    ("unclosed call mid-file", "x = foo(1,\ny = 2\ndef f():\n    pass\n", {"x", "y", "f"}, [1]),
    ("unclosed call at the end", "x = 1\nfoo(1, ", {"x"}, [2]),
    ("unclosed call in a body",
     "def f():\n    x = foo(1,\n    return x\n\ndef g():\n    pass\n", {"f", "x", "g"}, [2]),
    ("half-written def with a body", "def f(a, b\n    return a\n", {"f", "a", "b"}, [1]),
    ("half-written def at the end", "def f(a, b):\n    return a\ndef g(\n", {"f", "a", "b"}, [3]),
    ("def without colon", "def f(a)\n    return a\nz = 1\n", {"f", "a", "z"}, [1]),
    ("unterminated string", "x = 'abc\ny = 2\n", {"x", "y"}, [1]),
    ("unterminated string with prefix", "x = rb'abc\ny = 2\n", {"x", "y"}, [1]),
    ("triple quote swallows the rest", "x = '''abc\ny = 2\ndef f():\n    pass\n", {"x", "y", "f"}, [1]),
    ("docstring before a broken method",
     "class C:\n    '''doc'''\n    def f(self:\n        pass\n    def g(self):\n        pass\nw = 1\n",
     {"C", "f", "g", "w"}, [3]),
    ("bracket swallows a class", "x = [1, 2,\ny = 2\nclass C:\n    a = 1\n", {"x", "y", "C", "a"}, [1]),
    ("bracket swallows a statement keyword",
     "def f():\n    x = g(1,\n    y = 2\n    return y\n", {"f", "x", "y"}, [2]),
    ("if without body", "if x:\ny = 1\n", {"y"}, [1]),
    ("header at the end", "import os\nfor x in os.environ:\n", {"os", "x"}, [2]),
    ("if without colon", "if x\n    y = 1\nz = 2\n", {"y", "z"}, [1]),
    ("unexpected indent", "a = 1\n    b = 2\n    c = 3\nd = 4\n", {"a", "d"}, [2]),
    ("unindent mismatch", "def f():\n    x = 1\n  y = 2\nz = 3\n", {"f", "x", "z"}, [3]),
    ("tabs and spaces", "if x:\n\tif y:\n        z = 1\nw = 2\n", {"w"}, [3]),
    ("stray closer", "x = 1)\ny = 2\n", {"y"}, [1]),
    ("f-string left open", "x = f'{a.'\ny = 1\n", {"y"}, [1]),
    ("lambda without body", "f(lambda: )\ny = 1\n", {"y"}, [1]),
    ("broken decorated def", "@dec\ndef f(a\n    return a\nz = 1\n", {"f", "z"}, [2]),
    ("broken else clause",
     "if a:\n    b = 1\nelse\n    c = 2\nd = 3\n", {"b", "d"}, [3]),
    ("broken match case",
     "match x:\n    case 1:\n        y = 1\n    case:\n        z = 2\nw = 3\n", {"w"}, [4]),
    ("crlf line ends", "import os\r\nos.\r\nx = 1\r\n", {"os", "x"}, [2]),
    ("lone cr line ends", "import os\ros.\rx = 1\r", {"os", "x"}, [2]),
    ("non-ascii before the error", "é = 'ü'\nλ = é.\nω = 1\n", {"é", "ω"}, [2]),
    ("indented snippet", "    x = 1\n    os.\n    y = 2\n", {"x", "y"}, [1, 2]),
    ("indented snippet, then column 0", "    x = 1\ny = 2\nz = (\n", {"x", "y", "z"}, [1]),
    # a `try` with no handler yet keeps its body's names
    ("try without a handler", "def f():\n    try:\n        a = 1\n    b = 2\n", {"f", "a", "b"}, [4]),
    ("try without a handler at the end", "try:\n    x = 1\n    w = 3\n", {"x", "w"}, [3]),
    # a short function with many unfinished lines keeps its names: each
    # line gets its own repair rounds
    ("many unfinished lines in a short block",
     "import re\ndef load(p):\n    with open(p) as fh:\n        m = re.match('a', fh.read())\n"
     "        x = (\n        if m\n        foo(\n        for i in\n        d = {\n        y = [1,\n"
     "        while z\n        s = 'abc\n        try\n        k = x +\n        fh.\n\n"
     "def other():\n    return 1\n",
     {"load", "p", "fh", "m", "other"}, [5]),
]


@pytest.mark.parametrize("text, names, issue_lines", [c[1:] for c in TYPED], ids=[c[0] for c in TYPED])
def test_typed_text_keeps_what_parses(text, names, issue_lines):
    result = parse_tolerant(text)
    assert names <= defined(result.tree)
    assert [issue.line for issue in result.issues][:len(issue_lines)] == issue_lines
    assert all(isinstance(issue, SyntaxIssue) and issue.message for issue in result.issues)
    assert_positions_true(text, result)


def test_repaired_def_keeps_its_scope():
    """A broken line inside a method leaves the method, and its parameters,
    in place: the cursor's scope is still found."""
    text = "class C:\n    def m(self, other):\n        other.\n        x = 1\n"
    result = parse_tolerant(text)
    method = scope_of(result.tree, "m")
    assert [a.arg for a in method.args.args] == ["self", "other"]
    assert "x" in defined(method)
    assert (method.lineno, method.end_lineno) == (2, 4)


def test_issue_positions_are_the_parsers():
    result = parse_tolerant("x = 1\ny = foo(1,\n")
    assert result.issues == (SyntaxIssue(2, 7, "'(' was never closed"),)


# ---- long blocks: each statement of the body is repaired alone -----------------------


def test_long_class_body_keeps_every_method():
    methods = "".join(f"    def m{i}(self):\n        self.x{i} = {i}\n        return self.x{i}\n" for i in range(40))
    lines = ("class Big(Base):\n" + methods).splitlines(keepends=True)
    broken = {2, 41, 83, 116}  # assignments in m0, m13, m27 and m38
    for i in broken:
        lines[i] = "        self.\n"
    text = "".join(lines)
    result = parse_tolerant(text)
    big = scope_of(result.tree, "Big")
    assert [n.name for n in big.body] == [f"m{i}" for i in range(40)]
    assert (big.lineno, big.end_lineno) == (1, len(lines))
    assert sorted(issue.line for issue in result.issues) == sorted(i + 1 for i in broken)
    assert_positions_true(text, result)


def test_long_block_with_broken_header_keeps_its_body():
    body = "".join(f"    v{i} = {i}\n" for i in range(30))
    result = parse_tolerant("def f(a,, b):\n" + body)
    assert {f"v{i}" for i in range(30)} <= defined(result.tree)


# ---- hostile text: nothing escapes ----------------------------------------------------

HOSTILE = [
    ("NUL bytes", "x = 1\0\ny = 2\n", {"x", "y"}, "null bytes"),
    ("lone surrogate", "x = '\ud800'\ny = 2\n", {"x", "y"}, "surrogate"),
    ("expression nested too deep", "a = 1\nx = " + "-" * 100000 + "1\ny = 2\n", {"a", "y"}, "nesting"),
    ("attribute chain too deep", "a = 1\nx = b" + ".c" * 100000 + "\ny = 2\n", {"a", "y"}, "nesting"),
    ("too many parentheses", "a = 1\nx = " + "(" * 300 + ")" * 300 + "\ny = 2\n", {"a", "y"}, "parentheses"),
    ("blocks nested too deep",
     "a = 1\n" + "".join(" " * i + "if x:\n" for i in range(120)) + " " * 120 + "pass\ny = 2\n",
     {"a", "y"}, "indentation"),
    ("binary junk", bytes(range(256)).decode("latin-1") * 4 + "\ny = 2\n", {"y"}, ""),
]


@pytest.mark.parametrize("text, names, message", [c[1:] for c in HOSTILE], ids=[c[0] for c in HOSTILE])
def test_hostile_text_answers_a_tree(text, names, message):
    result = parse_tolerant(text)
    assert names <= defined(result.tree)
    assert result.issues
    assert message in " ".join(issue.message for issue in result.issues)


@pytest.mark.parametrize("string", [
    "'" + "\\'" * (1 << 19) + "'",
    "'''" + "''a" * (1 << 18) + "'''",
    "'''" + "\\'" * (1 << 19) + "'''",
], ids=["escaped quotes", "triple, quote pairs", "triple, escaped quotes"])
def test_a_million_character_string_line_before_an_error(string):
    """The scan finds where each string ends in linear time: the line of
    the string is kept and the broken line after it repaired."""
    result = parse_tolerant(f"s = {string}\nx = (1,\ny = 2\n")
    assert {"s", "x", "y"} <= defined(result.tree)
    assert [issue.line for issue in result.issues] == [2]


def test_statements_that_open_brackets_on_every_line():
    """Every line leaves a bracket open: all are closed in one round, not one
    parse per line."""
    text = "x = (\n" * 2000
    result = parse_tolerant(text)
    assert len(result.tree.body) == 2000
    assert len(result.issues) == 2000


# ---- bounded work -----------------------------------------------------------------------


@pytest.fixture
def parse_counter(monkeypatch):
    """Counts the parses and the characters of text the parser reads: all of
    a text that parses, up to the error of one that does not (the blank lines
    that place a piece at its line numbers are left out)."""
    counts = {"parses": 0, "chars": 0}
    real = recovery.parse_strict

    def counting(source, filename="<unknown>"):
        counts["parses"] += 1
        text = source.lstrip("\n")
        try:
            tree = real(source, filename)
        except SyntaxError as exc:
            read = (exc.lineno or 0) - (len(source) - len(text))
            counts["chars"] += len("".join(text.splitlines(keepends=True)[:max(read, 0)]))
            raise
        counts["chars"] += len(text)
        return tree

    monkeypatch.setattr(recovery, "parse_strict", counting)
    return counts


def generated(functions: int) -> list[str]:
    return "".join(
        f"def f{i}(a, b=1):\n    x = a.b(b, [1, 2])\n    return x + {i}\n\n" for i in range(functions)
    ).splitlines(keepends=True)


@pytest.mark.parametrize("every", [1, 3, 50])
def test_work_grows_linearly_with_errors(parse_counter, every):
    """Many errors cost a few parses each and about one pass over the text
    (a parse stops at the first error), not one whole parse per error."""
    lines = generated(500)
    broken = range(1, len(lines), 4 * every)  # the first body line of every `every`-th function
    for i in broken:
        lines[i] = "    os.\n"
    text = "".join(lines)
    result = parse_tolerant(text)
    assert len(result.issues) == len(broken)
    assert {f"f{i}" for i in range(500)} <= defined(result.tree)
    assert parse_counter["parses"] <= 4 * len(broken) + 8
    assert parse_counter["chars"] <= 4 * len(text)


def test_spent_budget_blanks_what_is_left(monkeypatch):
    monkeypatch.setattr(recovery, "_MAX_PARSES", 20)
    lines = generated(100)
    for i in range(1, len(lines), 4):
        lines[i] = "    os.\n"
    text = "".join(lines)
    result = parse_tolerant(text)
    kept = defined(result.tree)
    assert "f0" in kept and "f99" not in kept
    assert_positions_true(text, result)


# ---- any text at all ----------------------------------------------------------------------

FRAGMENTS = st.sampled_from([
    "def f(", "class C", "(", ")", "[", "]", "{", "}", ":", ",", ".", "'", '"', "'''", '"""', "f'{",
    "x", "os.path", "=", "lambda", "if", "else", "return", "import", "from", "@d", "#", "\\", "1.",
    " ", "    ", "\t", "\n", "\r\n", "\r", "é", "\0", "pass", "match x:", "case 1:", "async", "await",
])


@settings(max_examples=300, deadline=None)
@given(st.lists(FRAGMENTS, max_size=60).map("".join))
def test_any_text_answers_a_tree_at_true_lines(text):
    result = parse_tolerant(text)
    assert isinstance(result.tree, ast.Module)
    line_count = len(recovery._split_lines(text))
    for node in ast.walk(result.tree):
        if isinstance(node, ast.stmt):
            assert 1 <= node.lineno <= node.end_lineno <= max(line_count, 1)
    for issue in result.issues:
        assert 1 <= issue.line <= max(line_count, 1)
