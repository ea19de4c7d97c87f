"""Worker pools and threads: forked children work after multi-threaded calls, and the thread count is the user's.

Each fork test runs in a process of its own with a timeout, so that a child
that hangs fails the test instead of blocking the suite.
"""
import os
import subprocess
import sys
import textwrap

import pytest

import Viscora
import viscora
from viscora import _threads

AMU = 1.66053906660e-27
M = [4.002602 * AMU, 39.948 * AMU]
D = [2.18e-10, 3.64e-10]
X = [0.5, 0.5]

PARENT_CALLS = {
    # Both multi-threaded in the parent: the bracket tables and the assembly of N = 30 use a team.
    "accurate N = 30": "viscora.diffusion_coefficient(M, D, [0.5, 0.5], 300.0, 1e5, 30, threads=4)",
    "converged": "viscora.transport_coefficients(M, D, [0.5, 0.5], 300.0, 1e5, 'converged', rtol=1e-6, threads=4)",
}

POOLS = {
    "multiprocessing fork": """
        import multiprocessing
        with multiprocessing.get_context("fork").Pool(2) as pool:
            got = pool.map(child, [30, 31])
    """,
    "joblib multiprocessing": """
        import joblib
        got = joblib.Parallel(n_jobs=2, backend="multiprocessing")(joblib.delayed(child)(n) for n in [30, 31])
    """,
}

SCRIPT = """
import warnings
warnings.simplefilter("ignore", DeprecationWarning)  # Python 3.12+: fork() of a process with threads
import viscora
AMU = 1.66053906660e-27
M = [4.002602 * AMU, 39.948 * AMU]
D = [2.18e-10, 3.64e-10]

def child(n):
    return viscora.diffusion_coefficient(M, D, [0.5, 0.5], 300.0, 1e5, n)

if __name__ == "__main__":
    {parent}
{pool}
    assert got == [child(30), child(31)], got
    print("children done")
"""


@pytest.mark.parametrize("pool", sorted(POOLS))
@pytest.mark.parametrize("parent", sorted(PARENT_CALLS))
def test_forked_children_work_after_a_multi_threaded_call(parent, pool, tmp_path):
    if pool.startswith("joblib"):
        pytest.importorskip("joblib")
    script = tmp_path / "fork_after_threads.py"
    script.write_text(SCRIPT.format(parent=PARENT_CALLS[parent], pool=textwrap.indent(textwrap.dedent(POOLS[pool]),
                                                                                     "    ")))
    run = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=60, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "children done"


def test_a_forked_child_knows_it_and_runs_on_one_thread(tmp_path):
    script = """
import os, Viscora, viscora
viscora.diffusion_coefficient(%r, %r, [0.5, 0.5], 300.0, 1e5, 30, threads=4)
assert not Viscora._forked_child()
pid = os.fork()
if pid == 0:
    viscora.diffusion_coefficient(%r, %r, [0.5, 0.5], 300.0, 1e5, 30, threads=4)
    os._exit(0 if Viscora._forked_child() and Viscora._max_threads() == 1 else 3)
_, status = os.waitpid(pid, 0)
print(os.waitstatus_to_exitcode(status) if hasattr(os, "waitstatus_to_exitcode") else status >> 8)
""" % (M, D, M, D)
    run = subprocess.run([sys.executable, "-W", "ignore", "-c", script], capture_output=True, text=True, timeout=60)
    assert run.stdout.strip() == "0", run.stderr


# ------------------------------------------------------------ threads


@pytest.mark.parametrize("name, order, precision", [
    ("diffusion_coefficient", 40, "accurate"),
    ("transport_coefficients", 24, "accurate"),
    ("diffusion_system", 10, "design"),
])
@pytest.mark.filterwarnings("ignore::Viscora.PrecisionWarning")
def test_results_are_bit_identical_for_any_thread_count(name, order, precision):
    def run(threads):
        got = getattr(viscora, name)(M, D, [0.3, 0.7], 300.0, 1e5, order, precision=precision, threads=threads)
        return [a.tolist() for a in got] if name == "diffusion_system" else got

    one = run(1)
    for threads in (2, 5, os.cpu_count(), None):
        assert run(threads) == one, threads


def test_converged_values_do_not_depend_on_the_threads():
    one = viscora.transport_coefficients(M, D, X, 300.0, 1e5, "converged", rtol=1e-7, threads=1)
    assert viscora.transport_coefficients(M, D, X, 300.0, 1e5, "converged", rtol=1e-7, threads=3) == one


def test_threads_sets_the_count_for_the_call_and_restores_it(monkeypatch):
    seen = []
    real = Viscora._set_threads

    def recording(count):
        seen.append(count)
        return real(count)

    monkeypatch.setattr(Viscora, "_set_threads", recording)
    before = Viscora._max_threads()
    viscora.diffusion_coefficient(M, D, X, 300.0, 1e5, 30, threads=2)
    assert seen == [2, before] and Viscora._max_threads() == before


def test_threadpoolctl_limits_are_honoured():
    threadpoolctl = pytest.importorskip("threadpoolctl")
    libraries = [lib for lib in threadpoolctl.threadpool_info() if lib["internal_api"] == "openmp"]
    assert libraries, "threadpoolctl does not see the module's OpenMP runtime"
    with threadpoolctl.threadpool_limits(limits=1, user_api="openmp"):
        assert Viscora._max_threads() == 1
        assert _threads.automatic(Viscora._max_threads()) == 1
        limited = viscora.diffusion_coefficient(M, D, X, 300.0, 1e5, 30)
    assert limited == viscora.diffusion_coefficient(M, D, X, 300.0, 1e5, 30)


def test_omp_num_threads_is_honoured():
    run = subprocess.run([sys.executable, "-c", "import Viscora, viscora._threads as t; "
                          "print(Viscora._max_threads(), t.automatic(Viscora._max_threads()) <= 3)"],
                         capture_output=True, text=True, timeout=60, env={**os.environ, "OMP_NUM_THREADS": "3"})
    assert run.stdout.split() == ["3", "True"], run.stderr


def test_joblib_workers_get_their_share_of_the_cpus():
    joblib = pytest.importorskip("joblib")
    cpus = len(os.sched_getaffinity(0))
    counts = joblib.Parallel(n_jobs=2)(joblib.delayed(_threads.current)() for _ in range(2))
    assert counts == [max(1, cpus // 2)] * 2


def test_the_automatic_choice_leaves_busy_cpus_alone(monkeypatch):
    cpus = len(os.sched_getaffinity(0))
    monkeypatch.setattr(_threads, "_IDLE_FOR", -1.0)  # look at the load on every call
    monkeypatch.setattr(_threads, "_own_running", lambda: 1)
    monkeypatch.setattr(_threads, "_runnable", lambda: cpus + 3)  # every CPU busy besides this thread
    assert _threads.automatic(cpus) == 1
    monkeypatch.setattr(_threads, "_runnable", lambda: 1)  # only this thread
    assert _threads.automatic(cpus) == cpus
    monkeypatch.setattr(_threads, "_own_running", lambda: 4)  # this process's last team still spinning
    monkeypatch.setattr(_threads, "_runnable", lambda: 4)
    assert _threads.automatic(cpus) == cpus
    monkeypatch.setattr(_threads, "_runnable", lambda: None)  # no /proc/stat
    assert _threads.automatic(2) == min(2, cpus)


# ------------------------------------------------------------ the kept potential tables

KEEPER_SCRIPT = """
import os, threading, time
import numpy as np
import Viscora
r = np.geomspace(1e-10, 1e-9, 300000)
V = 1.380649e-23 * 300.0 * (3e-10 / r) ** 12
kept, equal = Viscora.TabulatedPotential(r, V), Viscora.TabulatedPotential(r, V)
args = ([6.6e-26, 6.6e-26], [0.5, 0.5], 2000.0, 1e5, 1)
Viscora.viscosity(args[0], kept, *args[1:])  # computes the pair's table, which the process keeps
stop = threading.Event()

def lookups():
    # Each call finds the kept table of an equal potential, comparing the curves under the keeper's lock.
    while not stop.is_set():
        Viscora.viscosity(args[0], equal, *args[1:])

thread = threading.Thread(target=lookups)
thread.start()
time.sleep(0.2)
codes = []
for _ in range(8):
    pid = os.fork()
    if pid == 0:
        os._exit(Viscora._potential_tables_kept())  # hangs on a lock the parent's thread held at the fork
    codes.append(os.waitpid(pid, 0)[1] >> 8)
    time.sleep(0.01)
stop.set()
thread.join()
print(codes, Viscora._potential_tables_kept())
"""


def test_a_child_forked_during_a_potential_call_starts_with_no_kept_tables(tmp_path):
    script = tmp_path / "fork_during_lookup.py"
    script.write_text(KEEPER_SCRIPT)
    run = subprocess.run([sys.executable, "-W", "ignore", str(script)], capture_output=True, text=True, timeout=60,
                         cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["[0,", "0,", "0,", "0,", "0,", "0,", "0,", "0]", "1"]
