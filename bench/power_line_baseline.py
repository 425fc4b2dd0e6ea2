#!/usr/bin/env python3
"""The straightforward interpreted Power.log decoder, as a yardstick.

The same grammar as the library's decoder: the steps in order, every pattern
compiled as written with Python's re, a marker `in` test before each, one dict
per event and one call per line. Only the decoding of lines split beforehand is
timed. Prints lines/s and MB/s.

Usage: power_line_baseline.py [--repeat N] FILE...
"""

import argparse
import re
import sys
import time

PREFIX = re.compile(r"^[A-Z] \d\d:\d\d:\d\d\.\d+ ([\w.()]+)\s+-")
CHOICE_HEADER = re.compile(r"\bid=(\d+) Player=(.+?) (?:TaskList=\d* )?ChoiceType=(\w+)")
CHOICE_OPTION = re.compile(r"Entities\[(\d+)\]=.*?\bid=(\d+)")
CHOICE_SOURCE = re.compile(r"\bSource=.*?\bid=(\d+)")
META = re.compile(r"META_DATA - Meta=(\w+)")
INFO = re.compile(r"Info\[\d+\].*?\bid=(\d+)")
CARD_ID = re.compile(r"\bcardId=(\S*)")
PLAYER_ID = re.compile(r"\bplayer=(\d+)")
SUBSPELL = re.compile(r"Source=(?:\[.*?\bid=)?(\d+)")
CLOCK = re.compile(r"^[A-Z] (\d\d:\d\d:\d\d)\.")
SETUP_LINE = re.compile(
    r"^[A-Z] \d\d:\d\d:\d\d\.\d+ [\w.()]+\s+-\s+tag=(ZONE|CONTROLLER|CARDTYPE) "
    r"value=(DECK|PLAY|HAND|1|2|HERO|MINION)\s*$")
PLAYER = re.compile(r"PlayerID=(\d+), PlayerName=(.+?)\s*$")
RESULT = re.compile(r"TAG_CHANGE Entity=(.+?) tag=PLAYSTATE value=(WON|LOST|TIED)\s*$")
GAME_TYPE = re.compile(r"GameType=(GT_[A-Z0-9_]+)")
FORMAT_TYPE = re.compile(r"FormatType=(FT_[A-Z0-9_]+)")
ENTITY = re.compile(r"\[entityName=(.+?) id=(\d+) zone=([A-Z_]+).*?cardId=([^ ]*) player=(\d+)\]")
VISIBLE = re.compile(r"SHOW_ENTITY - Updating Entity=\[.*?\bplayer=(\d+)\]\s+CardID=(\S+)")
ANY_ID = re.compile(r"\bid=(\d+)")
UPDATE = re.compile(r"(SHOW_ENTITY|FULL_ENTITY) - Updating (?:Entity=)?(.+?)\s+CardID=(\S*)")
CREATION = re.compile(r"FULL_ENTITY - Creating ID=(\d+)")
CHANGE = re.compile(r"CHANGE_ENTITY.*?(?:\bid=|\bEntity=)(\d+).*?CardID=")
NEW_CARD_ID = re.compile(r"CardID=(\S*)")
TAG_CHANGE = re.compile(r"TAG_CHANGE Entity=(.+?) tag=([A-Z0-9_]+) value=(\S+)")
SETUP_TAG = re.compile(r"\s-\s+tag=([A-Z0-9_]+) value=([^ ]+)")
PLAYER_ENTITY = re.compile(r"Player EntityID=(\d+) PlayerID=(\d+)")
GAME_ENTITY = re.compile(r"GameEntity EntityID=(\d+)")
HIDDEN = re.compile(r"HIDE_ENTITY - (?:Entity=)?(?:\[.*?\bid=)?(\d+)")
HIDDEN_TAG = re.compile(r"\btag=(\w+) value=(\S+)")
BLOCK_START = re.compile(r"BLOCK_START BlockType=(\w+)")
BLOCK_SOURCE = re.compile(r"Entity=(\[.*?\]|\d+)")
TRIGGER = re.compile(r"TriggerKeyword=(\w+)")
BLOCK_TARGET = re.compile(r"Target=(\[.*?\]|\d+)")
SHUFFLE = re.compile(r"SHUFFLE_DECK PlayerID=(\d+)")

EMPTY = {}
IGNORED = {"ignored": True}
SETUP_EVENTS = {
    (tag, value): {"tag": (tag, value)}
    for tag in ("ZONE", "CONTROLLER", "CARDTYPE")
    for value in ("DECK", "PLAY", "HAND", "1", "2", "HERO", "MINION")
}
CHOICE_STREAMS = ("GameState.DebugPrintChoices()", "GameState.DebugPrintEntityChoices()")
FOLLOWED = ("GameState.DebugPrintPower()", "GameState.DebugPrintGame()")


def entity_of(line):
    if "[entityName=" in line:
        m = ENTITY.search(line)
        if m:
            return (int(m.group(2)), int(m.group(5)), m.group(1).strip(), m.group(4).strip(), m.group(3))
    return None


def block_entity(pattern, line):
    m = pattern.search(line)
    if not m:
        return None
    text = m.group(1)
    if text.startswith("["):
        inner = ANY_ID.search(text)
        return (int(inner.group(1)) if inner else 0, text)
    return (int(text), None)


def decode(line):
    m = PREFIX.search(line)
    if m:
        stream = m.group(1)
        if stream == "GameState.DebugPrintEntitiesChosen()":
            return {"choice": ("closed",)}
        if stream in CHOICE_STREAMS:
            c = CHOICE_HEADER.search(line)
            if c:
                return {"choice": ("begin", int(c.group(1)), c.group(2), c.group(3))}
            c = CHOICE_OPTION.search(line)
            if c:
                return {"choice": ("option", int(c.group(1)), int(c.group(2)))}
            c = CHOICE_SOURCE.search(line)
            if c:
                return {"choice": ("source", int(c.group(1)))}
            return EMPTY
        if stream.startswith("PowerTaskList.") or (stream.startswith("GameState.") and stream not in FOLLOWED):
            return IGNORED
    if "META_DATA - Meta=" in line:
        m = META.search(line)
        if m:
            return {"metadata": ("begin", m.group(1)), "override_history": m.group(1) == "OVERRIDE_HISTORY"}
    if "Info[" in line:
        m = INFO.search(line)
        if m:
            card = CARD_ID.search(line)
            player = PLAYER_ID.search(line)
            event = {"metadata": ("entity", int(m.group(1)), card.group(1) if card else "",
                                  int(player.group(1)) if player else 0)}
            entity = entity_of(line)
            if entity:
                event["entity"] = entity
            return event
    if "SUB_SPELL_START" in line:
        m = SUBSPELL.search(line)
        if m:
            return {"subspell_source": int(m.group(1))}
    if " - CREATE_GAME" in line:
        m = CLOCK.search(line)
        return {"created_game": True, "time_text": m.group(1) if m else ""}
    if "tag=" in line:
        m = SETUP_LINE.search(line)
        if m:
            return SETUP_EVENTS[(m.group(1), m.group(2))]

    event = {}
    if "PlayerID=" in line:
        m = PLAYER.search(line)
        if m:
            event["player"] = (int(m.group(1)), m.group(2))
    if "tag=PLAYSTATE value=" in line:
        m = RESULT.search(line)
        if m:
            event["result"] = (m.group(1), m.group(2))
    if "GameType=" in line:
        m = GAME_TYPE.search(line)
        if m:
            event["game_type"] = m.group(1)
    if "FormatType=" in line:
        m = FORMAT_TYPE.search(line)
        if m:
            event["format_type"] = m.group(1)
    entity = entity_of(line)
    if entity:
        event["entity"] = entity
    visible = None
    if "SHOW_ENTITY" in line:
        m = VISIBLE.search(line)
        if m:
            i = ANY_ID.search(line)
            if i:
                visible = (int(i.group(1)), int(m.group(1)), m.group(2))
    update = None
    if " - Updating " in line:
        m = UPDATE.search(line)
        if m:
            target = m.group(2)
            i = ANY_ID.search(target)
            target_id = int(i.group(1)) if i else (int(target) if target.isdigit() else None)
            update = (m.group(1), target_id, m.group(3))
    created = None
    if "FULL_ENTITY" in line:
        m = CREATION.search(line)
        if m:
            created = int(m.group(1))
    changed = None
    if "CHANGE_ENTITY" in line:
        m = CHANGE.search(line)
        if m:
            changed = int(m.group(1))
    new_card = ""
    if created is not None or changed is not None:
        m = NEW_CARD_ID.search(line)
        new_card = m.group(1) if m else ""
    tag_change = None
    if "TAG_CHANGE Entity=" in line:
        m = TAG_CHANGE.search(line)
        if m:
            tag_change = m.groups()
    setup = None
    if "tag=" in line:
        m = SETUP_TAG.search(line)
        if m:
            setup = (m.group(1), m.group(2).strip())
    if "Player EntityID=" in line:
        m = PLAYER_ENTITY.search(line)
        if m:
            event["player_entity"] = (int(m.group(1)), int(m.group(2)))
    if "GameEntity EntityID=" in line:
        m = GAME_ENTITY.search(line)
        if m:
            event["game_entity"] = int(m.group(1))
    hidden_tag = None
    if "HIDE_ENTITY - " in line:
        m = HIDDEN.search(line)
        if m:
            event["hidden_entity"] = int(m.group(1))
            t = HIDDEN_TAG.search(line)
            if t:
                hidden_tag = (t.group(1), t.group(2), m.group(1))
    if "tag=STATE value=RUNNING" in line:
        event["running"] = True
    if "BLOCK_START" in line:
        m = BLOCK_START.search(line)
        if m:
            event["block_start"] = m.group(1)
            source = block_entity(BLOCK_SOURCE, line)
            if source:
                card = CARD_ID.search(source[1]) if source[1] else None
                trigger = TRIGGER.search(line)
                event["block_source"] = (source[0], card.group(1) if card else "",
                                         trigger.group(1) if trigger else "")
            target = block_entity(BLOCK_TARGET, line)
            if target:
                event["block_target"] = target[0]
    if "BLOCK_END" in line:
        event["block_end"] = True
    if "SHUFFLE_DECK" in line:
        m = SHUFFLE.search(line)
        if m:
            event["shuffled_player"] = int(m.group(1))

    if tag_change:
        event["tag"] = (tag_change[1], tag_change[2])
        event["tag_target"] = tag_change[0]
    elif hidden_tag:
        event["tag"] = hidden_tag[:2]
        event["tag_target"] = hidden_tag[2]
    elif setup:
        event["tag"] = setup
    if update and update[0] == "SHOW_ENTITY" and update[1] is not None:
        event["reveal"] = (update[1], entity[1] if entity else 0, update[2])
    elif visible:
        event["reveal"] = visible
    if created is not None:
        event["created_entity"] = created
        event["created_card_id"] = new_card
    elif update and update[0] == "FULL_ENTITY":
        event["created_card_id"] = update[2]
    if update and update[0] == "FULL_ENTITY" and update[1] is not None:
        event["updated_entity"] = update[1]
    if changed is not None:
        event["changed_entity"] = changed
        event["changed_card_id"] = new_card
    return event or EMPTY


def read_lines(path):
    with open(path, "rb") as f:
        data = f.read()
    pieces = data.split(b"\n")
    if pieces and pieces[-1] == b"":
        pieces.pop()
    return [(p[:-1] if p.endswith(b"\r") else p).decode("utf-8", "replace") for p in pieces]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=3, help="passes over the lines; the fastest counts")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    lines = [line for path in args.files for line in read_lines(path)]
    size = sum(len(line.encode("utf-8")) for line in lines)
    best = None
    for _ in range(max(1, args.repeat)):
        start = time.perf_counter()
        for line in lines:
            decode(line)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"lines {len(lines)} bytes {size} seconds {best:.6f}")
    print(f"lines/s {len(lines) / best:.0f}")
    print(f"MB/s {size / best / 1e6:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
