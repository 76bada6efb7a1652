#!/usr/bin/env python3
"""Turns a bug report into a replay that checks its outcome: the report as
written, then the expectation that the board ends as it was when the report
was written. That state is the last one the recording run dumped
("dump_state" in its log, given as the second argument); without one, the
report's last recorded state. Prints the replay script; exits 1 when there
is no state to compare with.

With a third argument, the configuration the recording ran with, it also
writes the replay's own configuration beside the printed script's path (the
fourth argument, NAME.scn -> NAME.json): the recording's engine, under its
own name, becomes our scripted engine answering the moves the report lists,
so the replay does not depend on a real engine choosing the same moves
again. The replay must also end with the same players seated.

  replay_check.py REPORT [RUN_LOG [CONFIG REPLAY_SCRIPT]]"""
import json
import os
import sys


def last_dumped_state(log_path):
    text = open(log_path, encoding='utf-8', errors='replace').read()
    marker = 'scenario: state '
    at = text.rfind(marker)
    if at < 0:
        return None
    start = text.find('{', at)
    end = text.find('\n}', start)
    if start < 0 or end < 0:
        return None
    try:
        return json.loads(text[start:end + 2])
    except ValueError:
        return None


def engine_moves(lines):
    """The moves of the report's "fake_gtp_engine --moves ..." header line."""
    for line in lines:
        text = line.lstrip('#').strip()
        head, sep, rest = text.partition('fake_gtp_engine --moves ')
        if sep and not head and rest:
            return rest.split()[0]
    return None


def recording_engine(config_path):
    """The engine that played in the recording: the first enabled bot of its
    configuration (following "$include" when the file names none)."""
    seen = set()
    while config_path and config_path not in seen:
        seen.add(config_path)
        config = json.load(open(config_path, encoding='utf-8'))
        for bot in config.get('bots', []):
            if bot.get('enabled', True) and bot.get('command'):
                return bot
        include = config.get('$include')
        config_path = os.path.join(os.path.dirname(config_path), include) if include else None
    return None


def write_replay_config(lines, config_path, script_path):
    moves = engine_moves(lines)
    engine = recording_engine(config_path)
    if not moves or not engine:
        return
    # The engine keeps its name, so that the report's seat changes find it.
    bot = {'name': engine.get('name', engine['command']), 'command': './fake_gtp_engine',
           'parameters': '--moves ' + moves, 'main': 1, 'kibitz': 1}
    # "$include" is read relative to the including file's folder.
    include = os.path.relpath(config_path, os.path.dirname(os.path.abspath(script_path)))
    config = {'$include': include, 'bots': [bot]}
    replay_config = script_path[:-len('.scn')] + '.json'
    with open(replay_config, 'w', encoding='utf-8') as out:
        json.dump(config, out, indent=2)


def main(path, log_path=None, config_path=None, script_path=None):
    lines = open(path, encoding='utf-8', errors='replace').read().splitlines()
    dumped = last_dumped_state(log_path) if log_path else None
    last = None
    for line in lines:
        text = line.strip()
        if text.startswith('# state: '):
            try:
                last = json.loads(text[len('# state: '):])
            except ValueError:
                pass
    if dumped and 'board_hash' in dumped:
        last = dumped
    if not last or 'board_hash' not in last:
        print('%s: no recorded state to compare with' % path, file=sys.stderr)
        return 1
    # The report's own last step is "report_bug"; the engines may still be
    # answering the last move, so the replay waits (ten seconds at most) for
    # the board the report was written on.
    out = [line for line in lines if line.strip() != 'quit_when_done']
    if config_path and script_path:
        write_replay_config(lines, config_path, script_path)
    out += ['wait_until move_count == %d' % last['move_count'],
            'wait_until board_hash == %d' % last['board_hash']]
    # The same players in the seats.
    for key in ('black_player', 'white_player'):
        if last.get(key):
            out.append('expect %s == %s' % (key, last[key]))
    out.append('quit_when_done')
    print('\n'.join(out))
    return 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:5]))
