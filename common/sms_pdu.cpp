/*
 * Builds and reads SMS-SUBMIT PDUs as upper-case hex with UCS-2 text. EncodeSmsPdu writes a
 * checked number as a swapped-digit address, converts the UTF-8 text with Utf8ToUtf16, splits it
 * into one message or linked parts, and writes each unit high byte first. DecodeSmsPdu reverses
 * this. It turns the hex into octets, walks them with PduCursor, whose reads fail at the end
 * instead of running past it, and rebuilds number, header and UTF-8 text through PutUtf8.
 */
#include "common/sms_pdu.h"

#include <algorithm>
#include <cstdio>

namespace lark {

bool IsValidSmsNumber(std::string_view number) {
  // Only one leading "+" is dropped, so "+" alone fails the empty test and "++1" fails on its
  // second "+".
  if (!number.empty() && number[0] == '+') number.remove_prefix(1);
  if (number.empty() || number.size() > kSmsMaxNumberDigits) return false;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<uint8_t>(text[i]);
    // The lead byte gives the count of continuation bytes: 0 for ASCII, 1 to 3 for longer forms. 4
    // marks a stray continuation byte or a byte above 0xF7, which always becomes U+FFFD.
    size_t need = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 4;
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (need == 0) {
      cp = b;
    } else if (need <= 3 && need <= text.size() - i - 1) {
      // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07. For C3 A9 that is 0x03,
      // then (0x03 << 6) | 0x29 = 0xE9.
      uint32_t v = b & (0x3Fu >> need);
      bool ok = true;
      for (size_t k = 1; k <= need; ++k) {
        auto c = static_cast<uint8_t>(text[i + k]);
        if ((c & 0xC0) != 0x80) ok = false;
        v = (v << 6) | (c & 0x3Fu);
      }
      // Overlong forms (below kMin), values past U+10FFFF and surrogate code points are refused.
      // Then len stays 1, so only the lead byte is replaced and the bytes after it are read again
      // as new starts.
      if (ok && v >= kMin[need] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        cp = v;
        len = need + 1;
      }
    }
    i += len;
    // U+1F600 minus 0x10000 is 0xF600, which splits into 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

bool NeedsPduMode(std::string_view text) {
  for (char c : text) {
    auto u = static_cast<uint8_t>(c);
    // Tab, CR, DEL and every byte of a multi-byte UTF-8 character count as outside text mode; LF
    // is the only control byte let through.
    if (c != '\n' && (u < 0x20 || u > 0x7E)) return true;
  }
  return false;
}

namespace {

void Hex(std::string& out, uint32_t octet) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", octet & 0xFFu);
  out += buf;
}

}  // namespace

std::vector<SmsPdu> EncodeSmsPdu(std::string_view number, std::string_view text, uint8_t ref) {
  std::string address;
  bool international = !number.empty() && number[0] == '+';
  if (international) number.remove_prefix(1);
  // The count leaves out the "+": "12345" gives 05 81 21 43 F5, with each pair swapped and an odd
  // last digit padded with F.
  Hex(address, static_cast<uint32_t>(number.size()));
  address += international ? "91" : "81";
  for (size_t i = 0; i < number.size(); i += 2) {
    address += i + 1 < number.size() ? number[i + 1] : 'F';
    address += number[i];
  }

  std::u16string units = Utf8ToUtf16(text);
  std::vector<std::u16string> parts;
  // At most 70 units go as one message without a header, which is 140 octets. An empty text still
  // gives one PDU, with no data.
  if (units.size() <= kSmsSingleUnits) {
    parts.push_back(units);
  } else {
    // Each part holds 67 units, which is 134 octets plus the 6-octet header. Text past
    // kSmsMaxParts parts is dropped; 150 units give parts of 67, 67 and 16.
    for (size_t at = 0; at < units.size() && parts.size() < kSmsMaxParts;) {
      size_t n = std::min(kSmsPartUnits, units.size() - at);
      // A surrogate pair stays in one part.
      if (at + n < units.size() && units[at + n - 1] >= 0xD800 && units[at + n - 1] <= 0xDBFF) --n;
      parts.push_back(units.substr(at, n));
      at += n;
    }
  }
  const bool linked = parts.size() > 1;
  std::vector<SmsPdu> out;
  for (size_t p = 0; p < parts.size(); ++p) {
    // 0x71 differs from 0x31 only by the user-data-header bit.
    std::string hex = linked ? "007100" : "003100";
    hex += address;
    hex += "0008A7";
    std::string data;
    if (linked) {
      data += "050003";
      Hex(data, ref);
      Hex(data, static_cast<uint32_t>(parts.size()));
      Hex(data, static_cast<uint32_t>(p + 1));
    }
    for (char16_t u : parts[p]) {
      Hex(data, static_cast<uint32_t>(u) >> 8);
      Hex(data, u);
    }
    // The length counts octets, header included. For "hi" to a 10-digit number this gives 04, and
    // 18 octets in all, so octets is 17.
    Hex(hex, static_cast<uint32_t>(data.size() / 2));
    hex += data;
    out.push_back(SmsPdu{hex, static_cast<int>(hex.size() / 2 - 1)});
  }
  return out;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void PutUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The octets of the PDU with a read position; every read fails at the end.
class PduCursor {
 public:
  explicit PduCursor(std::vector<uint8_t> octets) : o_(std::move(octets)) {}
  bool take(uint8_t* v) {
    if (at_ >= o_.size()) return false;
    *v = o_[at_++];
    return true;
  }
  bool skip(size_t n) {
    if (n > o_.size() - at_) return false;
    at_ += n;
    return true;
  }
  size_t left() const { return o_.size() - at_; }
  const uint8_t* here() const { return o_.data() + at_; }

 private:
  std::vector<uint8_t> o_;
  size_t at_ = 0;
};

}  // namespace

bool DecodeSmsPdu(std::string_view hex, SmsSubmit* out, std::string* why) {
  auto fail = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  *out = SmsSubmit{};
  if (hex.size() % 2 != 0) return fail("odd number of hex digits");
  if (hex.size() / 2 > kSmsMaxPduOctets) return fail("longer than a PDU");
  std::vector<uint8_t> octets;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return fail("not hex");
    octets.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  PduCursor c(std::move(octets));
  uint8_t scaLength = 0, first = 0, mr = 0, digits = 0, toa = 0, pid = 0, dcs = 0, udl = 0;
  // The service-centre address is skipped unread; it only has to lie inside the PDU.
  if (!c.take(&scaLength) || !c.skip(scaLength)) return fail("service-centre address cut");
  if (!c.take(&first) || (first & 0x03) != 0x01) return fail("not an SMS-SUBMIT");
  if (!c.take(&mr) || !c.take(&digits) || !c.take(&toa)) return fail("address cut");
  if (digits == 0 || digits > kSmsMaxNumberDigits) return fail("number length out of range");
  // Only type 0x91 adds the "+"; any other type is accepted and gives bare digits.
  if (toa == 0x91) out->number = "+";
  int read = 0;
  // Digits come low nibble first. The test read == digits only hits with an odd count: for 5
  // digits the sixth nibble must be F.
  for (int i = 0; i < (digits + 1) / 2; ++i) {
    uint8_t pair = 0;
    if (!c.take(&pair)) return fail("address cut");
    for (int n : {pair & 0x0F, pair >> 4}) {
      if (read++ == digits) {
        if (n != 0x0F) return fail("address padding not F");
      } else if (n > 9) {
        return fail("not a digit in the number");
      } else {
        out->number += static_cast<char>('0' + n);
      }
    }
  }
  if (!c.take(&pid) || !c.take(&dcs)) return fail("coding cut");
  // Bits outside 0xCC are ignored, so the 0x08 of EncodeSmsPdu passes, and so do values that
  // differ only in those bits.
  if ((dcs & 0xCC) != 0x08) return fail("not UCS-2 text");
  const int vpf = (first >> 3) & 0x03;
  // These are the first octet's bits 3 and 4: 0 means no validity, 2 one octet, 1 or 3 seven
  // octets. 0x31 gives 2.
  if (!c.skip(vpf == 0 ? 0 : vpf == 2 ? 1 : 7)) return fail("validity cut");
  if (!c.take(&udl)) return fail("user-data length cut");
  // Trailing octets are refused as well as missing ones.
  if (udl != c.left()) return fail("user-data length differs from the data");
  const uint8_t* ud = c.here();
  size_t at = 0;
  if (first & 0x40) {
    if (udl == 0) return fail("header missing");
    const size_t udhl = ud[0];
    if (udhl + 1 > udl) return fail("header past the user data");
    for (size_t ie = 1; ie + 1 < udhl + 1;) {
      const uint8_t id = ud[ie], len = ud[ie + 1];
      if (ie + 2 + len > udhl + 1) return fail("header element past the header");
      // Only the concatenation element with an 8-bit reference is read; other elements are stepped
      // over, and of several such elements the last one wins.
      if (id == 0x00 && len == 3) {
        out->ref = ud[ie + 2];
        out->parts = ud[ie + 3];
        out->part = ud[ie + 4];
        if (out->parts < 1 || out->part < 1 || out->part > out->parts)
          return fail("part out of range");
      }
      ie += 2 + len;
    }
    at = udhl + 1;
  }
  if ((udl - at) % 2 != 0) return fail("odd UCS-2 data");
  for (; at < udl; at += 2) {
    const uint32_t u = static_cast<uint32_t>(ud[at]) << 8 | ud[at + 1];
    // A high unit joins the next only when a whole low surrogate follows: D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = U+1F600. A lone half of either kind becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && at + 4 <= udl) {
      const uint32_t low = static_cast<uint32_t>(ud[at + 2]) << 8 | ud[at + 3];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        PutUtf8(out->text, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        at += 2;
        continue;
      }
    }
    PutUtf8(out->text, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
  }
  return true;
}

}  // namespace lark
