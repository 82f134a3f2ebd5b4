"""The pytest example of docs/python.md runs as a host's test suite would."""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

DOC = Path(__file__).resolve().parents[2] / "docs" / "python.md"


def test_the_documented_host_suite_passes(tmp_path):
    text = DOC.read_text(encoding="utf-8")
    found = re.search(r"<!-- pytest example[^>]*-->\s*```python\n(.*?)```", text, re.S)
    assert found, "docs/python.md has no pytest example block"
    suite = tmp_path / "test_lab_host.py"
    suite.write_text(found.group(1), encoding="utf-8")
    run = subprocess.run(
        [sys.executable, "-X", "faulthandler", "-m", "pytest", "-p", "no:cacheprovider", "-q", str(suite)],
        cwd=tmp_path, capture_output=True, text=True, timeout=120, env=dict(os.environ),
    )  # fmt: skip
    assert run.returncode == 0, run.stdout + run.stderr
    assert "3 passed" in run.stdout
