"""What every stocked thing has."""


class Stocked:
    """A thing kept in stock: where it lives and how many there are."""

    unit = "piece"

    def __init__(self, shelf):
        self.shelf = shelf
        self.count = 0

    def move(self, shelf):
        self.shelf = shelf

    def describe(self) -> str:
        return f"{self.count} {self.unit}(s) on shelf {self.shelf}"
