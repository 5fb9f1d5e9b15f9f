"""A stock report; scripts/run-example.sh asks for completions in it."""

from inventory import items
from inventory.items import Item, restock

hammer = Item("hammer", price=12.5)
print(items.DEFAULT_SHELF)
print(hammer.describe())
restock(hammer, count=3)
