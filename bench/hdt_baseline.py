#!/usr/bin/env python3
"""The straightforward interpreted HDT history reader, as a yardstick.

Python 3's xml.etree.ElementTree.iterparse over end events: per `Game`
element the same fields as the library's reader (GameId, StartTime to UTC
with the fraction cut to six digits, Result, Format, LegendRank, StarLevel,
build, mode, type, region, rank, heroes to class keys, both card lists) and
the same decision (Ranked Standard, a win or a loss, a known class key, every
card id in the universe's ids, a deck of 30 cards), then elem.clear(). Naive
times are read as UTC. Prints games/s and MB/s, the best of --repeat runs.

Usage: hdt_baseline.py --registry REGISTRY.json [--repeat N] FILE...
"""

import argparse
import datetime
import json
import os
import re
import sys
import time
import xml.etree.ElementTree as ET

CLASSES = {"DEATHKNIGHT", "DEMONHUNTER", "DRUID", "HUNTER", "MAGE", "PALADIN", "PRIEST", "ROGUE", "SHAMAN",
           "WARLOCK", "WARRIOR"}
FRACTION = re.compile(r"(\.\d{6})\d+")


def local(tag):
    return tag.rsplit("}", 1)[-1]


def text(elem, name, default=""):
    for child in elem:
        if local(child.tag) == name:
            value = (child.text or "").strip()
            if value:
                return value
            break
    return (elem.get(name) or default).strip()


def utc(stamp):
    stamp = FRACTION.sub(r"\1", stamp.replace("Z", "+00:00"))
    moment = datetime.datetime.fromisoformat(stamp)
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=datetime.timezone.utc)
    return moment.astimezone(datetime.timezone.utc).isoformat()


def cards(elem, name):
    out = []
    for container in elem:
        if local(container.tag) != name:
            continue
        for card in container.iter():
            if local(card.tag) == "Card":
                out.append((text(card, "Id"), int(text(card, "Count", "1") or "1")))
    return out


def judge(game, universe):
    fields = {
        "id": text(game, "GameId"),
        "start": utc(text(game, "StartTime")),
        "result": text(game, "Result").lower(),
        "format": text(game, "Format"),
        "legend": int(text(game, "LegendRank", "0") or "0"),
        "stars": int(text(game, "StarLevel", "0") or "0"),
        "build": text(game, "HearthstoneBuild"),
        "mode": text(game, "GameMode"),
        "type": text(game, "GameType"),
        "region": text(game, "Region"),
        "rank": text(game, "Rank"),
        "own": text(game, "PlayerHero", "Unknown").upper().replace(" ", "").replace("_", ""),
        "opponent": text(game, "OpponentHero", "Unknown").upper().replace(" ", "").replace("_", ""),
        "player_cards": cards(game, "PlayerCards"),
        "opponent_cards": cards(game, "OpponentCards"),
    }
    if fields["mode"] != "Ranked" or fields["format"] != "Standard":
        return False
    if fields["result"] not in ("win", "loss") or fields["own"] not in CLASSES:
        return False
    if any(card not in universe for card, _ in fields["player_cards"]):
        return False
    return sum(count for _, count in fields["player_cards"]) == 30


def read(path, universe):
    games = 0
    accepted = 0
    for _, elem in ET.iterparse(path, events=("end",)):
        if local(elem.tag) != "Game":
            continue
        games += 1
        try:
            accepted += judge(elem, universe)
        except ValueError:
            pass
        elem.clear()
    return games, accepted


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--registry", required=True)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    with open(args.registry, encoding="utf-8") as handle:
        registry = json.load(handle)
    columns = registry["universe"]["columns"]
    universe = {row[columns.index("card_id")] for row in registry["universe"]["cards"]}
    size = sum(os.path.getsize(f) for f in args.files)
    best = None
    games = 0
    for _ in range(args.repeat):
        start = time.perf_counter()
        games = sum(read(f, universe)[0] for f in args.files)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"games/s {games / best:.1f}")
    print(f"MB/s {size / best / 1e6:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
