/*
 * Loads the texts a console and the service show in the chosen language. LoadLanguageTexts starts
 * from the previous LanguageTexts and reads each table of a language Profile into it. The
 * accessors return one-based entries as views, and give an empty view when the number is out of
 * range. Every profile read goes through ReadTableText, which cuts the value to a byte limit at a
 * UTF-8 character boundary. The other helpers shape text for one-line logs: they fill the first
 * %s, compose an operator record from its numbered message, parse a decimal with clamping and
 * blank out line and field breaks.
 */
#include "core/language_texts.h"

#include <climits>
#include <cstdio>

#include "common/bytes.h"

namespace lark {

namespace {

// Builds a numbered key: TextKey("CP_", 3) gives "CP_3".
std::string TextKey(const char* prefix, int n) { return std::string(prefix) + std::to_string(n); }

// Every slot is overwritten, and an absent key gives an empty string; with first 4 and N 7 the
// keys read are G_4 to G_10.
template <size_t N>
void ReadLabels(const Profile& p, std::string_view section, const char* prefix, int first,
                std::array<std::string, N>& out) {
  for (size_t i = 0; i < N; ++i)
    out[i] =
        ReadTableText(p, section, TextKey(prefix, first + static_cast<int>(i)), "", kLanguageTextMax);
}

// One-based: n 1 reads a[0], while 0 or anything past N gives an empty view.
template <size_t N>
std::string_view At(const std::array<std::string, N>& a, int n) {
  if (n < 1 || static_cast<size_t>(n) > N) return {};
  return a[static_cast<size_t>(n - 1)];
}

}  // namespace

const LevelNames& EnglishLevelNames() {
  static const LevelNames names = {"Serious", "Warning", "Information"};
  return names;
}

// A slot that was never loaded holds no value and reads as empty, the same as a number outside
// 1..kCommonTextCount.
std::string_view LanguageTexts::commonText(int n) const {
  if (n < 1 || n > kCommonTextCount) return {};
  const auto& e = common[static_cast<size_t>(n - 1)];
  return e ? std::string_view(*e) : std::string_view();
}

std::string_view LanguageTexts::componentText(int n) const { return At(component, n); }
std::string_view LanguageTexts::systemMessage(int n) const { return At(systemMessages, n); }

LanguageTexts InitialLanguageTexts() {
  LanguageTexts t;
  t.accessMode = {"Unknown", "Read Only", "Read/Write"};
  // "Off Line," and "Splite Phase" are the words consoles have always shown.
  t.upsType = {"On Line", "Off Line,", "Line Interactive", "3Phase On Line", "Splite Phase",
               "Others",  "HVDC"};
  return t;
}

LanguageTexts LoadLanguageTexts(const Profile& lang, const LanguageTexts& previous) {
  // Copying previous lets a common text that the file lacks keep its earlier value.
  LanguageTexts t = previous;
  for (int n = 1; n <= kCommonTextCount; ++n) {
    std::string v = ReadTableText(lang, "Common", TextKey("T_", n), "", kLanguageTextMax);
    // Only a non-empty value replaces a common text.
    if (!v.empty()) t.common[static_cast<size_t>(n - 1)] = std::move(v);
  }
  const LevelNames& english = EnglishLevelNames();
  for (size_t i = 0; i < 3; ++i) {
    // Each level is keyed by its English word and defaults to it, so a file without this section
    // yields the English names.
    std::string v = ReadTableText(lang, "Warn-Level", english[i], english[i], kLevelNameMax);
    t.levelNames[i] = v.empty() ? english[i] : v;
  }
  ReadLabels(lang, "Component", "CP_", 1, t.component);
  ReadLabels(lang, "General", "G_", 1, t.accessMode);
  // The UPS types follow the three access-mode labels G_1..G_3.
  ReadLabels(lang, "General", "G_", 4, t.upsType);
  ReadLabels(lang, "General", "G_", 11, t.general);
  ReadLabels(lang, "Power-Module", "PM_", 1, t.powerModule);
  ReadLabels(lang, "Summary", "S_", 1, t.summary);
  ReadLabels(lang, "System-Message", "S_", 1, t.systemMessages);
  return t;
}

// Only the first %s is replaced: "Console %s connected" with "pc1" gives "Console pc1 connected".
// Text without %s comes back unchanged.
std::string FormatLanguageText(std::string_view text, std::string_view arg) {
  size_t at = text.find("%s");
  if (at == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + arg.size());
  out.append(text.substr(0, at));
  out.append(arg);
  out.append(text.substr(at + 2));
  return out;
}

std::string ComposeOperatorLogText(const Profile& lang, uint32_t code, const char* detail) {
  std::string text;
  // Code 0 reads M_1; the blank is added even when detail is null.
  if (code < kOperatorMessageCount) {
    text = ReadTableText(lang, "Operator-Message", TextKey("M_", static_cast<int>(code) + 1), "",
                         kOperatorMessageMax);
    text += ' ';
    if (detail != nullptr) text += detail;
  } else if (detail != nullptr) {
    text = detail;
  }
  return std::string(CutUtf8(text, kOperatorLogTextMax));
}

int32_t ParseDecimalClamped(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool neg = false;
  // The accumulator saturates at INT32_MAX + 1, so "-2147483648" yields INT32_MIN exactly and
  // "2147483648" clamps to INT32_MAX. No digit string can overflow int64, and input with no digits
  // gives 0.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > static_cast<int64_t>(INT32_MAX) + 1) v = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

std::string OneLineText(std::string_view s) {
  std::string out(s);
  // Each break character becomes one blank, so the length stays the same and a value cannot add a
  // line or a tab-separated field.
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\t' || c == '\0') c = ' ';
  return out;
}

std::string ReadTableText(const Profile& p, std::string_view section, std::string_view key,
                          std::string_view def, size_t maxBytes) {
  // Generous read room; the value is then cut at a character boundary.
  constexpr size_t kReadRoom = 4096;
  return std::string(CutUtf8(p.getString(section, key, def, kReadRoom), maxBytes));
}

}  // namespace lark
