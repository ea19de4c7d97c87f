"""The convergence example, which runs the command viscora: its table and its options, and the installed command."""
import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "diffusion_convergence.py"


@pytest.fixture(scope="module")
def example():
    found = importlib.util.spec_from_file_location("diffusion_convergence", EXAMPLE)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def rows(output):
    return [line.split() for line in output.splitlines() if line.split() and line.split()[0].isdigit()]


def test_trace_light_species_table_shows_the_known_ratios(example, capsys):
    assert example.main(["--masses", "1", "1e6", "--fractions", "1e-6", "--max-order", "2"]) == 0
    table = rows(capsys.readouterr().out)
    assert [int(r[0]) for r in table] == [0, 1, 2]
    ratios = [float(r[2]) for r in table]
    assert ratios[0] == 1.0
    assert ratios[1] == pytest.approx(13 / 12, rel=1e-5)
    assert ratios[2] == pytest.approx(425 / 384, rel=1e-5)


def test_thermal_columns_start_at_the_first_order(example, capsys):
    # Identical species: no thermal diffusion, and the single-gas conductivity correction 1 + 1/44 at N = 2.
    assert example.main(["--masses", "40", "40", "--diameters", "3.6", "3.6", "--max-order", "2"]) == 0
    table = rows(capsys.readouterr().out)
    assert table[0][3:5] == ["-", "-"]  # N = 0 has no change column either
    assert abs(float(table[1][4])) < 1e-12
    assert float(table[2][5]) / float(table[1][5]) == pytest.approx(1 + 1 / 44, rel=1e-13)


def test_units_are_converted(example, capsys):
    example.main(["--max-order", "0"])
    in_amu = rows(capsys.readouterr().out)[0][1]
    amu, angstrom = example.AMU, example.ANGSTROM
    example.main(["--max-order", "0", "--mass-unit", "kg", "--masses", str(4.002602 * amu), str(39.948 * amu),
                  "--length-unit", "m", "--diameters", str(2.18 * angstrom), str(3.64 * angstrom)])
    in_si = rows(capsys.readouterr().out)[0][1]
    assert float(in_si) == pytest.approx(float(in_amu), rel=1e-12)


@pytest.mark.parametrize("argv", [["--diameters", "1"], ["--fractions", "0.1", "0.2", "0.3"], ["--max-order", "401"]])
def test_bad_options_are_refused(example, argv):
    with pytest.raises(SystemExit) as raised:
        example.main(argv)
    assert raised.value.code == 2


def test_plot_is_written(example, tmp_path):
    pytest.importorskip("matplotlib")
    target = tmp_path / "convergence.png"
    assert example.main(["--max-order", "3", "--plot", str(target)]) == 0
    assert target.stat().st_size > 0


# ------------------------------------------------ the installed command


@pytest.fixture(scope="module")
def command():
    found = shutil.which("viscora", path=os.path.dirname(sys.executable))
    if found is None:
        reason = f"no viscora command beside {sys.executable}"
        if os.environ.get("CI"):
            pytest.fail(reason)
        pytest.skip(reason)
    return found


def test_command_runs_the_package_cli_as_this_example_does(command, example):
    from importlib.metadata import entry_points

    import viscora.cli

    scripts = entry_points()
    found = (scripts.select(group="console_scripts", name="viscora") if hasattr(scripts, "select")
             else [e for e in scripts.get("console_scripts", []) if e.name == "viscora"])
    assert [e.value for e in found] == ["viscora.cli:main"]
    assert example._main is viscora.cli.main


def test_command_lists_its_options(command, tmp_path):
    run = subprocess.run([command, "--help"], capture_output=True, text=True, cwd=tmp_path, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("usage: viscora ")
    assert "--plot FILE.png" in run.stdout


def test_command_prints_the_table_and_draws_the_plot(command, tmp_path):
    pytest.importorskip("matplotlib")
    target = tmp_path / "convergence.png"
    run = subprocess.run([command, "--masses", "1", "1e6", "--fractions", "1e-6", "--max-order", "2",
                          "--plot", str(target)], capture_output=True, text=True, cwd=tmp_path, timeout=120)
    assert run.returncode == 0, run.stderr
    ratios = [float(r[2]) for r in rows(run.stdout)]
    assert ratios == pytest.approx([1.0, 13 / 12, 425 / 384], rel=1e-5)
    assert target.stat().st_size > 0


def test_converged_prints_every_coefficient_with_its_error(example, capsys):
    assert example.main(["--converged", "--masses", "1", "2", "--rtol", "1e-8"]) == 0
    out = capsys.readouterr().out
    lines = {line.split()[0]: line.split() for line in out.splitlines() if line.split()}
    for name in ["D12", "D_T", "k_T", "alpha_T", "thermal_conductivity", "viscosity"]:
        assert float(lines[name][-1]) <= 1e-8, name  # the relative error, the last column
    assert "warning" not in out


def test_sweep_over_x1_tabulates_and_plots(example, capsys, tmp_path):
    target = tmp_path / "sweep.png"
    plot = ["--plot", str(target)] if importlib.util.find_spec("matplotlib") else []
    assert example.main(["--sweep-x1", "3", "--max-order", "4"] + plot) == 0
    table = [line.split() for line in capsys.readouterr().out.splitlines() if line[:8].strip().replace(".", "").isdigit()]
    assert [float(r[0]) for r in table] == [0.0, 0.5, 1.0]
    assert not plot or target.stat().st_size > 0


def test_command_errors_are_one_line_and_exit_status_2(command, tmp_path):
    run = subprocess.run([command, "--temperature", "-5"], capture_output=True, text=True, cwd=tmp_path, timeout=120)
    assert run.returncode == 2
    assert run.stderr.splitlines()[-1] == "viscora: error: argument --temperature: must be positive and finite, got '-5'"
    assert "Traceback" not in run.stderr


def test_python_dash_m_viscora_is_the_command(tmp_path):
    run = subprocess.run([sys.executable, "-m", "viscora", "--version"], capture_output=True, text=True,
                         cwd=tmp_path, timeout=120)
    import viscora

    assert run.returncode == 0 and run.stdout.strip() == f"viscora {viscora.__version__}"


def test_a_converged_sweep_is_drawn(example, tmp_path, capsys):
    pytest.importorskip("matplotlib")
    target = tmp_path / "converged.png"
    assert example.main(["--converged", "--sweep-x1", "3", "--rtol", "1e-6", "--plot", str(target)]) == 0
    assert target.stat().st_size > 0 and "plot written to" in capsys.readouterr().err
