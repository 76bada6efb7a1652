#!/usr/bin/env python3
"""Checks that a bug report's replay played the same game as the recording:
the main line of the last game in the newest session file of each games/
folder, compared move by move. Prints both lines when they differ and exits
1; exits 0 when they are the same, or when neither folder has a session file.

  same_moves.py RECORDED_GAMES_FOLDER REPLAYED_GAMES_FOLDER"""
import glob
import os
import sys


def session_file(folder):
    files = glob.glob(os.path.join(folder, '*.sgf'))
    return max(files, key=os.path.getmtime) if files else None


def last_game_main_line(text):
    """The B and W moves along the first branch of the file's last game tree."""
    games = []
    depth = 0
    i = 0
    while i < len(text):
        c = text[i]
        if c == '[':
            # A property value: skip to its closing bracket, past escapes.
            j = i + 1
            value = []
            while j < len(text) and text[j] != ']':
                if text[j] == '\\':
                    j += 1
                if j < len(text):
                    value.append(text[j])
                j += 1
            if games and games[-1]['on_main'] and games[-1]['ident'] in ('B', 'W'):
                games[-1]['moves'].append(games[-1]['ident'] + '[' + ''.join(value) + ']')
            i = j + 1
            continue
        if c == '(':
            depth += 1
            if depth == 1:
                games.append({'moves': [], 'on_main': True, 'ident': '', 'closed': set()})
            elif games:
                # A branch after the first at this depth leaves the main line.
                game = games[-1]
                if depth in game['closed']:
                    game['on_main'] = False
        elif c == ')':
            if games:
                game = games[-1]
                game['closed'].add(depth)
                game['ident'] = ''
            depth -= 1
        elif c == ';':
            if games:
                games[-1]['ident'] = ''
        elif c.isalpha() and games:
            game = games[-1]
            if game['ident'] and not text[i - 1].isalpha():
                game['ident'] = ''
            game['ident'] += c if c.isupper() else ''
        i += 1
    return games[-1]['moves'] if games else []


def main(recorded_folder, replayed_folder):
    paths = [session_file(folder) for folder in (recorded_folder, replayed_folder)]
    if not any(paths):
        return 0  # a game played in a file of its own: nothing to compare here
    lines = []
    for folder, path in zip((recorded_folder, replayed_folder), paths):
        if not path:
            print('%s: no session file' % folder, file=sys.stderr)
            return 1
        lines.append(last_game_main_line(open(path, encoding='utf-8', errors='replace').read()))
    if lines[0] != lines[1]:
        print('the replay played another game:\n  recorded: %s\n  replayed: %s'
              % (' '.join(lines[0]), ' '.join(lines[1])), file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(*sys.argv[1:3]))
