"""Estimates of many pairs of captures at once: on a pool of threads of this
process (the libraries keep no state between calls and take concurrent
callers; ctypes lets go of the interpreter during each call), or on a Dask
cluster, one task per pair.
"""

import os
from concurrent.futures import ThreadPoolExecutor

from . import _checks, core, recording
from .errors import ArgumentError


def _is_path(x):
    return isinstance(x, (str, bytes, os.PathLike))


def _samples(x):
    return recording.read(x)[0] if _is_path(x) else x


def estimate_pair(a, b, method=None):
    """nalvor.estimate(a, b, method=method), a and b arrays or recording paths (read with nalvor.read)."""
    return core.estimate(_samples(a), _samples(b), method=method)


def _pairs(pairs):
    out = []
    for i, pair in enumerate(pairs):
        try:
            a, b = pair
        except (TypeError, ValueError):
            raise TypeError("estimate_many: pair %d must be two captures (a, b), got %s"
                            % (i, type(pair).__name__)) from None
        out.append((a, b))
    return out


def _on_cluster(client, pairs, method):
    # Arrays go to the workers once each, in one call; paths travel as text and are read where they land.
    arrays = [x for pair in pairs for x in pair if not _is_path(x)]
    scattered = iter(client.scatter(arrays) if arrays else [])
    futures = []
    for pair in pairs:
        a, b = (x if _is_path(x) else next(scattered) for x in pair)
        futures.append(client.submit(estimate_pair, a, b, method=method, pure=False))
    return client.gather(futures)


def estimate_many(pairs, client=None, method=None, threads=None):
    """The Estimates of many (a, b) pairs, in their order: nalvor.estimate(a, b, method=method) of each.

    a and b are arrays, or recording paths that nalvor.read reads whole.
    Without ``client`` the pairs are estimated on a pool of ``threads``
    threads (default: the processor's); with a ``dask.distributed.Client``,
    one task per pair on its cluster: arrays are scattered to the workers,
    paths are read on the worker that estimates them (so they must be paths
    the workers see, and the workers must find the package and its libraries,
    e.g. through PYTHONPATH and NALVOR_LIBRARY and its kin). The results are
    the same, bit for bit, as one estimate after another. The first pair that
    fails raises its error.
    """
    if method not in (None, "core", "refined"):
        raise ArgumentError("estimate_many: method must be None, 'core' or 'refined', got %r" % (method,))
    pairs = _pairs(pairs)
    if client is not None:
        return list(_on_cluster(client, pairs, method))
    with ThreadPoolExecutor(_checks.threads(threads) or os.cpu_count() or 1) as pool:
        return list(pool.map(lambda pair: estimate_pair(*pair, method=method), pairs))
