"""What typing's and the standard library's class-making forms make.

The resolver asks this module where an expression or a class is one of
these forms:

* `cast(T, v)` / `cast("T", v)`: an instance of T;
* `p._replace(...)`, `P._make(...)` of a named tuple: an instance of its class;
* `NewType("N", T)`: N is the class T (so `N(5)` is a T);
* an annotation naming a TypeVar: its bound, else its constraints;
* `Color.RED` of an enumeration: an instance of `Color`; `Color.RED.value`
  the value's own type;
* `d["key"]`, `d.get("key")` of a TypedDict: the item's declared type;
  `Color["RED"]` a member;
* a base `Dict[str, int]`, `typing.List[...]`: the builtin or standard class;
* `obj.anything` where the class (or, for `m.anything`, the module) has an
  annotated `__getattr__`: what that returns;
* the keyword arguments of a dataclass's, named tuple's or TypedDict's
  constructor: its fields in order (inherited fields first).

The encoder asks `functional_class` what class `NamedTuple("P", [...])`,
`TypedDict("M", {...})` and `Enum("Color", "RED BLUE")` make (pure).
"""

from __future__ import annotations

import ast
from typing import TYPE_CHECKING, Any

from roraruva import symbolinfo

from . import resolveraccess as ra
from .model import CLASS, Scope

if TYPE_CHECKING:
    from .resolver import Resolver

_TYPING_MODULES = frozenset({"typing", "typing_extensions"})
_K_INSTANCE, _K_CLASS, _K_MODULE, _K_LITERAL = ord("I"), ord("c"), ord("M"), ord("L")
_K_FUNCTION, _K_METHOD = ord("f"), ord("m")
_DEFS = frozenset(b"fmuc")
_ENUM_VALUES = frozenset({"value", "_value_"})
_NAMED_TUPLE_MAKERS = frozenset({"_replace", "_make"})
ENUM_FORMS = _ENUM_FORMS = frozenset({"Enum", "IntEnum", "StrEnum", "Flag", "IntFlag"})
_FUNCTIONAL_FORMS = _ENUM_FORMS | {"NamedTuple", "TypedDict"}
_ALIAS_BASES = {"List": ("builtins", "list"), "Dict": ("builtins", "dict"), "Set": ("builtins", "set"),
                "FrozenSet": ("builtins", "frozenset"), "Tuple": ("builtins", "tuple"),
                "Type": ("builtins", "type"), "Text": ("builtins", "str"),
                "DefaultDict": ("collections", "defaultdict"), "OrderedDict": ("collections", "OrderedDict"),
                "Counter": ("collections", "Counter"), "Deque": ("collections", "deque"),
                "ChainMap": ("collections", "ChainMap"),
                # what a TypedDict class makes is a dict
                "TypedDict": ("builtins", "dict")}


def _instance_of(class_record: Any) -> Any:
    """An instance of the class a class record names (as the resolver makes one)."""
    scope = class_record.GetDefinedScopeName()
    return symbolinfo.CSingleResolvedInfo(class_record.loc, _K_INSTANCE, b":I" + scope.encode(), class_record.scope)


def _last_name(node: ast.AST) -> str | None:
    if type(node) is ast.Name:
        return node.id
    if type(node) is ast.Attribute:
        return node.attr
    return None


def _text_last(text: str) -> str:
    """`typing.NamedTuple` -> `NamedTuple`; `dataclass(frozen=True)` -> `dataclass`."""
    return text.partition("(")[0].strip().rpartition(".")[2]


# ---- the encoder's side (pure) ------------------------------------------------------------

def functional_class(call: ast.Call) -> tuple[str, list[tuple[str, ast.expr | None]]] | None:
    """(form, [(field, node)]) of a call that makes a class: for
    `NamedTuple("P", [("x", int)])`, `NamedTuple("P", x=int)`,
    `TypedDict("M", {"k": str})` and `TypedDict("M", k=str)` the node is
    the field's annotation; for `Enum("Color", "RED BLUE")`, `Enum("Color",
    ["RED"])`, `Enum("Color", [("RED", 1)])` and `Enum("Color", {"RED": 1})`
    the member's value (None: its number, from 1).  None for any other
    call (pure)."""
    form = _last_name(call.func)
    if form not in _FUNCTIONAL_FORMS or not call.args or type(call.args[0]) is not ast.Constant \
            or type(call.args[0].value) is not str:
        return None
    fields_arg = call.args[1] if len(call.args) > 1 else None
    fields: list[tuple[str, ast.expr | None]]
    if fields_arg is None:
        if form in _ENUM_FORMS:
            return None
        fields = [(k.arg, k.value) for k in call.keywords if k.arg is not None and k.arg != "total"]
    else:
        found = _fields_of(fields_arg, pairs=form != "TypedDict", names=form in _ENUM_FORMS)
        if found is None:
            return None
        fields = found
    return form, [(name, node) for name, node in fields if name.isidentifier()]


def _fields_of(fields_arg: ast.expr, pairs: bool, names: bool) -> list[tuple[str, ast.expr | None]] | None:
    """The (name, node) pairs a functional form's second argument lists: a
    dict display, a list or tuple of pairs when `pairs`, and with `names` a
    string of names or a list of them."""
    if type(fields_arg) is ast.Dict:
        fields: list[tuple[str, ast.expr | None]] = []
        for key, value in zip(fields_arg.keys, fields_arg.values):
            if type(key) is not ast.Constant or type(key.value) is not str:
                return None
            fields.append((key.value, value))
        return fields
    if names and type(fields_arg) is ast.Constant and type(fields_arg.value) is str:
        return [(name, None) for name in fields_arg.value.replace(",", " ").split()]
    if type(fields_arg) is not ast.List and type(fields_arg) is not ast.Tuple:
        return None
    fields = []
    for element in fields_arg.elts:
        if names and type(element) is ast.Constant and type(element.value) is str:
            fields.append((element.value, None))
        elif pairs and type(element) is ast.Tuple and len(element.elts) == 2 \
                and type(element.elts[0]) is ast.Constant and type(element.elts[0].value) is str:
            fields.append((element.elts[0].value, element.elts[1]))
        else:
            return None
    return fields


# ---- calls and attributes ------------------------------------------------------------------

def _from_typing(resolver: Resolver, func: ast.expr, module: Any, layer: Any, scope: Any) -> bool:
    """Whether the callee is typing's (or typing_extensions') own name."""
    for record in resolver.eval_node(func, module, layer, scope):
        owner = ra.module_at(resolver, record.loc)
        if owner is not None and owner.name in _TYPING_MODULES:
            return True
    return False


def call_form(resolver: Resolver, node: ast.Call, module: Any, layer: Any, scope: Any) -> set[Any] | None:
    """`cast(T, v)`, `NewType("N", T)`, a named tuple's `_replace(...)` and
    `_make(...)`, a TypedDict's `get("k")` (`pop`, `setdefault`); None
    for any other call."""
    name = _last_name(node.func)
    if name in ("get", "pop", "setdefault") and type(node.func) is ast.Attribute and node.args \
            and type(node.args[0]) is ast.Constant and type(node.args[0].value) is str:
        items = _typed_dict_items(resolver, node.func.value, node.args[0].value, module, layer, scope)
        if items:
            for default in node.args[1:2]:
                items |= resolver.eval_node(default, module, layer, scope)
            return items
    if name in _NAMED_TUPLE_MAKERS and type(node.func) is ast.Attribute:
        made = _named_tuple_made(resolver, node.func.value, module, layer, scope)
        if made:
            return made
    if name == "cast" and len(node.args) == 2:
        if _from_typing(resolver, node.func, module, layer, scope):
            return set(ra.type_node(resolver, node.args[0], module, layer, scope, 0))
    elif name == "NewType" and len(node.args) == 2:
        if _from_typing(resolver, node.func, module, layer, scope):
            classes: set[Any] = set()
            for instance in ra.type_node(resolver, node.args[1], module, layer, scope, 0):
                classes |= ra.class_of(resolver, instance)
            return classes
    return None


def _named_tuple_made(resolver: Resolver, receiver: ast.expr, module: Any, layer: Any, scope: Any) -> set[Any]:
    """The instance `p._replace(...)` or `P._make(...)` makes: of p's class, of P."""
    made: set[Any] = set()
    for record in resolver.eval_node(receiver, module, layer, scope):
        if record.kind == _K_INSTANCE:
            class_scope = record.GetClassNameOfInstance()
        elif record.kind == _K_CLASS:
            class_scope = record.GetDefinedScopeName()
        else:
            continue
        owner = ra.module_at(resolver, record.loc)
        own = owner.scope(class_scope) if owner is not None and class_scope else None
        if own is not None and own.kind == CLASS and _is_named_tuple(own):
            made.add(record if record.kind == _K_INSTANCE else _instance_of(record))
    return made


def typevar_bound(resolver: Resolver, name: str, module: Any, layer: Any, scope: Any, depth: int) -> set[Any]:
    """An annotation naming a TypeVar: instances of its bound
    (`TypeVar("T", bound=Base)`), else of each of its constraints; the
    TypeVar found where it is bound, through `from m import T` too."""
    found = ra.lookup(resolver, name, module, layer, scope)
    if found is None:
        return set()
    owner, scope_name = found
    for _ in range(4):
        imported = None
        result: set[Any] = set()
        for owner_layer, owner_scope in owner.scope_layers(scope_name):
            for entry in owner_scope.entries_of(name) or ():
                if entry.startswith(b":F"):
                    imported = (entry[2:].decode("utf-8", "replace"), owner, owner_layer)
                if not entry.startswith(b":s") or b"TypeVar" not in entry:
                    continue
                call = ra.parse(resolver, entry[2:])
                if type(call) is not ast.Call or _last_name(call.func) != "TypeVar":
                    continue
                bounds = [k.value for k in call.keywords if k.arg == "bound"] or call.args[1:]
                for bound in bounds:
                    result |= ra.type_node(resolver, bound, owner, owner_layer, owner_scope, depth + 1)
        if result or imported is None:
            return result
        # `from typing import AnyStr`: where the import leads.
        text, importer, importer_layer = imported
        module_text, _, name = text.partition(" ")
        level = len(module_text) - len(module_text.lstrip("."))
        owner = ra.import_module(resolver, module_text[level:], level, importer, importer_layer)
        if owner is None:
            return set()
        scope_name = ""
    return set()


def _is_enum(resolver: Resolver, loc: Any, class_scope: str) -> bool:
    module = ra.module_at(resolver, loc)
    if module is None:
        return False
    return any(owner.name == "enum" and scope == "Enum" for owner, scope in ra.mro(resolver, module, class_scope))


def _member_values(resolver: Resolver, record: Any, attr: str) -> set[Any] | None:
    """What an enumeration's member `attr` was given (None when `record` is
    no enumeration class or `attr` no member: a method, a private name)."""
    if record.kind != _K_CLASS or attr.startswith("_"):
        return None
    class_scope = record.GetDefinedScopeName()
    if not _is_enum(resolver, record.loc, class_scope):
        return None
    module = ra.module_at(resolver, record.loc)
    if module is None:
        return None
    for layer, scope in module.scope_layers(class_scope):
        entries = scope.entries_of(attr) or ()
        if any(e[:1] == b":" and e[1] in _DEFS for e in entries):
            return None
        hints = [e for e in entries if e.startswith(b":h")]
        if any(_text_last(h[2:].decode("utf-8", "replace").partition("[")[0]) in ("ClassVar", "Callable")
               for h in hints):
            return None
        # A value makes a member; in a stub so does a bare annotation
        # (`SIGINT: int` in `class Signals(IntEnum)`).
        if any(e.startswith(b":s") and len(e) > 2 for e in entries) or hints and layer.model.is_stub:
            values, _ = resolver.resolve_name(module, class_scope, attr)
            return set(values)
    return None


def enum_member(resolver: Resolver, record: Any, attr: str) -> set[Any] | None:
    """`Color.RED`: an instance of `Color`; None when it is no member."""
    if _member_values(resolver, record, attr) is None:
        return None
    return {_instance_of(record)}


def attribute_form(resolver: Resolver, node: ast.Attribute, module: Any, layer: Any, scope: Any) -> set[Any] | None:
    """`Color.RED.value`: what the member was given; None for anything else."""
    if node.attr not in _ENUM_VALUES or type(node.value) is not ast.Attribute:
        return None
    member = node.value
    result: set[Any] = set()
    for record in resolver.eval_node(member.value, module, layer, scope):
        values = _member_values(resolver, record, member.attr)
        if values:
            result |= values
    return result or None


def _typed_dict_class(resolver: Resolver, module: Any, class_scope: str) -> bool:
    for owner, owner_scope in ra.mro(resolver, module, class_scope):
        for _, scope in owner.scope_layers(owner_scope):
            if any(_text_last(base.partition("[")[0]) == "TypedDict" for base in scope.bases):
                return True
    return False


def _typed_dict_items(resolver: Resolver, receiver: ast.expr, key: str, module: Any, layer: Any,
                      scope: Any) -> set[Any]:
    """The type of item `key` of the TypedDict instances `receiver` is."""
    result: set[Any] = set()
    for record in resolver.eval_node(receiver, module, layer, scope):
        result |= _typed_dict_item(resolver, record, key)
    return result


def _typed_dict_item(resolver: Resolver, record: Any, key: str) -> set[Any]:
    """The type of item `key` when `record` is an instance of a TypedDict."""
    if record.kind != _K_INSTANCE:
        return set()
    class_scope = record.GetClassNameOfInstance()
    owner = ra.module_at(resolver, record.loc)
    if owner is None or not class_scope or not _typed_dict_class(resolver, owner, class_scope):
        return set()
    return resolver.class_attribute(record.loc, class_scope, key, instance=True)


def keyed_subscript(resolver: Resolver, node: ast.Subscript, module: Any, layer: Any, scope: Any) -> set[Any]:
    """`d["key"]` of a TypedDict: the item's type; `Color["RED"]` of an
    enumeration: the member; nothing for any other subscript."""
    key = node.slice.value if type(node.slice) is ast.Constant else None
    if type(key) is not str:
        return set()
    result: set[Any] = set()
    for record in resolver.eval_node(node.value, module, layer, scope):
        if record.kind == _K_CLASS:
            member = enum_member(resolver, record, key)
            if member is not None:
                result |= member
            continue
        result |= _typed_dict_item(resolver, record, key)
    return result


def alias_base(resolver: Resolver, node: ast.AST) -> set[Any]:
    """A base named through typing's alias (`Dict[str, int]`, `typing.List`):
    the builtin or standard class."""
    name = _last_name(node)
    alias = _ALIAS_BASES.get(name) if name is not None else None
    if alias is None:
        return set()
    instance = ra.standard_class(resolver, *alias)
    return ra.class_of(resolver, instance) if instance is not None else set()


def getattr_fallback(resolver: Resolver, owners: list[tuple[Any, str]], instance: bool) -> set[Any]:
    """What an annotated `__getattr__` of the class (`owners`: its order)
    returns, for an attribute the class does not have."""
    if not instance:
        return set()
    builtins = ra.builtins(resolver)
    for owner, owner_scope in owners:
        if owner is builtins:
            continue
        tables = ra.tables(resolver, owner, owner_scope)
        if tables is None or "__getattr__" not in tables[0]:
            continue
        records, _ = resolver.resolve_name(owner, owner_scope, "__getattr__")
        result: set[Any] = set()
        for record in records:
            if record.kind in (_K_METHOD, _K_FUNCTION):
                result |= ra.returns_of(resolver, record)
        return result
    return set()


def module_getattr(resolver: Resolver, target: Any) -> set[Any]:
    """`m.anything` where module m has an annotated `__getattr__`."""
    tables = ra.tables(resolver, target, "")
    if tables is None or "__getattr__" not in tables[0]:
        return set()
    records, _ = resolver.resolve_name(target, "", "__getattr__")
    result: set[Any] = set()
    for record in records:
        if record.kind == _K_FUNCTION:
            result |= ra.returns_of(resolver, record)
    return result


# ---- stubs and sources together ---------------------------------------------------------

_VAGUE = frozenset({b"Any", b"Incomplete"})


def _is_vague(entry: bytes) -> bool:
    """A hint that says nothing: `Any`, `typing.Any`, typeshed's `Incomplete`."""
    return entry.startswith(b":h") and entry[2:].strip().rpartition(b".")[2] in _VAGUE


def _is_value(entry: bytes) -> bool:
    return entry.startswith(b":s") and len(entry) > 2 or entry[:1] == b"="


def source_over_vague_hints(found: list[tuple[Any, Any, list[bytes], bool]]) -> list[tuple[Any, Any, list[bytes], bool]]:
    """A name's entries per layer with the hints that say nothing (a stub's
    `tokenQueue: Any`) left out where some layer gives the name a value and
    no hint says more: the source then says what it is.  A hint left out
    becomes a load (`:g`), so that entries keep their positions."""
    vague = False
    valued = False
    for _, _, items, _ in found:
        for entry in items:
            if entry.startswith(b":h"):
                if not _is_vague(entry):
                    return found
                vague = True
            elif _is_value(entry):
                valued = True
    if not (vague and valued):
        return found
    return [(layer, scope, [b":g" if _is_vague(e) else e for e in items], from_instance)
            for layer, scope, items, from_instance in found]


# ---- constructors -------------------------------------------------------------------------

def _is_dataclass(scope: Scope) -> bool:
    return any(_text_last(d) == "dataclass" for d in scope.decorators)


def _is_named_tuple(scope: Scope) -> bool:
    return any(_text_last(base) == "NamedTuple" for base in scope.bases) or \
        scope.bases == ["tuple"] and scope.has_name("_make") and scope.has_name("_fields")


def _has_default(entries: list[bytes]) -> bool:
    """Whether a field's value is a default (`= 0`, `= field(default=...)`);
    `field(...)` without a default is none."""
    for entry in entries:
        if entry.startswith(b":s") and len(entry) > 2:
            value = entry[2:].lstrip()
            return not value.startswith((b"field(", b"dataclasses.field(")) or b"default" in value
    return False


def _annotated_fields(scope: Scope, dataclass: bool) -> list[tuple[str, bool]]:
    """(name, has a default) of the class body's annotated names in order;
    a dataclass's without its `ClassVar`s, `KW_ONLY` marker and
    `field(init=False)`s."""
    fields = []
    for name, entries in scope.entries.items():
        hints = [e[2:].decode("utf-8", "replace") for e in entries if e.startswith(b":h")]
        if not hints:
            continue
        if dataclass:
            head = _text_last(hints[0].partition("[")[0])
            if head in ("ClassVar", "KW_ONLY"):
                continue
            if any(e.startswith(b":s") and b"init=False" in e and b"field(" in e for e in entries):
                continue
        fields.append((name, _has_default(entries)))
    return fields


def _constructor(resolver: Resolver, record: Any) -> tuple[list[tuple[str, bool]], bool] | None:
    """(fields with whether each has a default, whether they are
    keyword-only) of a dataclass's, named tuple's or TypedDict's generated
    constructor (a dataclass's and a TypedDict's inherited fields first);
    None when the class is none of them or writes its own `__init__`."""
    module = ra.module_at(resolver, record.loc)
    if module is None:
        return None
    class_scope = record.GetDefinedScopeName()
    own = module.scope(class_scope)
    if own is None or own.kind != CLASS or own.has_name("__init__"):
        return None
    if _is_named_tuple(own):
        if own.bases == ["tuple"]:
            # Made by a call (`namedtuple("P", "x y")`): every public name is a field.
            return [(n, False) for n in own.entries if not n.startswith("_")], False
        return _annotated_fields(own, dataclass=False), False
    typed_dict = _typed_dict_class(resolver, module, class_scope)
    if not typed_dict and not _is_dataclass(own):
        return None
    fields: dict[str, bool] = {}
    for owner, owner_scope in reversed(ra.mro(resolver, module, class_scope)):
        scope = owner.scope(owner_scope)
        if scope is None or scope.kind != CLASS or not (typed_dict or _is_dataclass(scope)) \
                or owner is ra.builtins(resolver):
            continue
        for name, default in _annotated_fields(scope, dataclass=True):
            fields.pop(name, None)      # redefined: it moves to the end
            fields[name] = default
    return list(fields.items()), typed_dict


def constructor_fields(resolver: Resolver, record: Any) -> list[str] | None:
    """The keyword arguments a dataclass's, named tuple's or TypedDict's
    generated constructor takes, in order; None when the class is none of
    them or writes its own `__init__`."""
    found = _constructor(resolver, record)
    return [name for name, _ in found[0]] if found is not None else None


def constructor_signature(resolver: Resolver, record: Any) -> Any:
    """A function record whose compact signature is the generated
    constructor's (`Item(ident,name,tags=)`, a TypedDict's keyword-only),
    for signature help; None as for `constructor_fields`."""
    found = _constructor(resolver, record)
    if found is None:
        return None
    fields, keyword_only = found
    parts = ["*"] if keyword_only and fields else []
    parts.extend(name + "=" if default else name for name, default in fields)
    class_scope = record.GetDefinedScopeName()
    compact = f"{class_scope.rpartition('.')[2]}({','.join(parts)})".encode()
    return symbolinfo.CSingleResolvedInfo(record.loc, _K_FUNCTION, b":f" + compact, class_scope)
