/*
 * Checks that ReadParamTable fills a family's fixed-capacity table from one-based [ParaN]
 * sections, with the entry count taken from [Main] Number. The count falls back to a default when
 * absent, is clamped to the capacity and is read from leading digits only. A zero count returns
 * the table passed in with its entries. It also checks that LanguageTables reloads every family on
 * a language change while an earlier snapshot keeps its texts.
 */
#include "core/param_tables.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/language_texts_store.h"
#include "platform/paths.h"
#include "tests/support/temp_dir.h"

namespace lark {
namespace LARK_FILE_LOCAL {

// Binary mode keeps the \r\n line ends exactly as written, so the reader sees the same bytes on
// every platform.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ParamTablesTest, CountsCapacitiesAndMissingKeys) {
  test::TempDir dir;
  struct Case {
    ParamFamily family;
    std::string file;
    size_t loaded;  // entries holding a text afterwards
  } cases[] = {
      {ParamFamily::Sensor, "[Para1]\r\nTitle=Lux\r\n", 7},           // default 20, capacity 7
      {ParamFamily::Pw, "[Main]\r\nNumber=100\r\n", 34},              // clamped to capacity
      {ParamFamily::Inverter, "", 20},                                // default count
      {ParamFamily::Meter, "[Main]\r\nNumber= +3abc\r\n", 3},         // leading number only
      {ParamFamily::Regular, "[Main]\r\nNumber=-4\r\n", 0},           // nothing loaded
      {ParamFamily::Snmpv4, "[Main]\r\nNumber=99999999999\r\n", 48},  // beyond i32 clamps
  };
  for (const auto& c : cases) {
    WriteText(dir.file("p.ini"), c.file);
    // Each case starts from an empty table, so every entry that has() reports afterwards came from
    // this file alone.
    ParamTable t = ReadParamTable(Profile(dir.file("p.ini")), c.family, EmptyParamTable(c.family));
    size_t n = 0;
    for (size_t i = 0; i < t.capacity(); ++i) n += t.has(i);
    EXPECT_EQ(n, c.loaded) << ParamFamilyOf(c.family).word;
    // Capacity depends only on the family: a Number of 100 or 99999999999 is clamped to it and
    // never grows it.
    EXPECT_EQ(t.capacity(), ParamFamilyOf(c.family).capacity);
  }
}

TEST(ParamTablesTest, ZeroKeepsEarlierEntriesAndMissingUnitIsEmpty) {
  test::TempDir dir;
  WriteText(dir.file("p.ini"),
            "[Main]\r\nNumber=3\r\n[Para1]\r\nTitle=Volt\r\nUnit=V\r\n[Para3]\r\nTitle=Load\r\n");
  ParamTable first = ReadParamTable(Profile(dir.file("p.ini")), ParamFamily::Meter,
                                    EmptyParamTable(ParamFamily::Meter));
  EXPECT_EQ(first.title(0), "Volt");
  EXPECT_EQ(first.unit(0), "V");
  EXPECT_EQ(first.title(2), "Load");
  EXPECT_TRUE(first.has(2));
  EXPECT_EQ(first.unit(2), "");
  // Sections are one-based: [Para3] lands at index 2, so with Number=3 that slot holds Load with
  // an empty unit, and index 3 lies past the count.
  EXPECT_FALSE(first.has(3));
  EXPECT_EQ(first.title(99), "");

  WriteText(dir.file("p.ini"), "[Main]\r\nNumber=0\r\n[Para1]\r\nTitle=Other\r\n");
  // With Number=0 the title Other in [Para1] is not read, and the table passed in comes back with
  // its entries.
  ParamTable second = ReadParamTable(Profile(dir.file("p.ini")), ParamFamily::Meter, first);
  EXPECT_EQ(second.title(0), "Volt");
  EXPECT_EQ(second.title(2), "Load");
}

TEST(ParamTablesTest, LanguageChangeReloadsAllEightFamilies) {
  test::TempDir dir;
  for (const char* lang : {"English", "Deutsch"}) {
    MakeDirs(dir.file(lang));
    WriteText(dir.file(std::string(lang) + "/language.ini"), "[Common]\r\nT_1=x\r\n");
    for (const auto& f : kParamFamilies)
      WriteText(dir.file(std::string(lang) + "/" + std::string(f.file)),
                "[Main]\r\nNumber=1\r\n[Para1]\r\nTitle=" + std::string(lang) + "\r\n");
  }
  LanguageTables tables(dir.path());
  tables.load("English");
  // The test expects this snapshot to keep the English titles after the Deutsch load, so a load
  // must not change a table already handed out.
  auto english = tables.current();
  tables.load("Deutsch");
  for (const auto& f : kParamFamilies) {
    EXPECT_EQ(tables.current()->params.table(f.family).title(0), "Deutsch") << f.word;
    EXPECT_EQ(english->params.table(f.family).title(0), "English") << f.word;
  }
}

}  // namespace
}  // namespace lark
