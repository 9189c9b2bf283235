/*
 * Builds the fixed sample readings document, with the temperature entry's value text escaped into
 * its attribute.
 */
#include <string>
#include <string_view>

#include "tevrasim/device.h"

namespace tevrasim {
namespace {

// Escapes `text` for a double-quoted attribute value, so that any value text
// a test passes still gives a well-formed document.
std::string escapeAttribute(std::string_view text) {
  std::string escaped;
  // Only the ampersand, less-than and double quote are replaced; a greater-than and a single quote
  // are legal inside a double-quoted attribute and pass through.
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string sampleDocument(std::string_view temperature) {
  // The document is one literal split around the value: "21,5" gives value="21,5", and a"<& gives
  // value="a&quot;&lt;&amp;".
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
<version>1.0</version>
<hostname>lab1</hostname>
<ip>127.0.0.1</ip>
<port>80</port>
<date_gmt>2024-03-01 12:00:00</date_gmt>
<date_local>2024-03-01 13:00:00</date_local>
<contact>lab@example.org</contact>
<location>Lab 1</location>
<sensors>
<sensor id="0" name="Temperature" unit="C" status="0" uplim="35" lolim="10"/>
<sensor id="1" name="Humidity" unit="%" status="0" uplim="80" lolim="20"/>
</sensors>
<data>
<record>
<timestamp>1709294400</timestamp>
<date>2024-03-01</date>
<datetime>13:00:00</datetime>
<entry sensorid="0" name="Temperature" value=")" +
         escapeAttribute(temperature) + R"(" trend="0"/>
</record>
</data>
</root>
)";
}

}  // namespace tevrasim
