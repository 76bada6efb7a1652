// Key identifiers and modifier bits of the input calls. The numbers are a
// data format: key bindings in configuration files and scenario scripts store
// them, so every value below stays as it is, and the gaps stay reserved.
#pragma once

namespace docui::Input {

// The values run without a break from 0 to 143 and fit the unsigned char base type. They are not
// character codes: 'A' is 65 in ASCII, while 65 here is KI_SUBTRACT, so characters have to be
// converted before they are compared with a key.
enum KeyIdentifier : unsigned char {
    KI_UNKNOWN = 0,
    KI_SPACE = 1,

    // The digits are consecutive, so digit n is KI_0 + n: 7 gives 2 + 7 = 9, KI_7.
    KI_0 = 2,
    KI_1 = 3,
    KI_2 = 4,
    KI_3 = 5,
    KI_4 = 6,
    KI_5 = 7,
    KI_6 = 8,
    KI_7 = 9,
    KI_8 = 10,
    KI_9 = 11,

    // The letters are consecutive too, so a capital c maps to KI_A + (c - 'A'): 'C' gives 12 + 2 =
    // 14.
    KI_A = 12,
    KI_B = 13,
    KI_C = 14,
    KI_D = 15,
    KI_E = 16,
    KI_F = 17,
    KI_G = 18,
    KI_H = 19,
    KI_I = 20,
    KI_J = 21,
    KI_K = 22,
    KI_L = 23,
    KI_M = 24,
    KI_N = 25,
    KI_O = 26,
    KI_P = 27,
    KI_Q = 28,
    KI_R = 29,
    KI_S = 30,
    KI_T = 31,
    KI_U = 32,
    KI_V = 33,
    KI_W = 34,
    KI_X = 35,
    KI_Y = 36,
    KI_Z = 37,

    KI_OEM_1 = 38,       // ';:' on a US keyboard
    KI_OEM_PLUS = 39,    // '=+'
    KI_OEM_COMMA = 40,   // ',<'
    KI_OEM_MINUS = 41,   // '-_'
    KI_OEM_PERIOD = 42,  // '.>'
    KI_OEM_2 = 43,       // '/?'
    KI_OEM_3 = 44,       // '`~'
    KI_OEM_4 = 45,       // '[{'
    KI_OEM_5 = 46,       // '\|'
    KI_OEM_6 = 47,       // ']}'
    KI_OEM_7 = 48,       // quote
    KI_OEM_8 = 49,
    KI_OEM_102 = 50,

    // Numpad digits are separate from the main row: KI_NUMPAD0 + 5 = 56 is KI_NUMPAD5, while KI_5
    // is 7.
    KI_NUMPAD0 = 51,
    KI_NUMPAD1 = 52,
    KI_NUMPAD2 = 53,
    KI_NUMPAD3 = 54,
    KI_NUMPAD4 = 55,
    KI_NUMPAD5 = 56,
    KI_NUMPAD6 = 57,
    KI_NUMPAD7 = 58,
    KI_NUMPAD8 = 59,
    KI_NUMPAD9 = 60,
    KI_NUMPADENTER = 61,
    KI_MULTIPLY = 62,
    KI_ADD = 63,
    KI_SEPARATOR = 64,
    KI_SUBTRACT = 65,
    KI_DECIMAL = 66,
    KI_DIVIDE = 67,
    KI_OEM_NEC_EQUAL = 68,

    KI_BACK = 69,
    KI_TAB = 70,
    KI_CLEAR = 71,
    KI_RETURN = 72,
    KI_PAUSE = 73,
    KI_CAPITAL = 74,

    KI_KANA = 75,
    KI_HANGUL = 76,
    KI_JUNJA = 77,
    KI_FINAL = 78,
    KI_HANJA = 79,
    KI_KANJI = 80,

    KI_ESCAPE = 81,

    KI_CONVERT = 82,
    KI_NONCONVERT = 83,
    KI_ACCEPT = 84,
    KI_MODECHANGE = 85,

    KI_PRIOR = 86,
    KI_NEXT = 87,
    KI_END = 88,
    KI_HOME = 89,
    KI_LEFT = 90,
    KI_UP = 91,
    KI_RIGHT = 92,
    KI_DOWN = 93,
    KI_SELECT = 94,
    KI_PRINT = 95,
    KI_EXECUTE = 96,
    KI_SNAPSHOT = 97,
    KI_INSERT = 98,
    KI_DELETE = 99,
    KI_HELP = 100,

    KI_LWIN = 101,
    KI_RWIN = 102,
    KI_APPS = 103,

    KI_POWER = 104,
    KI_SLEEP = 105,
    KI_WAKE = 106,

    // Function key n is KI_F1 + n - 1, so F12 is 107 + 11 = 118.
    KI_F1 = 107,
    KI_F2 = 108,
    KI_F3 = 109,
    KI_F4 = 110,
    KI_F5 = 111,
    KI_F6 = 112,
    KI_F7 = 113,
    KI_F8 = 114,
    KI_F9 = 115,
    KI_F10 = 116,
    KI_F11 = 117,
    KI_F12 = 118,
    KI_F13 = 119,
    KI_F14 = 120,
    KI_F15 = 121,
    KI_F16 = 122,
    KI_F17 = 123,
    KI_F18 = 124,
    KI_F19 = 125,
    KI_F20 = 126,
    KI_F21 = 127,
    KI_F22 = 128,
    KI_F23 = 129,
    KI_F24 = 130,

    KI_NUMLOCK = 131,
    KI_SCROLL = 132,

    KI_OEM_FJ_JISHO = 133,
    KI_OEM_FJ_MASSHOU = 134,
    KI_OEM_FJ_TOUROKU = 135,
    KI_OEM_FJ_LOYA = 136,
    KI_OEM_FJ_ROYA = 137,

    // Left and right keys have their own identifiers here, whereas the modifier bits below do not
    // tell the sides apart.
    KI_LSHIFT = 138,
    KI_RSHIFT = 139,
    KI_LCONTROL = 140,
    KI_RCONTROL = 141,
    KI_LMENU = 142,
    KI_RMENU = 143,
};

// Modifier bits of the input calls and of the key and mouse events
// ("ctrl_key", "shift_key", ... parameters).
enum KeyModifier {
    // One bit per modifier, so states combine with | and are tested with &: Ctrl and Shift
    // together are 1 | 2 = 3.
    KM_CTRL = 1 << 0,
    KM_SHIFT = 1 << 1,
    KM_ALT = 1 << 2,
    KM_META = 1 << 3,
    KM_CAPSLOCK = 1 << 4,
    KM_NUMLOCK = 1 << 5,
    KM_SCROLLLOCK = 1 << 6,
};

}  // namespace docui::Input
