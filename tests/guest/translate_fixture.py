#!/usr/bin/env python3
"""Builds a translated test game the way the program's driver does it: a game
folder with the packed modules under PSP_GAME/, a program folder whose
tools/translator holds the translator, its NID table and the module table, and
the translator run with no arguments from tools/ with HM_JOGO set. It runs
twice, into prog/ and prog2/, so tests can compare the outputs byte for byte.

  translate_fixture.py OUT_DIR TRANSLATOR_DIR NID_TABLE NAME:PATH:BASES:PRX ...
"""
import os
import shutil
import subprocess
import sys


def main(out, translator, nid_table, specs):
    shutil.rmtree(out, ignore_errors=True)
    lines = []
    for spec in specs:
        name, path, bases, prx = spec.split(":", 3)
        dest = os.path.join(out, "game", "PSP_GAME", *path.split("/"))
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copyfile(prx, dest)
        lines.append("%s\t%s\t%s\n" % (name, path, bases))
    for prog in ("prog", "prog2"):
        tdir = os.path.join(out, prog, "tools", "translator")
        shutil.copytree(translator, tdir, ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))
        shutil.copyfile(nid_table, os.path.join(tdir, "nid_names.tsv"))
        with open(os.path.join(tdir, "modules.tsv"), "w", newline="\n") as f:
            f.writelines(lines)
        env = dict(os.environ, HM_JOGO=os.path.abspath(os.path.join(out, "game")))
        env.pop("HM_VER", None)
        r = subprocess.run([sys.executable, "-u", os.path.join("translator", "build_modules.py")],
                           cwd=os.path.join(out, prog, "tools"), env=env)
        if r.returncode != 0:
            return r.returncode
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]))
