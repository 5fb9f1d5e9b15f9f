"""The workshop's inventory: items in stock and how they are restocked."""
