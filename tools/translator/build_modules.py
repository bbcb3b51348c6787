#!/usr/bin/env python3
"""Translates the game's boot executable and relocatable modules into C.

Run with no arguments from the program's tools folder:
  HM_JOGO  the installed game folder (holds PSP_GAME/)
  HM_VER   the serial without '-'; absent for the sibling disc
Reads the module table beside this script ("modules_" + HM_VER + ".tsv", or
modules.tsv), writes one C file per module and base and modulos.tsv into
../gen/ (or ../gen/HM_VER/), and prints "vantor <module>" per module. On
failure it exits with code 1 and the reason as its last line. The output is
byte-identical from run to run.

Module table: one module per line, name TAB path under PSP_GAME/ TAB bases
(hexadecimal, comma-separated); '#' starts a comment line. The first base
keeps the name, further ones get "_" and the base in hexadecimal appended.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from prx_image import Image, TranslateError, exports, imports, module_info  # noqa: E402
from mips_to_c import Translator, find_calls  # noqa: E402

IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
SYSLIB_NAMES = {0xD632ACDB: "module_start", 0xCEE8593C: "module_stop", 0xF01D73A7: "module_info"}


def read_table(path):
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8")
    except (OSError, UnicodeDecodeError) as e:
        raise TranslateError("cannot read the module table %s: %s" % (os.path.basename(path), e))
    modules = []
    for number, line in enumerate(text.split("\n"), 1):
        line = line.rstrip("\r")
        if not line.strip() or line.startswith("#"):
            continue
        cols = line.split("\t")
        optional = len(cols) == 4 and cols[3] == "optional"
        if len(cols) != 3 and not optional:
            raise TranslateError("module table line %d: expected name, path, bases and maybe 'optional'" % number)
        name, path, bases = cols[:3]
        if not IDENT.match(name):
            raise TranslateError("module table line %d: '%s' is not a C identifier" % (number, name))
        parts = path.replace("\\", "/").split("/")
        if path.startswith(("/", "\\")) or ":" in path or any(p in ("", ".", "..") for p in parts):
            raise TranslateError("module table line %d: bad path '%s'" % (number, path))
        try:
            base_list = [int(b, 16) for b in bases.split(",")]
        except ValueError:
            raise TranslateError("module table line %d: bad base list '%s'" % (number, bases))
        if any(b % 0x100 or not 0 < b < 0x40000000 for b in base_list):
            raise TranslateError("module table line %d: bases must be 256-byte aligned guest addresses" % number)
        modules.append((name, "/".join(parts), base_list, optional))
    if not modules:
        raise TranslateError("the module table lists no module")
    return modules


def read_nid_names():
    """NID -> function name, generated at build time from the names the program registers."""
    path = os.path.join(HERE, "nid_names.tsv")
    names = {}
    try:
        with open(path, "r", encoding="utf-8") as f:
            for line in f:
                cols = line.rstrip("\r\n").split("\t")
                if len(cols) == 2 and not cols[0].startswith("#"):
                    names[int(cols[0], 16)] = cols[1]
    except (OSError, ValueError) as e:
        raise TranslateError("cannot read nid_names.tsv: %s" % e)
    return names


def c_string(raw):
    out = []
    for b in raw:
        ch = chr(b)
        if ch in '"\\?':
            out.append("\\" + ch)
        elif 32 <= b < 127:
            out.append(ch)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def translate_module(name, path, data, base, nid_names):
    what = "%s (%s)" % (name, path)
    img = Image(data, base, what)
    info = module_info(img)
    text_end, data_size, bss_size = img.sizes()
    imps = imports(img, info)
    exps = exports(img, info)
    stubs = {stub for stub, _, _ in imps}
    lo, hi = base, base + text_end

    def is_code(a):
        return lo <= a < hi and a % 4 == 0 and a not in stubs

    entry = base + img.entry_off
    strong = {a for a in find_calls(img, text_end, stubs) if is_code(a)}
    strong |= {addr for _, addr, _, is_fn in exps if is_fn and is_code(addr)}
    if is_code(entry):
        strong.add(entry)
    weak = {img.guest_u32(base + off) for off in img.reloc_words if off + 4 <= len(img.mem)}
    weak |= set(img.reloc_pairs)
    weak = {a for a in weak if is_code(a)} - strong

    tr = Translator(img, text_end, strong, weak, stubs)
    out = ["/* %s at 0x%08x, translated by build_modules.py. */" % (path, base), '#include "psp_rt.h"', ""]
    owner_declarations, functions = tr.translate()
    out += ["static void f_%08x(CpuContext *c);" % a for a in tr.fns]
    out += owner_declarations
    out.append("")
    out += functions

    def sym(suffix):
        return "%s_%s" % (name, suffix)

    for suffix, value in (("base", base), ("gp", info["gp"]), ("memsz", img.memsz), ("textsz", text_end),
                          ("datasz", data_size), ("bsssz", bss_size), ("entry", entry)):
        out.append("u32 %s = 0x%08xu;" % (sym(suffix), value))
    rows = ["  {0x%08xu, f_%08x}," % (a, a) for a in tr.fns]
    out.append("FnEntry %s[] = {\n%s\n};" % (sym("fns"), "\n".join(rows) or "  {0, 0},"))
    out.append("u32 %s = %du;" % (sym("nfns"), len(tr.fns)))
    rows = []
    for stub, nid, lib in sorted(imps):
        fname = nid_names.get(nid) or "%s_%08X" % (lib.decode("latin-1"), nid)
        rows.append("  {0x%08xu, 0x%08xu, %s, %s}," % (stub, nid, c_string(lib), c_string(fname.encode())))
    out.append("ImportEntry %s[] = {\n%s\n};" % (sym("imports"), "\n".join(rows) or "  {0, 0, 0, 0},"))
    out.append("u32 %s = %du;" % (sym("nimports"), len(rows)))
    rows = []
    for nid, addr, lib, _ in exps:
        if lib is None:
            ename = SYSLIB_NAMES.get(nid) or "%s_syslib_%08X" % (name, nid)
        else:
            ename = nid_names.get(nid) or "%s_%08X" % (lib.decode("latin-1"), nid)
        rows.append("  {0x%08xu, 0x%08xu, %s}," % (nid, addr, c_string(ename.encode())))
    out.append("ExportEntry %s[] = {\n%s\n};" % (sym("exports"), "\n".join(rows) or "  {0, 0, 0},"))
    out.append("u32 %s = %du;" % (sym("nexports"), len(rows)))
    return "\n".join(out) + "\n"


def run():
    game = os.environ.get("HM_JOGO")
    if not game:
        raise TranslateError("HM_JOGO is not set (the installed game folder)")
    ver = os.environ.get("HM_VER", "")
    if ver and not IDENT.match(ver):
        raise TranslateError("HM_VER '%s' is not a compact serial" % ver)
    table = os.path.join(HERE, "modules_%s.tsv" % ver if ver else "modules.tsv")
    if not os.path.isfile(table):
        raise TranslateError("no module table %s for this game version" % os.path.basename(table))
    modules = read_table(table)
    nid_names = read_nid_names()
    out_dir = os.path.join("..", "gen", ver) if ver else os.path.join("..", "gen")
    os.makedirs(out_dir, exist_ok=True)
    # A list left by an earlier run must not make a failed run look complete.
    if os.path.isfile(os.path.join(out_dir, "modulos.tsv")):
        os.remove(os.path.join(out_dir, "modulos.tsv"))

    listed = []
    seen = set()
    for name, path, bases, optional in modules:
        print("vantor %s" % name, flush=True)
        file_path = os.path.join(game, "PSP_GAME", *path.split("/"))
        if optional and not os.path.isfile(file_path):
            print("%s: PSP_GAME/%s is not on this disc, skipped" % (name, path), flush=True)
            continue
        try:
            with open(file_path, "rb") as f:
                data = f.read()
        except OSError:
            raise TranslateError("%s: PSP_GAME/%s is missing in the game folder" % (name, path))
        for i, base in enumerate(bases):
            cname = name if i == 0 else "%s_%08X" % (name, base)
            if cname in seen:
                raise TranslateError("module name %s is used twice" % cname)
            seen.add(cname)
            source = translate_module(cname, path, data, base, nid_names)
            write_file(os.path.join(out_dir, cname + ".c"), source)
            listed.append("%s\t%s\n" % (cname, path))
    write_file(os.path.join(out_dir, "modulos.tsv"), "".join(listed))


def write_file(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    try:
        run()
    except TranslateError as e:
        print("translator error: %s" % e, flush=True)
        return 1
    except Exception as e:  # a module the checks above missed must still end in a reason line
        import traceback
        traceback.print_exc(file=sys.stdout)
        print("translator error: %s: %s" % (type(e).__name__, e), flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
