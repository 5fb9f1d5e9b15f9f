"""End-to-end completion scenes: an engine filled through its registry with a
small shop application (a module with a stub, a class with two bases in other
files, a function with a stub signature, a star import, a compiled module
scanned with dir(), the builtins), then `CCompletionsBuilder.Build` asked what
an editor would ask, and every result dictionary read back."""

import pytest
from scene import Scene, at, check_protocol_finished, counters, ib, run_with_fault

from roraruva.completionsbuilder import CCompletionsBuilder
from roraruva.inferenceengine import CInferenceEngine
from roraruva.inferencectx import CInferContext
from roraruva.symbolinfo import CFullyScopedName


# ---------------------------------------------------------------------------
# The shop application

CART = "/proj/shop/cart.py"
CART_PYI = "/proj/shop/cart.pyi"
ORDERS = "/proj/shop/orders.py"
ORDERS_PYI = "/proj/shop/orders.pyi"
MODELS = "/proj/shop/models.py"
AUDIT = "/proj/shop/audit.py"
UTIL = "/proj/shop/util.py"
REPORT = "/proj/shop/report.py"
SPEEDUPS = "/proj/shop/_speedups.cpython-311-x86_64-linux-gnu.so"
JSON = "/usr/lib/python3.11/json/__init__.py"
COLLECTIONS = "/usr/lib/python3.11/collections/__init__.py"
BUILTINS = "<builtins>/builtins.py"
BUILTINS_PYI = "<builtins>/builtins.pyi"


class Shop(Scene):
    """The shop application registered in an engine."""

    def __init__(self, engine=None):
        super().__init__(engine)
        self._fill()

    def filed(self, path, scope, name):
        """What Completion.where answers for a name filed at (path, scope)."""
        return (self.loc(path), scope, name)

    def _fill(self):
        e, loc = self.engine, self.loc

        # cart.py, with cart.pyi beside it
        e.AddScope(loc(CART), "", type_equivs={
            "checkout": ib(":s", ":fcheckout(cart,*,express=)"),
            "Cart": ib(":s", ":cCart()"),
            "TAX_RATE": ib(":s0.2"),
            "default_cart": ib(":s", "=Cart()"),
            "json": ib(":s", ":ijson"),
            "OD": ib(":s", ":Fcollections OrderedDict", ":acollections.OrderedDict"),
            "_helper": ib(":s", ":f_helper()"),
            "__secret": ib(":s1"),
            "input": ib(":s", ":finput(prompt)"),
            # declared only in the stub
            "VERSION": ib(at(CART_PYI, ":hstr")),
            "_stub_private": ib(at(CART_PYI, ":s1")),
            "Decimal": ib(at(CART_PYI, ":s"), at(CART_PYI, ":Fdecimal Decimal")),
            "Path": ib(at(CART_PYI, ":s"), at(CART_PYI, ":Fpathlib Path"),
                       at(CART_PYI, ":apathlib.Path")),
            # stub entry first, source binding second
            "currency": ib(at(CART_PYI, ":hstr"), ":s'EUR'"),
            # never completions
            "cart.items": ib(":s[]"),
            "slots[0]": ib(":s0"),
            "return": ib(":sNone"),
            "": ib(":s"),
            "no_info": None,
            "seen_only": ib(":g"),
            "hidden": ib(":s"),
        }, domains={"TAX_RATE": ["constant"]}, filtered_out=("hidden",))
        e.AddResolve(loc(CART), "", "default_cart", {self.record(CART, ":ICart")})
        e.AddResolve(loc(CART), "", "json", {self.record(JSON, ":M" + JSON)})
        e.AddResolve(loc(CART), "", "OD", {self.record(COLLECTIONS, ":cOrderedDict(dict)")})

        # util.py, star-imported by orders.py
        e.AddScope(loc(UTIL), "", type_equivs={
            "format_price": ib(":s", ":fformat_price(amount)"),
            "place_order": ib(":s", ":fplace_order()"),
            "_round": ib(":s", ":f_round(x)"),
        }, filtered_out=("_round",), from_import_star=True)

        # models.py and audit.py: the two bases of orders.Order
        e.AddScope(loc(MODELS), "Model", is_class=True, type_equivs={
            "save": ib(":s", ":msave(self)"),
            "describe": ib(":s", ":mdescribe(self)"),
            "objects": ib(":s", "=Manager()"),
            "__init__": ib(":s", ":m__init__(self,**fields)"),
            "__registry": ib(":s{}"),
        }, inst_type_equivs={
            "pk": ib(":s", "=None"),
            "created": ib(":hdatetime"),
        })
        e.AddScope(loc(AUDIT), "AuditMixin", is_class=True, type_equivs={
            "save": ib(":s", ":msave(self)"),
            "history": ib(":s", ":mhistory(self)"),
        }, inst_type_equivs={
            "changed_by": ib(":s", "=current_user()"),
        })

        # orders.py, with orders.pyi beside it
        e.AddScope(loc(ORDERS), "", type_equivs={
            "Order": ib(":s", ":cOrder(Model,AuditMixin)"),
            "place_order": ib(":s", ":fplace_order(customer,items=,*extra,priority,**options)"),
            "reschedule": ib(":s", ":freschedule(order,priority,when=)"),
        }, bases=((loc(UTIL), ""),))
        e.AddScope(loc(ORDERS), "Order", is_class=True,
                   bases=((loc(MODELS), "Model"), (loc(AUDIT), "AuditMixin")),
                   type_equivs={
                       "describe": ib(":s", ":mdescribe(self)"),
                       "total": ib(":s", ":mtotal(self)"),
                       "status_choices": ib(":s", "=('new', 'paid')"),
                       "max_lines": ib(":hint"),
                       "__discount": ib(":s0"),
                   }, domains={"total": ["property"]},
                   inst_type_equivs={
                       "lines": ib(":s[]"),
                       "customer": ib(":hCustomer"),
                       "describe": ib(":s"),
                   })
        # method and function bodies: where completions are asked from
        e.AddScope(loc(MODELS), "Model.save", is_def=True)
        e.AddScope(loc(ORDERS), "Order.describe", is_def=True)
        e.AddScope(loc(ORDERS), "make_order", is_def=True)
        e.AddScope(loc(CART), "checkout", is_def=True)
        e.AddProperty(self.record(ORDERS, ":mtotal(self)", "Order"),
                      {self.record(BUILTINS, ":Ifloat")})
        # a class attribute resolves under the class and, met on an instance,
        # under the instance scope
        for scope in ("Order", "Order()"):
            e.AddResolve(loc(ORDERS), scope, "status_choices", {self.record(BUILTINS, ":Ituple")})

        # place_order: its signature in orders.py and in orders.pyi
        e.AddScope(loc(ORDERS), "place_order", is_def=True, type_equivs={
            "customer": ib(":s", ":A"),
            "items": ib(":s", ":A[]"),
            "extra": ib(":s", ":A"),
            "priority": ib(":s", ":A"),
            "options": ib(":s", ":A"),
            "subtotal": ib(":s0"),
            "notify": ib(at(ORDERS_PYI, ":s"), at(ORDERS_PYI, ":A")),
            "__token": ib(at(ORDERS_PYI, ":s"), at(ORDERS_PYI, ":A")),
        })
        e.AddDefinitions(loc(ORDERS), "place_order", [
            self.record(ORDERS, ":fplace_order(customer,items=,*extra,priority,**options)"),
            self.record(ORDERS_PYI, ":fplace_order(__token,customer,items=,*extra,priority,notify=,**options)"),
        ])
        e.AddResolve(loc(ORDERS), "place_order", "priority", {self.record(BUILTINS, ":Iint")})
        e.AddScope(loc(ORDERS), "reschedule", is_def=True, type_equivs={
            "order": ib(":s", ":A"),
            "priority": ib(":s", ":A"),
            "when": ib(":s", ":A"),
        })
        e.AddDefinitions(loc(ORDERS), "reschedule", [
            self.record(ORDERS, ":freschedule(order,priority,when=)"),
        ])

        # report.py: names whose value needs real inference
        e.AddScope(loc(REPORT), "", type_equivs={
            "summary": ib(":s", "=build_summary()"),
            "title": ib(":s", "='Sales'"),
            "render": ib(":s", ":frender(report)", "=cached(render)"),
        })
        e.AddResolve(loc(REPORT), "", "summary", {self.record(BUILTINS, ":Idict")},
                     incomplete_reason="deadline")
        e.AddResolve(loc(REPORT), "", "title", {self.record(BUILTINS, ":Istr")})
        e.AddResolve(loc(REPORT), "", "render", {self.record(REPORT, ":fwrapper(*a,**k)")})

        # a compiled module, known only through dir()
        e.AddScope(loc(SPEEDUPS), "", scanned_scope="<dir>", type_equivs={
            "fast_total": ib(":s", ":ffast_total(lines)"),
        })
        e.AddScope(loc(SPEEDUPS), "Accumulator", scanned_scope="<dir>", is_class=True,
                   type_equivs={"add": ib(":s", ":madd(self,x)")},
                   inst_type_equivs={"count": ib(":s0")})

        # the builtins, declared in their stub, at the cache's builtin location
        assert self.builtin_loc is loc(BUILTINS)
        self.builtins({
            "len": ib(at(BUILTINS_PYI, ":s"), at(BUILTINS_PYI, ":flen(obj,/)")),
            "input": ib(at(BUILTINS_PYI, ":s"), at(BUILTINS_PYI, ":finput(prompt=)")),
            "str": ib(at(BUILTINS_PYI, ":s"), at(BUILTINS_PYI, ":cstr(object)")),
            "list": ib(at(BUILTINS_PYI, ":s"), at(BUILTINS_PYI, ":clist(object)")),
            "ValueError": ib(at(BUILTINS_PYI, ":s"), at(BUILTINS_PYI, ":cValueError(Exception)")),
            "function": ib(at(BUILTINS_PYI, ":s"), at(BUILTINS_PYI, ":cfunction()")),
            "ellipsis": ib(at(BUILTINS_PYI, ":s"), at(BUILTINS_PYI, ":cellipsis()")),
            "_T": ib(at(BUILTINS_PYI, ":s")),
        })
        e.AddScope(loc(BUILTINS), "list", is_class=True, type_equivs={
            "append": ib(at(BUILTINS_PYI, ":s"), at(BUILTINS_PYI, ":mappend(self,object,/)")),
            "sort": ib(at(BUILTINS_PYI, ":s"), at(BUILTINS_PYI, ":msort(self,*,key=,reverse=)")),
            "__len__": ib(at(BUILTINS_PYI, ":s"), at(BUILTINS_PYI, ":m__len__(self)")),
        })


class Completion:
    """A fresh builder with all three caller dictionaries."""

    def __init__(self, shop, **options):
        self.fully_scoped, self.resolved, self.incomplete = {}, {}, {}
        self.builder = CCompletionsBuilder(
            shop.engine, fully_scoped_dict=self.fully_scoped, resolved_dict=self.resolved,
            incomplete_dict=self.incomplete, **options)
        self.names = self.builder.GetCompletionsDict()

    def build(self, resolved, ctx=None):
        self.builder.Build(set(resolved), ctx)
        return self

    @property
    def domains(self):
        """Name -> set of domains; each stored value must be a tuple without repeats."""
        out = {}
        for name, words in self.names.items():
            assert type(words) is tuple and len(set(words)) == len(words), (name, words)
            out[name] = set(words)
        return out

    def where(self, name):
        """The fully scoped record a name was filed under, as (loc, scope, name)."""
        fs = self.fully_scoped[name]
        assert type(fs) is CFullyScopedName
        return (fs.loc, fs.scope, fs.name)


@pytest.fixture
def shop():
    return Shop()


def complete(shop, resolved, ctx=None, **options):
    return Completion(shop, **options).build(resolved, ctx)


def as_fs(shop, visible_from):
    return None if visible_from is None else CFullyScopedName(shop.loc(visible_from[0]),
                                                              *visible_from[1:])


# ---------------------------------------------------------------------------
# A module: which names, filed where, with which domains

CART_NAMES = {
    # name: (domains, (file, scope) it is filed under)
    "checkout": ({"function"}, (CART, "")),
    "Cart": ({"class"}, (CART, "")),
    "TAX_RATE": ({"constant"}, (CART, "")),
    "default_cart": ({"instance"}, (CART, "")),
    "json": ({"module", "package"}, (CART, "")),
    "OD": ({"class"}, (CART, "")),
    "_helper": ({"function"}, (CART, "")),
    "__secret": (set(), (CART, "")),
    "input": ({"function"}, (CART, "")),
    "VERSION": (set(), (CART_PYI, "")),
    "Path": (set(), (CART_PYI, "")),
    "currency": (set(), (CART, "")),
}


def test_module_names_domains_and_records(shop):
    got = complete(shop, {shop.module_record(CART)})

    assert got.domains == {name: words for name, (words, _) in CART_NAMES.items()}
    assert set(got.fully_scoped) == set(CART_NAMES)
    for name, (_, (path, scope)) in CART_NAMES.items():
        assert got.where(name) == shop.filed(path, scope, name)
        assert got.where(name)[0] is shop.loc(path), name
    assert got.incomplete == {}


def test_module_resolved_records(shop):
    got = complete(shop, {shop.module_record(CART)})

    # definitions come straight from their entries, the rest from Resolve
    assert got.resolved == {
        "checkout": {shop.record(CART, ":fcheckout(cart,*,express=)")},
        "Cart": {shop.record(CART, ":cCart()")},
        "_helper": {shop.record(CART, ":f_helper()")},
        "input": {shop.record(CART, ":finput(prompt)")},
        "default_cart": {shop.record(CART, ":ICart")},
        "json": {shop.record(JSON, ":M" + JSON)},
        "OD": {shop.record(COLLECTIONS, ":cOrderedDict(dict)")},
        "Path": set(),
    }
    # one resolution context per name that needed Resolve, each finished
    counts = counters()
    assert counts["resolve_contexts_made"] == counts["resolve_contexts_finished"] == 4
    assert counts["iters_opened"] == counts["iters_finished"] > 0


def test_module_with_builtins_for_a_bare_name(shop):
    # completing a bare name at module level: the builtins come after the module
    got = complete(shop, {shop.module_record(CART)}, for_attrib=False)

    expected = {name: words for name, (words, _) in CART_NAMES.items()}
    expected.update({
        "len": {"function"},
        "str": {"class", "string"},
        "list": {"class", "list"},
        "ValueError": {"class", "exception"},
    })
    assert got.domains == expected
    # the module's own "input" shadows the builtin one
    assert got.where("input") == shop.filed(CART, "", "input")
    assert got.where("len") == shop.filed(BUILTINS_PYI, "", "len")


def test_module_attribute_leaves_builtins_out(shop):
    got = complete(shop, {shop.module_record(CART)})
    assert set(got.names) == set(CART_NAMES)


def test_star_import_names_are_imported(shop):
    got = complete(shop, {shop.module_record(ORDERS)})

    assert got.domains == {
        "Order": {"class"},
        "place_order": {"function"},
        "reschedule": {"function"},
        "format_price": {"function", "imported"},
    }
    # the module's own definition wins over the star-imported one
    assert got.where("place_order") == shop.filed(ORDERS, "", "place_order")
    assert got.where("format_price") == shop.filed(UTIL, "", "format_price")


@pytest.mark.parametrize("resolved, expected", [
    pytest.param(lambda s: s.module_record(SPEEDUPS),
                 {"fast_total": {"function", "imported"}}, id="module"),
    # a dir() scan has no instance table to walk: "count" never shows
    pytest.param(lambda s: s.instance_record(SPEEDUPS, "Accumulator"),
                 {"add": {"method", "imported", "attrib", "class"}}, id="instance"),
])
def test_dir_scanned_names_are_imported(shop, resolved, expected):
    got = complete(shop, {resolved(shop)})
    assert got.domains == expected


# ---------------------------------------------------------------------------
# A class with two bases, and an instance of it

ORDER_CLASS = {
    "describe": ({"method", "attrib", "class"}, (ORDERS, "Order")),
    "total": ({"property", "method", "attrib", "class"}, (ORDERS, "Order")),
    "status_choices": ({"instance", "tuple", "attrib", "class"}, (ORDERS, "Order")),
    "__discount": ({"attrib", "class"}, (ORDERS, "Order")),
    # "save" is in both bases: the first one in method-resolution order files it
    "save": ({"inherited", "method", "attrib", "class"}, (MODELS, "Model")),
    "objects": ({"inherited", "attrib", "class"}, (MODELS, "Model")),
    "__init__": ({"inherited", "method", "attrib", "class"}, (MODELS, "Model")),
    "__registry": ({"inherited", "attrib", "class"}, (MODELS, "Model")),
    "history": ({"inherited", "method", "attrib", "class"}, (AUDIT, "AuditMixin")),
}

ORDER_INSTANCE = {
    # overrides Model.describe: not inherited
    "describe": ({"method", "attrib", "class"}, (ORDERS, "Order()")),
    # taken as a property: its value's domains, no "class", no domain sequence
    "total": ({"instance", "float", "attrib"}, (ORDERS, "Order()")),
    "status_choices": ({"instance", "tuple", "attrib", "class"}, (ORDERS, "Order()")),
    # a type-hinted class attribute counts on an instance, without "class"
    "max_lines": ({"attrib"}, (ORDERS, "Order()")),
    "__discount": ({"attrib", "class"}, (ORDERS, "Order()")),
    "lines": ({"attrib"}, (ORDERS, "Order()")),
    "customer": ({"attrib"}, (ORDERS, "Order()")),
    "save": ({"inherited", "method", "attrib", "class"}, (MODELS, "Model()")),
    "objects": ({"inherited", "attrib", "class"}, (MODELS, "Model()")),
    "__init__": ({"inherited", "method", "attrib", "class"}, (MODELS, "Model()")),
    "__registry": ({"inherited", "attrib", "class"}, (MODELS, "Model()")),
    "pk": ({"inherited", "attrib"}, (MODELS, "Model()")),
    "created": ({"inherited", "attrib"}, (MODELS, "Model()")),
    "history": ({"inherited", "method", "attrib", "class"}, (AUDIT, "AuditMixin()")),
    "changed_by": ({"inherited", "attrib"}, (AUDIT, "AuditMixin()")),
}


@pytest.mark.parametrize("resolved, expected", [
    pytest.param(lambda s: s.record(ORDERS, ":cOrder(Model,AuditMixin)"), ORDER_CLASS, id="class"),
    pytest.param(lambda s: s.instance_record(ORDERS, "Order"), ORDER_INSTANCE, id="instance"),
    pytest.param(lambda s: s.record(ORDERS, ":hOrder"), ORDER_INSTANCE, id="type-hint"),
])
def test_class_and_instance_members(shop, resolved, expected):
    got = complete(shop, {resolved(shop)})

    assert got.domains == {name: words for name, (words, _) in expected.items()}
    for name, (_, (path, scope)) in expected.items():
        assert got.where(name) == shop.filed(path, scope, name), name


@pytest.mark.parametrize("resolved", [
    pytest.param(lambda s: s.record(ORDERS, ":cOrder(Model,AuditMixin)"), id="class"),
    pytest.param(lambda s: s.instance_record(ORDERS, "Order"), id="instance"),
])
def test_first_admission_files_the_records(shop, resolved):
    got = complete(shop, {resolved(shop)})

    # an override and a name of both bases: only the first record's entries
    # are collected, nothing is merged in from later records
    assert got.resolved["describe"] == {shop.record(ORDERS, ":mdescribe(self)", "Order")}
    assert got.resolved["save"] == {shop.record(MODELS, ":msave(self)", "Model")}


def test_property_value_records_are_filed(shop):
    got = complete(shop, {shop.instance_record(ORDERS, "Order")})
    assert got.resolved["total"] == {shop.record(BUILTINS, ":Ifloat")}


def test_class_and_instance_in_one_build_file_each_name_once(shop):
    # whichever of the two is walked first files a name; its domains never
    # mix both walks
    got = complete(shop, {shop.instance_record(ORDERS, "Order"),
                          shop.record(ORDERS, ":cOrder(Model,AuditMixin)")})

    assert set(got.names) == set(ORDER_CLASS) | set(ORDER_INSTANCE)
    for name, words in got.domains.items():
        assert words in [table[name][0] for table in (ORDER_CLASS, ORDER_INSTANCE)
                         if name in table], name


@pytest.mark.parametrize("entry", [":hlist[Order]", ":hOrder | None"])
def test_type_hint_that_is_not_a_single_name_completes_nothing(shop, entry):
    got = complete(shop, {shop.record(ORDERS, entry)})
    assert got.names == {}
    assert counters()["iters_opened"] == 0


def test_literal_completes_its_builtin_class(shop):
    # the literal's own location does not matter: the builtins are walked
    got = complete(shop, {shop.record(CART, ":Llist [1, 2]")})

    assert got.domains == {
        "append": {"method", "attrib", "class"},
        "sort": {"method", "attrib", "class"},
        "__len__": {"method", "attrib", "class"},
    }
    assert got.where("append") == shop.filed(BUILTINS, "list()", "append")


# ---------------------------------------------------------------------------
# Private names and where the completion is asked from

PRIVATE = {"__secret", "__discount", "__registry"}


@pytest.mark.parametrize("visible_from, resolved, private_names", [
    # no completion point: every private name is offered
    pytest.param(None, lambda s: s.instance_record(ORDERS, "Order"),
                 {"__discount", "__registry"}, id="nowhere"),
    pytest.param(None, lambda s: s.module_record(CART), {"__secret"}, id="nowhere-module"),
    # inside Order.describe: Order's own private names, not Model's
    pytest.param((ORDERS, "Order", "describe"), lambda s: s.instance_record(ORDERS, "Order"),
                 {"__discount"}, id="in-method-instance"),
    pytest.param((ORDERS, "Order", "describe"),
                 lambda s: s.record(ORDERS, ":cOrder(Model,AuditMixin)"),
                 {"__discount"}, id="in-method-class"),
    # inside Model.save, completing an Order: only Model's part
    pytest.param((MODELS, "Model", "save"), lambda s: s.instance_record(ORDERS, "Order"),
                 {"__registry"}, id="in-base-method"),
    # module-level functions: the walk climbs to the module, (None, "invalid")
    pytest.param((ORDERS, "", "make_order"), lambda s: s.instance_record(ORDERS, "Order"),
                 set(), id="module-function"),
    pytest.param((CART, "", "checkout"), lambda s: s.module_record(CART),
                 set(), id="module-function-same-module"),
])
def test_private_names_visible_from(shop, visible_from, resolved, private_names):
    got = complete(shop, {resolved(shop)}, visible_from=as_fs(shop, visible_from))
    everyone = complete(shop, {resolved(shop)})

    assert set(got.names) & PRIVATE == private_names
    # the public names do not depend on where the completion is asked from
    assert set(got.names) - PRIVATE == set(everyone.names) - PRIVATE


# ---------------------------------------------------------------------------
# Keyword arguments of a call

PLACE_ORDER = ":fplace_order(customer,items=,*extra,priority,**options)"
RESCHEDULE = ":freschedule(order,priority,when=)"


def test_keyword_arguments_of_a_call(shop):
    got = complete(shop, {shop.record(ORDERS, PLACE_ORDER)}, invocation_keyword_args_only=True)

    # *extra, **options, the local and the stub's position-only __token are
    # out; notify, declared only in the stub, is in
    assert got.domains == {
        "customer": set(),
        "items": set(),
        "priority": {"instance", "int"},
        "notify": set(),
    }
    assert got.builder._fOnlyTheseNames == {"customer", "items", "priority", "notify"}
    assert got.where("customer") == shop.filed(ORDERS, "place_order", "customer")
    assert got.where("notify") == shop.filed(ORDERS_PYI, "place_order", "notify")


def test_stub_only_parameter_is_not_a_plain_completion(shop):
    # the same scope walked for plain names: no restriction, no stub-only names
    got = complete(shop, {shop.record(ORDERS, PLACE_ORDER)}, for_attrib=False, leaf_only=True,
                   include_builtins=False)
    assert set(got.names) == {"customer", "items", "extra", "priority", "options", "subtotal"}


def test_second_build_narrows_keyword_arguments(shop):
    got = complete(shop, {shop.record(ORDERS, PLACE_ORDER)}, invocation_keyword_args_only=True)
    first = set(got.names)
    got.build({shop.record(ORDERS, RESCHEDULE)})

    # only "priority" is a keyword of both: "order" and "when" stay out
    assert got.builder._fOnlyTheseNames == {"priority"}
    assert set(got.names) == first


# ---------------------------------------------------------------------------
# Resolution and the time allowed for it


def test_resolution_with_time_left(shop):
    got = complete(shop, {shop.module_record(REPORT)})

    assert got.domains == {
        "summary": {"instance", "dict"},
        "title": {"instance", "string"},
        "render": {"function"},
    }
    assert got.incomplete == {"summary": "deadline"}
    # the entry's own record and what Resolve found, merged
    assert got.resolved["render"] == {shop.record(REPORT, ":frender(report)"),
                                      shop.record(REPORT, ":fwrapper(*a,**k)")}
    counts = counters()
    assert counts["resolve_contexts_made"] == counts["resolve_contexts_finished"] == 3


def test_out_of_time_admits_without_resolving(shop):
    ctx = CInferContext(shop.engine, out_of_time=True)
    got = complete(shop, {shop.module_record(REPORT)}, ctx)

    assert got.domains == {"summary": set(), "title": set(), "render": {"function"}}
    assert got.incomplete == {}
    assert got.resolved == {"render": {shop.record(REPORT, ":frender(report)")}}
    assert counters()["resolve_contexts_made"] == 0


# ---------------------------------------------------------------------------
# Failures inside Build

SWEEP_SCENES = {
    # (resolved, builder options), both made from the shop
    "module-with-builtins": lambda s: ({s.module_record(CART)}, {"for_attrib": False}),
    "instance-visible-from": lambda s: (
        {s.instance_record(ORDERS, "Order")},
        {"visible_from": as_fs(s, (ORDERS, "Order", "describe"))}),
    "keyword-arguments": lambda s: ({s.record(ORDERS, PLACE_ORDER)},
                                    {"invocation_keyword_args_only": True}),
    "resolution": lambda s: ({s.module_record(REPORT)}, {}),
}


def sweep_build(shop, scene, fail_at=0):
    """The scene's Build on a fresh builder, counting only Build's own sibling
    calls and making call `fail_at` raise InjectedFault (0: none).  The fault
    raised, if any, is kept as `.error`."""
    resolved, options = SWEEP_SCENES[scene](shop)
    got = Completion(shop, **options)
    got.error = run_with_fault(lambda: got.build(resolved), fail_at)
    return got


@pytest.mark.parametrize("scene", sorted(SWEEP_SCENES))
def test_fault_at_every_sibling_call(shop, scene):
    full = sweep_build(shop, scene)
    calls = counters()["calls"]

    operations, kept = set(), []
    for n in range(1, calls + 1):
        got = sweep_build(shop, scene, fail_at=n)

        message = str(got.error)
        assert message.startswith(f"injected sibling fault at call {n} ("), message
        operations.add(message[message.index("(") + 1:-1])
        check_protocol_finished()
        # every name filed before the fault is filed as the full Build files it
        assert set(got.names) <= set(full.names), n
        for name in got.names:
            assert got.domains[name] == full.domains[name], (n, name)
            assert got.where(name) == full.where(name), (n, name)
        kept.append(len(got.names))

    # the sweep stopped Build before the first name and between names
    assert kept[0] == 0 and max(kept) > 0 and kept == sorted(kept)
    # and inside every kind of sibling the builder talks to
    kinds = {op.split(".")[0] for op in operations}
    assert {"CInferenceEngine", "CInferContext", "CScopeInfoIter", "CScopeInfo", "CInfoBytesIter",
            "symbolinfo"} <= kinds, operations


class RaisingEngine(CInferenceEngine):
    """An engine whose interpreter-level methods raise when armed."""

    armed = None        # method name
    trigger = None      # predicate over the call's positional arguments
    error = None

    def _check(self, method, args):
        if self.armed == method and (self.trigger is None or self.trigger(*args)):
            raise self.error

    def ScopeInfoIter(self, *args, **kwargs):
        self._check("ScopeInfoIter", args)
        return super().ScopeInfoIter(*args, **kwargs)

    def GetIsDef(self, *args):
        self._check("GetIsDef", args)
        return super().GetIsDef(*args)

    def _AddResolvedsForProperty(self, *args):
        self._check("_AddResolvedsForProperty", args)
        return super()._AddResolvedsForProperty(*args)


@pytest.mark.parametrize("method, trigger, kept", [
    ("ScopeInfoIter", None, set()),
    ("GetIsDef", None, set()),
    # raising for "total", after "describe" was filed
    ("_AddResolvedsForProperty", lambda resolved, single_r, ctx: b"total" in single_r.ibytes,
     {"describe"}),
])
def test_engine_method_raising_propagates(method, trigger, kept):
    shop = Shop(RaisingEngine())
    shop.engine.armed, shop.engine.trigger = method, trigger
    shop.engine.error = LookupError("engine gave up")
    got = Completion(shop, visible_from=as_fs(shop, (ORDERS, "Order", "describe")))

    with pytest.raises(LookupError) as raised:
        got.build({shop.instance_record(ORDERS, "Order")})

    assert raised.value is shop.engine.error
    assert set(got.names) == kept
    check_protocol_finished()
