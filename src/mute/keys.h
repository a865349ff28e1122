#pragma once

#include <bitset>
#include <cstddef>
#include <string_view>
#include <vector>

#include "common/build_config.h"

namespace tarvik {

// Every physical key a hotkey string can name, with its written (lower-case) name. Each platform maps these
// to its own key codes; a key it cannot map makes the key-state test fail. One key a line, left as written:
// the formatter would wrap the list into one run-on staircase.
// clang-format off
#define TARVIK_PHYSICAL_KEYS(X) \
    X(LeftCtrl, "left ctrl") \
    X(RightCtrl, "right ctrl") \
    X(LeftShift, "left shift") \
    X(RightShift, "right shift") \
    X(LeftAlt, "left alt") \
    X(RightAlt, "right alt") \
    X(LeftWindows, "left windows") \
    X(RightWindows, "right windows") \
    X(A, "a") \
    X(B, "b") \
    X(C, "c") \
    X(D, "d") \
    X(E, "e") \
    X(F, "f") \
    X(G, "g") \
    X(H, "h") \
    X(I, "i") \
    X(J, "j") \
    X(K, "k") \
    X(L, "l") \
    X(M, "m") \
    X(N, "n") \
    X(O, "o") \
    X(P, "p") \
    X(Q, "q") \
    X(R, "r") \
    X(S, "s") \
    X(T, "t") \
    X(U, "u") \
    X(V, "v") \
    X(W, "w") \
    X(X_, "x") \
    X(Y, "y") \
    X(Z, "z") \
    X(Digit0, "0") \
    X(Digit1, "1") \
    X(Digit2, "2") \
    X(Digit3, "3") \
    X(Digit4, "4") \
    X(Digit5, "5") \
    X(Digit6, "6") \
    X(Digit7, "7") \
    X(Digit8, "8") \
    X(Digit9, "9") \
    X(F1, "f1") \
    X(F2, "f2") \
    X(F3, "f3") \
    X(F4, "f4") \
    X(F5, "f5") \
    X(F6, "f6") \
    X(F7, "f7") \
    X(F8, "f8") \
    X(F9, "f9") \
    X(F10, "f10") \
    X(F11, "f11") \
    X(F12, "f12") \
    X(F13, "f13") \
    X(F14, "f14") \
    X(F15, "f15") \
    X(F16, "f16") \
    X(F17, "f17") \
    X(F18, "f18") \
    X(F19, "f19") \
    X(F20, "f20") \
    X(F21, "f21") \
    X(F22, "f22") \
    X(F23, "f23") \
    X(F24, "f24") \
    X(Space, "space") \
    X(Enter, "enter") \
    X(Tab, "tab") \
    X(Esc, "esc") \
    X(Backspace, "backspace") \
    X(Delete, "delete") \
    X(Insert, "insert") \
    X(Home, "home") \
    X(End, "end") \
    X(PageUp, "page up") \
    X(PageDown, "page down") \
    X(Up, "up") \
    X(Down, "down") \
    X(Left, "left") \
    X(Right, "right") \
    X(CapsLock, "caps lock") \
    X(PrintScreen, "print screen") \
    X(Pause, "pause") \
    X(NumLock, "num lock") \
    X(ScrollLock, "scroll lock") \
    X(Numpad0, "num 0") \
    X(Numpad1, "num 1") \
    X(Numpad2, "num 2") \
    X(Numpad3, "num 3") \
    X(Numpad4, "num 4") \
    X(Numpad5, "num 5") \
    X(Numpad6, "num 6") \
    X(Numpad7, "num 7") \
    X(Numpad8, "num 8") \
    X(Numpad9, "num 9") \
    X(NumpadMultiply, "num *") \
    X(NumpadPlus, "num plus") \
    X(NumpadMinus, "num -") \
    X(NumpadDecimal, "num .") \
    X(NumpadDivide, "num /") \
    X(NumpadEnter, "num enter") \
    X(Minus, "-") \
    X(Equals, "=") \
    X(LeftBracket, "[") \
    X(RightBracket, "]") \
    X(Backslash, "\\") \
    X(Semicolon, ";") \
    X(Apostrophe, "'") \
    X(Comma, ",") \
    X(Period, ".") \
    X(Slash, "/") \
    X(Grave, "`") \
    X(MicMute, "mic mute") \
    X(MouseMiddle, "mouse middle") \
    X(MouseBack, "mouse back") \
    X(MouseForward, "mouse forward")
// clang-format on

enum class PhysicalKey {
#define TARVIK_KEY_ENUMERATOR(id, name) id,
    // The letter x is listed as X_ because X is the list macro's own parameter: an id spelled X
    // would be replaced by the macro passed in.
    TARVIK_PHYSICAL_KEYS(TARVIK_KEY_ENUMERATOR)
#undef TARVIK_KEY_ENUMERATOR
};

// Drops both arguments, so three entries would expand to 0 +1 +1 +1, which is 3.
#define TARVIK_KEY_COUNTER(id, name) +1
// One more than the highest key index, since the enumerators start at 0 without gaps, and so just
// the size a KeySet needs. It must be a constant expression to serve as the bitset's template
// argument.
inline constexpr std::size_t PHYSICAL_KEY_COUNT = 0 TARVIK_PHYSICAL_KEYS(TARVIK_KEY_COUNTER);
#undef TARVIK_KEY_COUNTER

// One element of a key combination: held when any of its keys is held.
using KeyAlternatives = std::vector<PhysicalKey>;

// A set of physical keys, indexed by PhysicalKey.
using KeySet = std::bitset<PHYSICAL_KEY_COUNT>;

// Expects a listed key. Another number cast to PhysicalKey could give an index of
// PHYSICAL_KEY_COUNT or more, for which the bitset's set(), reset() and test() throw
// std::out_of_range.
inline std::size_t key_index(PhysicalKey key) {
    return static_cast<std::size_t>(key);
}

// What the keyboard said about the keys it was asked about: which of them are held now, and which of them
// this keyboard (its layout) has at all.
struct KeySnapshot {
    // One set bit among an element's alternatives is enough for chord_held(). Bitsets start
    // cleared, so a key counts as up until its bit is set.
    KeySet held;
    // A clear bit does not tell a key the keyboard lacks from one it was not asked about. A chord
    // must therefore be judged by a snapshot taken for at least the keys that keys_of() gives for
    // it; otherwise chord_held() can throw for a key that exists.
    KeySet present;
};

// The view points at a string literal and stays valid for the whole run; a value outside the enum
// gives an empty one. The parser compares these names with lower-cased text and takes the first
// match, so a name with a capital letter would never be found and a duplicate would hide the later
// key.
std::string_view key_name(PhysicalKey key);

// The mouse buttons a hotkey can name. The left and right buttons are not among them: a hotkey on either
// would answer to every click.
inline constexpr PhysicalKey MOUSE_BUTTONS[] = {PhysicalKey::MouseMiddle, PhysicalKey::MouseBack,
                                                PhysicalKey::MouseForward};

bool is_mouse_button(PhysicalKey key);

// The mouse buttons in `keys`: a system reads the mouse only while this is not empty.
KeySet mouse_buttons_of(const KeySet& keys);

// The systems whose keyboards the key table maps, and the one this program was built for.
enum class KeySystem { Linux, Windows };
inline constexpr KeySystem THIS_KEY_SYSTEM =
    build::PLATFORM == "windows" ? KeySystem::Windows : KeySystem::Linux;

// Whether a key reaches programs as a key on a system at all. The microphone-mute key does not on Windows:
// the keyboard's driver handles it, and it has no virtual-key code.
bool key_exists_on(PhysicalKey key, KeySystem system);

}  // namespace tarvik
