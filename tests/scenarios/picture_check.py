#!/usr/bin/env python3
"""Loose check of a scenario screenshot (binary PPM): the picture is neither
black nor one flat colour, and its middle (where the board is) is lit.
Prints why and exits 1 when it is not."""
import sys


def read_ppm(path):
    data = open(path, 'rb').read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b'#':
            pos = data.index(b'\n', pos) + 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b'P6' or int(fields[3]) != 255:
        raise ValueError('not an 8-bit binary PPM')
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def main(path):
    width, height, pixels = read_ppm(path)
    luma = [(pixels[i] * 3 + pixels[i + 1] * 6 + pixels[i + 2]) // 10 for i in range(0, len(pixels) - 2, 3 * 7)]
    mean = sum(luma) / len(luma)
    spread = (sum((v - mean) ** 2 for v in luma) / len(luma)) ** 0.5
    middle = []
    for y in range(height * 2 // 5, height * 3 // 5, 4):
        for x in range(width * 2 // 5, width * 3 // 5, 4):
            i = (y * width + x) * 3
            middle.append((pixels[i] * 3 + pixels[i + 1] * 6 + pixels[i + 2]) // 10)
    middle_mean = sum(middle) / len(middle)
    problems = []
    if mean < 25:
        problems.append('mean brightness %.0f: nearly black' % mean)
    if spread < 8:
        problems.append('brightness spread %.1f: one flat colour' % spread)
    if middle_mean < 60:
        problems.append('middle of the window %.0f: the board is not lit' % middle_mean)
    if problems:
        print('picture check failed for %s (%dx%d): %s' % (path, width, height, '; '.join(problems)))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
