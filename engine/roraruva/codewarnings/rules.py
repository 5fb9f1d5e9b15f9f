"""Which names of one file are unused imports, unused local variables and
undefined names (pure).

The input is what the name finder found per scope (`ScopeNames`: the names
a scope defines, uses and imports) and the model the finder read (scope
tree, per name its entries in the order the walk met them, with the sites
and flags beside them).  The sets answer the common case at once (a name
used and not defined in a scope is looked up outside it; a name defined and
neither used there nor from inside is unused); entries and sites are read
only for the names the sets single out.

How names are read, as the interpreter runs the code:

* A scope's entries come in the order the statements run (a value before
  its targets, `x += 1` a load before its binding), so "read before it is
  bound" and "bound again after a `del`" are questions about one name's
  entries.
* A function or lambda body runs after the scopes around it are complete;
  a class body or a comprehension runs where it stands.  Class bodies are
  seen from no scope inside them.
* A binding that is bound again without a read in between counts as the
  same binding: the last one is reported.  `del x` ends a binding (one under
  `if` or `while` may not run and changes nothing).
* `except E as e` binds e for its handler only: after the handler the
  name is unbound again, unless the scope bound it before the `try`.
* A class body or a comprehension sees a binding of an enclosing scope
  only when that binding runs before it (`class foo: foo` reads nothing).
"""

from __future__ import annotations

import builtins

from ..workspace.model import (ANNOTATION, BRANCH, CLASS, COMPREHENSION, DEFINITION, DELETED, EXCEPT_TARGET,
                               FUNCTION, LAMBDA, LOOP_TARGET, MODULE, NAME_ERROR_GUARDED, PARAMETER,
                               STRING_ANNOTATION, UNPACKED, VIA_DECLARATION, WALRUS, ModuleModel, Scope, Site)
from .messages import (Message, UndefinedExport, UndefinedLocal, UndefinedName, UnusedImport, UnusedPackageImport,
                       UnusedVariable)

# A finding as the rules make it: (message class, line, byte column, length
# in characters or None, subject (a tuple for a template of several values), name).
Found = tuple[type[Message], int, int, int | None, str | tuple[object, ...], str]

# Kind bytes of entries (as integers: `entry[1]`).
_GET, _SET = ord("g"), ord("s")
_IMPORT, _FROM_IMPORT, _IMPORT_AS = ord("i"), ord("F"), ord("a")

# Names every module can read without binding them: the builtins, and what
# the import system puts in a module's namespace.  `WindowsError` exists on
# one platform only; code that names it runs there.
BUILTINS = frozenset(dir(builtins)) | {"__file__", "__builtins__", "__annotations__", "__cached__",
                                       "WindowsError"}

# A binding so made is no variable that is "assigned to and never used":
# parameters, loop targets, elements of unpacking, definitions and imports.
_NOT_A_VARIABLE = PARAMETER | LOOP_TARGET | UNPACKED | DEFINITION
# Locals that test frameworks read from the frame of the function.
_FRAME_NAMES = frozenset({"__tracebackhide__", "__traceback_info__", "__traceback_supplement__"})
# Bindings that are not the scope's own binding of the name: `except E as e`
# binds e for its handler only, and a binding made through `global` or
# `nonlocal` belongs to the declaring scope.
_NOT_THE_SCOPES = EXCEPT_TARGET | VIA_DECLARATION
# What a module holds that no statement of it binds: `__all__` may list them.
_MODULE_ATTRIBUTES = frozenset({"__doc__", "__name__", "__file__", "__loader__", "__package__", "__spec__",
                                "__builtins__", "__cached__", "__path__"})


class ScopeNames:
    """What the name finder found in one scope: the names it defines, uses,
    imports, imports under another name (`import a as b`: b), and takes from
    `__future__`."""

    __slots__ = ("defined", "used", "imported", "aliased", "from_future")

    def __init__(self, defined: set[str], used: set[str], imported: set[str] | None = None,
                 aliased: set[str] | None = None, from_future: set[str] | None = None) -> None:
        self.defined = defined
        self.used = used
        self.imported = imported or ()
        self.aliased = aliased or ()
        self.from_future = from_future or ()


def find(model: ModuleModel, names: dict[str, ScopeNames], *, is_package_init: bool = False) -> list[Found]:
    """The findings of one file as (message class, line, byte column, length
    in characters or None, subject, name), unsorted.  `names` has a
    `ScopeNames` per scope of `model`."""
    return _Rules(model, names, is_package_init).run()


def read_first(entries: list[bytes]) -> bool:
    """Whether a read of a name comes before its first binding."""
    for entry in entries:
        kind = entry[1]
        if kind == _SET:
            return False
        if kind == _GET:
            return True
    return False


def first_binding(entries: list[bytes]) -> int:
    """Index of the first binding of a name that has one."""
    for index, entry in enumerate(entries):
        if entry[1] == _SET:
            return index
    return len(entries)


def unread_binding(entries: list[bytes], sites: list[Site]) -> int | None:
    """Index of the scope's binding of a name that nothing in the scope
    reads: the last binding, when no read follows it or an earlier binding
    it replaces (with no `del` between); None when one does, or when a
    `del` ended the last binding."""
    current = None
    read = False
    for index, entry in enumerate(entries):
        kind = entry[1]
        if kind == _SET:
            if not sites[index][2] & _NOT_THE_SCOPES:
                current = index
        elif kind == _GET and current is not None:
            flags = sites[index][2]
            if not flags & DELETED:
                read = True
            elif not flags & BRANCH:
                current, read = None, False
    return None if read else current


def import_subject(name: str, entries: list[bytes], sites: list[Site], index: int) -> tuple[str, int] | None:
    """How the import that bound `name` at `entries[index]` is written
    (`os.path`, `pkg.mod.name`, `numpy as np`, `.sibling`) and the length of
    what it imports as written there; None when that binding is no import."""
    site = sites[index][:2]
    follow = index + 1
    if follow >= len(entries) or sites[follow][:2] != site:
        return None
    entry = entries[follow]
    kind = entry[1]
    if kind == _IMPORT:
        full = entry[2:].decode("utf-8", "replace")
        length = len(full)
    elif kind == _FROM_IMPORT:
        module, _, imported = entry[2:].decode("utf-8", "replace").partition(" ")
        full = module + imported if module.endswith(".") or not module else module + "." + imported
        length = len(imported)
    else:
        return None
    alias = follow + 1
    if alias < len(entries) and entries[alias][1] == _IMPORT_AS and sites[alias][:2] == site \
            and full.rpartition(".")[2] != name:
        return f"{full} as {name}", length
    return full, length


def is_reexport(name: str, entries: list[bytes], sites: list[Site], index: int) -> bool:
    """Whether the import that bound `name` at `entries[index]` is written as
    a re-export: `import a as a`, `from m import x as x`."""
    site = sites[index][:2]
    follow, alias = index + 1, index + 2
    if alias >= len(entries) or entries[alias][1] != _IMPORT_AS or sites[alias][:2] != site \
            or sites[follow][:2] != site:
        return False
    entry = entries[follow]
    kind = entry[1]
    if kind == _IMPORT:
        return entry[2:].decode("utf-8", "replace") == name
    if kind == _FROM_IMPORT:
        return entry[2:].decode("utf-8", "replace").partition(" ")[2] == name
    return False


def last_binding_line(entries: list[bytes], sites: list[Site]) -> int:
    """Line of the last binding of a name (one by an `except` clause only
    when there is no other)."""
    line = 0
    for entry, site in zip(entries, sites):
        if entry[1] == _SET and (not site[2] & EXCEPT_TARGET or not line):
            line = site[0]
    return line


class _Rules:
    def __init__(self, model: ModuleModel, names: dict[str, ScopeNames], is_package_init: bool) -> None:
        self.model = model
        self.names = names
        self.is_package_init = is_package_init
        self.scopes = model.scopes
        self.module = model.scopes[""]
        self.found: list[Found] = []
        # Per scope name: its names that inner scopes read, or reach through
        # a declaration.
        self.reached: dict[str, set[str]] = {}
        # Per scope name: names read before their first binding, or named by
        # a `del`: whether they are read is decided from their entries.
        self.irregular: dict[str, set[str]] = {}
        self.declared_anywhere: set[str] = set()
        # (scope name, name) -> where the `del` is that leaves the name
        # unbound when the scope's code has run.
        self.deleted: dict[tuple[str, str], tuple[int, int]] = {}
        self.star_imported = bool(model.star_imports)
        self.postponed_annotations = "annotations" in names[""].from_future

    def run(self) -> list[Found]:
        scopes = list(self.scopes.values())
        for scope in scopes:
            if scope.declared:
                self.declared_anywhere.update(scope.declared)
        if self.model.dels:
            deleted: dict[str, dict[str, None]] = {}
            for scope_name, name, _, _, _ in self.model.dels:
                deleted.setdefault(scope_name, {})[name] = None
            for scope_name, names in deleted.items():
                self.irregular.setdefault(scope_name, set()).update(names)
                for name in names:
                    self.unbind(self.scopes[scope_name], name)
        if self.model.handlers:
            self.handler_ends()
        for scope in scopes:
            self.resolve(scope)
        for scope in scopes:
            kind = scope.kind
            if kind == MODULE or kind == FUNCTION:
                self.unused_imports(scope)
            if (kind == FUNCTION or kind == LAMBDA) and not scope.uses_locals:
                self.unused_variables(scope)
        if self.model.handlers:
            self.unused_exception_names()
        if self.model.all_names:
            self.undefined_exports()
        return self.found

    # ---- where reads lead --------------------------------------------------------

    def unbind(self, scope: Scope, name: str) -> None:
        """Follows the `del` statements of a name in its scope: a `del` of a
        name the scope does not hold is an undefined name, a read after it
        looks outside the scope, and a `del` after the last binding leaves
        the name unbound for the scopes that run later.  A `del` under `if`
        or `while` may not run and changes nothing."""
        declared = scope.declared
        if declared and name in declared:
            return
        entries, sites = scope.entries[name], scope.sites[name]
        bound = ever_bound = False
        unbound_at = None
        for entry, site in zip(entries, sites):
            kind = entry[1]
            flags = site[2]
            if kind == _SET:
                bound = ever_bound = True
            elif kind != _GET:
                continue
            elif flags & DELETED:
                if flags & BRANCH:
                    continue
                if not bound and name not in self.declared_anywhere \
                        and not (scope.kind == MODULE and name in BUILTINS):
                    self.found.append((UndefinedName, site[0], site[1], len(name), name, name))
                bound = False
                unbound_at = site[:2]
            elif not bound and ever_bound and not flags & NAME_ERROR_GUARDED:
                self.read_outside(scope, name, site)
        if not bound and unbound_at is not None and ever_bound:
            self.deleted[(scope.name, name)] = unbound_at

    def read_outside(self, scope: Scope, name: str, site: Site) -> None:
        """A read after a `del` left the name unbound in its scope."""
        owner, deleted_at = self.lookup(scope, name)
        if owner is not None and (deleted_at is None or site[:2] < deleted_at):
            self.reached.setdefault(owner.name, set()).add(name)
        elif not self.known(scope, name, scope.kind == MODULE or scope.kind == CLASS):
            self.found.append((UndefinedName, site[0], site[1],
                               None if site[2] & STRING_ANNOTATION else len(name), name, name))

    def resolve(self, scope: Scope) -> None:
        names = self.names[scope.name]
        declared = scope.declared
        if declared:
            self.declarations(scope, names)
        used = names.used
        if not used:
            return
        defined = names.defined
        for name in used - defined if defined else used:
            if not (declared and name in declared):
                self.resolve_reads(scope, name, None)
        if scope.kind == COMPREHENSION or not defined:
            return
        # Reads that run before the scope's first binding of the name (an
        # annotation alone binds nothing) look outside the scope.
        entries_of = scope.entries
        early = [name for name in used if name in defined and entries_of[name][0][1] != _SET
                 and read_first(entries_of[name])]
        if early:
            self.irregular.setdefault(scope.name, set()).update(early)
            for name in early:
                if not (declared and name in declared):
                    self.resolve_reads(scope, name, first_binding(entries_of[name]))

    def declarations(self, scope: Scope, names: ScopeNames) -> None:
        """`nonlocal x` makes the outer x read (its new values go there);
        `global x` in a scope that reads x reads the module's x."""
        for name, how in scope.declared.items():
            if how == "global":
                if name in names.used:
                    self.reached.setdefault("", set()).add(name)
            else:
                owner = self.lookup(scope, name)[0]
                if owner is not None:
                    self.reached.setdefault(owner.name, set()).add(name)

    def lookup(self, scope: Scope, name: str, later: bool = False) -> tuple[Scope | None, tuple[int, int] | None]:
        """(scope whose binding a read of `name` in `scope` reaches, and
        where the `del` is that ends that binding when the read runs while
        that scope's code is still running, else None); (None, None) when no
        scope binds it.  A binding a `del` ended is no binding for the
        scopes that run later: their reads look further out.  A class body
        or comprehension runs where it stands: a binding that comes after it
        is none yet, and its reads look further out too."""
        names = self.names
        later = later or scope.kind == FUNCTION or scope.kind == LAMBDA
        inner = scope
        outer = scope.parent
        while outer is not None:
            kind = outer.kind
            if kind == CLASS:
                inner, outer = outer, outer.parent
                continue
            declared = outer.declared
            if declared and name in declared:
                if kind == FUNCTION or kind == LAMBDA:
                    later = True
                inner, outer = outer, self.module if declared[name] == "global" else outer.parent
                continue
            if name in names[outer.name].defined:
                deleted_at = self.deleted.get((outer.name, name)) if self.deleted else None
                if later:
                    if deleted_at is None:
                        return outer, None
                    # Unbound by the time this runs: read further out.
                elif kind == COMPREHENSION or self.bound_before(outer, name, inner):
                    # (a comprehension binds its targets before its element
                    # runs, though they are written after it)
                    return outer, deleted_at
            if kind == FUNCTION or kind == LAMBDA:
                later = True
            inner, outer = outer, outer.parent
        return None, None

    @staticmethod
    def bound_before(owner: Scope, name: str, inner: Scope) -> bool:
        """Whether `owner` binds `name` before the statement that holds
        `inner` (a class body or comprehension, run where it stands), or by
        a `:=` inside it.  The binding of a class's own name comes after its
        body."""
        span = inner.spans[0]
        start, end = span[:2], span[2:]
        for entry, site in zip(owner.entries[name], owner.sites[name]):
            if entry[1] == _SET:
                position = site[:2]
                if position < start or site[2] & WALRUS and position <= end:
                    return True
        return False

    def resolve_reads(self, scope: Scope, name: str, before: int | None) -> None:
        """Looks up the reads of `name` in `scope` (those before entry
        `before` only, when given) outside the scope, and reports those that
        find nothing.  A `del` is no read (`unbind` follows those); a read a
        NameError handler guards is never reported."""
        entries, sites = scope.entries[name], scope.sites[name]
        reads: list[Site] = []
        deferred: list[Site] = []
        for index in range(len(entries) if before is None else before):
            if entries[index][1] == _GET:
                site = sites[index]
                flags = site[2]
                if flags & DELETED:
                    continue
                if flags & STRING_ANNOTATION or flags & ANNOTATION and self.postponed_annotations:
                    if before is not None:
                        continue        # read once the scope is complete: sees the binding
                    if scope.kind == CLASS or scope.kind == COMPREHENSION:
                        deferred.append(site)
                        continue
                reads.append(site)
        if deferred:
            # Read once the scope is complete, as the scopes that run later
            # read: not bound yet where the class body stands is no matter.
            self.resolve_group(scope, name, deferred, False, True)
        if reads:
            self.resolve_group(scope, name, reads, before is not None and (scope.kind == FUNCTION
                                                                           or scope.kind == LAMBDA), False)

    def resolve_group(self, scope: Scope, name: str, reads: list[Site], local: bool,
                      later: bool) -> None:
        """Looks up reads of `name` in `scope` outside it.  `local`: reads of
        a function's own local before the function binds it; `later`: reads
        that run once the scope is complete."""
        owner, deleted_at = self.lookup(scope, name, later)
        if owner is not None and deleted_at is None:
            self.reached.setdefault(owner.name, set()).add(name)
            if local:
                # The scope binds the name later: the read is of its own
                # local, not the enclosing scope's.
                line = last_binding_line(owner.entries[name], owner.sites[name])
                for site in reads:
                    if not site[2] & NAME_ERROR_GUARDED:
                        self.found.append((UndefinedLocal, site[0], site[1], len(name), (name, line), name))
            return
        known = self.known(scope, name, not local)
        for site in reads:
            if owner is not None and deleted_at is not None and site[:2] < deleted_at:
                self.reached.setdefault(owner.name, set()).add(name)
            elif not known and not site[2] & NAME_ERROR_GUARDED:
                self.found.append((UndefinedName, site[0], site[1],
                                   None if site[2] & STRING_ANNOTATION else len(name), name, name))

    def known(self, scope: Scope, name: str, from_module: bool = False) -> bool:
        """Names no scope binds that are there anyway.  `from_module`: the
        read looks the name up in the module's namespace, which a module
        that writes its namespace (`globals()[k] = v`) may have filled."""
        if name in BUILTINS or name in self.declared_anywhere or self.star_imported \
                or from_module and self.model.dynamic_globals:
            return True
        if name == "__class__":
            outer: Scope | None = scope
            while outer is not None:
                if outer.kind == CLASS:
                    return True
                outer = outer.parent
            return False
        if name == "__module__" or name == "__qualname__":
            return scope.kind == CLASS
        return name == "__path__" and self.is_package_init

    def handler_ends(self) -> None:
        """`except E as e` unbinds e when its handler ends; what e was bound
        to before the handler counts again (as for a `del` under `if`: the
        handler may not have run).  A read of an unbound e looks outside
        the scope; when the scope's code has run with e so unbound, the
        scopes that run later do not see it."""
        handlers: dict[tuple[str, str], dict[tuple[int, int], tuple[int, int]]] = {}
        for scope_name, name, line, col, end_line, end_col in self.model.handlers:
            handlers.setdefault((scope_name, name), {})[(line, col)] = (end_line, end_col)
        named_by_del = self.irregular        # (so far: the names of `del` statements)
        for (scope_name, name), ends in handlers.items():
            scope = self.scopes[scope_name]
            if scope.declared and name in scope.declared or name in named_by_del.get(scope_name, ()):
                continue        # the `del` walk owns names that a `del` names
            bound = False
            unbound_at: tuple[int, int] | None = None
            open_handlers: list[tuple[tuple[int, int], bool]] = []     # (end, bound before the handler)
            late: list[Site] = []
            for entry, site in zip(scope.entries[name], scope.sites[name]):
                position = site[:2]
                while open_handlers and open_handlers[-1][0] < position:
                    end, bound = open_handlers.pop()
                    unbound_at = None if bound else end
                kind = entry[1]
                if kind == _SET:
                    if site[2] & EXCEPT_TARGET and position in ends:
                        # (one binding per type of `except (A, B) as e`)
                        open_handlers.append((ends.pop(position), bound))
                    bound = True
                elif kind == _GET and not bound and unbound_at is not None \
                        and not site[2] & (DELETED | NAME_ERROR_GUARDED):
                    late.append(site)
            if open_handlers:
                end, bound = open_handlers[0]
                unbound_at = None if bound else end
            if late:
                self.irregular.setdefault(scope_name, set()).add(name)
                for site in late:
                    self.read_outside(scope, name, site)
            if not bound and unbound_at is not None:
                self.deleted[(scope_name, name)] = unbound_at

    def undefined_exports(self) -> None:
        """Names in `__all__` the module does not bind.  Not decided where
        the module's names are not all known: a star import, writes through
        `globals()`, a module `__getattr__`; nor in a package's
        `__init__.py`, whose `__all__` may name its submodules.  Names
        taken from another module's `__all__` are not seen."""
        model = self.model
        if self.is_package_init or self.star_imported or model.dynamic_globals:
            return
        defined = self.names[""].defined
        if "__getattr__" in defined:
            return          # the module's `__getattr__` answers for names it does not bind
        deleted = self.deleted
        for name, site in zip(model.all_names or (), model.all_sites):
            if name in defined and not (deleted and ("", name) in deleted):
                continue
            if name in BUILTINS or name in _MODULE_ATTRIBUTES or name in self.declared_anywhere:
                continue
            self.found.append((UndefinedExport, site[0], site[1], len(name) + 2, name, name))

    # ---- what nothing reads ------------------------------------------------------

    def unused_imports(self, scope: Scope) -> None:
        names = self.names[scope.name]
        imported = names.imported
        if not imported:
            return
        reached = self.reached.get(scope.name, ())
        irregular = self.irregular.get(scope.name, ())
        exported = set(self.model.all_names or ()) if scope.kind == MODULE else ()
        package = self.is_package_init and scope.kind == MODULE
        declared = scope.declared
        used = names.used
        entries_of, sites_of = scope.entries, scope.sites
        for name in imported:
            if name in names.from_future or name in reached or name in exported \
                    or declared and name in declared:
                continue
            if name in used and name not in irregular:
                continue
            entries, sites = entries_of[name], sites_of[name]
            last = unread_binding(entries, sites)
            if last is None:
                continue
            written = import_subject(name, entries, sites, last)
            if written is not None and not self.read_through_alias(scope, names, name):
                if package and is_reexport(name, entries, sites, last):
                    continue
                site = sites[last]
                self.found.append((UnusedPackageImport if package else UnusedImport, site[0], site[1], written[1],
                                   written[0], name))

    def read_through_alias(self, scope: Scope, names: ScopeNames, name: str) -> bool:
        """`import os.path` beside `import os as o`: a read of o counts for
        the submodule import too (it is what makes `o.path` work)."""
        if not names.aliased:
            return False
        entry = b":a" + name.encode("utf-8", "surrogatepass")
        reached = self.reached.get(scope.name, ())
        for alias in names.aliased:
            if alias != name and (alias in names.used or alias in reached) and entry in scope.entries[alias]:
                return True
        return False

    def unused_variables(self, scope: Scope) -> None:
        names = self.names[scope.name]
        candidates = names.defined - names.used
        irregular = self.irregular.get(scope.name)
        if irregular:
            candidates.update(irregular)
        reached = self.reached.get(scope.name)
        if reached:
            candidates -= reached
        if not candidates:
            return
        declared = scope.declared
        entries_of, sites_of = scope.entries, scope.sites
        for name in candidates:
            if name == "_" or name in _FRAME_NAMES or declared and name in declared:
                continue
            sites = sites_of[name]
            last = unread_binding(entries_of[name], sites)
            if last is None:
                continue
            site = sites[last]
            if not site[2] & _NOT_A_VARIABLE:
                self.found.append((UnusedVariable, site[0], site[1], len(name), name, name))

    def unused_exception_names(self) -> None:
        """`except E as e` whose handler never reads e (in any scope).  A
        handler inside it that binds the same name reads its own e."""
        handlers = self.model.handlers
        for index, (scope_name, name, line, col, end_line, end_col) in enumerate(handlers):
            start, end = (line, col), (end_line, end_col)
            inner = []
            for other in handlers[index + 1:]:      # in source order: the nested ones come next
                if (other[2], other[3]) > end:
                    break
                if other[0] == scope_name and other[1] == name:
                    inner.append(other[2:])
            if not self.read_within(self.scopes[scope_name], name, start, end, inner):
                self.found.append((UnusedVariable, line, col, None, name, name))

    def read_within(self, scope: Scope, name: str, start: tuple[int, int], end: tuple[int, int],
                    inner: list[tuple[int, int, int, int]]) -> bool:
        """Whether the scope, or a class body or comprehension inside it
        (they run where they stand), reads `name` between two positions and
        outside the `inner` spans."""
        if name in self.names[scope.name].used:
            for entry, site in zip(scope.entries[name], scope.sites[name]):
                position = site[:2]
                if entry[1] == _GET and start < position <= end \
                        and not any((l, c) < position <= (el, ec) for l, c, el, ec in inner):
                    return True
        for child in scope.children:
            if (child.kind == COMPREHENSION or child.kind == CLASS) and start < child.spans[0][:2] <= end \
                    and name not in self.names[child.name].defined \
                    and self.read_within(child, name, start, end, inner):
                return True
        return False
