"""Completions and scope names for a small hand-filled program.

The engine is filled by hand with what its source scanner would record for
this program (one compound info-bytes string per name and scope):

    # inventory.py                          # inventory.pyi (its stub)
    from __future__ import annotations      VERSION: str
    import json                             def restock(item, count=1,
                                                        *, notify=False): ...
    class Base:
        def save(self): ...
        def __init__(self):
            self.created = now()

    class Item(Base):
        kind = "tool"
        def price(self, currency="EUR"): ...
        def __init__(self, name):
            self.name = name
            self.tags = []

    def restock(item, count=1):
        total = count + len(item.tags)
        return total

    default_item = Item("hammer")

and the module is then asked what an editor asks: the names after
"inventory.", "Item.", "default_item." and inside "restock(", and which names
the scope of restock defines and uses.
"""

from roraruva.completionsbuilder import CCompletionsBuilder, CSingleScopeNameFinder
from roraruva.inferenceengine import CInferenceEngine
from roraruva import symbolinfo

SOURCE = "/project/inventory.py"
STUB = "/project/inventory.pyi"
BUILTINS_STUB = "<builtins>/builtins.pyi"


def info_bytes(*entries):
    """All entries of one name in one scope, as the scanner joins them."""
    return "\n".join(entries).encode()


def in_file(path, entry):
    """An entry recorded in another file than the scanned one (the stub)."""
    return "@" + path + "\t" + entry


def fill_engine():
    engine = CInferenceEngine()
    loc = engine._fLocCache.GetLocation
    src = loc(SOURCE)

    def record(path, entry, scope=""):
        return engine._SingleResolvedInfo(entry.encode(), loc(path), scope, None)

    engine.AddScope(src, "", type_equivs={
        "annotations": info_bytes(":s", ":F__future__ annotations"),
        "json": info_bytes(":s", ":ijson"),
        "Base": info_bytes(":s", ":cBase()"),
        "Item": info_bytes(":s", ":cItem(Base)"),
        "restock": info_bytes(":s", ":frestock(item,count=)"),
        "default_item": info_bytes(":s", "=Item('hammer')"),
        "VERSION": info_bytes(in_file(STUB, ":hstr")),
    })
    engine.AddResolve(src, "", "json", {record("/usr/lib/python3.11/json/__init__.py",
                                               ":M/usr/lib/python3.11/json/__init__.py")})
    engine.AddResolve(src, "", "default_item", {record(SOURCE, ":IItem")})

    engine.AddScope(src, "Base", is_class=True, type_equivs={
        "save": info_bytes(":s", ":msave(self)"),
        "__init__": info_bytes(":s", ":m__init__(self)"),
    }, inst_type_equivs={
        "created": info_bytes(":s", "=now()"),
    })
    engine.AddScope(src, "Item", is_class=True, bases=((src, "Base"),), type_equivs={
        "kind": info_bytes(":s'tool'"),
        "price": info_bytes(":s", ":mprice(self,currency=)"),
        "__init__": info_bytes(":s", ":m__init__(self,name)"),
    }, inst_type_equivs={
        "name": info_bytes(":s", "=name"),
        "tags": info_bytes(":s[]"),
    })

    # restock's scope: its parameters (one of them declared only in the
    # stub), a local, and the names it uses
    engine.AddScope(src, "restock", is_def=True, type_equivs={
        "item": info_bytes(":s", ":A", ":g"),
        "count": info_bytes(":s", ":A1", ":g"),
        "notify": info_bytes(in_file(STUB, ":s"), in_file(STUB, ":AFalse")),
        "total": info_bytes(":scount + len(item.tags)", ":g"),
        "len": info_bytes(":g"),
    })
    engine.AddDefinitions(src, "restock", [
        record(SOURCE, ":frestock(item,count=)"),
        record(STUB, ":frestock(item,count=,*,notify=)"),
    ])
    engine.AddScope(loc("<builtins>/builtins.py"), "", type_equivs={
        "len": info_bytes(in_file(BUILTINS_STUB, ":s"), in_file(BUILTINS_STUB, ":flen(obj,/)")),
    })
    return engine, record


def show(title, builder, fully_scoped):
    """Each completion with its domains and the file and scope it comes from."""
    print(title)
    for name, domains in sorted(builder.GetCompletionsDict().items()):
        where = fully_scoped[name]
        origin = where.loc.rsplit("/", 1)[-1] + (":" + where.scope if where.scope else "")
        print(f"    {name:<14} {', '.join(sorted(domains)) or '-':<34} {origin}")
    print()


def complete(engine, title, resolved, **options):
    fully_scoped = {}
    builder = CCompletionsBuilder(engine, fully_scoped_dict=fully_scoped, **options)
    builder.Build({resolved}, None)
    show(title, builder, fully_scoped)


def find_names(engine, scope):
    """What the code-warning scanner asks of one scope."""
    finder = CSingleScopeNameFinder(engine)
    ctx = engine.NewContext()
    for info in engine.ScopeInfoIter(engine._fLocCache.GetLocation(SOURCE), scope, False,
                                     leaf_only=True):
        finder.Find(info, False, ctx)
    return finder


def main():
    engine, record = fill_engine()

    complete(engine, "inventory.", record(SOURCE, ":M" + SOURCE))
    complete(engine, "Item.", record(SOURCE, ":cItem(Base)"))
    complete(engine, "default_item.", record(SOURCE, ":IItem"))
    complete(engine, "restock(", record(SOURCE, ":frestock(item,count=)"),
             invocation_keyword_args_only=True)

    finder = find_names(engine, "restock")
    print("names of restock's scope")
    print("    defined         ", ", ".join(sorted(finder.fDefinedNames)))
    print("    used            ", ", ".join(sorted(finder.fNamesUsed)))
    print("    arguments       ", ", ".join(sorted(finder.GetNamesForKind(symbolinfo.kArgKind))))
    finder = find_names(engine, "")
    print("names of the module scope")
    print("    defined         ", ", ".join(sorted(finder.fDefinedNames)))
    print("    from __future__ ", ", ".join(sorted(finder.fFromFutureNames)))
    print("    imported        ", ", ".join(sorted(finder.GetNamesForKinds(
        symbolinfo.kImportKind, symbolinfo.kFromImportKind))))


if __name__ == "__main__":
    main()
