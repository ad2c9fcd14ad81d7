/*
 * Turns a text script into BIOS-style key codes and feeds them to the program ahead of the real
 * keyboard. ParseKeyScript makes a list of keys and pauses; KeyScriptPlatform walks it with next_,
 * and ScriptKeyReady moves one key at a time into pending_, from which ReadKey hands out its
 * codes. KeyPressed, ReadKey and Idle all go through Poll first, which fires the first-frame hook.
 * Once the script is used up, these calls fall through to the wrapped platform.
 */
#include "app/key_script.h"

#include <cctype>
#include <sstream>
#include <utility>

#include "platform/us_layout.h"

namespace klar {

namespace {

// Names match exactly, case included. Keys with a character carry it in `ch`; the cursor keys have
// 0 there and their scan code as extended code.
struct NamedKey {
  const char* name;
  ScriptedKey key;
};

constexpr NamedKey kNamedKeys[] = {
    {"Enter", {0x1C, 13, 0, 0}},  {"Esc", {0x01, 27, 0, 0}},    {"Space", {0x39, 32, 0, 0}},
    {"Tab", {0x0F, 9, 0, 0}},     {"Bksp", {0x0E, 8, 0, 0}},    {"Up", {0x48, 0, 0x48, 0}},
    {"Down", {0x50, 0, 0x50, 0}}, {"Left", {0x4B, 0, 0x4B, 0}}, {"Right", {0x4D, 0, 0x4D, 0}},
    {"PgUp", {0x49, 0, 0x49, 0}}, {"PgDn", {0x51, 0, 0x51, 0}}, {"Home", {0x47, 0, 0x47, 0}},
    {"End", {0x4F, 0, 0x4F, 0}},  {"Ins", {0x52, 0, 0x52, 0}},  {"Del", {0x53, 0, 0x53, 0}},
};

}  // namespace

// Each word is tried as a named key, a pause, a function key, a Ctrl or Alt letter and last a
// single character. An empty text gives an empty list, not an error.
std::optional<std::vector<ScriptedKey>> ParseKeyScript(const std::string& text,
                                                       std::string& error) {
  std::vector<ScriptedKey> keys;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    bool known = false;
    for (const NamedKey& named : kNamedKeys) {
      if (word == named.name) {
        keys.push_back(named.key);
        known = true;
      }
    }
    if (known) continue;
    // Fewer than 15 characters leaves at most nine digits, so the number fits 32 bits and stoul
    // cannot throw.
    if (word.rfind("wait:", 0) == 0 && word.size() > 5 &&
        word.find_first_not_of("0123456789", 5) == std::string::npos && word.size() < 15) {
      keys.push_back({0, 0, 0, static_cast<uint32_t>(std::stoul(word.substr(5)))});
      continue;
    }
    if (word.size() >= 2 && word[0] == 'F' &&
        word.find_first_not_of("0123456789", 1) == std::string::npos && word.size() <= 3) {
      const int n = std::stoi(word.substr(1));
      if (n >= 1 && n <= 10) {
        // F1 to F10 are 0x3B to 0x44, so F5 gives 0x3F. F0 and F11 fall through to the error.
        const auto code = static_cast<uint8_t>(0x3A + n);
        keys.push_back({code, 0, code, 0});
        continue;
      }
    }
    if (word.size() == 2 && (word[0] == '^' || word[0] == '@') &&
        std::isalpha(static_cast<unsigned char>(word[1]))) {
      const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(word[1])));
      const uint8_t scan = UsLayoutKey(letter).scan;
      if (word[0] == '^') {
        // Ctrl+letter is the letter's place in the alphabet: ^Q gives 17.
        keys.push_back({scan, static_cast<uint8_t>(letter - 'a' + 1), 0, 0});
      } else {
        keys.push_back({scan, 0, scan, 0});  // Alt+letter: 0, then the key's scan code
      }
      continue;
    }
    // A scan code of 0 means that the layout has no key for the character.
    if (word.size() == 1 && UsLayoutKey(word[0]).scan != 0) {
      keys.push_back({UsLayoutKey(word[0]).scan, static_cast<uint8_t>(word[0]), 0, 0});
      continue;
    }
    error = "unknown key in the key script: " + word;
    return std::nullopt;
  }
  return keys;
}

KeyScriptPlatform::KeyScriptPlatform(Platform& inner, std::vector<ScriptedKey> script,
                                     std::function<uint64_t()> ticks,
                                     std::function<void()> on_first_main_frame)
    : inner_(inner),
      script_(std::move(script)),
      ticks_(std::move(ticks)),
      on_first_main_frame_(std::move(on_first_main_frame)) {}

// True when pending_ holds a code to read. It may take the next key from the script, so even a
// mere KeyPressed updates the keyboard state.
bool KeyScriptPlatform::ScriptKeyReady() {
  // Both codes of an extended key must be read before the next key is taken.
  if (!pending_.empty()) return true;
  while (next_ < script_.size()) {
    const ScriptedKey& key = script_[next_];
    if (key.wait_ticks == 0) break;
    // A pause is timed from when the script reaches it, so two in a row add up.
    if (!wait_until_) wait_until_ = ticks_() + key.wait_ticks;
    if (ticks_() < *wait_until_) return false;
    wait_until_.reset();
    ++next_;
  }
  if (next_ >= script_.size()) return false;
  const ScriptedKey& key = script_[next_++];
  // The key as the keyboard handler would have seen it: pressed and let go again.
  KeyboardState& keyboard = inner_.Keyboard();
  keyboard.LastScanCode = key.scan & 0x7F;
  keyboard.KeyStateTable[key.scan & 0x7F] = 0;
  // The swallowed event is the release of the key read before.
  keyboard.SwallowNextKey = 0;
  pending_.push_back(key.ch);
  // An extended key is read in two calls: F5 gives 0, then 0x3F.
  if (key.ch == 0) pending_.push_back(key.extended);
  return true;
}

void KeyScriptPlatform::Poll() {
  if (!frame_taken_ && inner_.Screen().columns == kScreenColumns) {
    // Set before the call, so the hook cannot run twice even if it leads back here.
    frame_taken_ = true;
    if (on_first_main_frame_) on_first_main_frame_();
  }
}

bool KeyScriptPlatform::KeyPressed() {
  Poll();
  if (ScriptKeyReady()) return true;
  return inner_.KeyPressed();
}

uint8_t KeyScriptPlatform::ReadKey() {
  Poll();
  for (;;) {
    if (ScriptKeyReady()) {
      const uint8_t code = pending_.front();
      pending_.erase(pending_.begin());
      return code;
    }
    // A pause in the script, or its end: the real keyboard may answer meanwhile.
    if (next_ >= script_.size()) return inner_.ReadKey();
    // The inner ReadKey is called only when a key is there; otherwise it could hold up the script
    // beyond the pause.
    if (inner_.KeyPressed()) return inner_.ReadKey();
    inner_.WaitTickFlag();
  }
}

void KeyScriptPlatform::Idle() {
  Poll();
  // While the script has anything left, the inner Idle is not used; a key that is ready returns at
  // once.
  if (next_ < script_.size() || !pending_.empty()) {
    // Time must pass for a pause to end.
    if (!ScriptKeyReady()) inner_.WaitTickFlag();
    return;
  }
  inner_.Idle();
}

}  // namespace klar
