// The viewer's command line: fields as argv, conversions, the refusals that
// exit 2, and the start values per device kind.
#include "viewer/data/viewer_args.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "viewer/data/graph_model.h"

namespace lark {
namespace LARK_FILE_LOCAL {

// Builds a valid ten-field line: the title, the map name and path id joined by one backslash, the
// fallback root, the history depth, the history root, the low and high mask words, and the cls,
// comm and mib numbers that choose the device kind. `tail` appends the optional node id and
// database fields.
std::vector<std::string> Line(std::vector<std::string> tail = {}) {
  std::vector<std::string> f = {"UPS \"North\" 2", "Demo\\5", "/opt/lark", "12", "/var/hist",
                                "-2147483647",     "3",       "0",         "0",  "0"};
  f.insert(f.end(), tail.begin(), tail.end());
  return f;
}

TEST(ViewerArgsTest, FieldsAndConversions) {
  const ViewerArgs a = *ParseViewerArgs(Line(), nullptr).args;
  EXPECT_EQ(a.title, "UPS \"North\" 2");  // a quote in the title shifts nothing
  // The second field splits at its backslash: the C++ literal holds a single backslash, so "Demo"
  // is the map name and 5 is the path id.
  EXPECT_EQ(a.mapName, "Demo");
  EXPECT_EQ(a.pathId, 5);
  EXPECT_EQ(a.historyRoot, "/var/hist");
  // Bit 31 of the low number stays in the low half; the high half is its own.
  EXPECT_EQ(a.mask, 0x80000001ull | (3ull << 32));
  EXPECT_FALSE(a.fromDatabase);
  EXPECT_FALSE(a.textFile);
}

TEST(ViewerArgsTest, OptionalDatabaseFields) {
  struct Case {
    std::vector<std::string> tail;
    const char* env;
    bool fromDb;
    std::string account, password;
  } cases[] = {
      {{"7"}, nullptr, false, "", ""},  // ends after the node id: month files
      {{"7", "lark"}, nullptr, true, "", ""},
      {{"7", "", "night shift", "pw 1"}, nullptr, true, "night shift", "pw 1"},
      {{"7", "lark", "ops"}, "from-env", true, "ops", "from-env"},
      {{"7", "lark", "ops", "given"}, "from-env", true, "ops", "given"},
  };
  // Any field after the node id selects the database, even an empty one as in the third case. The
  // environment value fills the password only while the password field is absent, and a given
  // password wins over it.
  for (const Case& c : cases) {
    const ViewerArgs a = *ParseViewerArgs(Line(c.tail), c.env).args;
    EXPECT_EQ(a.nodeId, 7);
    EXPECT_EQ(a.fromDatabase, c.fromDb);
    EXPECT_EQ(a.account, c.account);
    EXPECT_EQ(a.password, c.password);
  }
}

TEST(ViewerArgsTest, RefusedLines) {
  // Copies the valid line with field `i` replaced, so each bad case differs from a good line in
  // one field only.
  auto with = [](size_t i, const std::string& v) {
    auto f = Line();
    f[i] = v;
    return f;
  };
  // Nine fields are one short of the minimum of ten and fifteen are one over the maximum of
  // fourteen. The map cases are a ".." name, no backslash at all, a non-digit id, a slash in the
  // map part, a ".." component and an empty id.
  const std::vector<std::vector<std::string>> bad = {
      {"t", "Demo\\5", "/opt", "12", "/h", "0", "0", "0", "0"},  // too few
      Line({"1", "dsn", "acc", "pw", "extra"}),                  // too many
      with(1, "..\\5"),
      with(1, "Demo"),
      with(1, "Demo\\5x"),
      with(1, "/5"),
      with(1, "a/b\\5"),
      with(1, "Demo\\..\\5"),
      with(1, "Demo\\"),
  };
  for (const auto& f : bad) {
    const ViewerArgsResult r = ParseViewerArgs(f, nullptr);
    // A refusal yields no args, and the streamed field names the failing case.
    EXPECT_FALSE(r.args) << f[1];
    EXPECT_FALSE(r.error.empty());
  }
}

TEST(ViewerArgsTest, DepthAndRoot) {
  struct Case {
    std::string depth, root;
    int want;
    std::string wantRoot;
  } cases[] = {{"6", "/h", 6, "/h"},       {"0", "NONE", 1, "/opt/lark"},
               {"-5", "", 1, "/opt/lark"}, {"99999999999", "C:\\hist", 100, "C:/hist"},
               {"abc", "/h", 1, "/h"},     {"100", "/h", 100, "/h"}};
  // Depth is clamped to 1..100, so 0, negatives and non-numbers give 1 and an overflowing number
  // gives 100. A root of NONE or an empty root falls back to the third field, and backslashes in a
  // root become slashes.
  for (const Case& c : cases) {
    auto f = Line();
    f[3] = c.depth;
    f[4] = c.root;
    const ViewerArgs a = *ParseViewerArgs(f, nullptr).args;
    EXPECT_EQ(a.historyDepth, c.want) << c.depth;
    EXPECT_EQ(a.historyRoot, c.wantRoot);
  }
}

TEST(ViewerArgsTest, StartValuesPerKind) {
  struct Case {
    int cls, comm, mib;
    std::array<int, 5> params;
    const char* scale;
    bool textFile;
  } cases[] = {
      {2, 0, 7, {0, 1, 2, 3, 4}, "100", true},      {2, 0, 6, {15, 16, 11, 12, 9}, "200", true},
      {2, 0, 1, {1, 10, 13, 34, 36}, "25", false},  {0, 8, 0, {0, 1, 3, 4, 7}, "100", true},
      {0, 9, 0, {0, 1, 1, 3, 3}, "100", true},      {0, 3, 0, {14, 29, 45, 35, 54}, "25", false},
      {3, 0, 0, {1, 16, 19, 47, 48}, "25", false},  {0, 0, 0, {1, 16, 19, 47, 48}, "25", false},
      {5, 0, 0, {-1, -1, -1, -1, -1}, "25", false},
  };
  // Each case is a kind (cls/comm/mib), its five default curve parameters, its scale label and
  // whether its history is a text file; cls 5 has no default curves at all.
  for (const Case& c : cases) {
    auto f = Line();
    f[5] = "-1";  // every bit
    f[6] = "-1";
    f[7] = std::to_string(c.cls);
    f[8] = std::to_string(c.comm);
    f[9] = std::to_string(c.mib);
    const ViewerArgs a = *ParseViewerArgs(f, nullptr).args;
    GraphViewState s;
    SetDefaultCurves(a, s);
    EXPECT_EQ(s.params, c.params) << c.cls << "/" << c.comm << "/" << c.mib;
    // s.scale indexes kScales, and the label text of that entry is compared here.
    EXPECT_STREQ(kScales[static_cast<size_t>(s.scale)].text, c.scale);
    EXPECT_EQ(a.textFile, c.textFile);
  }
}

TEST(ViewerArgsTest, DefaultParameterWithClearBitIsNone) {
  auto f = Line();
  // Only low-word bits 1 and 19 are set and the high word is 0. Of the cls 0/comm 0/mib 0 defaults
  // {1, 16, 19, 47, 48}, only 1 and 19 survive, and each cleared one becomes -1.
  f[5] = std::to_string((1 << 1) | (1 << 19));
  f[6] = "0";
  GraphViewState s;
  SetDefaultCurves(*ParseViewerArgs(f, nullptr).args, s);
  EXPECT_EQ(s.params, (std::array<int, 5>{1, -1, 19, -1, -1}));
}

}  // namespace
}  // namespace lark
