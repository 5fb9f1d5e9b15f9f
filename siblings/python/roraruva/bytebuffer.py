"""Byte buffers for encoded engine data."""


class CWritableByteBuffer:
    """A growable buffer that encoded values are written to."""


class CEncodedByteBufferReader:
    """Reads encoded values back from a byte buffer."""
