/*
 * Turns roles into their names and back, and checks user names by the importer rules with the
 * message reworded.
 */
#include "model/user.h"

#include "model/importer.h"

namespace lorvex::model {

std::string_view RoleName(Role role) {
  switch (role) {
    case Role::Reader:
      return "reader";
    case Role::Operator:
      return "operator";
    case Role::Admin:
      return "admin";
  }
  return "reader";
}

std::optional<Role> ParseRole(std::string_view name) {
  // Compares with RoleName's own output, so the two directions agree; the match is exact, so
  // "Admin" gives nullopt.
  for (Role role : {Role::Reader, Role::Operator, Role::Admin}) {
    if (RoleName(role) == name) return role;
  }
  return std::nullopt;
}

Status CheckUserName(std::string_view name) {
  auto checked = CheckImporterName(name);
  if (checked) return {};
  std::string message = checked.error().Message();
  constexpr std::string_view kImporter = "The importer name";
  // A message with another opening passes through unchanged.
  if (message.starts_with(kImporter)) message = "The user name" + message.substr(kImporter.size());
  return Fail(message);
}

}  // namespace lorvex::model
