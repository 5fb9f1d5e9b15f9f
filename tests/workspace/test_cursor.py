"""The completion point read from text being typed: the partial name, the
expression before the dot, the call around the cursor, and the places where
nothing is to be completed."""

import re
import time

import pytest
from hypothesis import given, settings, strategies as st

from roraruva.workspace.cursor import CompletionPoint, PositionError, find_completion_point
from textcursor import locate


def at(source: str) -> CompletionPoint:
    """The point at the `|` in `source` (the `|` is removed; the source is
    taken as written, indentation included)."""
    marked = locate(source, dedent=False)
    point = find_completion_point(marked.text, marked.line, marked.column)
    assert point.offset == marked.offset
    return point


def answer(point: CompletionPoint) -> tuple:
    return point.partial, point.target, point.call, point.suppressed


# ---- attributes, names, calls -----------------------------------------------------------

CASES = [
    # source with the cursor, (partial, target, call, suppressed)
    ("os.|", ("", "os", None, False)),
    ("os.pa|", ("pa", "os", None, False)),
    ("os.pa|th", ("pa", "os", None, False)),
    ("a.b().c.|", ("", "a.b().c", None, False)),
    ("x[1].|", ("", "x[1]", None, False)),
    ("x = y.z(1)[2].w.|", ("", "y.z(1)[2].w", None, False)),
    ("(a + b).|", ("", "(a + b)", None, False)),
    ('"s".|', ("", '"s"', None, False)),
    ("rb'x'.|", ("", "rb'x'", None, False)),
    ("'a' 'b'.|", ("", "'a' 'b'", None, False)),
    ("{1: 2}.|", ("", "{1: 2}", None, False)),
    ("[1, 2].|", ("", "[1, 2]", None, False)),
    ("print(x).|", ("", "print(x)", None, False)),
    ("a . b .|", ("", "a . b", None, False)),
    ("c = ('x'\n'y').|", ("", "('x'\n'y')", None, False)),
    ("return self.items[0].|", ("", "self.items[0]", None, False)),
    ("await x.y.|", ("", "x.y", None, False)),
    ("not x.|", ("", "x", None, False)),
    ("a = \\\n  os.|", ("", "os", None, False)),
    ("val|", ("val", None, None, False)),
    ("x = [a for a in b|", ("b", None, None, False)),
    ("\tx = é.|", ("", "é", None, False)),
    ("λ = 1; é.ü|", ("ü", "é", None, False)),
    # calls
    ("foo(|", ("", None, "foo", False)),
    ("foo (|", ("", None, "foo", False)),
    ("foo(1, |", ("", None, "foo", False)),
    ("foo(a=1, b|", ("b", None, "foo", False)),
    ("foo(a, *args, |", ("", None, "foo", False)),
    ("foo(bar(|", ("", None, "bar", False)),
    ("foo.bar(1, ke|", ("ke", None, "foo.bar", False)),
    ("x.y()[0].z(|", ("", None, "x.y()[0].z", False)),
    ("foo(\n  a,\n  b|", ("b", None, "foo", False)),
    ("foo(a,\n    bar.baz(|", ("", None, "bar.baz", False)),
    ("foo(1,  # comment (\n  ke|", ("ke", None, "foo", False)),
    ('print("(", |', ("", None, "print", False)),
    ("@dec(|", ("", None, "dec", False)),
    ("class C:\n    def m(self):\n        return self.f(a,\n            |", ("", None, "self.f", False)),
    ("foo(x.|", ("", "x", None, False)),
    ("foo(lambda: |", ("", None, None, False)),
    ("foo(x=|", ("", None, None, False)),
    ("foo(*|", ("", None, None, False)),
    ("foo(a + b|", ("b", None, None, False)),
    ("foo[1, |", ("", None, None, False)),
    ("(a, |", ("", None, None, False)),
    ("if (|", ("", None, None, False)),
    ("def f(a|", ("a", None, None, False)),
    ("class C(B|", ("B", None, None, False)),
    # nothing to complete
    ("# os.|", ("", None, None, True)),
    ("x = 1  # os.pa|", ("pa", None, None, True)),
    ('"os.|', ("", None, None, True)),
    ("'a' + 'os.pa|", ("pa", None, None, True)),
    ("s = '''abc\ndef.|", ("", None, None, True)),
    ("x = 'abc\\|", ("", None, None, True)),              # right after a backslash in a string
    ("1.|", ("", None, None, True)),
    ("1_000.|", ("", None, None, True)),
    ("x = 12|", ("", None, None, True)),
    ("x = 1.e|", ("", None, None, True)),
    ("x = (.|", ("", None, None, True)),
    ("...|", ("", None, None, True)),
    # a complete number, then an attribute dot
    ("1.0.|", ("", "1.0", None, False)),
    ("1e5.|", ("", "1e5", None, False)),
    ("1j.|", ("", "1j", None, False)),
    ("0x1f.|", ("", "0x1f", None, False)),
    ("1 .|", ("", "1", None, False)),
    ("x1.|", ("", "x1", None, False)),
    # strings and brackets before the cursor that are closed
    ("s = '''abc'''\nos.|", ("", "os", None, False)),
    ('s = """abc"""\nos.|', ("", "os", None, False)),
    ("s = '''it's ''quoted'''\nos.|", ("", "os", None, False)),
    ("s = '''a\\''''\nos.|", ("", "os", None, False)),      # an escaped quote before the closing ones
    ("x = 'abc\nos.|", ("", "os", None, False)),
    ("x = ')' + 'a'\nfoo(|", ("", None, "foo", False)),
    # f-strings: the fields are code
    ("f'{os.pa|}'", ("pa", "os", None, False)),
    ("f'{x:{y.|}}'", ("", "y", None, False)),
    ("f'{d[\"k\"].|'", ("", 'd["k"]', None, False)),
    ("f'{foo(|'", ("", None, "foo", False)),
    ("f'abc {x} de|'", ("de", None, None, True)),
    ("f'{{os.|'", ("", None, None, True)),
    ("f'{x:>1|'", ("", None, None, True)),
    ("f'{x!r|'", ("r", None, None, True)),
    ("f'{\"os.|'", ("", None, None, True)),
    ("rb'{os.|'", ("", None, None, True)),
]


@pytest.mark.parametrize("source, expected", CASES, ids=[c[0] for c in CASES])
def test_completion_point(source, expected):
    assert answer(at(source)) == expected


@pytest.mark.parametrize("source, subscript, partial", [
    # the string that opens a subscript: a key being written
    ("d['|", "d", ""),
    ("d['ti|", "d", "ti"),
    ('d["ti|"]', "d", "ti"),
    ("x = self.data[ 'a b|", "self.data", "a b"),
    ("f(a, cfg['|", "cfg", ""),
    ("get()['|", "get()", ""),
    ("d[r'|", "d", ""),
    # any other string: nothing to complete
    ("x = '|", None, ""),
    ("[ '|", None, ""),
    ("x in ['|", None, ""),
    ("d[1, '|", None, ""),
    ("d[b'|", None, ""),
    ("d[f'|", None, ""),
])
def test_dict_key_points(source, subscript, partial):
    point = at(source)
    assert point.subscript == subscript
    if subscript is None:
        assert point.suppressed
    else:
        assert (point.partial, point.suppressed, point.target, point.call) == (partial, False, None, None)


@pytest.mark.parametrize("source, start", [
    ("x = os.pa|", 4),
    ("x = os.|", 4),
    ("x = ab|", 4),
    ("x = |", 4),
    ("foo(1, ke|", 7),
    ("a = (b\n  + c).d|", 4),
    ("x = 1  # os.pa|", 12),
    ("x = 'os.pa|", 8),
    ("x = 1.e|", 7),
])
def test_start(source, start):
    assert at(source).start == start


# ---- import statements --------------------------------------------------------------------

IMPORTS = [
    # source, (partial, target, import_kind, suppressed)
    ("import o|", ("o", None, "module", False)),
    ("import |", ("", None, "module", False)),
    ("import os.pa|", ("pa", "os", "module", False)),
    ("import os.path, xml.etree.|", ("", "xml.etree", "module", False)),
    ("import os as o|", ("o", None, None, True)),
    ("from o|", ("o", None, "module", False)),
    ("from .|", ("", ".", "module", False)),
    ("from .m|", ("m", ".", "module", False)),
    ("from ..a.b|", ("b", "..a", "module", False)),
    ("from os imp|", ("imp", None, None, True)),
    ("from os import pa|", ("pa", "os", "name", False)),
    ("from . import |", ("", ".", "name", False)),
    ("from .m import (a,\n    b|", ("b", ".m", "name", False)),
    ("from os import path as p|", ("p", None, None, True)),
    ("if x:\n    from os import pa|", ("pa", "os", "name", False)),
    ("x = 1; import o|", ("o", None, "module", False)),
    ("importlib.|", ("", "importlib", None, False)),
]


@pytest.mark.parametrize("source, expected", IMPORTS, ids=[c[0] for c in IMPORTS])
def test_import_statements(source, expected):
    point = at(source)
    assert (point.partial, point.target, point.import_kind, point.suppressed) == expected
    assert point.call is None


def test_import_start_is_the_module_path():
    assert at("from os.path import jo|").start == len("from ")
    assert at("import xml.etree.El|").start == len("import ")


# ---- where the scan starts ----------------------------------------------------------------


def test_def_shown_in_a_docstring_is_no_place_to_start():
    """A `def` line inside a docstring passes for a statement when a stray
    triple quote turned the count over: the docstring must not swallow the
    code after it."""
    text = (
        "# a stray ''' in a comment\n"
        "def outer():\n"
        "    '''Example:\n\n"
        "    def shown():\n"
        "        pass\n"
        "    '''\n"
        "    return os.pa|"
    )
    assert answer(at(text)) == ("pa", "os", None, False)


def test_call_opened_before_the_nearest_statement_line():
    text = "def f():\n    return g(a,\n" + "".join(f"          x{i},\n" for i in range(50)) + "          |"
    assert at(text).call == "g"


def test_cursor_inside_a_docstring():
    assert at('def f():\n    """Return os.pa|\n    """\n').suppressed


# Strings of a million characters on one line: the closing quote is found in
# time linear in the string however its body is made.
LONG = 1 << 20
LONG_STRINGS = [
    # id, quote, body
    ("plain", "'", "x" * LONG),
    ("escaped quotes", "'", "\\'" * (LONG // 2)),
    ("backslashes", "'", "\\\\" * (LONG // 2)),
    ("triple, plain", "'''", "x" * LONG),
    ("triple, escaped quotes", "'''", "\\'" * (LONG // 2)),
    ("triple, lone quotes", "'''", "'a" * (LONG // 2)),
    ("triple, quote pairs", "'''", "''a" * (LONG // 3)),
]


@pytest.mark.parametrize("quote, body", [c[1:] for c in LONG_STRINGS], ids=[c[0] for c in LONG_STRINGS])
def test_long_string_lines(quote, body):
    start = time.perf_counter()
    assert answer(at(f"s = {quote}{body}{quote}\nos.|")) == ("", "os", None, False)
    assert answer(at(f"s = {quote}{body}{quote} + {quote}os.|")) == ("", None, None, True)
    # not closed: a one-quote string ends with its line, a triple-quoted one goes on
    assert at(f"s = {quote}{body}\nos.|").suppressed == (len(quote) == 3)
    # Linear: well under a second, some seconds under the sanitizers on a
    # busy machine; a scan quadratic in the line would take hours.
    assert time.perf_counter() - start < 60.0


# ---- positions ------------------------------------------------------------------------------

POSITIONS = [
    # text, line, column, offset
    ("", 1, 0, 0),
    ("abc", 1, 3, 3),
    ("abc\n", 2, 0, 4),
    ("a\nbc\n", 2, 2, 4),
    ("a\r\nbc\r\n", 2, 2, 5),
    ("a\rbc\r", 2, 2, 4),
    ("a\r\rbc", 3, 1, 4),
    ("\té\tü", 1, 4, 4),
    ("x = '𝔘'.", 1, 8, 8),
]


@pytest.mark.parametrize("text, line, column, offset", POSITIONS)
def test_offsets(text, line, column, offset):
    point = find_completion_point(text, line, column)
    assert (point.line, point.column, point.offset) == (line, column, offset)


ERRORS = [
    # text, line, column, words the message holds
    ("abc", 0, 0, ["line 0", "from 1"]),
    ("abc", 2, 0, ["line 2", "1 line"]),
    ("a\nb\n", 4, 0, ["line 4", "3 lines"]),
    ("a\rb\r", 4, 0, ["line 4", "3 lines"]),
    ("abc", 1, 4, ["column 4", "line 1", "3 characters"]),
    ("abc", 1, -1, ["column -1"]),
    ("ab\r\ncd", 1, 3, ["column 3", "2 characters"]),
    ("", 1, 1, ["column 1", "0 characters"]),
]


@pytest.mark.parametrize("text, line, column, words", ERRORS)
def test_position_outside_the_text(text, line, column, words):
    with pytest.raises(PositionError) as info:
        find_completion_point(text, line, column)
    assert isinstance(info.value, ValueError)
    for word in words:
        assert word in str(info.value)


def test_long_text_positions():
    """Lines found a chunk of the text at a time land on the same offsets as
    splitting the text."""
    lines = [f"v{i} = {'x' * (i % 97)}" for i in range(5000)]
    for ending in ("\n", "\r\n"):
        text = ending.join(lines)
        starts = [0]
        for line in lines[:-1]:
            starts.append(starts[-1] + len(line) + len(ending))
        for number in (1, 2, 700, 2500, 4999, 5000):
            point = find_completion_point(text, number, 2)
            assert point.offset == starts[number - 1] + 2
            assert point.partial == f"v{number - 1}"[:2]


# ---- any text, any position -------------------------------------------------------------------

TEXT = st.lists(st.sampled_from([
    "os", ".", "(", ")", "[", "]", "{", "}", ",", " ", "\t", "\n", "\r\n", "\r", "'", '"', "'''", "f'", "#",
    "\\", "1", "é", "=", "lambda:", "import ", "from ", " as ", "def ", "{x:", "!r", "x",
]), max_size=40).map("".join)


@settings(max_examples=400, deadline=None)
@given(TEXT, st.data())
def test_any_position_answers(text, data):
    lines = re.split(r"\r\n|\r|\n", text)
    line = data.draw(st.integers(1, len(lines)))
    column = data.draw(st.integers(0, len(lines[line - 1])))
    point = find_completion_point(text, line, column)
    offset = sum(len(x) for x in lines[:line - 1]) + len("".join(re.findall(r"\r\n|\r|\n", text)[:line - 1])) + column
    assert point.offset == offset
    assert text[:offset].endswith(point.partial)
    assert 0 <= point.start <= offset
    if point.target is not None:
        assert point.target in text[:offset]
    if point.import_kind is None and point.target is not None:
        assert text[point.start:].startswith(point.target)
