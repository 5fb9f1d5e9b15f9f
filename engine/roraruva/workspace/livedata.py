"""The plain-data form of a compiled module's description, for the
boundary with the process that describes it (`describe_child`).

Two directions, both pure:

* what the describer needs of the module's stub (`known_to_plain`,
  `known_from_plain`): per module-level scope its kind and, per name,
  whether the stub gives it a value (`:s`) or only annotates it;
* what the describer answers (`description_to_plain`,
  `description_from_plain`): the model's scopes with their entries and
  sites, the names the module and its classes really have, and the
  module's `__all__` (the model's `all_names`).

The answer comes from a process that ran code of the user's, so
`description_from_plain` trusts nothing: every field's type, every number's
range, every scope's parent and every entry's form is checked, and anything
else raises `ValueError`.  Info bytes travel as text (UTF-8 with lone
surrogates for undecodable bytes), so the answer is JSON.
"""

from __future__ import annotations

from typing import Any, NamedTuple

from .model import CLASS, FUNCTION, MODULE, ModuleModel, Scope, ScopeKind, Site

# Bump whenever the plain form changes.
FORMAT = 1

_KINDS = (MODULE, CLASS, FUNCTION)
_INT32 = (-(1 << 31), (1 << 31) - 1)
_SITE: Site = (0, 0, 0)
_STUB_VALUE, _STUB_ANNOTATION = b":s", b":h"
_KEYS = {"format", "scopes", "present", "all"}
_SCOPE_KEYS = {"name", "parent", "kind", "listed", "spans", "bases", "params", "names"}


class Description(NamedTuple):
    """A compiled module as the running interpreter described it."""

    model: ModuleModel                    # `all_names`: the module's `__all__` (its strings)
    present: dict[str, frozenset[str]]    # per scope: the names that exist (`dir`)


def _text(data: bytes) -> str:
    return data.decode("utf-8", "surrogateescape")


def _bytes(text: str) -> bytes:
    return text.encode("utf-8", "surrogateescape")


# ---- the stub, to the describing process --------------------------------------------

def known_to_plain(known: ModuleModel | None) -> dict[str, Any] | None:
    """What the describer reads of a stub's model: the module scope and the
    scopes directly under it, their kinds, and per name whether the stub
    gives it a value."""
    if known is None:
        return None
    plain: dict[str, Any] = {}
    for name, scope in known.scopes.items():
        if "." in name:
            continue
        names = {}
        for entry_name, compound in scope.compound().items():
            names[entry_name] = any(entry[1:2] == b"s" for entry in compound.split(b"\n"))
        plain[name] = {"kind": scope.kind.value, "names": names}
    return plain


def known_from_plain(plain: object) -> ModuleModel | None:
    """The stub's model as far as the describer reads it."""
    if plain is None:
        return None
    if not isinstance(plain, dict):
        raise ValueError("the stub's summary is no mapping")
    known = ModuleModel("<stub>", is_stub=True)
    for name, item in plain.items():
        if not isinstance(name, str) or not isinstance(item, dict) or item.get("kind") not in _KINDS:
            raise ValueError(f"bad scope {name!r} in the stub's summary")
        scope = Scope(name, ScopeKind(item["kind"]), None)
        names = item.get("names")
        if not isinstance(names, dict):
            raise ValueError(f"bad names of scope {name!r} in the stub's summary")
        for entry_name, has_value in names.items():
            scope.add(str(entry_name), _STUB_VALUE if has_value else _STUB_ANNOTATION, _SITE)
        known.scopes[name] = scope
    return known


# ---- the description, back from it ---------------------------------------------------

def description_to_plain(model: ModuleModel, present: dict[str, frozenset[str]],
                         all_names: list[str] | None) -> dict[str, Any]:
    """A described model (as `introspect.describe` makes it), the names
    present per scope and the module's `__all__` in plain data."""
    scopes = []
    for scope in model.scopes.values():
        parent = scope.parent
        scopes.append({
            "name": scope.name,
            "parent": parent.name if parent is not None else None,
            "kind": scope.kind.value,
            "listed": parent is not None and any(child is scope for child in parent.children),
            "spans": [list(span) for span in scope.spans],
            "bases": list(scope.bases),
            "params": list(scope.param_names),
            "names": {name: [[_text(entry), *site] for entry, site in zip(entries, scope.sites[name])]
                      for name, entries in scope.entries.items()},
        })
    return {"format": FORMAT, "scopes": scopes,
            "present": {name: sorted(names) for name, names in present.items()},
            "all": all_names}


def _check(condition: bool, what: str) -> None:
    if not condition:
        raise ValueError(what)


def _strings(value: object, what: str) -> list[str]:
    _check(isinstance(value, list) and all(isinstance(item, str) for item in value), f"{what}: not a list of strings")
    assert isinstance(value, list)
    return value


def _ints(value: object, count: int, what: str) -> tuple[int, ...]:
    _check(isinstance(value, list) and len(value) == count, f"{what}: not {count} numbers")
    assert isinstance(value, list)
    for item in value:
        _check(type(item) is int and _INT32[0] <= item <= _INT32[1], f"{what}: not a 32-bit integer")
    return tuple(value)


def _span(value: object, what: str) -> tuple[int, int, int, int]:
    line, column, end_line, end_column = _ints(value, 4, what)
    return line, column, end_line, end_column


def _entry(value: object, what: str) -> tuple[bytes, Site]:
    _check(isinstance(value, list) and len(value) == 4 and isinstance(value[0], str), f"{what}: not an entry")
    assert isinstance(value, list)
    try:
        entry = _bytes(value[0])
    except UnicodeError:
        raise ValueError(f"{what}: entry not encodable") from None
    _check(len(entry) >= 2 and entry[:1] in (b":", b"=") and b"\n" not in entry, f"{what}: malformed entry")
    line, column, flags = _ints(value[1:], 3, what)
    return entry, (line, column, flags)


def _scope(item: object, scopes: dict[str, Scope]) -> tuple[Scope, bool]:
    """One scope of the answer, filed under its parent (met before it)."""
    _check(isinstance(item, dict) and set(item) == _SCOPE_KEYS, "a scope with other fields")
    assert isinstance(item, dict)
    name, parent_name, kind = item["name"], item["parent"], item["kind"]
    _check(isinstance(name, str) and name not in scopes, f"scope {name!r}: no name or met twice")
    _check(kind in _KINDS and isinstance(item["listed"], bool), f"scope {name!r}: bad kind or listing")
    if parent_name is None:
        _check(name == "" and kind == MODULE and not scopes, "the module scope is not the first")
        parent = None
    else:
        _check(isinstance(parent_name, str) and parent_name in scopes and kind != MODULE,
               f"scope {name!r}: parent unknown")
        prefix = parent_name + "." if parent_name else ""
        _check(len(name) > len(prefix) and name.startswith(prefix), f"scope {name!r}: not inside its parent")
        parent = scopes[parent_name]
    scope = Scope(name, ScopeKind(kind), parent)
    spans = item["spans"]
    _check(isinstance(spans, list) and len(spans) >= 1, f"scope {name!r}: no spans")
    scope.spans = [_span(span, f"scope {name!r} span") for span in spans]
    scope.bases = _strings(item["bases"], f"scope {name!r} bases")
    scope.param_names = _strings(item["params"], f"scope {name!r} parameters")
    names = item["names"]
    _check(isinstance(names, dict), f"scope {name!r}: names not a mapping")
    for entry_name, entries in names.items():
        _check(isinstance(entry_name, str), f"scope {name!r}: a name that is no string")
        _check(isinstance(entries, list) and len(entries) >= 1, f"scope {name!r}: {entry_name!r} without entries")
        for value in entries:
            entry, site = _entry(value, f"scope {name!r} name {entry_name!r}")
            scope.add(entry_name, entry, site)
    return scope, item["listed"]


def description_from_plain(data: object, path: str) -> Description:
    """The description in `data` (as `description_to_plain` makes it), for
    the module at location `path`; raises `ValueError` at anything else."""
    _check(isinstance(data, dict) and set(data) == _KEYS, "not a description")
    assert isinstance(data, dict)
    _check(data["format"] == FORMAT and type(data["format"]) is int, "a description of another format")
    items = data["scopes"]
    _check(isinstance(items, list) and len(items) >= 1, "no scopes")
    model = ModuleModel(path)
    for item in items:
        scope, listed = _scope(item, model.scopes)
        model.scopes[scope.name] = scope
        if listed and scope.parent is not None:
            scope.parent.children.append(scope)
    present_data = data["present"]
    _check(isinstance(present_data, dict), "present names not a mapping")
    _check(all(isinstance(name, str) for name in present_data), "present names of a scope without a name")
    present = {name: frozenset(_strings(names, f"present names of {name!r}"))
               for name, names in present_data.items()}
    all_data = data["all"]
    model.all_names = None if all_data is None else _strings(all_data, "__all__")
    return Description(model, present)
