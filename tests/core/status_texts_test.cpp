/*
 * Checks the status text tables in three ways. It checks the built-in English defaults, including
 * their sizes and exact spellings. It checks localisation from a language's component (CP_) and
 * common (T_) texts, with an empty profile supplying nothing. It also loads two language folders
 * through LanguageTables, where the second file's [Status] section holds only S_33, and counts how
 * many entries differ.
 */
#include "core/status_texts.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/language_texts_english.h"
#include "core/language_texts_store.h"
#include "platform/paths.h"
#include "tests/support/temp_dir.h"

namespace lark {
namespace LARK_FILE_LOCAL {

// Binary mode keeps "\r\n" line ends byte for byte, and an empty text still creates the file.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Walks every table by a's sizes and indexes b the same way, so both arguments must have tables of
// matching lengths.
size_t CountDifferences(const StatusTexts& a, const StatusTexts& b) {
  size_t n = 0;
  for (size_t t = 0; t < kStatusTableCount; ++t)
    for (size_t i = 0; i < a.tables[t].size(); ++i) n += a.tables[t][i] != b.tables[t][i];
  return n;
}

TEST(StatusTextsTest, EnglishDefaultsAsTheyStand) {
  StatusTexts s = DefaultStatusTexts();
  EXPECT_EQ(s.totalTexts(), kStatusTextTotal);
  // Expected strings are the defaults exactly as spelt, so any edit to a default text breaks this
  // check.
  EXPECT_EQ(s.text(StatusTable::FaultWords1, 1), "Over Waning");
  EXPECT_EQ(s.text(StatusTable::ModularAlarm, 18), "Bpass Static Switch Fail");
  EXPECT_EQ(s.text(StatusTable::FaultLabels2, 9), "DC Bus");
  EXPECT_EQ(s.text(StatusTable::FaultLabels7, 2), "Cabinet.:");
  EXPECT_EQ(s.text(StatusTable::UpsAlarm, 20), "");  // out of range reads empty
  // Label table k and word table k must stay the same length for every k from 1 to 10.
  for (int k = 1; k <= 10; ++k)
    EXPECT_EQ(StatusTableSize(FaultLabels(k)), StatusTableSize(FaultWords(k))) << k;
  // 13 keys are left out: S_106 plus the twelve S_147..S_158.
  EXPECT_EQ(EnglishStatusKeys().size(), 180u - 13u);  // S_106 and S_147..S_158 feed nothing
}

TEST(StatusTextsTest, ComponentAndCommonRules) {
  test::TempDir dir;
  LanguageTexts lang = InitialLanguageTexts();
  // Component indices are zero based, so index 25 is CP_26.
  lang.component[25] = "Temp";     // CP_26
  lang.component[26] = "DC Bus";   // CP_27
  lang.component[0] = "Umgehung";  // CP_1
  StatusTexts s = DefaultStatusTexts();
  // An empty profile file means every localised text below comes from lang alone.
  WriteText(dir.file("l.ini"), "");
  LocaliseStatusTexts(s, Profile(dir.file("l.ini")), lang);
  // Label entries are the component text with ":" appended, and one CP_26 feeds entries in several
  // label tables.
  EXPECT_EQ(s.text(StatusTable::FaultLabels1, 1), "Temp:");
  EXPECT_EQ(s.text(StatusTable::FaultLabels4, 1), "Temp:");
  EXPECT_EQ(s.text(StatusTable::FaultLabels9, 0), "Temp:");
  EXPECT_EQ(s.text(StatusTable::FaultLabels2, 9), "DC Bus:");
  EXPECT_EQ(s.text(StatusTable::ComponentName, 4), "Umgehung");
  // An empty component leaves the name empty, while an empty label source still gets its colon, as
  // the next check shows.
  EXPECT_EQ(s.text(StatusTable::ComponentName, 0), "");  // empty CP_23
  EXPECT_EQ(s.text(StatusTable::FaultLabels3, 0), ":");  // empty CP_8
  EXPECT_EQ(s.text(StatusTable::ModularAlarm, 19), "General Alarm");
  EXPECT_EQ(s.text(StatusTable::ComponentName, 5), "");
  EXPECT_EQ(s.text(StatusTable::FaultLabels1, 9), "");  // no source
  // No T_9 in any language so far: the three "Normal" entries stay.
  EXPECT_EQ(s.text(StatusTable::OutputSource, 0), "Normal");
  // common[8] is T_9. Localising again over already localised texts replaces all three entries
  // tied to it, while BatteryStatus 7 keeps "Normal".
  lang.common[8] = "Normaal";
  LocaliseStatusTexts(s, Profile(dir.file("l.ini")), lang);
  EXPECT_EQ(s.text(StatusTable::OutputSource, 0), "Normaal");
  EXPECT_EQ(s.text(StatusTable::BatteryStatus, 0), "Normaal");
  EXPECT_EQ(s.text(StatusTable::NormalReducedLow, 0), "Normaal");
  EXPECT_EQ(s.text(StatusTable::BatteryStatus, 7), "Normal");
}

TEST(StatusTextsTest, OnlyS33ChangesExactlyOneText) {
  test::TempDir dir;
  std::string english;
  for (const auto& [name, text] : EnglishLanguageFiles())
    if (name == "language.ini") english = text;
  // The English file with its [Status] section cut down to S_33.
  size_t status = english.find("[Status]");
  // The cut runs from "[Status]" up to the "\r\n[" that opens the following section, so every
  // other section stays intact.
  size_t next = english.find("\r\n[", status + 1);
  std::string translated =
      english.substr(0, status) + "[Status]\r\nS_33=Umgehung aktiv" + english.substr(next);
  MakeDirs(dir.file("English"));
  MakeDirs(dir.file("Deutsch"));
  WriteText(dir.file("English/language.ini"), english);
  WriteText(dir.file("Deutsch/language.ini"), translated);

  LanguageTables tables(dir.path());
  tables.load("English");
  // The snapshot taken before the second load stays readable after it, which the comparison relies
  // on.
  auto before = tables.current();
  tables.load("Deutsch");
  auto after = tables.current();
  // Only one difference means that S_ keys absent from the Deutsch file keep their English texts.
  EXPECT_EQ(CountDifferences(before->status, after->status), 1u);
  EXPECT_EQ(after->status.text(StatusTable::UpsAlarm, 1), "Umgehung aktiv");
  EXPECT_EQ(after->status.totalTexts(), kStatusTextTotal);
}

}  // namespace
}  // namespace lark
