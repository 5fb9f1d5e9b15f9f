"""Static conditions of stub files: `sys.version_info` and `sys.platform`
tests decided for a target interpreter (pure).

Stubs describe several interpreters at once; taking both branches of
`if sys.version_info >= (3, 12):` would offer names that do not exist.  A
test that is not one of the forms below is undecidable (None) and the
encoder then takes both branches.
"""

from __future__ import annotations

import ast
import operator
from collections.abc import Callable
from typing import Any

_COMPARE: dict[type[ast.cmpop], Callable[[Any, Any], bool]] = {ast.Lt: operator.lt, ast.LtE: operator.le, ast.Gt: operator.gt, ast.GtE: operator.ge,
            ast.Eq: operator.eq, ast.NotEq: operator.ne}


def _is_sys_attr(node: ast.AST, attr: str) -> bool:
    return (type(node) is ast.Attribute and node.attr == attr and type(node.value) is ast.Name
            and node.value.id == "sys")


def _version_tuple(node: ast.AST) -> tuple[int, ...] | None:
    if type(node) is not ast.Tuple:
        return None
    items: list[int] = []
    for elt in node.elts:
        if type(elt) is not ast.Constant or type(elt.value) is not int:
            return None
        items.append(elt.value)
    return tuple(items)


def evaluate(test: ast.expr, version: tuple[int, ...], platform: str) -> bool | None:
    """True or False when `test` is decidable for that interpreter, else None.

    Decidable forms: `sys.version_info <op> (3, 10)` (also `sys.version_info[0]
    <op> 3` and `sys.version_info[:2]`), `sys.platform <op> "linux"`,
    `sys.platform.startswith("win")`, and `not`, `and`, `or` of these."""
    if type(test) is ast.UnaryOp and type(test.op) is ast.Not:
        inner = evaluate(test.operand, version, platform)
        return None if inner is None else not inner
    if type(test) is ast.BoolOp:
        values = [evaluate(v, version, platform) for v in test.values]
        if type(test.op) is ast.And:
            if False in values:
                return False
            return None if None in values else True
        if True in values:
            return True
        return None if None in values else False
    if type(test) is ast.Call:
        func = test.func
        if (type(func) is ast.Attribute and func.attr == "startswith" and _is_sys_attr(func.value, "platform")
                and len(test.args) == 1 and type(test.args[0]) is ast.Constant
                and type(test.args[0].value) is str):
            return platform.startswith(test.args[0].value)
        return None
    if type(test) is not ast.Compare or len(test.ops) != 1:
        return None
    compare = _COMPARE.get(type(test.ops[0]))
    if compare is None:
        return None
    left, right = test.left, test.comparators[0]
    if _is_sys_attr(left, "platform"):
        if type(right) is ast.Constant and type(right.value) is str:
            return compare(platform, right.value)
        return None
    if _is_sys_attr(left, "version_info"):
        wanted = _version_tuple(right)
        return None if wanted is None else compare(tuple(version), wanted)
    if type(left) is ast.Subscript and _is_sys_attr(left.value, "version_info"):
        index = left.slice
        if type(index) is ast.Constant and type(index.value) is int and type(right) is ast.Constant \
                and type(right.value) is int and 0 <= index.value < len(version):
            return compare(version[index.value], right.value)
        if type(index) is ast.Slice and index.lower is None and index.step is None \
                and type(index.upper) is ast.Constant and type(index.upper.value) is int:
            wanted = _version_tuple(right)
            return None if wanted is None else compare(tuple(version[:index.upper.value]), wanted)
    return None
