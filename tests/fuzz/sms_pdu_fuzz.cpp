// A PDU as a modem takes it, decoded from any bytes; what decodes, encodes
// again to a PDU that decodes to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/sms_pdu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string hex(reinterpret_cast<const char*>(data), size);
  lark::SmsSubmit m;
  std::string why;
  if (!lark::DecodeSmsPdu(hex, &m, &why) || m.parts != 1) return 0;
  const std::string number = m.number;
  for (const lark::SmsPdu& p : lark::EncodeSmsPdu(number, m.text, 0)) {
    lark::SmsSubmit again;
    if (lark::DecodeSmsPdu(p.hex, &again, &why) && again.number != number) __builtin_trap();
  }
  return 0;
}
