"""Stock keeping for a small warehouse: items, locations, movements, and
the reports built from them.  The completion benchmark of the language
server edits this file and asks for completions in it (bench/bench_lsp.py)."""

from __future__ import annotations

import collections
import csv
import dataclasses
import datetime
import enum
import itertools
import json
import logging
import os
import re
from pathlib import Path
from typing import Iterable, Iterator

log = logging.getLogger(__name__)

SKU_PATTERN = re.compile(r"^[A-Z]{3}-\d{4}$")
DEFAULT_ROOT = Path(os.environ.get("WAREHOUSE_ROOT", "/var/lib/warehouse"))


class WarehouseError(Exception):
    """Anything the warehouse refuses."""


class UnknownItem(WarehouseError, KeyError):
    def __init__(self, sku: str):
        super().__init__(sku)
        self.sku = sku


class OutOfStock(WarehouseError):
    def __init__(self, sku: str, wanted: int, held: int):
        super().__init__(f"{sku}: {wanted} wanted, {held} held")
        self.sku = sku
        self.wanted = wanted
        self.held = held


class Unit(enum.Enum):
    PIECE = "pc"
    BOX = "box"
    PALLET = "pallet"


@dataclasses.dataclass
class Item:
    sku: str
    name: str
    unit: Unit = Unit.PIECE
    weight_kg: float = 0.0
    tags: list[str] = dataclasses.field(default_factory=list)

    def label(self) -> str:
        return f"{self.sku} {self.name} ({self.unit.value})"

    def heavy(self, limit: float = 25.0) -> bool:
        return self.weight_kg > limit


@dataclasses.dataclass(frozen=True)
class Location:
    aisle: str
    shelf: int
    bin: int = 0

    def code(self) -> str:
        return f"{self.aisle}{self.shelf:02d}-{self.bin:02d}"

    @classmethod
    def parse(cls, text: str) -> "Location":
        aisle, rest = text[0], text[1:]
        shelf, _, bin_ = rest.partition("-")
        return cls(aisle, int(shelf), int(bin_ or 0))


@dataclasses.dataclass
class Movement:
    sku: str
    quantity: int
    source: Location | None
    target: Location | None
    at: datetime.datetime = dataclasses.field(default_factory=datetime.datetime.now)
    note: str = ""

    def is_receipt(self) -> bool:
        return self.source is None

    def is_dispatch(self) -> bool:
        return self.target is None


class Repository:
    """Where records live; subclasses say how they are stored."""

    def __init__(self, root: Path = DEFAULT_ROOT):
        self.root = root
        self._items: dict[str, Item] = {}
        self._dirty = False

    def get(self, sku: str) -> Item:
        try:
            return self._items[sku]
        except KeyError:
            raise UnknownItem(sku) from None

    def add(self, item: Item) -> None:
        if not SKU_PATTERN.match(item.sku):
            raise WarehouseError(f"bad SKU {item.sku!r}")
        self._items[item.sku] = item
        self._dirty = True

    def items(self) -> Iterator[Item]:
        return iter(sorted(self._items.values(), key=lambda item: item.sku))

    def save(self) -> None:
        raise NotImplementedError

    def load(self) -> None:
        raise NotImplementedError


class JsonRepository(Repository):
    """Records in one JSON file."""

    filename = "items.json"

    def path(self) -> Path:
        return self.root / self.filename

    def save(self) -> None:
        data = [dataclasses.asdict(item) for item in self.items()]
        for record in data:
            record["unit"] = record["unit"].value
        self.path().write_text(json.dumps(data, indent=2))
        self._dirty = False

    def load(self) -> None:
        if not self.path().exists():
            return
        for record in json.loads(self.path().read_text()):
            record["unit"] = Unit(record["unit"])
            self._items[record["sku"]] = Item(**record)


class CsvRepository(Repository):
    """Records in a CSV file, one line per item."""

    filename = "items.csv"
    fields = ("sku", "name", "unit", "weight_kg")

    def save(self) -> None:
        with open(self.root / self.filename, "w", newline="") as stream:
            writer = csv.writer(stream)
            writer.writerow(self.fields)
            for item in self.items():
                writer.writerow([item.sku, item.name, item.unit.value, item.weight_kg])

    def load(self) -> None:
        path = self.root / self.filename
        if not path.exists():
            return
        with open(path, newline="") as stream:
            for row in csv.DictReader(stream):
                self._items[row["sku"]] = Item(row["sku"], row["name"], Unit(row["unit"]),
                                               float(row["weight_kg"]))


class Stock(collections.UserDict):
    """Quantities per (sku, location code)."""

    def held(self, sku: str) -> int:
        return sum(quantity for (held_sku, _), quantity in self.items() if held_sku == sku)

    def at(self, location: Location) -> dict[str, int]:
        code = location.code()
        return {sku: quantity for (sku, where), quantity in self.items() if where == code}


class Warehouse:
    """Items, their stock, and the movements that changed it."""

    def __init__(self, repository: Repository):
        self.repository = repository
        self.stock = Stock()
        self.movements: list[Movement] = []
        self._by_day: dict[datetime.date, list[Movement]] = collections.defaultdict(list)

    def receive(self, sku: str, quantity: int, target: Location, note: str = "") -> Movement:
        self.repository.get(sku)
        movement = Movement(sku, quantity, None, target, note=note)
        self.stock[(sku, target.code())] = self.stock.get((sku, target.code()), 0) + quantity
        return self._record(movement)

    def dispatch(self, sku: str, quantity: int, source: Location) -> Movement:
        held = self.stock.get((sku, source.code()), 0)
        if held < quantity:
            raise OutOfStock(sku, quantity, held)
        self.stock[(sku, source.code())] = held - quantity
        return self._record(Movement(sku, quantity, source, None))

    def move(self, sku: str, quantity: int, source: Location, target: Location) -> Movement:
        self.dispatch(sku, quantity, source)
        self.receive(sku, quantity, target)
        return self._record(Movement(sku, quantity, source, target, note="move"))

    def _record(self, movement: Movement) -> Movement:
        self.movements.append(movement)
        self._by_day[movement.at.date()].append(movement)
        log.debug("recorded %s", movement)
        return movement

    def movements_on(self, day: datetime.date) -> list[Movement]:
        return list(self._by_day.get(day, ()))

    def busiest_days(self, count: int = 3) -> list[tuple[datetime.date, int]]:
        counts = collections.Counter({day: len(moves) for day, moves in self._by_day.items()})
        return counts.most_common(count)


class Report:
    """A table of lines, written as text or CSV."""

    title = "report"

    def __init__(self, warehouse: Warehouse):
        self.warehouse = warehouse

    def rows(self) -> Iterable[tuple]:
        raise NotImplementedError

    def text(self) -> str:
        lines = [self.title, "=" * len(self.title)]
        lines.extend("  ".join(str(cell) for cell in row) for row in self.rows())
        return "\n".join(lines)

    def write_csv(self, path: Path) -> None:
        with open(path, "w", newline="") as stream:
            csv.writer(stream).writerows(self.rows())


class StockReport(Report):
    title = "stock"

    def rows(self) -> Iterable[tuple]:
        for item in self.warehouse.repository.items():
            yield item.sku, item.name, self.warehouse.stock.held(item.sku)


class MovementReport(Report):
    title = "movements"

    def __init__(self, warehouse: Warehouse, day: datetime.date):
        super().__init__(warehouse)
        self.day = day

    def rows(self) -> Iterable[tuple]:
        moves = sorted(self.warehouse.movements_on(self.day), key=lambda move: move.sku)
        for sku, group in itertools.groupby(moves, key=lambda move: move.sku):
            yield sku, sum(move.quantity for move in group)


def open_warehouse(root: Path = DEFAULT_ROOT, kind: str = "json") -> Warehouse:
    repository: Repository = JsonRepository(root) if kind == "json" else CsvRepository(root)
    repository.load()
    return Warehouse(repository)


def main(argv: list[str] | None = None) -> int:
    logging.basicConfig(level=logging.INFO)
    warehouse = open_warehouse()
    today = datetime.date.today()
    for report in (StockReport(warehouse), MovementReport(warehouse, today)):
        print(report.text())
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
