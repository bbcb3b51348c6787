#!/usr/bin/env python3
"""Writes the demo's title-menu file: a small header and UTF-16 little-endian
strings, two of them system texts that speak of the handheld's memory card.

    title_menu.py OUT
"""
import sys

STRINGS = [
    "Menu",
    "New game data will be created on the Memory Stick%c.\nIs this OK?",
    "Game data must exist on the Memory Stick%c\nin order to connect to the Zarnok! Website.",
]


def main():
    data = bytearray(b"EHP\0")
    for s in STRINGS:
        data += s.encode("utf-16-le") + b"\0\0"
    with open(sys.argv[1], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
