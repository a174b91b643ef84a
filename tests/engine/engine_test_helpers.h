// Shared helpers of the engine tests: Cypher text through the front end and the translator.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/error.h"
#include "cypher/transformer.h"
#include "engine/sql_text.h"
#include "engine/translator.h"
#include "model/query_result.h"

namespace lorvex::engine::testing {

inline Result<Translation> TranslateCypher(std::string_view text, size_t maxAlternatives = kDefaultMaxAlternatives,
                                           const Parameters& parameters = {}) {
  ASSIGN_OR_RETURN(auto query, cypher::TransformCypher(text));
  auto translator = NewSQLQueryTranslator();
  translator.MaxAlternatives = maxAlternatives;
  translator.Parameters = parameters;
  return translator.Translate(query);
}

// The SQL text, or the error's message prefixed with "error: ".
inline std::string TranslateToText(std::string_view text, const Parameters& parameters = {}) {
  auto translation = TranslateCypher(text, kDefaultMaxAlternatives, parameters);
  return translation ? translation->Query : "error: " + translation.error().Message();
}

// The statement with its arguments written in, as the history records it, or "error: " and the message.
inline std::string RecordedText(std::string_view text, const Parameters& parameters) {
  auto translation = TranslateCypher(text, kDefaultMaxAlternatives, parameters);
  if (!translation) return "error: " + translation.error().Message();
  auto statement = WithArguments(*translation, parameters);
  if (!statement) return "error: " + statement.error().Message();
  return InlineArguments(statement->Query, statement->Arguments);
}

// The bound query of a text.
inline Result<BoundQuery> BindCypher(std::string_view text, const Parameters& parameters = {}) {
  ASSIGN_OR_RETURN(auto query, cypher::TransformCypher(text));
  return Bind(query, parameters);
}

}  // namespace lorvex::engine::testing
