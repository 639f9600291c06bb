#!/usr/bin/env python3
"""Writes the example monthly concentration files into examples/monthly/.

The values are made up: a smooth urban plume over each of three city blocks, a seasonal
factor and a fixed ripple, so that neighbouring cells and months differ a little. Nothing is
random: running it again rewrites the same files. It is kept only to show where the
numbers come from; the demo reads the files it wrote.
"""
import math
import pathlib

# (domain word, centre cell x, centre cell y, PM2.5 background, NO2 background)
CITIES = [
    ("NORTH", 37, 96, 7.9, 11.2),   # Sacramento, North cell (36, 96)
    ("SOUTH", 60, 40, 11.4, 19.6),  # Los Angeles, South cell (60, 40)
    ("SOUTH", 86, 4, 9.1, 13.8),    # San Diego, South cell (86, 4)
]
HALF_WIDTH = 3  # 7 x 7 cells per city
MONTHS = [(2014, 1), (2014, 2), (2014, 3)]
WINTER_FACTOR = {1: 1.32, 2: 1.18, 3: 1.04}


def values(x, y, cx, cy, month, pm25_background, no2_background):
    distance_sq = (x - cx) ** 2 + (y - cy) ** 2
    plume = math.exp(-distance_sq / 6.0)
    ripple = 0.06 * math.sin(1.7 * x + 0.9 * y + month) + 0.04 * math.cos(0.8 * x - 1.3 * y)
    season = WINTER_FACTOR[month]
    pm25 = pm25_background * season * (1.0 + 0.45 * plume + ripple)
    no2 = no2_background * season * (1.0 + 0.9 * plume - ripple)
    return pm25, no2


def write_month(directory, domain_word, year, month):
    lines = ["x,y,pm25,no2"]
    for word, cx, cy, pm25_background, no2_background in CITIES:
        if word != domain_word:
            continue
        for y in range(cy - HALF_WIDTH, cy + HALF_WIDTH + 1):
            for x in range(cx - HALF_WIDTH, cx + HALF_WIDTH + 1):
                pm25, no2 = values(x, y, cx, cy, month, pm25_background, no2_background)
                lines.append(f"{x},{y},{pm25:#.5g},{no2:#.5g}")
    name = f"PM_Zuvo_{domain_word}CA4KM.{year:04d}{month:02d}.csv"
    (directory / name).write_text("\n".join(lines) + "\n")


def main():
    directory = pathlib.Path(__file__).resolve().parent / "monthly"
    directory.mkdir(exist_ok=True)
    for year, month in MONTHS:
        for domain_word in ("NORTH", "SOUTH"):
            write_month(directory, domain_word, year, month)


if __name__ == "__main__":
    main()
