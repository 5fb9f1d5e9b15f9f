"""The order in which a class and its bases are searched (pure).

`linearize` merges the orders of a class's bases, and the list of the bases
itself, the way the interpreter makes a class's `__mro__`: repeatedly take
the first head (in the order of the sequences) that is in no sequence's
tail.  `class_order` is what the registry uses: that order, or, when the
bases admit none, the part merged so far followed by the rest depth-first.

The merge keeps a head index per sequence, a count of each item's
occurrences in the tails and, per item, the sequences it heads; the
sequences whose head is in no tail wait in a heap by their position.  A
merge of k sequences of total length n costs O(n log k), where scanning
every sequence for a head at each step would cost O(n * k) and more.
"""

from __future__ import annotations

import heapq
from collections.abc import Callable, Hashable, Sequence
from typing import TypeVar

T = TypeVar("T", bound=Hashable)

# How many items are merged between two looks at the clock.
_STEPS_PER_CHECK = 256


def _never() -> bool:
    return False


def _merge(head: T, sequences: Sequence[Sequence[T]],
           expired: Callable[[], bool]) -> tuple[list[T], bool]:
    """`head`, then the merge of `sequences` as far as it goes, and whether
    it went to the end.  An item that is already in the order when it comes
    up again (the head met again through its bases) is taken off its
    sequences without being added twice."""
    order = [head]
    seen = {head}
    positions = [0] * len(sequences)
    in_tails: dict[T, int] = {}
    heading: dict[T, list[int]] = {}
    for index, sequence in enumerate(sequences):
        if sequence:
            heading.setdefault(sequence[0], []).append(index)
            for item in sequence[1:]:
                in_tails[item] = in_tails.get(item, 0) + 1
    ready = [index for index, sequence in enumerate(sequences) if sequence and not in_tails.get(sequence[0])]
    heapq.heapify(ready)
    left = sum(1 for sequence in sequences if sequence)
    steps = 0
    while left:
        # Entries go stale when their sequence moves on: the first sequence
        # whose current head is in no tail is the one to take from.
        while ready:
            index = ready[0]
            sequence = sequences[index]
            position = positions[index]
            if position < len(sequence) and not in_tails.get(sequence[position]):
                break
            heapq.heappop(ready)
        else:
            return order, False          # every remaining head is in some tail
        steps += 1
        if steps % _STEPS_PER_CHECK == 0 and expired():
            return order, False
        chosen = sequences[ready[0]][positions[ready[0]]]
        if chosen not in seen:
            seen.add(chosen)
            order.append(chosen)
        for index in heading.pop(chosen):
            positions[index] += 1
            sequence = sequences[index]
            if positions[index] == len(sequence):
                left -= 1
                continue
            item = sequence[positions[index]]
            heading.setdefault(item, []).append(index)
            count = in_tails[item] - 1
            in_tails[item] = count
            if count == 0:
                for waiting in heading[item]:
                    heapq.heappush(ready, waiting)
    return order, True


def linearize(head: T, sequences: Sequence[Sequence[T]],
              expired: Callable[[], bool] = _never) -> list[T] | None:
    """`head` followed by the merge of `sequences` (the orders of its bases,
    then the list of its bases), or None when they admit no consistent
    order.  `expired` is asked every few hundred items; once it answers
    True (and it must keep answering True), the order found so far is
    answered: a prefix of the full one."""
    order, finished = _merge(head, sequences, expired)
    if finished or expired():
        return order
    return None


def class_order(head: T, sequences: Sequence[Sequence[T]],
                expired: Callable[[], bool] = _never) -> list[T]:
    """Like `linearize`, but where the sequences admit no consistent order
    the part merged so far is followed by every other item of the sequences
    in their order (depth-first), each once."""
    order, finished = _merge(head, sequences, expired)
    if finished or expired():
        return order
    seen = set(order)
    for sequence in sequences:
        for item in sequence:
            if item not in seen:
                seen.add(item)
                order.append(item)
    return order
