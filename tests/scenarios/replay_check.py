#!/usr/bin/env python3
"""Turns a bug report into a replay that checks its outcome: the report as
written, then the expectation that the board ends as it was when the report
was written. That state is the last one the recording run dumped
("dump_state" in its log, given as the second argument); without one, the
report's last recorded state. Prints the replay script; exits 1 when there
is no state to compare with.

The replay must also end with the same players seated.

  replay_check.py REPORT [RUN_LOG]"""
import json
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


def main(path, log_path=None):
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
    sys.exit(main(*sys.argv[1:3]))
