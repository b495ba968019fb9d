"""The exceptions of the package, one class per kind of failure.

The analysis and recording libraries return a status that names the kind of
a failure (nalvor_status.h); the package raises the class of that kind with
the library's message, and raises the same classes for what it refuses
itself before calling a library. Every class derives from NalvorError and
from the built-in exception the package raised before the kinds existed, so
``except ValueError`` (or OSError, MemoryError) still catches what it did::

    NalvorError (RuntimeError)             a library call failed
    +-- ArgumentError (ValueError)         an argument is refused            1
    +-- NoSignalError (ValueError)         nothing to estimate in the samples 2
    +-- NalvorIOError (OSError)            a file cannot be opened or read    3
    +-- FormatError (ValueError)           a file breaks its format           4
    +-- LimitError (ValueError)            a length beyond the library's      5
    +-- NalvorMemoryError (MemoryError)    memory could not be had            6
    +-- InternalError                      a fault of a library               7

The number is the status of the C interface (``kind`` of each class); a
status the package does not know raises NalvorError itself. Each exception
has ``call``: the name of the C function that failed, or None when the
package refused the call before making it.
"""

__all__ = [
    "ArgumentError", "FormatError", "InternalError", "LimitError", "NalvorError", "NalvorIOError",
    "NalvorMemoryError", "NoSignalError", "error_for",
]


class NalvorError(RuntimeError):
    """A library call failed. ``NalvorError(call, detail)`` names the C function ``call``.

    The base of every exception of the package. Raised as itself for a
    failure of the core library, whose seven functions report failure
    without a kind (status 1).
    """

    kind = None

    def __init__(self, call, detail=""):
        self.call = call
        self._detail = detail
        super().__init__("%s failed (status 1)%s" % (call, ": " + detail if detail else ""))

    def __reduce__(self):
        # Rebuilt from what made it, so that it crosses processes (Dask) unchanged.
        return type(self), (self.call, self._detail)


class _KindError(NalvorError):
    """A failure of a known kind, with its message as it is."""

    def __init__(self, message, call=None):
        self.call = call
        Exception.__init__(self, message)

    def __reduce__(self):
        return type(self), (str(self), self.call)


class ArgumentError(_KindError, ValueError):
    """An argument is refused: a count or value out of range, a wrong window."""

    kind = 1


class NoSignalError(_KindError, ValueError):
    """The samples hold nothing to estimate: all zero, NaN or infinite, no coherent signal."""

    kind = 2


class NalvorIOError(_KindError, OSError):
    """The system failed a file operation: a file cannot be opened or read, or changed while read."""

    kind = 3


class FormatError(_KindError, ValueError):
    """A file's content breaks its format: metadata, datatype, archive."""

    kind = 4


class LimitError(_KindError, ValueError):
    """A length or count beyond what the library takes."""

    kind = 5


class NalvorMemoryError(_KindError, MemoryError):
    """Memory could not be had."""

    kind = 6


class InternalError(_KindError):
    """A fault of a library itself."""

    kind = 7


_BY_KIND = {cls.kind: cls for cls in (ArgumentError, NoSignalError, NalvorIOError, FormatError, LimitError,
                                      NalvorMemoryError, InternalError)}


def error_for(kind, message, call=None):
    """The exception for a library's status ``kind`` (non-zero) and its message.

    Decided by the kind alone; the message is passed on as it is.
    """
    cls = _BY_KIND.get(kind)
    if cls is None:
        return NalvorError(call or "a library call", "status %d: %s" % (kind, message))
    return cls(message, call)
