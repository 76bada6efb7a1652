#!/usr/bin/env python3
"""Writes the configuration that replays a bug report with the engine moves
it recorded: CONFIG (the session's configuration, included as it is) with
each engine that played, under its own name and in its own roles, replaced
by our scripted engine (./fake_gtp_engine) answering that engine's moves in
order. Engines that did not play stay as they are.

A report may come from anyone, so only engine names and moves are taken from
it: the commands come from CONFIG, and a move that is not a plain word
(letters and digits: D4, pass, resign) refuses the run. A name no entry of
CONFIG has is reported and skipped.

Exits 0 having written OUT, 3 when the report recorded no engine moves
(nothing written), 1 when it refuses (said on standard error).

  recorded_moves.py REPORT CONFIG OUT"""
import json
import os
import re
import sys

# The sentence above the moves in a report's header.
MARKER = "# The engines' moves in this session, by engine name"
PLAIN_MOVE = re.compile(r'[A-Za-z0-9]+')


class Refused(Exception):
    pass


def recorded_moves(report_path):
    """{engine name: [move, ...]} from the report's header; None without one."""
    lines = open(report_path, encoding='utf-8', errors='replace').read().splitlines()
    for at, line in enumerate(lines):
        if not line.startswith('#'):
            break  # the header ends at the first step
        if not line.startswith(MARKER) or at + 1 >= len(lines):
            continue
        try:
            moves = json.loads(lines[at + 1].lstrip('#').strip())
        except ValueError:
            moves = None
        if not isinstance(moves, dict) or not all(
                isinstance(name, str) and isinstance(list_, list) and all(isinstance(m, str) for m in list_)
                for name, list_ in moves.items()):
            raise Refused('%s: the engine moves under "%s" are not a list of moves per engine name'
                          % (report_path, MARKER[2:]))
        for name, list_ in moves.items():
            for move in list_:
                if not PLAIN_MOVE.fullmatch(move):
                    raise Refused('%s: %s\'s recorded move %s is not a plain word (letters and digits); '
                                  'not handing it to the scripted engine' % (report_path, json.dumps(name),
                                                                             json.dumps(move)))
        return moves
    return None


def read_config(path):
    """The first JSON value of the file, as the program reads it."""
    text = open(path, encoding='utf-8').read()
    try:
        value, _ = json.JSONDecoder().raw_decode(text.lstrip())
    except ValueError as error:
        raise Refused('%s: %s' % (path, error))
    if not isinstance(value, dict):
        raise Refused('%s: the top-level value is not an object' % path)
    return value


def effective_bots(config_path):
    """The "bots" the program runs with: those of the nearest file of the
    "$include" chain that has any. Like the program, "$include" is appended to
    the including file's folder as text, also when it is absolute."""
    path = config_path
    seen = set()
    while path not in seen:
        seen.add(path)
        config = read_config(path)
        if 'bots' in config:
            if not isinstance(config['bots'], list):
                raise Refused('%s: "bots" is not a list' % path)
            return config['bots']
        include = config.get('$include')
        if not isinstance(include, str):
            break
        path = path[:path.rfind('/') + 1] + include
    raise Refused('%s: no file of its "$include" chain lists "bots"' % config_path)


def main(report_path, config_path, out_path):
    try:
        moves = recorded_moves(report_path)
        if not moves:
            print('%s records no engine moves: replaying with %s as it is' % (report_path, config_path),
                  file=sys.stderr)
            return 3
        bots = []
        seated = set()
        for entry in effective_bots(config_path):
            name = entry.get('name') if isinstance(entry, dict) else None
            if isinstance(name, str) and name in moves:
                entry = dict(entry)
                entry['command'] = './fake_gtp_engine'
                entry['parameters'] = '--moves ' + ','.join(moves[name])
                # The engine's own folder: the scripted engine runs in the replay's.
                entry.pop('path', None)
                seated.add(name)
            bots.append(entry)
        for name in moves:
            if name not in seated:
                print('%s: no engine named %s in the "bots" of %s; its recorded moves are not replayed'
                      % (report_path, json.dumps(name), config_path), file=sys.stderr)
    except Refused as why:
        print('recorded moves refused: %s' % why, file=sys.stderr)
        return 1
    # "$include" is read relative to the including file's folder; the
    # folder's real path, since ".." climbs out of the real folder.
    include = os.path.relpath(config_path, os.path.realpath(os.path.dirname(os.path.abspath(out_path))))
    with open(out_path, 'w', encoding='utf-8') as out:
        json.dump({'$include': include, 'bots': bots}, out, indent=2)
    return 0


if __name__ == '__main__':
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:4]))
