"""Generic arguments of instances, for the resolver.

An instance of a generic class keeps what its parameters stand for
(`list[Foo]`: the element Foo; `dict[str, Foo]`: key and value; a tuple
display: each position) in the record's scope field as a marker,
`<args#N>`, an index into the resolver's table of argument tuples (each
argument a frozenset of records).  Markers of equal arguments are equal,
so records stay comparable in sets.

A method called through such a receiver has its return annotation read
with the class's type variables standing for the receiver's arguments,
through the bases of the receiver's class to the class that defines the
method (`dict_items[str, Foo]` -> `ItemsView[_KT_co, _VT_co]`).  On that:
iteration (`x.__iter__().__next__()`, which the encoder writes for a loop
target), indexing and slicing, and binary operators through their
special methods.
"""

from __future__ import annotations

import ast
from typing import Any

from roraruva import symbolinfo

from .model import CLASS

_PREFIX = "<args#"
_POSITIONAL = "<targs#"     # a tuple's arguments, one per position
_K_INSTANCE, _K_CLASS, _K_LITERAL = ord("I"), ord("c"), ord("L")
_TYPEVAR_CALLS = (b":sTypeVar(", b":styping.TypeVar(", b":styping_extensions.TypeVar(")
_IMPORTED_TYPEVARS = frozenset({b":Ftyping AnyStr", b":Ftyping_extensions AnyStr"})
_MAX_DISPLAY = 20           # elements of a display looked at for its element type
_MAX_BASES = 8              # levels of bases followed from a receiver's class to a method's
_OPERATORS = {ast.Add: "add", ast.Sub: "sub", ast.Mult: "mul", ast.MatMult: "matmul", ast.Div: "truediv",
              ast.Mod: "mod", ast.Pow: "pow", ast.LShift: "lshift", ast.RShift: "rshift", ast.BitOr: "or",
              ast.BitXor: "xor", ast.BitAnd: "and", ast.FloorDiv: "floordiv"}

Args = tuple[frozenset[Any], ...]


class ArgsTable:
    """Argument tuples by index, and the index of each tuple."""

    __slots__ = ("items", "index")

    def __init__(self) -> None:
        self.items: list[Args] = []
        self.index: dict[Args, int] = {}

    def marker(self, args: Args, positional: bool = False) -> str:
        number = self.index.get(args)
        if number is None:
            number = self.index[args] = len(self.items)
            self.items.append(args)
        return f"{_POSITIONAL if positional else _PREFIX}{number}>"

    def args(self, marker: str) -> Args | None:
        if not marker.startswith("<"):
            return None
        prefix = _PREFIX if marker.startswith(_PREFIX) else _POSITIONAL if marker.startswith(_POSITIONAL) else ""
        try:
            return self.items[int(marker[len(prefix):-1])] if prefix else None
        except (ValueError, IndexError):
            return None


def with_args(resolver: Any, record: Any, args: Args, positional: bool = False) -> Any:
    """`record` (an instance or literal) carrying `args` (`positional`: a
    tuple's, one per position)."""
    if record.kind not in (_K_INSTANCE, _K_LITERAL) or not any(args):
        return record
    return symbolinfo.CSingleResolvedInfo(record.loc, record.kind, record.ibytes,
                                          resolver.args_table.marker(args, positional))


def args_of(resolver: Any, record: Any) -> Args | None:
    return resolver.args_table.args(record.scope) if record.kind in (_K_INSTANCE, _K_LITERAL) else None


def class_of(resolver: Any, record: Any) -> tuple[Any, str] | None:
    """(module, class scope) of an instance or literal record."""
    registry = resolver.store
    if record.kind == _K_LITERAL:
        return registry.builtins(), symbolinfo.UnpackLiteralInfo(record.ibytes)[0]
    if record.kind == _K_INSTANCE:
        module = registry.module_at(record.loc)
        return (module, record.GetClassNameOfInstance()) if module is not None else None
    return None


def _is_typevar(layer: Any, name: str) -> bool:
    """Whether the module of `layer` binds `name` to a type variable (its
    own `TypeVar(...)`, or typing's `AnyStr`)."""
    top = layer.model.scopes.get("")
    entries = top.entries_of(name) if top is not None else None
    return bool(entries) and any(e.startswith(_TYPEVAR_CALLS) or e in _IMPORTED_TYPEVARS for e in entries or ())


def _parsed_bases(resolver: Any, module: Any, class_scope: str) -> list[tuple[Any, Any, ast.expr]]:
    """(layer, class scope, base node) of the first layer with bases, a
    stub's first (it says the type variables)."""
    layers = sorted(module.scope_layers(class_scope), key=lambda pair: not pair[0].model.is_stub)
    for layer, scope in layers:
        if scope.kind == CLASS and scope.bases:
            found = []
            for text in scope.bases:
                node = resolver.expressions.parse(text.encode())
                if node is not None:
                    found.append((layer, scope, node))
            return found
    return []


def type_params(resolver: Any, module: Any, class_scope: str) -> list[str]:
    """The class's type variables in order: those of its `Generic[...]`
    (or `Protocol[...]`) base, else as the bases name them first."""
    ordered: list[str] = []
    generic: list[str] | None = None
    for layer, _, node in _parsed_bases(resolver, module, class_scope):
        if type(node) is not ast.Subscript:
            continue
        names = [n.id for n in ast.walk(node.slice) if type(n) is ast.Name and _is_typevar(layer, n.id)]
        head = node.value
        head_name = head.attr if type(head) is ast.Attribute else head.id if type(head) is ast.Name else ""
        if head_name in ("Generic", "Protocol") and generic is None:
            generic = names
        for name in names:
            if name not in ordered:
                ordered.append(name)
    return generic if generic is not None else ordered


def _mapping(resolver: Any, module: Any, class_scope: str, args: Args) -> dict[str, frozenset[Any]]:
    params = type_params(resolver, module, class_scope)
    if len(params) == 1 and len(args) > 1:
        # A tuple's positions are its one parameter.
        return {params[0]: frozenset().union(*args)}
    return dict(zip(params, args))


def _owner_mapping(resolver: Any, module: Any, class_scope: str, mapping: dict[str, frozenset[Any]],
                   owner: tuple[Any, str], depth: int = 0) -> tuple[dict[str, frozenset[Any]], Any] | None:
    """The type variables of `owner` (a base of the class, or the class)
    as the class's `mapping` makes them, and the module the class was
    found in."""
    # The same class may be reached through another module that re-exports
    # it (`_collections_abc.ValuesView` is `typing.ValuesView` in the stubs).
    if class_scope == owner[1]:
        return mapping, module
    if depth > _MAX_BASES:
        return None
    for layer, scope, node in _parsed_bases(resolver, module, class_scope):
        head = node.value if type(node) is ast.Subscript else node
        parent = scope.parent or layer.model.scopes.get("")
        for record in resolver.eval_node(head, module, layer, parent):
            if record.kind != _K_CLASS:
                continue
            base_module = resolver.store.module_at(record.loc)
            if base_module is None:
                continue
            base_scope = record.GetDefinedScopeName()
            base_args: Args = ()
            if type(node) is ast.Subscript:
                elements = node.slice.elts if type(node.slice) is ast.Tuple else [node.slice]
                base_args = tuple(frozenset(_type_with(resolver, e, module, layer, parent, mapping))
                                  for e in elements)
            base_mapping = _mapping(resolver, base_module, base_scope, base_args)
            if base_args and not base_mapping:
                continue        # a module's own class where its stub names a generic one
            found = _owner_mapping(resolver, base_module, base_scope, base_mapping, owner, depth + 1)
            if found is not None:
                return found
    return None


def _type_with(resolver: Any, node: ast.expr, module: Any, layer: Any, scope: Any,
               mapping: dict[str, frozenset[Any]]) -> set[Any]:
    """An annotation's instances with the type variables of `mapping`."""
    saved = resolver.type_subst
    resolver.type_subst = (len(resolver.frames), mapping)
    try:
        return set(resolver.types.type_node(node, module, layer, scope, 0))
    finally:
        resolver.type_subst = saved


def substituted(resolver: Any, name: str) -> set[Any] | None:
    """A type variable of the annotation being read, as the receiver makes it."""
    return _bound_here(resolver, resolver.type_subst, name)


def _bound_here(resolver: Any, binding: tuple[int, dict[str, Any]] | None, name: str) -> set[Any] | None:
    """`name` in a table the resolver holds while it evaluates one node (the
    depth it was set at, the table): only at that very depth, not in what
    that node's evaluation resolves further down."""
    if binding is None or binding[0] != len(resolver.frames):
        return None
    found = binding[1].get(name)
    return set(found) if found is not None else None


def subscripted(resolver: Any, node: ast.Subscript, heads: set[Any], module: Any, layer: Any, scope: Any,
                depth: int) -> set[Any]:
    """`list[Foo]`, `dict[str, Foo]`, `tuple[A, B]`: the head's instances
    carrying the arguments' instances (`tuple[A, ...]`: one argument)."""
    elements = node.slice.elts if type(node.slice) is ast.Tuple else [node.slice]
    positional = True
    if len(elements) == 2 and type(elements[1]) is ast.Constant and elements[1].value is Ellipsis:
        elements, positional = elements[:1], False
    # `Any` says nothing of an element.
    args = tuple(frozenset(r for r in resolver.types.type_node(e, module, layer, scope, depth + 1) if r.ibytes != b":IAny")
                 for e in elements)
    return {with_args(resolver, head, args, positional and _is_tuple(resolver, head)) for head in heads}


def _is_tuple(resolver: Any, record: Any) -> bool:
    found = class_of(resolver, record)
    return found is not None and found[1] == "tuple"


def typed_return(resolver: Any, receiver: Any, method: Any, only: frozenset[bytes] | None = None) -> set[Any] | None:
    """What a method returns called through a receiver with arguments: its
    return annotations (`only` those, the overloads a call reaches) read
    with the receiver's arguments; None when the receiver has none or the
    method no annotation (the plain call then)."""
    args = args_of(resolver, receiver)
    if not args:
        return None
    found = class_of(resolver, receiver)
    owner_module = resolver.store.module_at(method.loc)
    if found is None or owner_module is None:
        return None
    module, class_scope = found
    method_scope = method.GetDefinedScopeName()
    owner_scope = method_scope.rpartition(".")[0]
    found_owner = _owner_mapping(resolver, module, class_scope, _mapping(resolver, module, class_scope, args),
                                 (owner_module, owner_scope))
    if found_owner is None:
        return None
    mapping, found_module = found_owner
    result: set[Any] = set()
    annotated = False
    layers = owner_module.scope_layers(method_scope)
    if found_module is not owner_module:
        layers = found_module.scope_layers(method_scope) + layers
    for layer, scope in layers:
        for entry in scope.entries_of("return") or ():
            if entry.startswith(b":h") and (only is None or entry[2:] in only):
                annotated = True
                node = resolver.expressions.parse(entry[2:])
                if node is not None:
                    result.update(_type_with(resolver, node, owner_module, layer, scope, mapping))
        if annotated:
            break
    return resolver.bind_self(result, receiver) if annotated else None


def call_method(resolver: Any, receiver: Any, name: str) -> set[Any]:
    """`receiver.name()`: through the receiver's arguments where it has them."""
    result: set[Any] = set()
    for method in resolver.attribute(receiver, name):
        typed = typed_return(resolver, receiver, method)
        result.update(typed if typed is not None else resolver.bind_self(resolver.call(method), receiver))
    return result


def display(resolver: Any, node: ast.expr, module: Any, layer: Any, scope: Any) -> set[Any] | None:
    """A list, set, tuple or dict display as a literal with its elements'
    types as arguments (a tuple's per position)."""
    kind = type(node)
    if kind in (ast.List, ast.Set, ast.Tuple):
        elements = node.elts  # type: ignore[attr-defined]
        if any(type(e) is ast.Starred for e in elements):
            return None
        values = [frozenset(resolver.eval_node(e, module, layer, scope)) for e in elements[:_MAX_DISPLAY]]
        name = {ast.List: "list", ast.Set: "set", ast.Tuple: "tuple"}[kind]
        args: Args = tuple(values) if kind is ast.Tuple else (frozenset().union(*values),) if values else ()
        return {with_args(resolver, resolver.literal(name), args, kind is ast.Tuple)}
    if kind is ast.Dict:
        assert isinstance(node, ast.Dict)
        keys: set[Any] = set()
        items: set[Any] = set()
        for key, value in list(zip(node.keys, node.values))[:_MAX_DISPLAY]:
            if key is None:
                continue
            keys |= resolver.eval_node(key, module, layer, scope)
            items |= resolver.eval_node(value, module, layer, scope)
        return {with_args(resolver, resolver.literal("dict"), (frozenset(keys), frozenset(items)))}
    return None


def subscript(resolver: Any, node: ast.Subscript, module: Any, layer: Any, scope: Any) -> set[Any]:
    """`xs[i]` (the element), `xs[i:j]` (the same container), `t[0]` (a
    tuple's position), `d[k]`: through `__getitem__` with the arguments."""
    result: set[Any] = set()
    is_slice = type(node.slice) is ast.Slice
    receivers = bound_value(resolver, "<item>") if type(node.value) is ast.Name and node.value.id == "<item>" \
        else None
    for receiver in receivers if receivers is not None else resolver.eval_node(node.value, module, layer, scope):
        if receiver.kind not in (_K_INSTANCE, _K_LITERAL):
            continue
        if is_slice:
            result.add(receiver)
            continue
        args = args_of(resolver, receiver)
        found = class_of(resolver, receiver)
        if args and receiver.scope.startswith(_POSITIONAL):
            index = node.slice
            if type(index) is ast.Constant and type(index.value) is int:
                if -len(args) <= index.value < len(args):
                    result.update(args[index.value])
            else:
                result.update(frozenset().union(*args))
            continue
        items = call_method(resolver, receiver, "__getitem__")
        # An overload for slices gives the container again: not for an
        # index, where a generic container gives its element (a `str`
        # indexed is a `str`).
        if found is not None:
            same = {r for r in items if class_of(resolver, r) == found}
            if same and (items - same or type_params(resolver, found[0], found[1])):
                items -= same
        result.update(items)
    if not result:
        resolver.note("subscript")
    return result


def binary(resolver: Any, node: ast.BinOp, module: Any, layer: Any, scope: Any) -> set[Any]:
    """`a + b` through `a.__add__`, else `b.__radd__`."""
    name = _OPERATORS.get(type(node.op))
    if name is None:
        return set()
    result: set[Any] = set()
    lefts = resolver.eval_node(node.left, module, layer, scope)
    rights = resolver.eval_node(node.right, module, layer, scope)
    for left in lefts:
        result.update(_operator(resolver, left, f"__{name}__", rights))
    if not result:
        for right in rights:
            result.update(_operator(resolver, right, f"__r{name}__", lefts))
    return result


def _operator(resolver: Any, receiver: Any, name: str, others: set[Any]) -> set[Any]:
    """`receiver.name(other)` for the methods whose operand's annotation
    takes one of `others` (an `int`'s `__add__` does not take a class of
    the user's, whose `__radd__` then answers)."""
    result: set[Any] = set()
    for method in resolver.attribute(receiver, name):
        if others and not _accepts(resolver, method, others):
            continue
        typed = typed_return(resolver, receiver, method)
        result.update(typed if typed is not None else resolver.bind_self(resolver.call(method), receiver))
    return result


def _accepts(resolver: Any, method: Any, others: set[Any]) -> bool:
    module = resolver.store.module_at(method.loc)
    if module is None:
        return True
    wanted: set[str] = set()
    for layer, scope in module.scope_layers(method.GetDefinedScopeName()):
        params = list(dict.fromkeys(scope.param_names))
        if len(params) < 2:
            continue
        for entry in scope.entries_of(params[1]) or ():
            if entry.startswith(b":h"):
                node = resolver.expressions.parse(entry[2:])
                if node is None:
                    return True
                for record in resolver.types.type_node(node, module, layer, scope, 0):
                    found = class_of(resolver, record)
                    if found is not None:
                        wanted.add(found[1])
        if wanted:
            break
    if not wanted or wanted & {"object", "Any"}:
        return True
    for other in others:
        found = class_of(resolver, other)
        if found is None or found[0] is None:
            return True
        if any(scope_name in wanted for _, scope_name in resolver.order.mro(found[0], found[1])):
            return True
    return False


# Parameter annotations whose one argument is what iterating the argument gives.
_ITERABLES = frozenset({"Iterable", "Iterator", "Reversible", "Sequence", "Collection", "AbstractSet",
                        "MutableSequence", "SupportsLenAndGetItem", "list", "set", "frozenset", "AsyncIterable"})


def iterate(resolver: Any, records: set[Any]) -> set[Any]:
    """What iterating each record gives: `__iter__().__next__()`."""
    result: set[Any] = set()
    for record in records:
        for iterator in call_method(resolver, record, "__iter__"):
            result.update(call_method(resolver, iterator, "__next__"))
    return result


def _bind(resolver: Any, annotation: ast.expr, values: set[Any], layer: Any,
          mapping: dict[str, frozenset[Any]]) -> None:
    """The type variables an argument's `values` give in a parameter's annotation."""
    if type(annotation) is ast.Name and _is_typevar(layer, annotation.id):
        mapping[annotation.id] = mapping.get(annotation.id, frozenset()) | frozenset(values)
    elif type(annotation) is ast.Subscript:
        head = annotation.value
        head_name = head.attr if type(head) is ast.Attribute else head.id if type(head) is ast.Name else ""
        inner = annotation.slice
        if head_name in _ITERABLES and type(inner) is ast.Name and _is_typevar(layer, inner.id):
            elements = iterate(resolver, values)
            mapping[inner.id] = mapping.get(inner.id, frozenset()) | frozenset(elements)


def _overloads(param_names: list[str]) -> list[list[str]]:
    """A merged overload's parameter names, one list per overload (each
    begins with the same first parameter)."""
    groups: list[list[str]] = []
    for name in param_names:
        if not groups or name == param_names[0] or name in groups[-1]:
            groups.append([])
        groups[-1].append(name)
    return groups


def infer_call(resolver: Any, callee: Any, call: ast.Call, module: Any, layer: Any, scope: Any) -> set[Any] | None:
    """A call of a generic function or class (`enumerate(xs)`, `zip(a, b)`,
    `sorted(xs)`, `reversed(xs)`): its type variables bound from the
    arguments through the parameters' annotations, its return annotation
    (a class: its instance) read with them; None when nothing was bound."""
    target = resolver.store.module_at(callee.loc)
    if target is None or any(type(a) is ast.Starred for a in call.args):
        return None
    is_class = callee.kind == _K_CLASS
    if not is_class and callee.kind not in (ord("f"), ord("m"), ord("u")):
        return None
    scope_name = callee.GetDefinedScopeName()
    if is_class:
        # The constructor whose parameters are annotated (a stub's), `__new__` first.
        layers = [(l, s) for method in ("__new__", "__init__") for l, s in target.scope_layers(f"{scope_name}.{method}")
                  if any(e.startswith(b":h") for p in s.param_names for e in s.entries_of(p) or ())][:1]
    else:
        layers = target.scope_layers(scope_name)
    if not layers:
        return None
    mapping: dict[str, frozenset[Any]] = {}
    arguments = [frozenset(resolver.eval_node(a, module, layer, scope)) for a in call.args]
    keywords = {k.arg: frozenset(resolver.eval_node(k.value, module, layer, scope)) for k in call.keywords if k.arg}
    for function_layer, function in layers:
        for params in _overloads(function.param_names):
            if is_class or function.first_param is not None:
                params = params[1:]
            for index, name in enumerate(params):
                values = arguments[index] if index < len(arguments) else keywords.get(name)
                if not values:
                    continue
                for entry in function.entries_of(name) or ():
                    if entry.startswith(b":h"):
                        node = resolver.expressions.parse(entry[2:])
                        if node is not None:
                            _bind(resolver, node, set(values), function_layer, mapping)
        break
    if not any(mapping.values()):
        return None
    result: set[Any] = set()
    for function_layer, function in layers[:1]:
        for entry in function.entries_of("return") or ():
            if entry.startswith(b":h") and entry[2:].strip() not in (b"Self", b"None"):
                node = resolver.expressions.parse(entry[2:])
                if node is not None:
                    result.update(_type_with(resolver, node, target, function_layer, function, mapping))
    if is_class and not result:
        params = type_params(resolver, target, scope_name)
        result.add(with_args(resolver, resolver.instance_of(callee), tuple(mapping.get(p, frozenset())
                                                                          for p in params)))
    return result


def _unpack(resolver: Any, target: ast.AST, values: set[Any], bound: dict[str, set[Any]]) -> None:
    """A comprehension's target bound to the items `values`."""
    if type(target) is ast.Name:
        bound.setdefault(target.id, set()).update(values)
    elif type(target) in (ast.Tuple, ast.List):
        for index, element in enumerate(target.elts):  # type: ignore[attr-defined]  # a Tuple or List
            node = ast.Subscript(value=ast.Name(id="<item>", ctx=ast.Load()), slice=ast.Constant(value=index),
                                 ctx=ast.Load())
            _unpack(resolver, element, _index_of(resolver, node, values), bound)


def _index_of(resolver: Any, node: ast.Subscript, values: set[Any]) -> set[Any]:
    saved = resolver.comprehension_values
    resolver.comprehension_values = (len(resolver.frames), {"<item>": values})
    try:
        return subscript(resolver, node, None, None, None)
    finally:
        resolver.comprehension_values = saved


def bound_value(resolver: Any, name: str) -> set[Any] | None:
    """A comprehension target's items, while its element is evaluated."""
    return _bound_here(resolver, resolver.comprehension_values, name)


def comprehension(resolver: Any, node: ast.expr, module: Any, layer: Any, scope: Any) -> set[Any] | None:
    """`[f(x) for x in xs]`: a list (set, dict) of what the element is with
    the targets bound to the iterables' items."""
    kind = type(node)
    if kind not in (ast.ListComp, ast.SetComp, ast.DictComp):
        return None
    saved = resolver.comprehension_values
    bound: dict[str, set[Any]] = dict(saved[1]) if saved is not None and saved[0] == len(resolver.frames) else {}
    try:
        for generator in node.generators:  # type: ignore[attr-defined]  # a comprehension
            resolver.comprehension_values = (len(resolver.frames), bound)
            items = iterate(resolver, resolver.eval_node(generator.iter, module, layer, scope))
            _unpack(resolver, generator.target, items, bound)
        resolver.comprehension_values = (len(resolver.frames), bound)
        if kind is ast.DictComp:
            assert isinstance(node, ast.DictComp)
            args: Args = (frozenset(resolver.eval_node(node.key, module, layer, scope)),
                          frozenset(resolver.eval_node(node.value, module, layer, scope)))
        else:
            args = (frozenset(resolver.eval_node(node.elt, module, layer, scope)),)  # type: ignore[attr-defined]
    finally:
        resolver.comprehension_values = saved
    name = {ast.ListComp: "list", ast.SetComp: "set", ast.DictComp: "dict"}[kind]
    return {with_args(resolver, resolver.literal(name), args)}
