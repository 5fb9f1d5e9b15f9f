"""The registry a CInferenceEngine answers from.

A caller fills it through the engine (AddScope, AddResolve, AddProperty,
AddDefinitions); the engine's methods ScopeInfoIter, GetIsDef,
_AddResolvedsForProperty and the direct operation Resolve answer from it.
The engine forwards each call with itself as the first argument (Resolve
also gets the context), so the registry holds no reference back to its
engine.  A workspace may give an engine a registry of its own
(CInferenceEngine(registry=...)) with the same answering methods.  Every location given is
made canonical through the engine's location cache, so the records handed out
carry the same location objects as the info-bytes iterators.  Registering the
same key again replaces the earlier entry.
"""

from roraruva import inferenceiterators, scopeinfo, symbolinfo


class _Scope:
    """One registered scope: its name tables and what kind of scope it is."""

    __slots__ = ("loc", "scope", "type_equivs", "inst_type_equivs", "domains", "inst_domains",
                 "filtered_out", "from_import_star", "scanned_scope", "is_class", "bases",
                 "is_def")

    def __init__(self, **fields):
        for name, value in fields.items():
            setattr(self, name, value)


class Registry:
    """Scopes, resolve answers, properties and definitions of one engine."""

    def __init__(self):
        self._scopes = {}       # (loc, scope) -> _Scope
        self._resolves = {}     # (loc, scope, name) -> (records tuple, incomplete reason)
        self._properties = {}   # record -> value records tuple
        self._definitions = {}  # (loc, scope) -> records tuple
        self._mros = {}         # (loc, scope) -> method-resolution order; emptied by AddScope

    @staticmethod
    def _loc(engine, loc):
        return engine._fLocCache.GetLocation(loc)

    # ---- filling -----------------------------------------------------------

    def AddScope(self, engine, loc, scope, type_equivs=None, inst_type_equivs=None, domains=None,
                 inst_domains=None, filtered_out=(), from_import_star=False, scanned_scope="",
                 is_class=False, bases=(), is_def=False):
        """Registers a scope; the name tables are kept as given (not copied).
        `bases` are (location, scope) pairs, in declaration order.  Returns the
        canonical location."""
        loc = self._loc(engine, loc)
        self._mros.clear()
        self._scopes[(loc, scope)] = _Scope(
            loc=loc, scope=scope, type_equivs=type_equivs, inst_type_equivs=inst_type_equivs,
            domains=domains, inst_domains=inst_domains, filtered_out=tuple(filtered_out),
            from_import_star=bool(from_import_star), scanned_scope=scanned_scope,
            is_class=bool(is_class), bases=tuple((self._loc(engine, b_loc), b_scope) for b_loc, b_scope in bases),
            is_def=bool(is_def))
        return loc

    def AddResolve(self, engine, loc, scope, name, records, incomplete_reason=None):
        """What Resolve answers for the fully scoped name (loc, scope, name)."""
        self._resolves[(self._loc(engine, loc), scope, name)] = (tuple(records), incomplete_reason)

    def AddProperty(self, engine, record, value_records):
        """Makes `record` (a method record) a property whose values are `value_records`."""
        self._properties[record] = tuple(value_records)

    def AddDefinitions(self, engine, loc, scope, records):
        """Every definition record of the class or function at (loc, scope)."""
        self._definitions[(self._loc(engine, loc), scope)] = tuple(records)

    # ---- answering ---------------------------------------------------------

    def Resolve(self, engine, fully_scoped, ctx):
        """(new set of records, incomplete reason); an empty set and None for a
        name nobody registered."""
        records, reason = self._resolves.get(
            (fully_scoped.loc, fully_scoped.scope, fully_scoped.name), ((), None))
        return set(records), reason

    def GetIsDef(self, engine, loc, scope, ctx):
        registered = self._scopes.get((loc, scope))
        return registered is not None and registered.is_def

    def _AddResolvedsForProperty(self, engine, resolved, single_r, ctx):
        values = self._properties.get(single_r)
        if values is None:
            return False
        resolved.update(values)
        return True

    def ScopeInfoIter(self, engine, loc, scope, for_attrib, include_builtins=False, leaf_only=False, ctx=None):
        """The chain for a leaf scope: its own record, then (unless leaf_only)
        its base classes in method-resolution order, then (with
        include_builtins, for a module or function leaf) the builtins module.
        An instance scope "X()" is the class X seen from an instance: every
        record of the chain is then iterated under an instance scope name.
        None when the leaf is not registered."""
        is_instance = bool(symbolinfo.IsInstanceScope(scope))
        leaf = self._scopes.get((loc, scope))
        if leaf is None and is_instance:
            leaf = self._scopes.get((loc, symbolinfo.GetClassForInstanceName(scope)))
        if leaf is None:
            return None
        records = [self._Record(leaf, scope)]
        if not leaf_only:
            for base in self._Mro(leaf)[1:]:
                as_scope = symbolinfo.GetInstanceNameForClass(base.scope) if is_instance else base.scope
                records.append(self._Record(base, as_scope))
        if include_builtins and (leaf.scope == "" or leaf.is_def):
            builtins = self._BuiltinsScope(engine)
            if builtins is not None and builtins is not leaf:
                records.append(self._Record(builtins, ""))
        return inferenceiterators.CScopeInfoIter(
            records, leaf_is_class=leaf.is_class and not is_instance, leaf_is_instance=is_instance,
            leaf_scope=scope)

    # ---- helpers -------------------------------------------------------------

    @staticmethod
    def _Record(registered, for_scope):
        key = scopeinfo.CScopeInfoKey(registered.loc, for_scope, registered.scanned_scope)
        return scopeinfo.CScopeInfo(
            key, loc=registered.loc, for_scope=for_scope, type_equivs=registered.type_equivs,
            inst_type_equivs=registered.inst_type_equivs,
            from_import_star=registered.from_import_star, domains=registered.domains,
            inst_domains=registered.inst_domains, filtered_out=registered.filtered_out)

    def _BuiltinsScope(self, engine):
        cache = engine._fLocCache
        if cache.fBuiltinLoc is None:
            cache._ComputeBuiltinLoc()
        return self._scopes.get((cache.fBuiltinLoc, ""))

    def _Mro(self, cls, _visiting=()):
        """C3 linearisation over the registered bases; bases nobody registered
        are left out (there is nothing to iterate for them).  Kept until the
        next AddScope, so a deep chain is linearised once, not per request."""
        known = self._mros.get((cls.loc, cls.scope))
        if known is not None:
            return known
        if cls in _visiting:
            raise ValueError(f"base classes of {cls.scope!r} at {cls.loc!r} form a cycle")
        visiting = _visiting + (cls,)
        bases = [b for b in (self._scopes.get(key) for key in cls.bases) if b is not None]
        sequences = [self._Mro(base, visiting) for base in bases] + [bases]
        result = [cls]
        sequences = [list(seq) for seq in sequences if seq]
        while sequences:
            for seq in sequences:
                head = seq[0]
                if not any(head in other[1:] for other in sequences):
                    break
            else:
                raise ValueError(f"no consistent method resolution order for {cls.scope!r} at {cls.loc!r}")
            result.append(head)
            for seq in sequences:
                if seq[0] is head:
                    del seq[0]
            sequences = [seq for seq in sequences if seq]
        self._mros[(cls.loc, cls.scope)] = result
        return result


    def _FindAllClsOrDefSingles(self, loc, scope_name, kind, ctx):
        """Every definition record registered for the class or function."""
        return list(self._definitions.get((loc, scope_name), ()))


class TypingSupport:
    """The engine's typing support: asks the engine's registry (this one or
    one a workspace gave the engine) for every definition of a class or
    function."""

    def __init__(self, registry):
        self._registry = registry

    def _FindAllClsOrDefSingles(self, loc, scope_name, kind, ctx):
        return self._registry._FindAllClsOrDefSingles(loc, scope_name, kind, ctx)
