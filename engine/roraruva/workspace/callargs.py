"""Keyword arguments that can still be given at a call: which parameters
the arguments already written bind, and the parameters of callees whose
signature is not one definition's (pure, read from source text and trees).

* `written_arguments`: the arguments before the cursor's, read from the
  text (positional ones counted, keywords named, `*x` / `**x` noted).
* `free_keywords`: the parameters a keyword argument can still name, given
  a parameter list and what is written (positional-only ones and `*args` /
  `**kwargs` never; those bound by position or by keyword no more).
* From a module's tree: a name bound to a `lambda` (its parameters), to a
  `functools.partial(f, ...)` (f's, less the positional arguments given),
  a class made by `@dataclass` or derived from `NamedTuple` / `TypedDict`
  (its annotated fields, in order, `ClassVar`s left out), and a function
  that forwards `*args` / `**kwargs` to another call (that callee's text).
"""

from __future__ import annotations

import ast
import io
import tokenize
from dataclasses import dataclass

from .signatures import KEYWORD_ONLY, POSITIONAL, VAR_KEYWORD, VAR_POSITIONAL, Parameter

__all__ = ["Written", "written_arguments", "free_keywords", "class_fields", "lambda_parameters",
           "partial_target", "forwarded_callee", "find_definition", "nested_body", "parameters_of"]


@dataclass(frozen=True)
class Written:
    """The arguments written before the one the cursor is in."""

    positional: int = 0  # plain arguments
    keywords: frozenset[str] = frozenset()  # `name=` arguments
    unpacked: bool = False  # a `*x` among them: how many positions it fills is not known


def written_arguments(text: str, opener: int, end: int) -> Written:
    """The arguments between the call's `(` at `opener` and `end` (where
    the cursor's argument begins or the cursor is); the argument that holds
    `end` is not counted."""
    fragment = text[opener:end]
    pieces: list[list[tokenize.TokenInfo]] = [[]]
    depth = 0
    try:
        for token in tokenize.generate_tokens(io.StringIO(fragment).readline):
            if token.type == tokenize.OP:
                if token.string in "([{":
                    depth += 1
                    if depth == 1:
                        continue
                elif token.string in ")]}":
                    depth -= 1
                elif token.string == "," and depth == 1:
                    pieces.append([])
                    continue
            if depth >= 1 and token.type not in (tokenize.NL, tokenize.NEWLINE, tokenize.COMMENT):
                pieces[-1].append(token)
    except (tokenize.TokenError, SyntaxError):
        pass    # the fragment ends inside the call: what was read counts
    positional, keywords, unpacked = 0, set(), False
    for piece in pieces[:-1]:
        if not piece:
            continue
        first = piece[0]
        if first.type == tokenize.NAME and len(piece) > 1 and piece[1].string == "=":
            keywords.add(first.string)
        elif first.string == "**":
            continue
        elif first.string == "*":
            unpacked = True
        else:
            positional += 1
    return Written(positional, frozenset(keywords), unpacked)


def free_keywords(parameters: tuple[Parameter, ...], written: Written) -> list[str]:
    """The parameters a keyword argument can still name: not positional-only,
    not `*args` / `**kwargs`, not bound by a positional argument (unless a
    `*x` makes the count unknown) nor by a keyword argument."""
    free = []
    position = 0
    for parameter in parameters:
        if parameter.kind == POSITIONAL:
            taken = position < written.positional and not written.unpacked
            position += 1
            if taken or parameter.positional_only:
                continue
        elif parameter.kind != KEYWORD_ONLY:
            continue
        if parameter.name not in written.keywords:
            free.append(parameter.name)
    return free


def parameters_of(arguments: ast.arguments, *, bound: bool = False) -> tuple[Parameter, ...]:
    """The parameters of a `def` or `lambda` (the first left out when `bound`)."""
    parameters: list[Parameter] = []
    for arg in arguments.posonlyargs:
        parameters.append(Parameter(arg.arg, arg.arg, POSITIONAL, positional_only=True))
    for arg in arguments.args:
        parameters.append(Parameter(arg.arg, arg.arg, POSITIONAL))
    if arguments.vararg is not None:
        parameters.append(Parameter(arguments.vararg.arg, "*" + arguments.vararg.arg, VAR_POSITIONAL))
    for arg in arguments.kwonlyargs:
        parameters.append(Parameter(arg.arg, arg.arg, KEYWORD_ONLY))
    if arguments.kwarg is not None:
        parameters.append(Parameter(arguments.kwarg.arg, "**" + arguments.kwarg.arg, VAR_KEYWORD))
    if bound and parameters and parameters[0].kind == POSITIONAL:
        parameters = parameters[1:]
    return tuple(parameters)


# ---- definitions in a tree --------------------------------------------------------------------

_Definition = ast.FunctionDef | ast.AsyncFunctionDef | ast.ClassDef


def nested_body(tree: ast.Module, scope: str) -> list[ast.stmt] | None:
    """The statements of the scope `scope` ("" the module, "C.m" a method)."""
    body: list[ast.stmt] = tree.body
    for part in scope.split(".") if scope else ():
        found = None
        for node in _walk_body(body):
            if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)) and node.name == part:
                found = node
        if found is None:
            return None
        body = found.body
    return body


def _walk_body(body: list[ast.stmt]) -> list[ast.stmt]:
    """The statements of a body, those of its `if`/`try`/`with` blocks too
    (definitions there still bind in the scope), in order."""
    out: list[ast.stmt] = []
    for node in body:
        out.append(node)
        if isinstance(node, (ast.If, ast.With, ast.AsyncWith, ast.For, ast.AsyncFor, ast.While)):
            out += _walk_body(node.body) + _walk_body(node.orelse if not isinstance(node, (ast.With,
                                                                                             ast.AsyncWith))
                                                        else [])
        elif isinstance(node, ast.Try):
            for block in (node.body, *(h.body for h in node.handlers), node.orelse, node.finalbody):
                out += _walk_body(block)
    return out


def find_definition(tree: ast.Module, scope: str, name: str) -> _Definition | None:
    """The last `def` or `class` named `name` in scope `scope` of `tree`."""
    body = nested_body(tree, scope)
    found = None
    for node in _walk_body(body or []):
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)) and node.name == name:
            found = node
    return found


def lambda_parameters(value: ast.expr | None) -> tuple[Parameter, ...] | None:
    """The parameters of a `lambda` bound to a name; None for another value."""
    if isinstance(value, ast.Lambda):
        return parameters_of(value.args)
    return None


def partial_target(value: ast.expr | None) -> tuple[str, int] | None:
    """(the wrapped callable's text, how many positional arguments it was
    given) of `partial(f, ...)` / `functools.partial(f, ...)`; None else."""
    if not isinstance(value, ast.Call) or not value.args:
        return None
    func = value.func
    name = func.attr if isinstance(func, ast.Attribute) else func.id if isinstance(func, ast.Name) else None
    if name != "partial" or any(isinstance(arg, ast.Starred) for arg in value.args):
        return None
    return ast.unparse(value.args[0]), len(value.args) - 1


def _last_name(node: ast.expr) -> str | None:
    if isinstance(node, ast.Call):
        node = node.func
    if isinstance(node, ast.Attribute):
        return node.attr
    if isinstance(node, ast.Name):
        return node.id
    return None


_FIELD_BASES = {"NamedTuple", "TypedDict"}


def class_fields(node: ast.ClassDef, *, made: bool = False) -> tuple[Parameter, ...] | None:
    """The fields a `@dataclass` class, a `NamedTuple` or a `TypedDict` class
    takes as keyword arguments (annotated names of its body, in order; a
    `ClassVar`, a `KW_ONLY` marker and `field(init=False)` left out); None
    for another class.  `made`: the caller knows it is such a class (the
    node may lack its decorators)."""
    made = made or any(_last_name(d) == "dataclass" for d in node.decorator_list) \
        or any(_last_name(base) in _FIELD_BASES for base in node.bases)
    if not made:
        return None
    fields = []
    for statement in node.body:
        if not isinstance(statement, ast.AnnAssign) or not isinstance(statement.target, ast.Name):
            continue
        annotation = ast.unparse(statement.annotation)
        if "ClassVar" in annotation or "KW_ONLY" in annotation:
            continue
        value = statement.value
        if isinstance(value, ast.Call) and _last_name(value.func) == "field" and any(
                k.arg == "init" and isinstance(k.value, ast.Constant) and k.value.value is False
                for k in value.keywords):
            continue
        fields.append(Parameter(statement.target.id, statement.target.id, POSITIONAL))
    return tuple(fields)


def forwarded_callee(node: ast.FunctionDef | ast.AsyncFunctionDef) -> str | None:
    """The text of the callee a function hands its `*args` and/or `**kwargs`
    on to (`return g(*args, **kwargs)`); None when it forwards them nowhere."""
    arguments = node.args
    star = arguments.vararg.arg if arguments.vararg is not None else None
    double = arguments.kwarg.arg if arguments.kwarg is not None else None
    if double is None and star is None:
        return None
    for inner in ast.walk(node):
        if not isinstance(inner, ast.Call):
            continue
        passes_double = double is not None and any(
            k.arg is None and isinstance(k.value, ast.Name) and k.value.id == double for k in inner.keywords)
        passes_star = star is not None and any(
            isinstance(a, ast.Starred) and isinstance(a.value, ast.Name) and a.value.id == star for a in inner.args)
        if passes_double or (double is None and passes_star):
            return ast.unparse(inner.func)
    return None
