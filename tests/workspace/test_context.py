"""What fits at the cursor besides attribute names: keywords by context, and
no names where a new name is being written or only operators can follow."""

import pytest

from roraruva.workspace.context import Names, completion_context, import_keywords
from roraruva.workspace.cursor import find_completion_point
from wshelp import cursor

STATEMENT = {"assert", "class", "def", "del", "for", "from", "global", "if", "import", "pass", "raise", "try",
             "while", "with", "not", "lambda", "None", "True", "False"}
FOLLOWING = {"and", "or", "if", "in", "is", "not"}


def context_at(marked):
    text, line, column = cursor(marked)
    point = find_completion_point(text, line, column)
    return completion_context(text, point.statement, point.start)


@pytest.mark.parametrize("marked, names, present, absent", [
    # where a statement begins
    ("ret|", Names.ALL, STATEMENT, {"return", "yield", "break", "await", "else", "case"}),
    ("def f():\n    ret|", Names.ALL, {"return", "yield", "nonlocal"}, {"break", "await"}),
    ("class C:\n    x|", Names.ALL, {"def", "pass"}, {"return", "yield"}),
    ("def f():\n    class C:\n        |", Names.ALL, set(), {"return"}),
    ("for x in y:\n    br|", Names.ALL, {"break", "continue"}, {"return"}),
    ("while x:\n    def g():\n        |", Names.ALL, {"return"}, {"break", "continue"}),
    ("async def f():\n    aw|", Names.ALL, {"await", "return", "async"}, set()),
    ("def f():\n    aw|", Names.ALL, set(), {"await"}),
    ("if x: re|", Names.ALL, {"pass", "raise"}, set()),
    # the clauses the block before allows
    ("if x:\n    pass\nel|", Names.ALL, {"elif", "else"}, {"except", "finally"}),
    ("for x in y:\n    pass\n|", Names.ALL, {"else"}, {"elif", "except"}),
    ("try:\n    pass\n|", Names.ALL, {"except", "finally"}, {"else", "elif"}),
    ("try:\n    pass\nexcept E:\n    pass\n|", Names.ALL, {"except", "else", "finally"}, {"elif"}),
    ("try:\n    pass\nexcept E:\n    pass\nelse:\n    pass\n|", Names.ALL, {"finally"}, {"else", "except"}),
    ("if x:\n    pass\nelse:\n    pass\n|", Names.ALL, set(), {"finally", "else", "elif"}),
    ("if x:\n    pass\ny = 1\n|", Names.ALL, set(), {"else", "elif"}),
    ("match x:\n    |", Names.NONE, {"case"}, {"if", "return"}),
    # inside an expression
    ("x = (|", Names.ALL, {"not", "lambda", "None", "True", "False"}, {"return", "and", "def"}),
    ("async def f():\n    x = |", Names.ALL, {"await"}, {"return"}),
    ("def f(a, b=|", Names.ALL, {"None", "lambda"}, {"and"}),
    ("x(1, bar=2, ba|", Names.ALL, {"not"}, {"and"}),
    # after a complete operand: only what can follow it
    ("1j |", Names.NONE, FOLLOWING, {"else", "for", "not_in", "None", "lambda"}),
    ("x = a an|", Names.NONE, FOLLOWING, set()),
    ("x = 1 if y |", Names.NONE, FOLLOWING | {"else"}, set()),
    ("if y |", Names.NONE, FOLLOWING, {"else"}),
    ("[a |", Names.NONE, FOLLOWING | {"for"}, {"async"}),
    ("async def f():\n    [a |", Names.NONE, {"for", "async"}, set()),
    ("with open(p) |", Names.NONE, {"as"}, set()),
    ("except E |", Names.NONE, {"as"}, set()),
    ("raise E |", Names.NONE, {"from"}, set()),
    ("for x |", Names.NONE, {"in"}, {"and"}),
    ("[a for b |", Names.NONE, {"in"}, {"and"}),
    # a new name is being written
    ("def foo(my_t|", Names.NONE, set(), STATEMENT),
    ("def foo(a, *ar|", Names.NONE, set(), STATEMENT),
    ("class i|", Names.NONE, set(), STATEMENT),
    ("with open() as f|", Names.NONE, set(), STATEMENT),
    ("for x|", Names.NONE, set(), STATEMENT),
    ("[a for |", Names.NONE, set(), STATEMENT),
    ("f = lambda x, y|", Names.NONE, set(), STATEMENT),
    ("async |", Names.NONE, {"def"}, {"for", "with"}),
    # ... or names of one kind only
    ("global |", Names.MODULE, set(), STATEMENT),
    ("def f():\n    def g():\n        nonlocal a, |", Names.ENCLOSING, set(), STATEMENT),
])
def test_context(marked, names, present, absent):
    found = context_at(marked)
    assert found.names is names
    assert present <= set(found.keywords), sorted(present - set(found.keywords))
    assert not absent & set(found.keywords)


@pytest.mark.parametrize("statement, keywords", [
    ("from m ", ("import",)),
    ("from .. ", ("import",)),
    ("from a.b ", ("import",)),
    ("import a ", ("as",)),
    ("import a.b ", ("as",)),
    ("import a as b ", ()),
    ("from m import x ", ("as",)),
    ("from m import (x, y ", ("as",)),
    ("from m import * ", ()),
    ("from ", ()),
    ("x = 1 ", ()),
])
def test_import_keywords(statement, keywords):
    assert import_keywords(statement) == keywords


@pytest.mark.parametrize("marked, present, absent", [
    ("def f():\n    ret|", {"return"}, set()),
    ("def f():\n    for x in y:\n        contin|", {"continue"}, set()),
    ("1j |", {"and", "or", "is"}, {"abs", "len"}),
    ("def foo(my_t|", set(), {"my_t"}),
    ("from os |", {"import"}, set()),
    ("import os |", {"as"}, set()),
    ("x = 1\ndef f():\n    global |", {"x", "f"}, {"len"}),
])
def test_through_the_workspace(complete, marked, present, absent):
    got = {c.name: c.kind for c in complete("main.py", marked, rich=True)}
    assert present <= set(got), sorted(present - set(got))
    assert not absent & set(got)
    assert all(got[word] == "keyword" for word in present if word.isalpha() and word not in ("x", "f"))
