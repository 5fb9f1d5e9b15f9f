"""Items of the workshop and restocking."""

from .base import Stocked

DEFAULT_SHELF = "A1"


class Item(Stocked):
    """A tool or a part, with its price."""

    def __init__(self, name: str, price: float = 0.0, shelf: str = DEFAULT_SHELF):
        super().__init__(shelf)
        self.name = name
        self.price = price

    @property
    def value(self) -> float:
        return self.price * self.count


def restock(item: Item, count: int = 1, *, supplier: str = "", notify: bool = False) -> Item:
    """Adds `count` pieces of `item` to the stock."""
    item.count += count
    return item
