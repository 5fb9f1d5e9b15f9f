"""From the `ast` of one file to its scopes' name tables (pure).

`encode(tree, path, source)` walks the tree once and fills a `ModuleModel`:
one `Scope` per module, class, function, lambda and comprehension, and per
name the info-bytes entries of the engine vocabulary with, in a parallel
side table, the line, column and flags of what made each entry.

How constructs become entries:

    x = v, x: T = v        :s<v>, with an annotation :hT before it (x: T alone: :hT)
    a, b = v; for/with/except targets
                           :s per target (the value's text where it is known;
                           `with e as x`: e.__enter__(); `except E as x`: E())
    x += v                 :g and :s<x + v>
    (x := v)               :s<v> in the nearest scope that is not a comprehension
    def f(a, b=1)          :s and :ff(a,b=); :m in a class body (a staticmethod stays :f)
    class C(B)             :s and :cC(B)
    import a.b             name a: :s, :ia.b
    import a.b as c        name c: :s, :ia.b, :aa.b
    from m import x [as y] :s, :Fm x [and :am.x under y]; relative modules keep their dots
    from m import *        no binding: ModuleModel.star_imports
    parameters             :A and :s<default> (annotated: :hT); a method's first
                           parameter also :I<class scope>, a classmethod's =<class scope>
    global x / nonlocal x  :G / :N; bindings there go to the owning scope as well
    loads                  :g where the load happens (string annotations parsed)
    del x                  :g; a module-level del after the last binding drops
                           the name's other entries
    self.x = v in a method the class's instance table: :s<v> (self.x: T: :hT)
    return v               pseudo-name "return": :s<v>; a return annotation :hT
    docstring types        :hT for a parameter or return value without an
                           annotation whose type the docstring gives (docstrings.py)
    def-line scope         "f.<defline>": the parameters' entries, made by the registry
                           from f's scope when asked for (the model holds no copy)

Strings that name types outside annotations are read like string
annotations: the arguments of typing's subscripted forms (`Optional["Node"]`,
also in a type alias), `cast("T", v)` and `TypeVar("T", bound="B")`; the
metadata of `Annotated[T, ...]` is no type.  Beside the tables the model
keeps every `del name` (`ModuleModel.dels`) and every `except ... as name`
with its handler's extent (`ModuleModel.handlers`).

`encode(..., names_only=True)` makes the model a scan of defined and used
names reads (the code-warning scanner): the same names, kinds, sites and
flags without payload texts, signatures, instance tables or `return`
entries (`_NamesWalker`).

Stubs and sources choose the branch of `sys.version_info` / `sys.platform`
/ `os.name` tests for the target interpreter (`conditions.Environment`
follows the module-level names that stand for them; a test it cannot decide
keeps both branches, conditional).  Stubs (`is_stub`) also merge `@overload` definitions of one
name into one binding, and write the `:a` entry of an import only for the
stub convention of re-exporting (`import a as a`, `from m import x as x`):
a stub's other imports are its own helpers, not names of the module.
"""

from __future__ import annotations

import ast
import re
import sys
from collections.abc import Callable, Sequence
from typing import Any, Final, cast

from . import collector, conditions, docstrings, typingforms
from .model import (CLASS, COMPREHENSION, FUNCTION, LAMBDA, MODULE, ModuleModel, Scope, ScopeKind, Site, SiteFlag,
                    StarImport)

# The walk combines flags at every compound statement and binding and puts
# them in the sites it makes: plain ints here.  An IntFlag `|` is a call into
# `enum` (about 0.7 us against 0.02 us for ints), which made the whole encode
# measurably slower; a site's flags are plain ints once read back anyway.
ANNOTATION: Final = int(SiteFlag.ANNOTATION)
AUGMENTED: Final = int(SiteFlag.AUGMENTED)
BRANCH: Final = int(SiteFlag.BRANCH)
CONDITIONAL: Final = int(SiteFlag.CONDITIONAL)
DECLARATION: Final = int(SiteFlag.DECLARATION)
DEFINITION: Final = int(SiteFlag.DEFINITION)
DELETED: Final = int(SiteFlag.DELETED)
EXCEPT_TARGET: Final = int(SiteFlag.EXCEPT_TARGET)
GUARDED_IMPORT: Final = int(SiteFlag.GUARDED_IMPORT)
IN_ALL: Final = int(SiteFlag.IN_ALL)
LOOP_TARGET: Final = int(SiteFlag.LOOP_TARGET)
NAME_ERROR_GUARDED: Final = int(SiteFlag.NAME_ERROR_GUARDED)
PARAMETER: Final = int(SiteFlag.PARAMETER)
PATTERN: Final = int(SiteFlag.PATTERN)
STRING_ANNOTATION: Final = int(SiteFlag.STRING_ANNOTATION)
UNPACKED: Final = int(SiteFlag.UNPACKED)
VIA_DECLARATION: Final = int(SiteFlag.VIA_DECLARATION)
WALRUS: Final = int(SiteFlag.WALRUS)
WITH_TARGET: Final = int(SiteFlag.WITH_TARGET)

MAX_PAYLOAD = 200            # bytes of expression text kept in one entry

_IMPORT_ERRORS = frozenset({"ImportError", "ModuleNotFoundError", "Exception", "BaseException"})
_NAME_ERRORS = frozenset({"NameError"})
_DISPLAYS: tuple[type[ast.expr], ...] = (ast.Tuple, ast.List, ast.Set)
# Subscripted, these forms of `typing` take types: a string among their
# arguments is a forward reference (`Optional["Node"]`, also outside an
# annotation, as in a type alias).  `Literal` takes values.
_TYPING_FORMS = frozenset({
    "AbstractSet", "Annotated", "AsyncContextManager", "AsyncGenerator", "AsyncIterable", "AsyncIterator",
    "Awaitable", "Callable", "ChainMap", "ClassVar", "Collection", "Concatenate", "Container", "ContextManager",
    "Coroutine", "Counter", "DefaultDict", "Deque", "Dict", "Final", "FrozenSet", "Generator", "Generic", "IO",
    "ItemsView", "Iterable", "Iterator", "KeysView", "List", "Mapping", "MappingView", "Match", "MutableMapping",
    "MutableSequence", "MutableSet", "NotRequired", "Optional", "OrderedDict", "Pattern", "Protocol", "Required",
    "Reversible", "Sequence", "Set", "Tuple", "Type", "TypeGuard", "Union", "Unpack", "ValuesView"})
_TYPE_COMMENT = re.compile(rb"#[ \t]*type:")
# Calls whose string arguments are types: `cast("T", v)`, `TypeVar("T", "A", bound="B")`.
_TYPING_CALLS = frozenset({"cast", "TypeVar"})
_PROPERTY_DECORATORS = frozenset({"property", "cached_property", "functools.cached_property",
                                  "abc.abstractproperty", "abstractproperty", "types.DynamicClassAttribute"})
_IMPLICIT_CLASSMETHODS = frozenset({"__new__", "__init_subclass__", "__class_getitem__"})
_OPERATORS = {ast.Add: b"+", ast.Sub: b"-", ast.Mult: b"*", ast.MatMult: b"@", ast.Div: b"/",
              ast.Mod: b"%", ast.Pow: b"**", ast.LShift: b"<<", ast.RShift: b">>", ast.BitOr: b"|",
              ast.BitXor: b"^", ast.BitAnd: b"&", ast.FloorDiv: b"//"}

# What every named tuple class has besides its fields.
NAMEDTUPLE_MEMBERS = {"_fields": b":s()", "_field_defaults": b":s{}", "__match_args__": b":s()",
                      "__slots__": b":s()", "_make": b":s\n:m_make(iterable)",
                      "_replace": b":s\n:m_replace(self,**kwds)", "_asdict": b":s\n:m_asdict(self)",
                      "__getnewargs__": b":s\n:m__getnewargs__(self)", "__new__": b":s\n:m__new__(cls,*args)",
                      "__repr__": b":s\n:m__repr__(self)"}

# Per node class, the fields that may hold child nodes (expression walk).
_CHILD_FIELDS: dict[type, tuple[str, ...]] = {}


def _child_fields(cls: type[ast.AST]) -> tuple[str, ...]:
    fields = _CHILD_FIELDS.get(cls)
    if fields is None:
        fields = tuple(f for f in cls._fields if f not in ("ctx", "op", "ops", "type_comment", "kind",
                                                           "conversion", "is_async", "level"))
        _CHILD_FIELDS[cls] = fields
    return fields


def _child_nodes(node: ast.AST) -> list[ast.AST]:
    """The nodes a node holds, in source order."""
    children: list[ast.AST] = []
    for field in _child_fields(type(node)):
        value = getattr(node, field, None)
        if type(value) is list:
            children.extend(item for item in value if isinstance(item, ast.AST))
        elif isinstance(value, ast.AST):
            children.append(value)
    return children


def _span(node: ast.AST | None) -> tuple[int, int, int, int]:
    """Where a scope's node begins and ends; zeros for none.  The parser sets
    every end position (the `ast` stubs allow None for nodes made by hand)."""
    if node is None:
        return (0, 0, 0, 0)
    return node.lineno, node.col_offset, cast(int, node.end_lineno), cast(int, node.end_col_offset)


def type_names(expression: ast.AST, depth: int = 0) -> list[str]:
    """The names a type expression reads, strings in it read as types too
    (`Optional['Queue[str]']`), except in the values of `Literal[...]` and
    the metadata of `Annotated[T, ...]` (their names are still read)."""
    names: list[str] = []
    stack: list[tuple[Any, bool]] = [(expression, True)]
    while stack:
        node, types = stack.pop()
        kind = type(node)
        if kind is ast.Name:
            names.append(node.id)
        elif kind is ast.Constant:
            if types and type(node.value) is str and depth < 8:
                try:
                    parsed = ast.parse(node.value.strip(), mode="eval")
                except (SyntaxError, ValueError, MemoryError, RecursionError):
                    continue
                names.extend(type_names(parsed.body, depth + 1))
        elif kind is ast.Subscript and types:
            value: Any = node.value
            form = value.id if type(value) is ast.Name else value.attr if type(value) is ast.Attribute else None
            stack.append((value, True))
            if form == "Literal":
                stack.append((node.slice, False))
            elif form == "Annotated" and type(node.slice) is ast.Tuple and node.slice.elts:
                stack.extend((extra, False) for extra in node.slice.elts[1:])
                stack.append((node.slice.elts[0], True))
            else:
                stack.append((node.slice, True))
        else:
            stack.extend((child, types) for child in ast.iter_child_nodes(node))
    return names


def join_scope(parent: str, name: str) -> str:
    return f"{parent}.{name}" if parent else name


def encode(tree: ast.Module, path: str, source: str | bytes | None, *, is_stub: bool = False,
           is_package: bool = False, target: tuple[tuple[int, ...], str] | None = None,
           names_only: bool = False) -> ModuleModel:
    """The model of one file.  `source` is the text the tree was parsed from
    (entries quote it); `target` the (version, platform) that stub branches
    are chosen for, by default the running interpreter's.

    With `names_only` the model holds what a scan of defined and used names
    reads, and nothing that only completions and resolution need (see
    `_NamesWalker`); `source` is then read only to place type comments, and
    may be None."""
    version, platform = target or (tuple(sys.version_info[:3]), sys.platform)
    model = ModuleModel(path, is_stub=is_stub, is_package=is_package)
    if names_only:
        names_walker = _NamesWalker(model, [], version, platform)
        names_walker.source = source
        walker: _Walker = names_walker
    else:
        if isinstance(source, str):
            source = source.encode("utf-8", "surrogatepass")
        # Unlike str.splitlines, bytes.splitlines ends lines only where the
        # parser does (`\r\n`, `\r`, `\n`).
        walker = _Walker(model, source.splitlines() if source is not None else [], version, platform)
    with collector.paused():
        walker.module(tree)
    return model


class _Walker:
    """One walk over one tree; the model is filled as it goes."""

    # Whether a source's platform and version tests are decided (a stub's
    # always are): a branch that cannot run on the target binds nothing.
    decides_sources = True

    def __init__(self, model: ModuleModel, lines: list[bytes], version: tuple[int, ...], platform: str) -> None:
        self.model = model
        self.lines = lines
        self.version = version
        self.platform = platform
        self.is_stub = model.is_stub
        self.environment = conditions.Environment(version, platform)
        self.overloaded: set[tuple[str, str]] = set()   # (scope, name) already bound by an @overload
        self.globals_aliases: set[str] = set()
        self.stmt_handlers: dict[type[ast.AST], Callable[[Any, Scope, int], None] | None] = {
            ast.FunctionDef: self.function_def, ast.AsyncFunctionDef: self.function_def,
            ast.ClassDef: self.class_def, ast.Assign: self.assign, ast.AnnAssign: self.ann_assign,
            ast.AugAssign: self.aug_assign, ast.Import: self.import_, ast.ImportFrom: self.import_from,
            ast.For: self.for_, ast.AsyncFor: self.for_, ast.While: self.while_, ast.If: self.if_,
            ast.With: self.with_, ast.AsyncWith: self.with_, ast.Try: self.try_,
            ast.Global: self.declare, ast.Nonlocal: self.declare, ast.Delete: self.delete,
            ast.Return: self.return_, ast.Expr: self.expr_stmt, ast.Match: self.match,
            ast.Pass: None, ast.Break: None, ast.Continue: None,
        }
        try_star = getattr(ast, "TryStar", None)
        if try_star is not None:
            self.stmt_handlers[try_star] = self.try_

    # ---- scopes --------------------------------------------------------------

    def new_scope(self, name: str, kind: ScopeKind, parent: Scope | None, node: ast.AST | None) -> Scope:
        """A new scope, or the existing one of the same name: two definitions
        of one name share one scope name and merge their entries."""
        span = _span(node)
        scope = self.model.scopes.get(name)
        if scope is None:
            scope = Scope(name, kind, parent, span)
            self.model.scopes[name] = scope
            if parent is not None:
                parent.children.append(scope)
        else:
            scope.spans.append(span)
        return scope

    def module(self, tree: ast.Module) -> None:
        scope = self.new_scope("", MODULE, None, None)
        end = len(self.lines) + 1
        scope.spans = [(1, 0, end, 0)]
        for stmt in tree.body:
            try:
                self.stmt(stmt, scope, 0)
            except RecursionError:
                # Nested beyond what a walk can follow: the statement's
                # entries so far stay, the rest of the module is read on.
                self.model.issues.append(f"line {stmt.lineno}: nested too deeply to read completely")
        self.drop_deleted(scope)

    def drop_deleted(self, scope: Scope) -> None:
        """An unconditional module-level `del x` after the last binding of x
        leaves only x's loads."""
        for scope_name, name, line, col, flags in self.model.dels:
            if scope_name or flags & CONDITIONAL:
                continue
            sites = scope.sites.get(name)
            if not sites:
                continue
            entries = scope.entries[name]
            last_binding = max(((s[0], s[1]) for s, e in zip(sites, entries) if e[1:2] in b"shp"),
                               default=None)
            if last_binding is None or last_binding > (line, col):
                continue
            keep = [i for i, e in enumerate(entries) if e[1:2] == b"g"]
            scope.entries[name] = [entries[i] for i in keep]
            scope.sites[name] = [sites[i] for i in keep]

    # ---- bindings --------------------------------------------------------------

    def bind(self, scope: Scope, name: str, entry: bytes, site: Site) -> None:
        """An entry of a binding: in the scope, and in the owning scope when
        the name is declared global or nonlocal there."""
        scope.add(name, entry, site)
        if scope.kind == MODULE:
            self.environment.forget(name)
        if scope.declared:
            declared = scope.declared.get(name)
            if declared is not None:
                owner = self.owner(scope, name, declared)
                if owner is not None and owner is not scope:
                    owner.add(name, entry, (site[0], site[1], site[2] | VIA_DECLARATION))

    def owner(self, scope: Scope, name: str, declared: str) -> Scope | None:
        if declared == "global":
            return self.model.scopes[""]
        parent = scope.parent
        fallback = None
        while parent is not None and parent.kind != MODULE:
            if parent.kind in (FUNCTION, LAMBDA):
                if name in parent.entries and parent.declared.get(name) is None:
                    return parent
                if fallback is None:
                    fallback = parent
            parent = parent.parent
        return fallback

    # ---- texts ------------------------------------------------------------------

    def text(self, node: Any) -> bytes:
        """The source text of an expression (any node with a position) on one
        line, cut to MAX_PAYLOAD."""
        line, col, end_line, end_col = node.lineno, node.col_offset, node.end_lineno, node.end_col_offset
        lines = self.lines
        if line == end_line:
            if end_col - col <= MAX_PAYLOAD and line <= len(lines):
                quoted: bytes = lines[line - 1][col:end_col]
                return quoted
            return self.summary(node)
        if end_line - line > 8 or end_line > len(lines):
            return self.summary(node)
        parts = [lines[line - 1][col:]]
        parts.extend(lines[line:end_line - 1])
        parts.append(lines[end_line - 1][:end_col])
        text = b" ".join(p.strip() for p in parts)
        if len(text) > MAX_PAYLOAD or b"#" in text:
            return self.summary(node)
        return text

    def summary(self, node: Any) -> bytes:
        """A short text of the same shape for an expression too long to quote."""
        kind = type(node)
        if kind is ast.Call:
            return self.text(node.func) + b"(...)"
        if kind is ast.List or kind is ast.ListComp:
            return b"[...]"
        if kind is ast.Tuple:
            return b"(..., ...)"
        if kind is ast.Set or kind is ast.SetComp:
            return b"{...}"
        if kind is ast.Dict or kind is ast.DictComp:
            return b"{...: ...}"
        if kind is ast.JoinedStr:
            return b"f''"
        if kind is ast.Constant:
            value = node.value
            if isinstance(value, str):
                return b"''"
            if isinstance(value, bytes):
                return b"b''"
            return repr(value).encode()[:MAX_PAYLOAD]
        if kind is ast.Attribute:
            attr: str = node.attr
            return self.summary(node.value) + b"." + attr.encode()
        if kind is ast.Lambda:
            return b"lambda: ..."
        if kind is ast.GeneratorExp:
            return b"(... for ... in ...)"
        return b"..."

    # ---- statements ---------------------------------------------------------------

    def stmt(self, node: ast.stmt, scope: Scope, flags: int) -> None:
        handler = self.stmt_handlers.get(type(node), self.generic_stmt)
        if handler is not None:
            handler(node, scope, flags)

    def body(self, stmts: list[ast.stmt], scope: Scope, flags: int) -> None:
        handlers = self.stmt_handlers
        generic = self.generic_stmt
        for node in stmts:
            handler = handlers.get(type(node), generic)
            if handler is not None:
                handler(node, scope, flags)

    def generic_stmt(self, node: ast.AST, scope: Scope, flags: int) -> None:
        """Raise, Assert and anything newer: the loads of its expressions."""
        for child in _child_nodes(node):
            if isinstance(child, ast.stmt):
                self.stmt(child, scope, flags)
            else:
                self.expr(child, scope, flags)

    def decorator_texts(self, node: ast.FunctionDef | ast.AsyncFunctionDef | ast.ClassDef, scope: Scope,
                        flags: int) -> list[str]:
        texts = []
        for decorator in node.decorator_list:
            self.expr(decorator, scope, flags)
            target = decorator.func if type(decorator) is ast.Call else decorator
            texts.append(self.text(target).decode("utf-8", "replace"))
        return texts

    def function_def(self, node: ast.FunctionDef | ast.AsyncFunctionDef, scope: Scope, flags: int) -> None:
        decorators = self.decorator_texts(node, scope, flags)
        name = node.name
        in_class = scope.kind == CLASS
        is_static = "staticmethod" in decorators
        is_classmethod = "classmethod" in decorators or (in_class and name in _IMPLICIT_CLASSMETHODS)
        is_overload = "overload" in decorators or "typing.overload" in decorators
        args = node.args
        self.defaults_and_annotations(args, scope, flags)
        if node.returns is not None:
            self.annotation(node.returns, scope, flags)
        kind = b":m" if in_class and not is_static else b":f"
        site = (node.lineno, node.col_offset, flags)
        key = (scope.name, name)
        if not (is_overload and key in self.overloaded):
            self.bind(scope, name, b":s", site)
        if is_overload:
            self.overloaded.add(key)
        self.bind(scope, name, kind + name.encode() + b"(" + self.signature(args) + b")",
                  (node.lineno, node.col_offset, flags | DEFINITION))
        child = self.new_scope(join_scope(scope.name, name), FUNCTION, scope, node)
        child.decorators = decorators
        child.is_async = type(node) is ast.AsyncFunctionDef
        child.is_staticmethod = is_static
        child.is_classmethod = is_classmethod
        child.is_property = any(d in _PROPERTY_DECORATORS or d.endswith((".setter", ".getter", ".deleter"))
                                for d in decorators)
        self.parameters(args, child, scope if in_class and not is_static else None, is_classmethod)
        if node.returns is not None:
            child.add("return", b":h" + self.text(node.returns), (node.returns.lineno,
                                                                  node.returns.col_offset, ANNOTATION))
        self.docstring_types(node, child)
        self.body(node.body, child, 0)

    def docstring_types(self, node: ast.FunctionDef | ast.AsyncFunctionDef, scope: Scope) -> None:
        """`:h` entries from the types the docstring gives to parameters and
        the return value that have no annotation (evaluated as annotations)."""
        first = node.body[0] if node.body else None
        if type(first) is not ast.Expr or type(first.value) is not ast.Constant \
                or type(first.value.value) is not str:
            return
        parameters, returned = docstrings.documented_types(first.value.value)
        if parameters:
            args = node.args
            for arg in (*args.posonlyargs, *args.args, *args.kwonlyargs):
                documented = parameters.get(arg.arg)
                if documented is not None and arg.annotation is None and arg.arg != scope.first_param:
                    scope.add(arg.arg, b":h" + documented.encode(), (arg.lineno, arg.col_offset, PARAMETER))
        if returned is not None and node.returns is None:
            scope.add("return", b":h" + returned.encode(), (first.lineno, first.col_offset, ANNOTATION))

    def signature(self, args: ast.arguments) -> bytes:
        parts = []
        positional = args.posonlyargs + args.args
        first_default = len(positional) - len(args.defaults)
        for index, arg in enumerate(positional):
            parts.append(arg.arg + "=" if index >= first_default else arg.arg)
            if args.posonlyargs and index == len(args.posonlyargs) - 1:
                parts.append("/")
        if args.vararg is not None:
            parts.append("*" + args.vararg.arg)
        elif args.kwonlyargs:
            parts.append("*")
        for arg, default in zip(args.kwonlyargs, args.kw_defaults):
            parts.append(arg.arg + "=" if default is not None else arg.arg)
        if args.kwarg is not None:
            parts.append("**" + args.kwarg.arg)
        return ",".join(parts).encode()

    def defaults_and_annotations(self, args: ast.arguments, scope: Scope, flags: int) -> None:
        for default in args.defaults:
            self.expr(default, scope, flags)
        for kw_default in args.kw_defaults:
            if kw_default is not None:
                self.expr(kw_default, scope, flags)
        for arg in (*args.posonlyargs, *args.args, args.vararg, *args.kwonlyargs, args.kwarg):
            if arg is not None and arg.annotation is not None:
                self.annotation(arg.annotation, scope, flags)

    def parameters(self, args: ast.arguments, scope: Scope, class_scope: Scope | None,
                   is_classmethod: bool) -> None:
        positional = args.posonlyargs + args.args
        first_default = len(positional) - len(args.defaults)
        defaults: list[ast.AST | None] = [None] * first_default + list(args.defaults)
        params = [(arg, default) for arg, default in zip(positional, defaults)]
        if args.vararg is not None:
            params.append((args.vararg, None))
        params.extend(zip(args.kwonlyargs, args.kw_defaults))
        if args.kwarg is not None:
            params.append((args.kwarg, None))
        for index, (arg, default) in enumerate(params):
            name = arg.arg
            site = (arg.lineno, arg.col_offset, PARAMETER)
            scope.param_names.append(name)
            scope.add(name, b":A", site)
            if index == 0 and class_scope is not None and arg in positional:
                scope.first_param = name
                owner = class_scope.name.encode()
                scope.add(name, (b"=" if is_classmethod else b":I") + owner, site)
            if arg.annotation is not None:
                annotation = self.text(arg.annotation)
                if arg is args.vararg:
                    annotation = b"tuple[" + annotation + b", ...]"
                elif arg is args.kwarg:
                    annotation = b"dict[str, " + annotation + b"]"
                scope.add(name, b":h" + annotation, site)
            elif arg is args.vararg:
                scope.add(name, b":s()", site)
            elif arg is args.kwarg:
                scope.add(name, b":s{}", site)
            else:
                scope.add(name, b":s" + self.text(default) if default is not None else b":s", site)

    def class_def(self, node: ast.ClassDef, scope: Scope, flags: int) -> None:
        decorators = self.decorator_texts(node, scope, flags)
        if any(d.rpartition(".")[2] == "global_enum" for d in decorators):
            self.model.dynamic_globals = True       # the members become module names
        bases = []
        for base in node.bases:
            self.expr(base, scope, flags)
            bases.append(self.text(base))
        metaclass = None
        for keyword in node.keywords:
            self.expr(keyword.value, scope, flags)
            if keyword.arg == "metaclass":
                metaclass = self.text(keyword.value).decode("utf-8", "replace")
        name = node.name
        site = (node.lineno, node.col_offset, flags)
        self.bind(scope, name, b":s", site)
        self.bind(scope, name, b":c" + name.encode() + b"(" + b",".join(bases) + b")",
                  (node.lineno, node.col_offset, flags | DEFINITION))
        child = self.new_scope(join_scope(scope.name, name), CLASS, scope, node)
        child.bases = [b.decode("utf-8", "replace") for b in bases]
        child.metaclass = metaclass
        child.decorators = decorators
        self.body(node.body, child, 0)

    def assign(self, node: ast.Assign, scope: Scope, flags: int) -> None:
        value = node.value
        self.expr(value, scope, flags)
        if type(value) is ast.Call and type(value.func) is ast.Name and value.func.id == "globals":
            # `g = globals()`: a later `g[...] = v` or `g.update(...)` binds names.
            self.globals_aliases.update(t.id for t in node.targets if type(t) is ast.Name)
        if type(value) is ast.Call and len(node.targets) == 1 and type(node.targets[0]) is ast.Name \
                and self.namedtuple(node.targets[0], value, scope, flags):
            return
        payload = None
        for target in node.targets:
            if type(target) is ast.Name:
                if payload is None:
                    payload = self.text(self.chosen(value, scope))
                self.bind(scope, target.id, b":s" + payload, (target.lineno, target.col_offset, flags))
                if target.id == "__all__" and scope.kind == MODULE:
                    self.all_assign(value, replace=True)
            else:
                self.target(target, scope, value, flags)
        if scope.kind == MODULE and not flags & CONDITIONAL and len(node.targets) == 1 \
                and type(node.targets[0]) is ast.Name:
            self.environment.assigned(node.targets[0].id, value)

    def namedtuple(self, target: ast.Name, call: ast.Call, scope: Scope, flags: int) -> bool:
        """`P = namedtuple("P", "x y")`: the call makes a class; its scope
        holds the fields and what every named tuple class has."""
        functional = typingforms.functional_class(call)     # hook: `NamedTuple("P", ...)`, `TypedDict("M", ...)`
        if functional is not None:
            self.functional_class(target, call, scope, flags, *functional)
            return True
        func = self.text(call.func)
        if func.rpartition(b".")[2] != b"namedtuple" or len(call.args) < 2 \
                or type(call.args[0]) is not ast.Constant or type(call.args[0].value) is not str:
            return False
        field_names: Any = call.args[1]
        if type(field_names) is ast.Constant and type(field_names.value) is str:
            fields = field_names.value.replace(",", " ").split()
        elif type(field_names) in (ast.List, ast.Tuple) and all(
                type(e) is ast.Constant and type(e.value) is str for e in field_names.elts):
            fields = [e.value for e in field_names.elts]
        else:
            return False
        name = target.id
        site = (target.lineno, target.col_offset, flags)
        self.bind(scope, name, b":s" + self.text(call), site)
        self.bind(scope, name, b":c" + name.encode() + b"(tuple)", (target.lineno, target.col_offset,
                                                                  flags | DEFINITION))
        child = self.new_scope(join_scope(scope.name, name), CLASS, scope, call)
        child.bases = ["tuple"]
        field_site = (call.lineno, call.col_offset, 0)
        for field in fields:
            if field.isidentifier():
                child.add(field, b":s", field_site)
        for member, compound in NAMEDTUPLE_MEMBERS.items():
            for entry in compound.split(b"\n"):
                child.add(member, entry, field_site)
        return True

    def functional_class(self, target: ast.Name, call: ast.Call, scope: Scope, flags: int, form: str,
                         fields: list[tuple[str, ast.expr | None]]) -> None:
        """`P = NamedTuple("P", [("x", int)])`, `M = TypedDict("M", {"k": str})`,
        `Color = Enum("Color", "RED BLUE")`: a class derived from what the
        call names (as the class forms are), whose fields are annotated as
        the call says, or whose members have the values it gives."""
        name = target.id
        base = self.text(call.func)
        self.bind(scope, name, b":s" + self.text(call), (target.lineno, target.col_offset, flags))
        self.bind(scope, name, b":c" + name.encode() + b"(" + base + b")",
                  (target.lineno, target.col_offset, flags | DEFINITION))
        child = self.new_scope(join_scope(scope.name, name), CLASS, scope, call)
        child.bases = [base.decode("utf-8", "replace")]
        field_site = (call.lineno, call.col_offset, 0)
        is_enum = form in typingforms.ENUM_FORMS
        for number, (field, node) in enumerate(fields, 1):
            if is_enum:
                child.add(field, b":s" + (self.text(node) if node is not None else str(number).encode()), field_site)
                continue
            child.add(field, b":s", field_site)
            if node is not None:
                child.add(field, b":h" + self.text(node), field_site)

    def ann_assign(self, node: ast.AnnAssign, scope: Scope, flags: int) -> None:
        self.annotation(node.annotation, scope, flags)
        value = node.value
        if value is not None:
            self.expr(value, scope, flags)
        target: Any = node.target
        hint = b":h" + self.text(node.annotation)
        if type(target) is ast.Name:
            site = (target.lineno, target.col_offset, flags)
            self.bind(scope, target.id, hint, site)
            if value is not None:
                self.bind(scope, target.id, b":s" + self.text(value), site)
                if target.id == "__all__" and scope.kind == MODULE:
                    self.all_assign(value, replace=True)
                if scope.kind == MODULE and not flags & CONDITIONAL:
                    self.environment.assigned(target.id, value)
        elif (owner := self.self_attribute(target, scope)) is not None:
            site = (target.lineno, target.col_offset, flags)
            owner.add_instance(target.attr, hint, site)
            if value is not None:
                owner.add_instance(target.attr, b":s" + self.text(value), site)
        else:
            self.expr(target, scope, flags)

    def aug_assign(self, node: ast.AugAssign, scope: Scope, flags: int) -> None:
        value = node.value
        self.expr(value, scope, flags)
        target: Any = node.target
        op = _OPERATORS.get(type(node.op), b"+")
        if type(target) is ast.Name:
            site = (target.lineno, target.col_offset, flags | AUGMENTED)
            name = target.id
            scope.add(name, b":g", site)
            self.bind(scope, name, b":s" + name.encode() + b" " + op + b" " + self.text(value), site)
            if name == "__all__" and scope.kind == MODULE:
                self.all_assign(value, replace=False)
        elif (owner := self.self_attribute(target, scope)) is not None:
            self.expr(target.value, scope, flags)
            owner.add_instance(
                target.attr, b":s" + self.text(target) + b" " + op + b" " + self.text(value),
                (target.lineno, target.col_offset, flags | AUGMENTED))
        else:
            self.expr(target, scope, flags)

    def self_attribute(self, target: ast.AST, scope: Scope) -> Scope | None:
        """For `self.x` as a target inside a method (not a staticmethod or
        classmethod): the class scope whose instances get `x`; else None."""
        owner = scope.parent
        if (type(target) is ast.Attribute and scope.first_param is not None
                and not scope.is_classmethod and type(target.value) is ast.Name
                and target.value.id == scope.first_param and owner is not None and owner.kind == CLASS):
            return owner
        return None

    def target(self, target: Any, scope: Scope, value: Any, flags: int) -> None:
        """Binds a target of an assignment, loop, with or comprehension."""
        kind = type(target)
        if kind is ast.Name:
            payload = b":s" + self.text(value) if value is not None else b":s"
            self.bind(scope, target.id, payload, (target.lineno, target.col_offset, flags))
        elif kind is ast.Tuple or kind is ast.List:
            values: list[ast.expr | None] = [None] * len(target.elts)
            if value is not None and type(value) in (ast.Tuple, ast.List) and len(value.elts) == len(target.elts) \
                    and not any(type(e) is ast.Starred for e in value.elts):
                values = value.elts
            elif value is not None and type(value) not in (ast.Tuple, ast.List, ast.Set, ast.Starred):
                # `a, b = v`: each name a position of the value.
                self.next_item(target, b"(" + self.text(value) + b")", scope, flags)
                return
            for element, element_value in zip(target.elts, values):
                self.target(element, scope, element_value, flags | UNPACKED)
        elif kind is ast.Starred:
            self.target(target.value, scope, None, flags | UNPACKED)
        elif kind is ast.Attribute:
            owner = self.self_attribute(target, scope)
            if owner is not None:
                self.expr(target.value, scope, flags)
                payload = b":s" + self.text(value) if value is not None else b":s"
                owner.add_instance(target.attr, payload, (target.lineno, target.col_offset, flags))
            else:
                self.expr(target.value, scope, flags)
        else:
            if kind is ast.Subscript and self.is_globals(target.value):
                self.model.dynamic_globals = True
            self.expr(target, scope, flags)

    def loop_target(self, node: ast.AST, target: Any, iterable: ast.AST, scope: Scope, flags: int) -> None:
        """A loop's (or a comprehension's) target: the next item of the
        iterable, `xs.__iter__().__next__()`, a position of it for each
        name unpacked from it."""
        if type(node) is ast.AsyncFor or isinstance(node, ast.comprehension) and node.is_async:
            self.target(target, scope, None, flags)
            return
        self.next_item(target, b"(" + self.text(iterable) + b").__iter__().__next__()", scope, flags)

    def next_item(self, target: Any, payload: bytes, scope: Scope, flags: int) -> None:
        kind = type(target)
        if kind is ast.Name:
            self.bind(scope, target.id, b":s" + payload if len(payload) <= MAX_PAYLOAD else b":s",
                      (target.lineno, target.col_offset, flags))
        elif (kind is ast.Tuple or kind is ast.List) and not any(type(e) is ast.Starred for e in target.elts):
            for index, element in enumerate(target.elts):
                self.next_item(element, payload + b"[%d]" % index, scope, flags | UNPACKED)
        else:
            self.target(target, scope, None, flags)

    def is_globals(self, node: ast.AST) -> bool:
        """`globals()` or a name bound to it."""
        if type(node) is ast.Call:
            return type(node.func) is ast.Name and node.func.id == "globals"
        return type(node) is ast.Name and node.id in self.globals_aliases

    def for_(self, node: ast.For | ast.AsyncFor, scope: Scope, flags: int) -> None:
        self.expr(node.iter, scope, flags)
        inner = flags | CONDITIONAL
        self.loop_target(node, node.target, node.iter, scope, inner | LOOP_TARGET)
        self.body(node.body, scope, inner)
        self.body(node.orelse, scope, inner)

    def while_(self, node: ast.While, scope: Scope, flags: int) -> None:
        self.expr(node.test, scope, flags)
        self.body(node.body, scope, flags | CONDITIONAL | BRANCH)
        self.body(node.orelse, scope, flags | CONDITIONAL | BRANCH)

    def if_(self, node: ast.If, scope: Scope, flags: int) -> None:
        if self.is_stub or self.decides_sources:
            decided = self.environment.evaluate(node.test, lambda name: self.shadows(scope, name))
            if decided is not None:
                if not self.is_stub:
                    self.expr(node.test, scope, flags)
                self.body(node.body if decided else node.orelse, scope, flags)
                dead = node.orelse if decided else node.body
                if dead and not self.is_stub:
                    self.dead_branch(dead, node, scope, flags)
                return
        self.expr(node.test, scope, flags)
        self.body(node.body, scope, flags | CONDITIONAL | BRANCH)
        self.body(node.orelse, scope, flags | CONDITIONAL | BRANCH)

    def with_(self, node: ast.With | ast.AsyncWith, scope: Scope, flags: int) -> None:
        for item in node.items:
            self.expr(item.context_expr, scope, flags)
            target = item.optional_vars
            if target is None:
                continue
            if type(target) is ast.Name and type(node) is ast.With:
                # `with e as x`: x is what `e.__enter__()` returns.
                payload = self.text(item.context_expr) + b".__enter__()"
                self.bind(scope, target.id, b":s" + payload if len(payload) <= MAX_PAYLOAD else b":s",
                          (target.lineno, target.col_offset, flags | WITH_TARGET))
            else:
                self.target(target, scope, None, flags | WITH_TARGET)
        self.body(node.body, scope, flags)

    def dead_branch(self, stmts: list[ast.stmt], node: ast.stmt, scope: Scope, flags: int) -> None:
        """A source's branch that cannot run on the target: its bindings go to
        a scope of its own (a lambda's kind: seen from inside, not from the
        scope around it), so code typed in it still completes while the
        module offers nothing of it."""
        first, last = stmts[0], stmts[-1]
        span = ast.Pass(lineno=first.lineno, col_offset=node.col_offset, end_lineno=last.end_lineno,
                        end_col_offset=last.end_col_offset)
        child = self.new_scope(join_scope(scope.name, f"<branch@{first.lineno},{first.col_offset}>"), LAMBDA,
                               scope, span)
        self.body(stmts, child, flags | CONDITIONAL | BRANCH)
        # What the compiler reads from the whole body still holds for the
        # function around it: a `yield` there makes it a generator.
        scope.is_generator = scope.is_generator or child.is_generator
        scope.uses_locals = scope.uses_locals or child.uses_locals

    def chosen(self, value: Any, scope: Scope) -> Any:
        """The branch of a conditional expression whose test is decided for
        the target (`flavour = ntpath if os.name == "nt" else posixpath`); else `value`."""
        while type(value) is ast.IfExp and (self.is_stub or self.decides_sources):
            decided = self.environment.evaluate(value.test, lambda name: self.shadows(scope, name))
            if decided is None:
                break
            value = value.body if decided else value.orelse
        return value

    @staticmethod
    def shadows(scope: Scope, name: str) -> bool:
        """Whether a scope between `scope` and the module binds `name` (so far)."""
        while scope.parent is not None:
            if name in scope.param_names or any(e[:2] == b":s" for e in scope.entries.get(name, ())):
                return True
            scope = scope.parent
        return False

    def try_(self, node: ast.Try | ast.TryStar, scope: Scope, flags: int) -> None:
        if self.decides_sources and not self.is_stub and self.import_fails(node.body[0]):
            handler = next((h for h in node.handlers if self.catches_import_error(h.type)), None)
            if handler is not None:
                self.failed_import(node, handler, scope, flags)
                return
        inner = flags | CONDITIONAL
        if any(self.catches_import_error(h.type) for h in node.handlers):
            inner |= GUARDED_IMPORT
        # Loads of the body are guarded by its own handlers only: an inner
        # `try` without a NameError handler is not, and the handlers, `else`
        # and `finally` keep the guard of the statement around them.
        if any(self.catches(h.type, _NAME_ERRORS) for h in node.handlers if h.type is not None):
            self.body(node.body, scope, inner | NAME_ERROR_GUARDED)
        else:
            self.body(node.body, scope, inner & ~NAME_ERROR_GUARDED)
        for handler in node.handlers:
            if handler.type is not None:
                self.expr(handler.type, scope, flags)
            self.handler_name(handler, scope, inner)
            self.body(handler.body, scope, inner)
        self.body(node.orelse, scope, inner)
        self.body(node.finalbody, scope, flags)

    def handler_name(self, handler: ast.ExceptHandler, scope: Scope, flags: int) -> None:
        """`except E as name`: name is an instance of E in its handler."""
        if handler.name is None:
            return
        self.model.handlers.append((scope.name, handler.name, handler.lineno, handler.col_offset,
                                    cast(int, handler.end_lineno), cast(int, handler.end_col_offset)))
        site = (handler.lineno, handler.col_offset, flags | EXCEPT_TARGET)
        caught = handler.type
        types: Sequence[ast.expr | None] = [caught]
        if isinstance(caught, ast.Tuple):
            types = caught.elts
        for exc_type in types:
            payload = b":s" + self.text(exc_type) + b"()" if exc_type is not None else b":sBaseException()"
            self.bind(scope, handler.name, payload, site)

    def import_fails(self, stmt: ast.stmt) -> bool:
        """Whether a statement is an import that fails on the target."""
        if type(stmt) is ast.Import:
            return any(self.environment.import_fails(alias.name) for alias in stmt.names)
        if type(stmt) is ast.ImportFrom and not stmt.level and stmt.module:
            return self.environment.import_fails(stmt.module)
        return False

    def failed_import(self, node: ast.Try | ast.TryStar, handler: ast.ExceptHandler, scope: Scope, flags: int) -> None:
        """`try: import msvcrt` on Linux: the import fails at once, so the
        first handler of ImportError runs, then `finally`; the rest of the
        body, the other handlers and `else` are branches that cannot run."""
        self.dead_branch(node.body, node, scope, flags)
        for other in node.handlers:
            if other.type is not None:
                self.expr(other.type, scope, flags)
            if other is handler:
                self.handler_name(handler, scope, flags)
                self.body(handler.body, scope, flags)
            else:
                self.dead_branch(other.body, node, scope, flags)
        if node.orelse:
            self.dead_branch(node.orelse, node, scope, flags)
        self.body(node.finalbody, scope, flags)

    @staticmethod
    def catches_import_error(handler_type: ast.AST | None) -> bool:
        return handler_type is None or _Walker.catches(handler_type, _IMPORT_ERRORS)

    @staticmethod
    def catches(handler_type: Any, names: frozenset[str]) -> bool:
        """Whether an `except` clause names one of `names` (alone, in a tuple,
        or as the last part of a dotted name)."""
        types = handler_type.elts if type(handler_type) is ast.Tuple else [handler_type]
        for exc_type in types:
            name = exc_type.id if type(exc_type) is ast.Name else getattr(exc_type, "attr", None)
            if name in names:
                return True
        return False

    def import_(self, node: ast.Import, scope: Scope, flags: int) -> None:
        for alias in node.names:
            module = alias.name.encode()
            site = (alias.lineno, alias.col_offset, flags | DEFINITION)
            if alias.asname is None:
                name = alias.name.partition(".")[0]
                self.bind(scope, name, b":s", site)
                self.bind(scope, name, b":i" + module, site)
            else:
                self.bind(scope, alias.asname, b":s", site)
                self.bind(scope, alias.asname, b":i" + module, site)
                if not self.is_stub or alias.asname == alias.name.rpartition(".")[2]:
                    self.bind(scope, alias.asname, b":a" + module, site)
            if scope.kind == MODULE and not flags & CONDITIONAL:
                self.environment.imported(alias.name, alias.asname)

    def import_from(self, node: ast.ImportFrom, scope: Scope, flags: int) -> None:
        module = "." * (node.level or 0) + (node.module or "")
        module_bytes = module.encode()
        for alias in node.names:
            site = (alias.lineno, alias.col_offset, flags | DEFINITION)
            if alias.name == "*":
                if scope.kind == MODULE:
                    self.model.star_imports.append(StarImport(node.module or "", node.level or 0,
                                                              alias.lineno, alias.col_offset, flags))
                continue
            name = alias.asname or alias.name
            self.bind(scope, name, b":s", site)
            self.bind(scope, name, b":F" + module_bytes + b" " + alias.name.encode(), site)
            if alias.asname is not None and (not self.is_stub or alias.asname == alias.name):
                dotted = module + alias.name if module.endswith(".") or not module else module + "." + alias.name
                self.bind(scope, name, b":a" + dotted.encode(), site)
            if scope.kind == MODULE and not flags & CONDITIONAL and not node.level:
                self.environment.imported_from(module, alias.name, name)

    def declare(self, node: ast.Global | ast.Nonlocal, scope: Scope, flags: int) -> None:
        is_global = type(node) is ast.Global
        entry = b":G" if is_global else b":N"
        site = (node.lineno, node.col_offset, flags | DECLARATION)
        for name in node.names:
            scope.add(name, entry, site)
            if scope.kind != MODULE:
                scope.declared[name] = "global" if is_global else "nonlocal"

    def delete(self, node: ast.Delete, scope: Scope, flags: int) -> None:
        for target in node.targets:
            if type(target) is ast.Name:
                scope.add(target.id, b":g", (target.lineno, target.col_offset, flags | DELETED))
                self.model.dels.append((scope.name, target.id, target.lineno, target.col_offset, flags))
            elif isinstance(target, (ast.Tuple, ast.List)):
                self.delete(ast.Delete(targets=target.elts, lineno=node.lineno, col_offset=node.col_offset),
                            scope, flags)
            else:
                self.expr(target, scope, flags)

    def return_(self, node: ast.Return, scope: Scope, flags: int) -> None:
        value = node.value
        site = (node.lineno, node.col_offset, flags)
        if value is None:
            scope.add("return", b":sNone", site)
            return
        self.expr(value, scope, flags)
        scope.add("return", b":s" + self.text(self.chosen(value, scope)), site)

    def expr_stmt(self, node: ast.Expr, scope: Scope, flags: int) -> None:
        value = node.value
        self.expr(value, scope, flags)
        if scope.kind == MODULE and type(value) is ast.Call and type(value.func) is ast.Attribute \
                and type(value.func.value) is ast.Name and value.func.value.id == "__all__":
            self.all_method(value)

    def match(self, node: ast.Match, scope: Scope, flags: int) -> None:
        self.expr(node.subject, scope, flags)
        inner = flags | CONDITIONAL
        for case in node.cases:
            self.pattern(case.pattern, scope, inner)
            if case.guard is not None:
                self.expr(case.guard, scope, inner)
            self.body(case.body, scope, inner)

    def pattern(self, node: Any, scope: Scope, flags: int) -> None:
        kind = type(node)
        if kind is ast.MatchAs or kind is ast.MatchStar:
            if node.name is not None:
                self.bind(scope, node.name, b":s", (node.lineno, node.col_offset, flags | PATTERN))
            if kind is ast.MatchAs and node.pattern is not None:
                self.pattern(node.pattern, scope, flags)
        elif kind is ast.MatchValue:
            self.expr(node.value, scope, flags)
        elif kind is ast.MatchSequence or kind is ast.MatchOr:
            for child in node.patterns:
                self.pattern(child, scope, flags)
        elif kind is ast.MatchMapping:
            for key in node.keys:
                self.expr(key, scope, flags)
            for child in node.patterns:
                self.pattern(child, scope, flags)
            if node.rest is not None:
                self.bind(scope, node.rest, b":s{}", (node.lineno, node.col_offset, flags | PATTERN))
        elif kind is ast.MatchClass:
            self.expr(node.cls, scope, flags)
            for child in (*node.patterns, *node.kwd_patterns):
                self.pattern(child, scope, flags)

    # ---- __all__ ------------------------------------------------------------------

    def all_assign(self, value: ast.AST, replace: bool) -> None:
        model = self.model
        if replace or model.all_names is None:
            model.all_names, model.all_sites = [], []
        self.all_add(value)

    def all_add(self, value: Any) -> None:
        model = self.model
        assert model.all_names is not None     # all_assign made the list
        kind = type(value)
        if kind in (ast.List, ast.Tuple):
            for element in value.elts:
                if type(element) is ast.Constant and type(element.value) is str:
                    model.all_names.append(element.value)
                    model.all_sites.append((element.lineno, element.col_offset, IN_ALL))
                else:
                    model.all_dynamic = True
        elif kind is ast.BinOp and type(value.op) is ast.Add:
            self.all_add(value.left)
            self.all_add(value.right)
        elif kind is ast.Attribute and value.attr == "__all__":
            model.all_from.append(self.text(value.value).decode("utf-8", "replace"))
        elif kind is ast.Name and value.id == "__all__":
            pass    # `__all__ = __all__ + [...]`
        else:
            model.all_dynamic = True

    def all_method(self, call: ast.Call) -> None:
        model = self.model
        func: Any = call.func         # `__all__.<method>`
        method = func.attr
        if model.all_names is None:
            model.all_names, model.all_sites = [], []
        if method == "extend" and len(call.args) == 1:
            self.all_add(call.args[0])
        elif method == "append" and len(call.args) == 1:
            arg = call.args[0]
            if type(arg) is ast.Constant and type(arg.value) is str:
                model.all_names.append(arg.value)
                model.all_sites.append((arg.lineno, arg.col_offset, IN_ALL))
            else:
                model.all_dynamic = True
        elif method == "remove" and len(call.args) == 1 and type(call.args[0]) is ast.Constant:
            name = call.args[0].value
            if name in model.all_names:
                index = model.all_names.index(name)
                del model.all_names[index]
                del model.all_sites[index]
        else:
            model.all_dynamic = True

    # ---- expressions ------------------------------------------------------------------

    def expr(self, node: Any, scope: Scope, flags: int) -> None:
        """Records the loads of an expression; lambdas and comprehensions get
        scopes of their own, `:=` binds in the nearest non-comprehension scope.

        The walk is a loop over a stack (children pushed in reverse, so loads
        are recorded in source order) and records loads straight into the
        scope's tables: it is the encoder's hottest path."""
        kind = type(node)
        if kind is ast.Constant:        # a third of the calls: nothing to walk
            return
        if kind is ast.Name:
            scope.add(node.id, b":g", (node.lineno, node.col_offset, flags))
            return
        entries, sites = scope.entries, scope.sites
        stack = [node]
        pop, push = stack.pop, stack.append
        Name, Constant, Attribute, Call = ast.Name, ast.Constant, ast.Attribute, ast.Call
        BinOp, Subscript, Tuple, List, Compare = ast.BinOp, ast.Subscript, ast.Tuple, ast.List, ast.Compare
        BoolOp, UnaryOp, Starred = ast.BoolOp, ast.UnaryOp, ast.Starred
        while stack:
            node = pop()
            kind = type(node)
            if kind is Name:
                # Only loads come here: targets are bound by `target()`.
                name = node.id
                site = (node.lineno, node.col_offset, flags)
                found = entries.get(name)
                if found is None:
                    entries[name] = [b":g"]
                    sites[name] = [site]
                else:
                    found.append(b":g")
                    sites[name].append(site)
                continue
            if kind is Constant:
                continue
            if kind is Attribute:
                value = node.value
                while type(value) is Attribute:
                    value = value.value
                push(value)
                continue
            if kind is Call:
                func = node.func
                if type(func) is Name:
                    called = func.id
                    if called == "locals":
                        scope.uses_locals = True
                    elif called in _TYPING_CALLS and self.from_typing(func, scope):
                        self.typing_call(node, called, scope, flags)
                        continue
                elif type(func) is Attribute:
                    attr = func.attr
                    if attr in ("update", "setdefault", "__setitem__") and self.is_globals(func.value) \
                            or attr == "_convert_":
                        # names written through globals(), or an enumeration
                        # made a module global by `IntEnum._convert_(...)`
                        self.model.dynamic_globals = True
                    elif attr in _TYPING_CALLS and self.from_typing(func, scope):
                        self.typing_call(node, attr, scope, flags)
                        continue
                keywords = node.keywords
                for index in range(len(keywords) - 1, -1, -1):
                    push(keywords[index].value)
                args = node.args
                for index in range(len(args) - 1, -1, -1):
                    push(args[index])
                push(func)
                continue
            if kind is ast.Lambda:
                self.lambda_(node, scope, flags)
                continue
            if kind is ast.ListComp or kind is ast.SetComp or kind is ast.GeneratorExp or kind is ast.DictComp:
                self.comprehension(node, scope, flags)
                continue
            if kind is ast.NamedExpr:
                self.expr(node.value, scope, flags)
                owner = scope
                while owner.kind == COMPREHENSION and owner.parent is not None:
                    owner = owner.parent
                target = node.target
                self.bind(owner, target.id, b":s" + self.text(node.value),
                          (target.lineno, target.col_offset, flags | WALRUS))
                continue
            if kind is BinOp:
                push(node.right)
                push(node.left)
                continue
            if kind is Subscript:
                value = node.value
                if (type(value) is Name and value.id in _TYPING_FORMS
                        or type(value) is Attribute and value.attr in _TYPING_FORMS) and self.from_typing(value, scope):
                    self.typing_arguments(node, scope, flags)
                    continue
                push(node.slice)
                push(value)
                continue
            if kind is Tuple or kind is List:
                elts = node.elts
                for index in range(len(elts) - 1, -1, -1):
                    push(elts[index])
                continue
            if kind is Compare:
                comparators = node.comparators
                for index in range(len(comparators) - 1, -1, -1):
                    push(comparators[index])
                push(node.left)
                continue
            if kind is BoolOp:
                values = node.values
                for index in range(len(values) - 1, -1, -1):
                    push(values[index])
                continue
            if kind is UnaryOp or kind is Starred:
                push(node.operand if kind is UnaryOp else node.value)
                continue
            if kind is ast.Yield or kind is ast.YieldFrom:
                scope.is_generator = True
            children = _child_nodes(node)
            children.reverse()
            stack.extend(children)

    def from_typing(self, node: Any, scope: Scope) -> bool:
        """Whether a name (`Optional`) or attribute (`typing.Optional`) is one
        of `typing` (or `typing_extensions`), by the imports seen so far in
        the scope and the module."""
        module = self.model.scopes[""]
        if type(node) is ast.Name:
            name = node.id
            wanted = (b":Ftyping " + name.encode(), b":Ftyping_extensions " + name.encode())
        else:
            base = node.value
            if type(base) is not ast.Name:
                return False
            name = base.id
            if name == "typing" or name == "typing_extensions":
                return True
            wanted = (b":ityping", b":ityping_extensions")
        for where in (scope, module) if scope is not module else (module,):
            entries = where.entries.get(name)
            if entries and (wanted[0] in entries or wanted[1] in entries):
                return True
        return False

    def typing_call(self, node: ast.Call, called: str, scope: Scope, flags: int) -> None:
        """`cast("T", v)`, `TypeVar("T", "A", bound="B")`: the loads, with the
        strings that name types read as string annotations."""
        self.expr(node.func, scope, flags)
        for index, arg in enumerate(node.args):
            if type(arg) is ast.Constant and type(arg.value) is str \
                    and (index == 0 if called == "cast" else index > 0):
                self.string_annotation(arg, scope, flags | ANNOTATION)
            else:
                self.expr(arg, scope, flags)
        for keyword in node.keywords:
            value = keyword.value
            if keyword.arg == "bound" and type(value) is ast.Constant and type(value.value) is str:
                self.string_annotation(value, scope, flags | ANNOTATION)
            else:
                self.expr(value, scope, flags)

    def typing_arguments(self, node: ast.Subscript, scope: Scope, flags: int) -> None:
        """`Optional["Node"]` and the like: the loads, the strings among the
        types read as string annotations (`Annotated[T, x]`: T only)."""
        value: Any = node.value
        self.expr(value, scope, flags)
        form = value.id if type(value) is ast.Name else value.attr
        arguments = node.slice.elts if type(node.slice) is ast.Tuple else [node.slice]
        for index, argument in enumerate(arguments):
            if index and form == "Annotated":
                self.expr(argument, scope, flags)
            else:
                self.typing_argument(argument, scope, flags)

    def typing_argument(self, node: Any, scope: Scope, flags: int) -> None:
        kind = type(node)
        if kind is ast.Constant:
            if type(node.value) is str:
                self.string_annotation(node, scope, flags | ANNOTATION)
        elif kind is ast.List or kind is ast.Tuple:       # Callable[["A"], "B"]
            for element in node.elts:
                self.typing_argument(element, scope, flags)
        else:
            self.expr(node, scope, flags)

    def annotation(self, node: Any, scope: Scope, flags: int) -> None:
        """Loads of an annotation; a string annotation is parsed and its names
        count as loads at the string's position."""
        kind = type(node)
        value_flags = flags
        flags |= ANNOTATION
        if kind is ast.Constant:
            if type(node.value) is str:
                self.string_annotation(node, scope, flags)
            return
        if kind is ast.Name:
            scope.add(node.id, b":g", (node.lineno, node.col_offset, flags))
            return
        if kind is ast.Attribute:
            while type(node) is ast.Attribute:
                node = node.value
            self.annotation(node, scope, flags)
            return
        if kind is ast.Subscript:
            value = node.value
            form = value.id if type(value) is ast.Name else value.attr if type(value) is ast.Attribute else None
            if form == "Literal":                       # values, not types
                self.annotation(value, scope, flags)
                return
            if form == "Annotated":                     # a type, then values
                self.annotation(value, scope, flags)
                arguments = node.slice.elts if type(node.slice) is ast.Tuple else [node.slice]
                self.annotation(arguments[0], scope, flags)
                for argument in arguments[1:]:
                    self.expr(argument, scope, value_flags)
                return
        for child in _child_nodes(node):
            self.annotation(child, scope, flags)

    def string_annotation(self, node: ast.Constant, scope: Scope, flags: int) -> None:
        try:
            parsed = ast.parse(node.value.strip(), mode="eval")
        except (SyntaxError, ValueError, MemoryError, RecursionError):
            self.model.issues.append(f"line {node.lineno}: string annotation {node.value[:40]!r} does not parse")
            return
        line, col = node.lineno, node.col_offset
        for name in type_names(parsed.body):
            scope.add(name, b":g", (line, col, flags | STRING_ANNOTATION))

    def lambda_(self, node: ast.Lambda, scope: Scope, flags: int) -> None:
        self.defaults_and_annotations(node.args, scope, flags)
        child = self.new_scope(join_scope(scope.name, f"<lambda@{node.lineno},{node.col_offset}>"), LAMBDA,
                               scope, node)
        self.parameters(node.args, child, None, False)
        child.add("return", b":s" + self.text(node.body), (node.body.lineno, node.body.col_offset, 0))
        self.expr(node.body, child, 0)

    def comprehension(self, node: ast.ListComp | ast.SetComp | ast.DictComp | ast.GeneratorExp, scope: Scope,
                      flags: int) -> None:
        kind = type(node)
        label = {ast.ListComp: "listcomp", ast.SetComp: "setcomp", ast.GeneratorExp: "genexpr",
                 ast.DictComp: "dictcomp"}[kind]
        generators = node.generators
        # The first iterable is evaluated in the enclosing scope.
        self.expr(generators[0].iter, scope, flags)
        child = self.new_scope(join_scope(scope.name, f"<{label}@{node.lineno},{node.col_offset}>"),
                               COMPREHENSION, scope, node)
        for index, generator in enumerate(generators):
            if index:
                self.expr(generator.iter, child, 0)
            self.loop_target(generator, generator.target, generator.iter, child, LOOP_TARGET)
            for condition in generator.ifs:
                self.expr(condition, child, 0)
        if isinstance(node, ast.DictComp):
            self.expr(node.key, child, 0)
            self.expr(node.value, child, 0)
        else:
            self.expr(node.elt, child, 0)


class _NamesWalker(_Walker):
    """The walk for a scan of names (the code-warning scanner): the same
    scopes, names, kinds, sites and flags, without what only completions and
    resolution read.

    * Entries carry no payload texts (`:s`, `:h`, `:A`), except imports,
      whose module and name make the scanner's messages: `:i<module>`,
      `:F<module> <name>`, `:a<dotted>`.
    * A `def` or `class` is one `:s` entry whose site has DEFINITION set
      (no signature entry); parameters are `:A` and `:s` only; there are no
      `return` entries, no instance tables, no decorator or base texts and
      no named-tuple classes.
    * A module-level `del` drops nothing: the scanner reads
      `ModuleModel.deleted` with the sites.
    * Two definitions of one name in one scope get two scopes (the second
      named `name<line,col>`): their locals are not one function's.
    * `a, b = 1, 2` (every target a tuple or list, the value a display)
      assigns each name its own value: the names are not UNPACKED.
    * Type comments (in a tree parsed with `type_comments=True`) are read
      like string annotations: their names are loads at the commented node.
    * Both branches of a source's platform and version tests are read: a
      name used only on another platform is still used there.
    """

    decides_sources = False

    def text(self, node: ast.AST) -> bytes:
        return b""

    def drop_deleted(self, scope: Scope) -> None:
        pass

    def new_scope(self, name: str, kind: ScopeKind, parent: Scope | None, node: ast.AST | None) -> Scope:
        scopes = self.model.scopes
        if name in scopes and node is not None:
            name = f"{name}<{node.lineno},{node.col_offset}>"
        scope = Scope(name, kind, parent, _span(node))
        scopes[name] = scope
        if parent is not None:
            parent.children.append(scope)
        return scope

    def function_def(self, node: ast.FunctionDef | ast.AsyncFunctionDef, scope: Scope, flags: int) -> None:
        for decorator in node.decorator_list:
            self.expr(decorator, scope, flags)
        args = node.args
        self.defaults_and_annotations(args, scope, flags)
        if node.returns is not None:
            self.annotation(node.returns, scope, flags)
        if node.type_comment is not None:
            self.type_comment(node.type_comment, node, scope, flags, "func_type")
        for arg in (*args.posonlyargs, *args.args, args.vararg, *args.kwonlyargs, args.kwarg):
            if arg is not None and arg.type_comment is not None:
                self.type_comment(arg.type_comment, arg, scope, flags)
        name = node.name
        self.bind(scope, name, b":s", (node.lineno, node.col_offset, flags | DEFINITION))
        child = self.new_scope(join_scope(scope.name, name), FUNCTION, scope, node)
        self.parameters(args, child, None, False)
        self.body(node.body, child, 0)

    source: str | bytes | None = None
    _source_lines: list[bytes] | None = None

    def type_comment(self, text: str, node: ast.AST, scope: Scope, flags: int, mode: str = "eval") -> None:
        try:
            parsed = ast.parse(text, mode=mode)
        except (SyntaxError, ValueError, RecursionError, MemoryError):
            return
        line, col = self.comment_position(node)
        site = (line, col, flags | ANNOTATION | STRING_ANNOTATION)
        for sub in ast.walk(parsed):
            if type(sub) is ast.Name:
                scope.add(sub.id, b":g", site)

    def parameters(self, args: ast.arguments, scope: Scope, class_scope: Scope | None,
                   is_classmethod: bool) -> None:
        add = scope.add
        for arg in (*args.posonlyargs, *args.args, args.vararg, *args.kwonlyargs, args.kwarg):
            if arg is not None:
                site = (arg.lineno, arg.col_offset, PARAMETER)
                add(arg.arg, b":A", site)
                add(arg.arg, b":s", site)

    def class_def(self, node: ast.ClassDef, scope: Scope, flags: int) -> None:
        for decorator in node.decorator_list:
            self.expr(decorator, scope, flags)
        for base in node.bases:
            self.expr(base, scope, flags)
        for keyword in node.keywords:
            self.expr(keyword.value, scope, flags)
        name = node.name
        self.bind(scope, name, b":s", (node.lineno, node.col_offset, flags | DEFINITION))
        child = self.new_scope(join_scope(scope.name, name), CLASS, scope, node)
        self.body(node.body, child, 0)

    def comment_position(self, node: ast.AST) -> tuple[int, int]:
        """Where the type comment of a node starts (its `#`): on the node's
        lines, or for a `def` between its first line and its body; the
        node's own position when the source is not at hand."""
        source = self.source
        if source is None:
            return node.lineno, node.col_offset
        lines = self._source_lines
        if lines is None:
            if isinstance(source, str):
                source = source.encode("utf-8", "surrogatepass")
            lines = self._source_lines = source.splitlines()
        body = getattr(node, "body", None)
        last = body[0].lineno if body and type(body) is list else node.end_lineno
        for number in range(node.lineno, min(last, len(lines)) + 1):
            found = _TYPE_COMMENT.search(lines[number - 1])
            if found is not None:
                return number, found.start()
        return node.lineno, node.col_offset

    def assign(self, node: ast.Assign, scope: Scope, flags: int) -> None:
        value = node.value
        self.expr(value, scope, flags)
        targets = node.targets
        element = UNPACKED
        if type(value) in _DISPLAYS and all(type(t) is ast.Tuple or type(t) is ast.List for t in targets):
            element = 0
        for target in targets:
            if type(target) is ast.Name:
                name = target.id
                self.bind(scope, name, b":s", (target.lineno, target.col_offset, flags))
                if name == "__all__" and scope.kind == MODULE:
                    self.all_assign(value, replace=True)
            else:
                self.target(target, scope, value, flags, element)
        if node.type_comment is not None:
            self.type_comment(node.type_comment, node, scope, flags)

    def ann_assign(self, node: ast.AnnAssign, scope: Scope, flags: int) -> None:
        self.annotation(node.annotation, scope, flags)
        value = node.value
        if value is not None:
            self.expr(value, scope, flags)
        target = node.target
        if type(target) is ast.Name:
            site = (target.lineno, target.col_offset, flags)
            self.bind(scope, target.id, b":h", site)
            if value is not None:
                self.bind(scope, target.id, b":s", site)
                if target.id == "__all__" and scope.kind == MODULE:
                    self.all_assign(value, replace=True)
        else:
            self.expr(target, scope, flags)

    def aug_assign(self, node: ast.AugAssign, scope: Scope, flags: int) -> None:
        self.expr(node.value, scope, flags)
        target = node.target
        if type(target) is ast.Name:
            name = target.id
            site = (target.lineno, target.col_offset, flags | AUGMENTED)
            scope.add(name, b":g", site)
            self.bind(scope, name, b":s", site)
            if name == "__all__" and scope.kind == MODULE:
                self.all_assign(node.value, replace=False)
        else:
            self.expr(target, scope, flags)

    def target(self, target: Any, scope: Scope, value: Any, flags: int,
               element: int = UNPACKED) -> None:
        """Binds a target; the names inside a tuple or list target get
        `element` (UNPACKED, or nothing for `a, b = 1, 2`)."""
        kind = type(target)
        if kind is ast.Name:
            self.bind(scope, target.id, b":s", (target.lineno, target.col_offset, flags))
        elif kind is ast.Tuple or kind is ast.List:
            for item in target.elts:
                self.target(item, scope, None, flags | element, element)
        elif kind is ast.Starred:
            self.target(target.value, scope, None, flags | element, element)
        elif kind is ast.Attribute:
            self.expr(target.value, scope, flags)
        else:
            self.expr(target, scope, flags)

    def with_(self, node: ast.With | ast.AsyncWith, scope: Scope, flags: int) -> None:
        for item in node.items:
            self.expr(item.context_expr, scope, flags)
            target = item.optional_vars
            if target is not None:
                self.target(target, scope, None, flags | WITH_TARGET)
        if node.type_comment is not None:
            self.type_comment(node.type_comment, node, scope, flags)
        self.body(node.body, scope, flags)

    def for_(self, node: ast.For | ast.AsyncFor, scope: Scope, flags: int) -> None:
        if node.type_comment is not None:
            self.type_comment(node.type_comment, node, scope, flags)
        super().for_(node, scope, flags)

    def loop_target(self, node: ast.AST, target: Any, iterable: ast.AST, scope: Scope, flags: int) -> None:
        self.target(target, scope, None, flags)

    def return_(self, node: ast.Return, scope: Scope, flags: int) -> None:
        if node.value is not None:
            self.expr(node.value, scope, flags)

    def lambda_(self, node: ast.Lambda, scope: Scope, flags: int) -> None:
        self.defaults_and_annotations(node.args, scope, flags)
        child = self.new_scope(join_scope(scope.name, f"<lambda@{node.lineno},{node.col_offset}>"), LAMBDA,
                               scope, node)
        self.parameters(node.args, child, None, False)
        self.expr(node.body, child, 0)
