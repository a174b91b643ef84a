// Shared helpers of the engine tests: Cypher text through the front end and the translator.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/error.h"
#include "cypher/query_model.h"
#include "cypher/transformer.h"
#include "engine/translator.h"
#include "model/query_result.h"

namespace lorvex::engine::testing {

inline Result<model::SQLTranslation> TranslateCypher(std::string_view text,
                                                     size_t maxAlternatives = kDefaultMaxAlternatives,
                                                     const Parameters& parameters = {}) {
  auto query = cypher::TransformCypher(text);
  if (!query) return std::unexpected(query.error());
  auto translator = NewSQLQueryTranslator();
  translator.MaxAlternatives = maxAlternatives;
  translator.Parameters = parameters;
  return translator.Translate(*query);
}

// The SQL text, or the error's message prefixed with "error: ".
inline std::string TranslateToText(std::string_view text, const Parameters& parameters = {}) {
  auto translation = TranslateCypher(text, kDefaultMaxAlternatives, parameters);
  return translation ? translation->Query : "error: " + translation.error().Message();
}

// The WHERE expression of "MATCH <pattern> WHERE <condition> RETURN 1".
inline cypher::QueryExpression WhereExpression(const std::string& pattern, const std::string& condition) {
  auto query = cypher::TransformCypher("MATCH " + pattern + " WHERE " + condition + " RETURN 1");
  if (!query || query->QueryMatches.empty() || !query->QueryMatches[0].Where) {
    ADD_FAILURE() << "no WHERE in " << pattern << " / " << condition << ": "
                  << (query ? "" : query.error().Message());
    return {};
  }
  return *query->QueryMatches[0].Where;
}

// The expression of the first item of "RETURN <item>" after an optional MATCH.
inline cypher::QueryExpression ReturnExpression(const std::string& match, const std::string& item) {
  auto query = cypher::TransformCypher(match + " RETURN " + item);
  if (!query || query->ProjectionBody.ProjectionItems.empty()) {
    ADD_FAILURE() << "no RETURN item in " << match << " / " << item << ": "
                  << (query ? "" : query.error().Message());
    return {};
  }
  return query->ProjectionBody.ProjectionItems[0].Expression;
}

}  // namespace lorvex::engine::testing
