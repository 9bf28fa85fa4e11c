# SPDX-License-Identifier: MIT
"""Builds the extension lomir._lomir with CMake, from the lomir source tree around this directory,
for pip (``pip install --no-build-isolation ./python``) and ``pip install --target``.

CMAKE_BUILD_PARALLEL_LEVEL sets the compile jobs (every core by default); LOMIR_CMAKE_ARGS adds
arguments to the configure step."""

import os
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not os.path.exists(os.path.join(ROOT, "library", "include", "lomir", "lomir.h")):
            raise RuntimeError(f"lomir: the library's headers are not at {ROOT}/library: build from the lomir "
                               "source tree (pip install ./python in it)")
        build = os.path.join(os.path.abspath(self.build_temp), "cmake")
        configure = ["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DLOMIR_BUILD_TESTS=OFF",
                     "-DLOMIR_BUILD_DEMO=OFF", "-DLOMIR_BUILD_CLI=OFF", "-DLOMIR_BUILD_PYTHON=ON",
                     "-DLOMIR_REQUIRE_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}"]
        if shutil.which("ninja") and not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("LOMIR_CMAKE_ARGS", ""))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.check_call(configure)
        subprocess.check_call(["cmake", "--build", build, "--target", "lomir-python-extension", "-j", jobs])
        target = self.get_ext_fullpath(ext.name)
        built = os.path.join(build, "python", "lomir", os.path.basename(target))
        if not os.path.exists(built):
            raise RuntimeError(f"lomir: CMake built no {built}: is Python_EXECUTABLE this interpreter?")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        self.copy_file(built, target)


setup(ext_modules=[Extension("lomir._lomir", sources=[])], cmdclass={"build_ext": CMakeBuild})
