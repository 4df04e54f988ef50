"""The package from this source tree, run against the kessa that
KESSA_BINARY names (the build's, when ctest runs these tests)."""

import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import kessa  # noqa: E402


@pytest.fixture(scope="session")
def kessa_binary():
    path = os.environ.get("KESSA_BINARY") or kessa.find_kessa()
    return os.path.abspath(path)


@pytest.fixture(autouse=True)
def use_kessa_binary(kessa_binary, monkeypatch):
    monkeypatch.setattr(kessa, "program", kessa_binary)


@pytest.fixture
def private_tmp(tmp_path, monkeypatch):
    """A temporary folder of the test's own for the renders' folders, so
    that a test can see every one of them gone."""
    folder = tmp_path / "tmp"
    folder.mkdir()
    monkeypatch.setattr("tempfile.tempdir", str(folder))
    return folder
