"""Completion items from the workspace's completions: the kind, the detail,
the order (sortText) and what is inserted."""

import pytest

from roraruva.lsp.items import completion_item
from roraruva.workspace.workspace import Completion

MODULE, CLASS, METHOD, FUNCTION, VARIABLE = 9, 7, 2, 3, 6


@pytest.mark.parametrize("domains, keyword, kind", [
    (("module",), False, MODULE),
    (("module", "package"), False, MODULE),
    (("class",), False, CLASS),
    (("class", "exception"), False, CLASS),
    (("function", "imported"), False, FUNCTION),
    (("attrib", "class", "method"), False, METHOD),
    (("attrib", "class"), False, VARIABLE),        # a class attribute, not a class
    (("instance", "string"), False, VARIABLE),
    ((), False, VARIABLE),
    ((), True, VARIABLE),                          # a keyword argument
    (("keyword",), False, 14),                     # a keyword of the language
])
def test_kind(domains, keyword, kind):
    item = completion_item(Completion("x", domains, keyword_argument=keyword))
    assert item["kind"] == kind


@pytest.mark.parametrize("completion, detail", [
    (Completion("join", ("function",), signature="join(a,*p)"), "join(a,*p) \u00b7 function"),
    (Completion("Item", ("class", "imported"), signature="Item(Base)"), "Item(Base) \u00b7 class, imported"),
    (Completion("sep", ("instance", "string")), "instance, string"),
    (Completion("count=", (), keyword_argument=True), "keyword argument"),
    (Completion("key=", ("instance", "int"), keyword_argument=True), "keyword argument \u00b7 instance, int"),
])
def test_detail(completion, detail):
    assert completion_item(completion)["detail"] == detail


def test_no_detail_when_nothing_is_known():
    assert "detail" not in completion_item(Completion("x", ()))


def test_keyword_argument_is_inserted_with_its_equals_sign():
    item = completion_item(Completion("count=", (), keyword_argument=True))
    assert item["label"] == item["insertText"] == item["filterText"] == "count="


def test_sort_order():
    # A call's keyword arguments, public names, _private ones, __special__
    # ones; alphabetical within each, whatever the case.
    completions = [Completion(name, ()) for name in ("__init__", "_cache", "Zeta", "alpha", "__x", "_Beta")]
    completions.append(Completion("zz=", (), keyword_argument=True))
    ordered = sorted(completions, key=lambda c: completion_item(c)["sortText"])
    assert [c.name for c in ordered] == ["zz=", "alpha", "Zeta", "__x", "_Beta", "_cache", "__init__"]


def test_a_rank_orders_items_as_the_workspace_ranked_them():
    completions = [Completion(name, ()) for name in ("zeta", "_alpha", "Alpha")]
    items = [completion_item(c, rank) for rank, c in enumerate(completions)]
    assert [i["label"] for i in sorted(items, key=lambda i: i["sortText"])] == ["zeta", "_alpha", "Alpha"]
