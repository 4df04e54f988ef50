"""The package installs offline, from this tree alone, into a venv that
uses Debian's numpy and Pillow, and works there."""

import os
import shutil
import subprocess
import sys

PACKAGE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def test_offline_install_into_a_venv_with_system_site_packages(tmp_path, kessa_binary):
    # A copy, since building writes beside the sources.
    source = tmp_path / "source"
    shutil.copytree(PACKAGE, source, ignore=shutil.ignore_patterns("tests", "__pycache__", "build",
                                                                     "*.egg-info"))
    venv = tmp_path / "venv"
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_NO_CACHE_DIR="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
               HOME=str(tmp_path))
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True, env=env)
    python = venv / "bin" / "python"
    done = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index", str(source)],
                          capture_output=True, text=True, env=env)
    assert done.returncode == 0, done.stdout + done.stderr
    check = ("import kessa, numpy, sys\n"
             "assert kessa.__file__.startswith(sys.prefix), kessa.__file__\n"
             "s = kessa.Scene(ambient=(1, 1, 1))\n"
             "s.render(kessa.sphere(1), kessa.look_at((0, 0, -5), (0, 0, 0), 16, 12))\n"
             "p = kessa.render(s, kessa=sys.argv[1])\n"
             "assert isinstance(p, numpy.ndarray) and p.shape == (12, 16, 3)\n"
             "print('ok')\n")
    run = subprocess.run([str(python), "-c", check, kessa_binary], capture_output=True, text=True,
                         cwd=tmp_path, env=env)
    assert run.stdout == "ok\n", run.stderr
