#!/usr/bin/env python3
"""check-symbols.py on small builds made here: a program that loads two libraries whose
objects have one relative name but come from different files must fail the check; one file
compiled into both libraries is the same code."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECK = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "check-symbols.py")

CMAKE = textwrap.dedent("""\
    cmake_minimum_required(VERSION 3.16)
    project(twolibs CXX)
    set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
    set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    add_subdirectory(one)
    add_subdirectory(two)
    add_executable(prog main.cpp)
    target_link_libraries(prog one two)
    """)

DEVICE = textwrap.dedent("""\
    struct CDevice {{ CDevice(); int v; }};
    CDevice::CDevice() : v({value}) {{}}
    int {name}() {{ return CDevice().v; }}
    """)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


class CheckSymbols(unittest.TestCase):
    def build_and_check(self, second_device):
        """Libraries one and two, loaded by one program; two is built from its own folder's
        CDevice.cpp ("own") or from one's ("one's")."""
        with tempfile.TemporaryDirectory() as tmp:
            src, build = os.path.join(tmp, "src"), os.path.join(tmp, "build")
            write(os.path.join(src, "CMakeLists.txt"), CMAKE)
            write(os.path.join(src, "one", "CDevice.cpp"), DEVICE.format(value=1, name="one"))
            write(os.path.join(src, "one", "CMakeLists.txt"), "add_library(one SHARED CDevice.cpp)\n")
            write(os.path.join(src, "two", "CDevice.cpp"), DEVICE.format(value=2, name="two"))
            write(os.path.join(src, "two", "Other.cpp"), "int two() { return 2; }\n")
            # two's own CDevice.cpp, or one's file (which also gives two its one()) and two().
            two = "CDevice.cpp" if second_device == "own" else "../one/CDevice.cpp Other.cpp"
            write(os.path.join(src, "two", "CMakeLists.txt"), f"add_library(two SHARED {two})\n")
            write(os.path.join(src, "main.cpp"), "int one(); int two();\nint main() { return one() + two(); }\n")
            for args in (["cmake", "-S", src, "-B", build, "-G", "Ninja"], ["cmake", "--build", build]):
                subprocess.run(args, check=True, capture_output=True)
            return subprocess.run([sys.executable, CHECK, build], capture_output=True, text=True)

    def test_two_files_of_one_name_are_different_code(self):
        r = self.build_and_check("own")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("DIFFERENT CODE  CDevice::CDevice()", r.stdout)
        self.assertIn(os.path.join("one", "CDevice.cpp"), r.stdout)
        self.assertIn(os.path.join("two", "CDevice.cpp"), r.stdout)

    def test_one_file_in_two_libraries_is_the_same_code(self):
        r = self.build_and_check("one's")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn("DIFFERENT CODE", r.stdout)
        self.assertIn("same code in libone.so and libtwo.so", r.stdout)


if __name__ == "__main__":
    unittest.main()
