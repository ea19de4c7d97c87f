"""How many threads a call may use.

The native loops take OpenMP's count of the calling thread, which already
holds the process-wide controls: OMP_NUM_THREADS, threadpoolctl's
threadpool_limits (which sets that count), and the environment that joblib's
and Dask's worker processes start with. `threads=` sets it for one call. The
automatic choice (threads=None) takes that count, shares the process's CPUs
among the threads of a Dask worker, and uses no more threads than there are
idle CPUs: a team member that waits for a time slice holds up the whole loop,
which on a loaded machine makes a team slower than one thread. This
process's own runnable threads (the previous call's team may still spin)
are not counted as load. Small work
runs on one thread in any case (the native rule).
"""

import contextlib
import os
import sys
import time
from typing import Iterator, Optional, Tuple

import Viscora


def _cpus() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):  # pragma: no cover - not Linux
        return os.cpu_count() or 1


def _runnable() -> Optional[int]:
    """Threads running or ready to run on the whole machine, this one included (Linux)."""
    try:
        with open("/proc/stat", "rb") as stat:
            for line in stat:
                if line.startswith(b"procs_running "):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return None


def _own_running() -> int:
    """Threads of this process running or ready to run: the previous call's team may still spin."""
    try:
        tasks = os.listdir("/proc/self/task")
    except OSError:
        return 1
    running = 0
    for task in tasks:
        try:
            with open(f"/proc/self/task/{task}/stat", "rb") as stat:
                # The state follows the parenthesised name, which may hold spaces.
                if stat.read().rsplit(b")", 1)[1].split()[0] == b"R":
                    running += 1
        except (OSError, IndexError):
            pass
    return max(1, running)


def _dask_worker_threads() -> int:
    """The threads of the Dask worker this call runs in, or 1."""
    distributed = sys.modules.get("distributed")
    if distributed is None:
        return 1
    try:
        worker = distributed.get_worker()
    except (ValueError, AttributeError):
        return 1
    state = getattr(worker, "state", worker)
    return max(1, int(getattr(state, "nthreads", 1) or 1))


# The idle CPUs, looked at no more often than every 0.1 s: reading /proc costs
# 0.05 ms on a quiet machine and over 1 ms on a loaded one, and the load
# changes more slowly than that.
_IDLE_FOR = 0.1
_idle: Tuple[float, Optional[int]] = (-1.0, None)


def _idle_cpus(cpus: int) -> Optional[int]:
    global _idle
    now = time.monotonic()
    seen, idle = _idle
    if now - seen > _IDLE_FOR:
        running = _runnable()
        idle = None if running is None else cpus - (running - _own_running())
        _idle = (now, idle)
    return idle


def automatic(limit: int) -> int:
    """The count for a call that may use up to `limit` threads."""
    cpus = _cpus()
    count = min(limit, max(1, cpus // _dask_worker_threads()))
    if count > 1:
        idle = _idle_cpus(cpus)
        if idle is not None:
            count = max(1, min(count, idle))
    return count


def current() -> int:
    """The most threads a call from this thread may use before the automatic choice (OpenMP's count)."""
    return int(Viscora._max_threads())


@contextlib.contextmanager
def limited(threads: Optional[int], large: bool) -> Iterator[Optional[int]]:
    """Runs the body with the calling thread's OpenMP count set for this call.

    threads=None: the automatic choice, only looked at for `large` work (small
    work runs on one thread natively). Yields the count set, or None.
    """
    now = current()
    if threads is None:
        count = automatic(now) if large and now > 1 else now
    else:
        count = threads
    if count == now:
        yield None
        return
    previous = Viscora._set_threads(count)
    try:
        yield count
    finally:
        Viscora._set_threads(previous)
