/*
 * Checks the SMS PDU encoder and decoder against golden hex, the split of long texts into linked
 * parts that share one reference, the UTF-8 to UTF-16 converter and how it replaces bad input,
 * number validation and the choice of PDU mode. It also checks that DecodeSmsPdu reads back every
 * encoder output and refuses malformed frames with a reason. EncodeSmsPdu returns one entry per
 * part, each holding its hex text and an octet count. DecodeSmsPdu fills an SmsSubmit and a reason
 * string.
 */
#include "common/sms_pdu.h"

#include <gtest/gtest.h>

namespace lark {
namespace LARK_FILE_LOCAL {

// The octet count is the hex length in octets less the leading octet: 30 hex digits are 15 octets,
// counted as 14, and 26 digits give 12.
TEST(SmsPdu, GoldenSingleMessages) {
  struct Case {
    const char* number;
    const char* text;
    const char* hex;
    int octets;
  };
  for (const Case& c : {
           Case{"123", "hi", "003100038121F30008A70400680069", 14},
           Case{"+123", "hi", "003100039121F30008A70400680069", 14},
           Case{"1234", "\xc3\xa9", "00310004812143" "0008A70200E9", 12},
       }) {
    // The third argument is the reference for linked parts; a single-part message carries none, as
    // the decode test shows with ref -1.
    auto pdus = EncodeSmsPdu(c.number, c.text, 0);
    ASSERT_EQ(pdus.size(), 1u);
    EXPECT_EQ(pdus[0].hex, c.hex) << c.number;
    EXPECT_EQ(pdus[0].octets, c.octets) << c.number;
  }
}

// 100 UCS-2 units do not fit one message, so they are split into two parts that share reference
// 0x2A.
TEST(SmsPdu, LongTextsAreLinkedParts) {
  auto pdus = EncodeSmsPdu("123", std::string(100, 'a'), 0x2A);
  ASSERT_EQ(pdus.size(), 2u);
  for (size_t i = 0; i < pdus.size(); ++i) {
    // Every linked part starts with the same six hex digits, which differ from the single
    // messages' start by the header flag in the first octet.
    EXPECT_EQ(pdus[i].hex.substr(0, 6), "007100");
    // UDL, then the header: reference 2A, two parts, this one.
    std::string head = pdus[i].hex.substr(20, 14);
    EXPECT_EQ(head.substr(2), "0500032A020" + std::to_string(i + 1)) << head;
    EXPECT_EQ(static_cast<size_t>(pdus[i].octets), pdus[i].hex.size() / 2 - 1);
  }
  // 0x8C is 140: 6 header octets plus 67 UCS-2 units of two octets each, so one linked part
  // carries 67 units.
  EXPECT_EQ(pdus[0].hex.substr(20, 2), "8C") << "6 header octets and 67 units";
  // 70 units, 140 octets, still fit in one unlinked message.
  EXPECT_EQ(EncodeSmsPdu("123", std::string(70, 'a'), 0).size(), 1u);
  // A pair of surrogates is never cut between parts.
  std::string text = std::string(66, 'a') + "\xf0\x9f\x98\x80" + "bbbbb";
  auto split = EncodeSmsPdu("123", text, 0);
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0].hex.find("D83D"), std::string::npos);
  // Offset 34 lies just past the length and header, so the pair opens the second part's text.
  EXPECT_EQ(split[1].hex.substr(34, 8), "D83DDE00");
}

// Each byte of a malformed sequence becomes one U+FFFD: a cut-off three-byte sequence gives two,
// an overlong pair two, and an encoded surrogate three.
TEST(SmsPdu, Utf8ToUtf16) {
  struct Case {
    const char* utf8;
    std::u16string want;
  };
  for (const Case& c : {
           Case{"A\xc3\xa9", u"A\u00e9"},
           Case{"\xe4\xb8\xad", u"\u4e2d"},
           Case{"\xf0\x9f\x98\x80", u"\xd83d\xde00"},
           Case{"\xff", u"\xfffd"},
           Case{"\xe4\xb8", u"\xfffd\xfffd"},          // cut short
           Case{"\xc0\x80", u"\xfffd\xfffd"},          // overlong
           Case{"\xed\xa0\x80", u"\xfffd\xfffd\xfffd"},  // a surrogate in UTF-8
       }) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.want) << c.utf8;
  }
}

// A valid number is one optional leading '+' followed by 1 to 20 digits; spaces, quotes, CR and a
// second '+' are refused.
TEST(SmsPdu, NumbersAndModes) {
  struct Case {
    const char* number;
    bool ok;
  };
  for (const Case& c : {Case{"+4917012345", true}, Case{"123", true}, Case{"", false},
                        Case{"+", false}, Case{"12\"", false}, Case{"1 2", false},
                        Case{"123456789012345678901", false}, Case{"12345678901234567890", true},
                        Case{"++1", false}, Case{"12\r", false}}) {
    EXPECT_EQ(IsValidSmsNumber(c.number), c.ok) << c.number;
  }
  // Plain ASCII with a newline needs no PDU mode; any non-ASCII byte or a tab does.
  EXPECT_FALSE(NeedsPduMode("UPS=A\nmains lost(S/Ops)"));
  EXPECT_TRUE(NeedsPduMode("caf\xc3\xa9"));
  EXPECT_TRUE(NeedsPduMode("tab\there"));
}

// What the encoder writes reads back whole: the number, the text, and for a
// linked message each part's place.
TEST(SmsPdu, DecodeReadsBackWhatIsEncoded) {
  // The last case pairs a 20-digit number with 151 characters, so the longest number crosses
  // linked parts.
  struct Case {
    const char* number;
    std::string text;
  };
  const Case cases[] = {
      {"+15550100", "UPS:UPS 1\nOn battery"},
      {"1234", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"},
      {"123", "pair \xf0\x9f\x94\x8b end"},
      {"+12345678901234567890", std::string(150, 'x') + "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const auto pdus = EncodeSmsPdu(c.number, c.text, 0x2A);
    std::string joined;
    for (size_t p = 0; p < pdus.size(); ++p) {
      SmsSubmit m;
      std::string why;
      ASSERT_TRUE(DecodeSmsPdu(pdus[p].hex, &m, &why)) << why;
      EXPECT_EQ(m.number, c.number);
      EXPECT_EQ(m.parts, static_cast<int>(pdus.size()));
      EXPECT_EQ(m.part, static_cast<int>(p + 1));
      // A single message reports ref -1; only linked parts carry the reference given to the
      // encoder.
      EXPECT_EQ(m.ref, pdus.size() > 1 ? 0x2A : -1);
      joined += m.text;
    }
    // Joining the parts' texts in order must give back the original UTF-8, so no part ends
    // mid-character.
    EXPECT_EQ(joined, c.text);
  }
}

TEST(SmsPdu, DecodeRefusesWhatIsNoSubmitPdu) {
  // `good` is the "+123" golden PDU, and most cases below alter one field of it.
  const std::string good = "003100039121F30008A70400680069";
  struct Case {
    const char* what;
    std::string hex;
  };
  const Case cases[] = {
      {"empty", ""},
      {"odd digits", good + "0"},
      {"not hex", "0031000391ZZF30008A70400680069"},
      {"too long", std::string(2 * (kSmsMaxPduOctets + 1), '0')},
      {"service centre past the end", "09"},
      {"a DELIVER, not a SUBMIT", "000000039121F30008A70400680069"},
      {"no digits", "0031000091"},
      {"21 digits", "00310015910000000000000000000000"},
      {"number cut", "003100039121"},
      {"padding not F", "003100039121130008A70400680069"},
      {"letter in the number", "0031000391A1F30008A70400680069"},
      {"7-bit text", "003100039121F30000A70400680069"},
      {"validity cut", "003900039121F30008"},
      {"length beyond the data", "003100039121F30008A70500680069"},
      {"length short of the data", "003100039121F30008A70300680069"},
      {"odd UCS-2", "003100039121F30008A703006800"},
      {"header flag, no data", "007100039121F30008A700"},
      {"header past the data", "007100039121F30008A702090000"},
      {"part beyond the parts", "007100039121F30008A706050003010203"},
      {"element past the header", "007100039121F30008A70403000801"},
  };
  for (const Case& c : cases) {
    SmsSubmit m;
    std::string why;
    // Every refusal must also leave a reason in `why`.
    EXPECT_FALSE(DecodeSmsPdu(c.hex, &m, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

}  // namespace
}  // namespace lark
