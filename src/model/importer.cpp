/*
 * Tests emptiness and length before looking at characters, so a name of 65 commas fails for its
 * length.
 */
#include "model/importer.h"

#include <string>

namespace lorvex::model {

Status CheckImporterName(std::string_view name) {
  if (name.empty()) return Fail("The importer name is empty");
  if (name.size() > kMaxImporterNameLength) {
    return Fail("The importer name is longer than " + std::to_string(kMaxImporterNameLength) + " characters");
  }
  for (char c : name) {
    // Plain char may be signed: without the cast a UTF-8 byte such as 0xC3 would be negative and
    // pass for a control character.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return Fail("The importer name contains a control character");
    if (byte > 0x7f) {
      return Fail("The importer name contains a character outside ASCII, which the source columns cannot hold");
    }
    if (c == ',') return Fail("The importer name contains \",\", which separates names in /api/schema");
  }
  return {};
}

}  // namespace lorvex::model
