// The importers' proof of identity: a per-source token in the query string.
#pragma once

#include <string>
#include <string_view>

#include "common/context.h"
#include "common/error.h"
#include "model/contracts.h"

namespace lorvex::server {

struct TokenCheck {
  bool Valid = false;
  std::string Source;  // the source the token belongs to, when valid
};

// A new importer token: 32 bytes from the system's secure random source, as 64 hex digits.
Result<std::string> NewImporterToken();
// What the importers table keeps of a token made by NewImporterToken: "sha256:" and the
// unpadded base64url of its SHA-256, so that the table never holds a usable token. Rows whose
// token an operator wrote in clear are checked as they are.
std::string StoredTokenForm(std::string_view token);

// Looks the request's single "token" parameter up among the importers. A missing or repeated
// parameter fails with "Unable to detect token query parameter"; a registry error is returned
// as it is; a token of no source is not valid, without an error.
Result<TokenCheck> isTokenValid(model::Registry& registry, const Context& context,
                                std::string_view requestTarget);

}  // namespace lorvex::server
