"""The command viscora: every table has the viscosity, bad values are argparse errors, machine-readable output."""
import io
import json
import math

import pytest

import viscora
from viscora import cli

AMU = viscora.amu
# The command's defaults: diameters in angstrom, the unlike pair at their mean.
HE_AR = dict(masses=[4.002602 * AMU, 39.948 * AMU], diameters=[2.18 * viscora.angstrom, 3.64 * viscora.angstrom],
             mole_fractions=[0.5, 0.5], temperature=300.0, pressure=1e5)


def run(capsys, *argv):
    assert cli.main(list(argv)) == 0
    return capsys.readouterr()


@pytest.mark.parametrize("argv, words", [
    (["--temperature", "-5"], "argument --temperature: must be positive and finite, got '-5'"),
    (["--temperature", "hot"], "argument --temperature: expected a positive number, got 'hot'"),
    (["--fractions", "0.3", "0.6"], "argument --fractions: 0.3 and 0.6 sum to 0.9, not 1"),
    (["--fractions", "1.2"], "argument --fractions: a mole fraction must lie between 0 and 1, got '1.2'"),
    (["--rtol", "0", "--converged"], "argument --rtol: must be positive and finite, got '0'"),
    (["--rtol", "1e-6"], "argument --rtol: applies to --converged only"),
    (["--masses", "1", "-2"], "argument --masses: must be positive and finite, got '-2'"),
    (["--pressure", "1parsec"], "argument --pressure: expected a pressure in Pa, or with a unit"),
    (["--pressure=-1bar"], "argument --pressure: must be positive and finite, got '-1bar'"),
    (["--max-order", "83", "--precision", "design"], "argument --max-order: must lie between 0 and 82 here, got 83"),
    (["--max-order", "0", "--converged"], "argument --max-order: must lie between 1 and 400 here, got 0"),
    (["--converged", "--precision", "design"], "argument --converged: needs --precision accurate"),
    (["--converged", "--plot", "f.png"], "argument --plot: --converged alone gives one value per coefficient"),
    (["--sweep-x1", "1"], "argument --sweep-x1: takes K >= 2 mole fractions, got 1"),
    (["--diameters", "1", "2", "3", "4"], "argument --diameters: takes d1 d2 or d1 d2 d12, got 4 values"),
    (["--format", "xml"], "argument --format: invalid choice: 'xml'"),
    # Inputs that make the system singular, and a sweep too large to hold.
    (["--temperature", "1e300"], "the right-hand side (3 / (2 n)) sqrt(2 k_B T / m0) leaves the double range"),
    (["--sweep-x1", "100000000000"], "Unable to allocate"),
])
def test_bad_values_and_combinations_are_argparse_errors(capsys, argv, words):
    with pytest.raises(SystemExit) as raised:
        cli.main(argv)
    assert raised.value.code == 2
    err = capsys.readouterr().err
    assert err.startswith("usage: viscora ") and "Traceback" not in err
    assert err.splitlines()[-1].startswith("viscora: error: " + words.split(":")[0])
    assert words in err


def test_the_table_by_order_has_the_viscosity_and_its_values_are_the_apis(capsys):
    out = run(capsys, "--max-order", "3", "--format", "csv").out
    header, *rows = out.splitlines()
    assert header == "N,D12 [m^2/s],D12/D12(0),change,alpha_T,lambda [W/(m K)],eta [Pa s],seconds"
    last = rows[-1].split(",")
    t = viscora.transport_coefficients(**HE_AR, order=3)
    assert [float(v) for v in last[1:2] + last[4:7]] == [t.D12, t.alpha_T, t.thermal_conductivity, t.viscosity]
    assert rows[0].split(",")[3:7] == ["", "", "", ""]  # N = 0: no change yet, no thermal coefficients


def test_csv_and_json_read_back_with_pandas(capsys):
    pd = pytest.importorskip("pandas")
    # pandas 3 reads floats exactly by default, and deprecates asking for it.
    EXACT = {} if int(pd.__version__.split(".")[0]) >= 3 else {"float_precision": "round_trip"}
    csv = pd.read_csv(io.StringIO(run(capsys, "--max-order", "2", "--format", "csv").out), **EXACT)
    records = json.loads(run(capsys, "--max-order", "2", "--format", "json").out)
    assert list(csv.columns) == list(records[0])
    assert list(csv["N"]) == [0, 1, 2] and records[0]["eta [Pa s]"] is None
    assert list(csv["eta [Pa s]"][1:]) == [r["eta [Pa s]"] for r in records[1:]]


@pytest.mark.parametrize("typed, pascal", [("101325", 101325.0), ("1atm", 101325.0), ("1bar", 1e5),
                                           ("100 kPa", 1e5), ("0.1MPa", 1e5), ("760torr", 101325.0)])
def test_pressure_is_in_pa_with_an_optional_unit(typed, pascal):
    assert cli.pressure(typed) == pytest.approx(pascal, rel=1e-15)


def test_pressure_in_pa_is_what_the_api_takes(capsys):
    rows = json.loads(run(capsys, "--max-order", "0", "--pressure", "101325", "--format", "json").out)
    assert rows[0]["D12 [m^2/s]"] == viscora.diffusion_coefficient(**dict(HE_AR, pressure=101325.0), order=0)
    assert "Pa;" in cli.parser().format_help().replace("\n", " ") or "in Pa" in cli.parser().format_help()


def test_converged_table_gives_the_unit_before_the_value_and_the_error_last(capsys):
    out = run(capsys, "--converged", "--masses", "1", "2", "--rtol", "1e-8").out
    rows = {line.split()[0]: line for line in out.splitlines() if line.split()}
    assert rows["coefficient"].split() == ["coefficient", "unit", "value", "relative", "error"]
    assert rows["thermal_conductivity"].split()[1:3] == ["W/(m", "K)"]
    assert float(rows["viscosity"].split()[-1]) <= 1e-8


def test_a_converged_sweep_is_honoured_with_errors_and_orders(capsys):
    records = json.loads(run(capsys, "--converged", "--sweep-x1", "3", "--rtol", "1e-6", "--format", "json").out)
    assert [r["x1"] for r in records] == [0.0, 0.5, 1.0]
    assert all(r["viscosity error"] <= 1e-6 and r["order"] >= 24 for r in records)
    converged = viscora.transport_coefficients(**dict(HE_AR, mole_fractions=[0.5, 0.5]), order="converged",
                                               rtol=1e-6)
    assert records[1]["D12 [m^2/s]"] == converged.D12


def test_version_is_the_packages(capsys):
    with pytest.raises(SystemExit) as raised:
        cli.main(["--version"])
    assert raised.value.code == 0 and capsys.readouterr().out.strip() == f"viscora {viscora.__version__}"


def test_warnings_are_reported_on_stderr_not_in_the_table(capsys):
    captured = run(capsys, "--max-order", "8", "--precision", "design", "--format", "csv")
    assert "viscora: warning: precision='design'" in captured.err
    assert "warning" not in captured.out


def test_the_plot_is_the_change_by_order_on_a_log_scale_with_integer_ticks(monkeypatch, tmp_path):
    pytest.importorskip("matplotlib")
    drawn = []
    monkeypatch.setattr(cli, "_save", lambda fig, path: drawn.append(fig))
    args = cli.parser().parse_args(["--max-order", "6", "--plot", str(tmp_path / "p.png")])
    cli.by_order(dict(HE_AR), args)
    (ax,) = drawn[0].axes
    assert ax.get_yscale() == "log"
    assert [line.get_label() for line in ax.get_lines()] == ["D12", "alpha_T", "lambda", "eta"]
    ticks = [t for t in ax.get_xticks() if 0 <= t <= 6]
    assert ticks and all(float(t).is_integer() for t in ticks)
    d12 = ax.get_lines()[0].get_ydata()
    assert all(v > 0 and math.isfinite(v) for v in d12)
