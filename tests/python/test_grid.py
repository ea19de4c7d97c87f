"""viscora.grid: every combination of states on any executor, as a tidy DataFrame, resumable from its file."""
import concurrent.futures
import multiprocessing
import os
import signal
import subprocess
import sys

import pytest

import viscora

pd = pytest.importorskip("pandas")
# pandas 3 reads floats exactly by default, and deprecates asking for it.
EXACT = {} if int(pd.__version__.split(".")[0]) >= 3 else {"float_precision": "round_trip"}

AMU = viscora.amu
M = [4.002602 * AMU, 39.948 * AMU]
D = [2.18e-10, 3.64e-10]
COMPOSITIONS = [[0.2, 0.8], [0.5, 0.5]]
TEMPERATURES = [300.0, 500.0]
PRESSURES = [1e5]


class Counting:
    """An executor that computes each submitted task at once, and counts them."""

    def __init__(self):
        self.submitted = 0

    def submit(self, fn, *args):
        self.submitted += 1
        future = concurrent.futures.Future()
        future.set_result(fn(*args))
        return future


@pytest.fixture(scope="module")
def here():
    return viscora.grid(M, D, COMPOSITIONS, TEMPERATURES, PRESSURES, 6)


def test_a_row_per_state_with_units_each_equal_to_the_single_state_call(here):
    assert list(here.columns) == ["x1", "x2", "temperature [K]", "pressure [Pa]", "order", "D12 [m^2/s]",
                                  "D_T [m^2/s]", "k_T", "alpha_T", "thermal_conductivity [W/(m K)]",
                                  "viscosity [Pa s]"]
    assert len(here) == 4
    for _, row in here.iterrows():
        one = viscora.transport_coefficients(M, D, [row["x1"], row["x2"]], row["temperature [K]"],
                                             row["pressure [Pa]"], 6)
        assert [row["D12 [m^2/s]"], row["D_T [m^2/s]"], row["k_T"], row["alpha_T"],
                row["thermal_conductivity [W/(m K)]"], row["viscosity [Pa s]"]] == list(one[1:7])
    assert list(here["temperature [K]"]) == [300.0, 500.0, 300.0, 500.0]  # compositions outermost


def test_converged_grids_state_their_errors():
    got = viscora.grid(M, D, [0.5, 0.5], 300.0, [1e5, 2e5], "converged", rtol=1e-6)
    assert got["met"].all() and (got["viscosity error"] <= 1e-6).all() and (got["order"] >= 24).all()
    one = viscora.transport_coefficients(M, D, [0.5, 0.5], 300.0, 2e5, "converged", rtol=1e-6)
    assert got["alpha_T"][1] == one.alpha_T and got["alpha_T error"][1] == one.errors["alpha_T"]


def test_a_process_pool_gives_the_same_frame(here):
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=multiprocessing.get_context("spawn")) as pool:
        got = viscora.grid(M, D, COMPOSITIONS, TEMPERATURES, PRESSURES, 6, executor=pool)
    pd.testing.assert_frame_equal(got, here, check_exact=True)


def test_a_dask_cluster_gives_the_same_frame_with_one_thread_per_worker(here, monkeypatch):
    distributed = pytest.importorskip("dask.distributed")
    # Dask leaves its workers' thread limits (OMP_NUM_THREADS=1, ...) in this process's environment.
    for name, value in list(os.environ.items()):
        monkeypatch.setenv(name, value)
    for name in ("OMP_NUM_THREADS", "MKL_NUM_THREADS", "OPENBLAS_NUM_THREADS"):
        if name not in os.environ:
            monkeypatch.setenv(name, "")
            monkeypatch.delenv(name)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster) as client:
        got = viscora.grid(M, D, COMPOSITIONS, TEMPERATURES, PRESSURES, 6, executor=client)
        threads = client.run(viscora._threads.current)
    pd.testing.assert_frame_equal(got, here, check_exact=True)
    assert set(threads.values()) == {1}  # the workers' OpenMP limit, which the solvers keep


KILLED = """
import os, signal, sys, threading, time
import viscora
path = sys.argv[1]

def kill_after_some_rows():
    while True:
        if os.path.exists(path) and open(path).read().count("\\n") >= 2 + 5:
            os.kill(os.getpid(), signal.SIGKILL)
        time.sleep(0.001)

threading.Thread(target=kill_after_some_rows, daemon=True).start()
viscora.grid(%r, %r, [[x, 1 - x] for x in (0.1, 0.3, 0.5, 0.7, 0.9)], [200.0, 300.0, 400.0, 500.0], [1e5, 2e5],
             24, path=path)
print("finished")
"""


def test_a_killed_run_loses_nothing_and_the_rerun_computes_only_what_is_missing(tmp_path):
    path = tmp_path / "grid.csv"
    run = subprocess.run([sys.executable, "-c", KILLED % (M, D), str(path)], capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == -signal.SIGKILL, run.stdout + run.stderr
    kept = path.read_text().count("\n") - 2
    assert 5 <= kept < 40
    counting = Counting()
    args = (M, D, [[x, 1 - x] for x in (0.1, 0.3, 0.5, 0.7, 0.9)], [200.0, 300.0, 400.0, 500.0], [1e5, 2e5], 24)
    resumed = viscora.grid(*args, path=path, executor=counting)
    assert counting.submitted == 40 - kept
    pd.testing.assert_frame_equal(resumed, viscora.grid(*args), check_exact=True)
    written = pd.read_csv(path, comment="#", **EXACT)
    written = written.sort_values(["x1", "temperature [K]", "pressure [Pa]"]).reset_index(drop=True)
    pd.testing.assert_frame_equal(written, resumed, check_exact=True)
    again = Counting()
    viscora.grid(*args, path=path, executor=again)
    assert again.submitted == 0


def test_a_line_cut_short_is_computed_again(tmp_path, here):
    path = tmp_path / "grid.csv"
    viscora.grid(M, D, COMPOSITIONS, TEMPERATURES, PRESSURES, 6, path=path)
    text = path.read_text()
    path.write_text(text[: text.rfind("\n", 0, len(text) - 1) + 1] + "0.5,0.5,500.0,1000")  # the last row cut
    counting = Counting()
    got = viscora.grid(M, D, COMPOSITIONS, TEMPERATURES, PRESSURES, 6, path=path, executor=counting)
    assert counting.submitted == 1
    pd.testing.assert_frame_equal(got, here, check_exact=True)
    assert path.read_text() == text


@pytest.mark.parametrize("other", ["another order", "not text"])
def test_a_file_of_another_grid_is_refused(tmp_path, other):
    path = tmp_path / "grid.csv"
    if other == "not text":
        path.write_bytes(b"\xff\xfe\x00 a binary file")
    else:
        viscora.grid(M, D, [0.5, 0.5], 300.0, 1e5, 3, path=path)
    with pytest.raises(ValueError, match="path: .* holds another grid"):
        viscora.grid(M, D, [0.5, 0.5], 300.0, 1e5, 4, path=path)


@pytest.mark.parametrize("change, error, words", [
    (dict(temperature=[[300.0]]), ValueError, "temperature: expected a number or a one-dimensional array"),
    (dict(executor=object()), TypeError, "executor: expected None or an object with a submit method"),
    (dict(order="convergd"), ValueError, "order: expected an int or 'converged'"),
    (dict(rtol=1e-6), ValueError, "rtol: applies to order='converged' only"),
])
def test_bad_grid_arguments_name_the_argument(change, error, words):
    arguments = dict(masses=M, diameters=D, mole_fractions=[0.5, 0.5], temperature=300.0, pressure=1e5, order=3)
    arguments.update(change)
    with pytest.raises(error, match=words.replace("(", r"\(").replace(")", r"\)")):
        viscora.grid(**arguments)
