"""nalvor.estimate_many: a thread pool, and Dask clusters in this process, in worker processes and as
separate scheduler and worker programs, all give the sequential estimates bit for bit."""

import importlib
import os
import subprocess
import sys
import time

import numpy as np
import pytest

import nalvor
from synthetic import noise, tones, write_raw_cf64


def pairs(tmp_path, count=6, n=4096):
    """Pairs of arrays, and of recording paths for every other one, with different exact paths."""
    m = np.arange(n)
    out = []
    for k in range(count):
        a = tones(m, seed=k) + noise(n, 1e-3, 100 + k)
        b = (0.5 + 0.1 * k) * np.exp(0.3j * k) * tones(m - 0.7 * k, seed=k) + noise(n, 1e-3, 200 + k)
        if k % 2:
            a, b = write_raw_cf64(tmp_path / ("a%d.cf64" % k), a), write_raw_cf64(tmp_path / ("b%d.cf64" % k), b)
        out.append((a, b))
    return out


def sequential(work, method=None):
    read = lambda x: nalvor.read(x)[0] if isinstance(x, str) else x  # noqa: E731
    return [nalvor.estimate(read(a), read(b), method=method) for a, b in work]


def same(got, expected):
    """Equal to the bit: values, quality figures, flags and method (repr: a NaN equals a NaN, digits the bits)."""
    assert [repr((tuple(e), vars(e))) for e in got] == [repr((tuple(e), vars(e))) for e in expected]


@pytest.mark.parametrize("method", [None, "core"])
def test_thread_pool_equals_one_after_another(tmp_path, method):
    work = pairs(tmp_path)
    same(nalvor.estimate_many(work, method=method, threads=4), sequential(work, method))
    assert nalvor.estimate_many([]) == []


def test_the_first_failure_is_raised(tmp_path):
    work = pairs(tmp_path, 2)
    work.append((np.ones(64, complex), np.zeros(64, complex)))
    with pytest.raises(ValueError, match="all zero"):
        nalvor.estimate_many(work)
    with pytest.raises(TypeError, match="pair 0 must be two captures"):
        nalvor.estimate_many([np.ones(8, complex)])
    with pytest.raises(ValueError, match="method"):
        nalvor.estimate_many(work, method="fast")


@pytest.mark.parametrize("processes", [False, True])
def test_local_cluster_equals_one_after_another(tmp_path, processes):
    distributed = pytest.importorskip("distributed")
    work = pairs(tmp_path)
    # Worker processes inherit this environment: PYTHONPATH and the NALVOR_*_LIBRARY paths.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=processes, dashboard_address=None,
                                  local_directory=str(tmp_path)) as cluster, distributed.Client(cluster) as client:
        same(nalvor.estimate_many(work, client=client), sequential(work))


def start(command, env, log):
    return subprocess.Popen([sys.executable, "-m"] + command, env=env, stdout=log, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL)


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def test_scheduler_and_workers_as_separate_programs(tmp_path):
    distributed = pytest.importorskip("distributed")
    programs = ("distributed.cli.dask_scheduler", "distributed.cli.dask_worker")
    for name in programs:
        try:
            importlib.import_module(name)
        except ImportError:
            pytest.skip("this distributed package has no %s to start a scheduler and workers with" % name)
    work = pairs(tmp_path)
    # The workers find the package and its libraries as a user's would: through their environment
    # (the NALVOR_*_LIBRARY paths are this one's).
    source = os.path.dirname(os.path.dirname(nalvor.__file__))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [source, os.environ.get("PYTHONPATH")])))
    address_file = str(tmp_path / "scheduler.json")
    log = open(tmp_path / "cluster.log", "w")
    processes = [start([programs[0], "--host", "127.0.0.1", "--port", "0", "--no-dashboard", "--scheduler-file",
                        address_file], env, log)]
    try:
        for _ in range(2):
            processes.append(start([programs[1], "--scheduler-file", address_file, "--host", "127.0.0.1",
                                    "--nthreads", "1", "--no-dashboard", "--local-directory", str(tmp_path)], env, log))
        deadline = time.monotonic() + 60
        while not os.path.exists(address_file) and time.monotonic() < deadline:
            time.sleep(0.1)
        with distributed.Client(scheduler_file=address_file, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
            assert len(client.scheduler_info()["workers"]) == 2
            same(nalvor.estimate_many(work, client=client), sequential(work))
    finally:
        for process in reversed(processes):
            stop(process)
        log.close()
