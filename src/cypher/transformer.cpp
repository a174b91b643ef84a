#include "cypher/transformer.h"

#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "common/strings.h"
#include "cypher/parse.h"
#include "cypher/visitor.h"

namespace lorvex::cypher {
namespace {

Error SyntaxErrors(const std::vector<ParsingError>& errors) {
  std::vector<std::string> lines;
  lines.reserve(errors.size());
  for (const ParsingError& error : errors) {
    lines.push_back(Sprintf("line %lld:%lld - %s", static_cast<long long>(error.Line),
                            static_cast<long long>(error.Column), error.Message.c_str()));
  }
  return Error(Sprintf("Parsing errors detected: %s", Join(lines, ", ").c_str()));
}

Result<QueryCypher> Transform(parser::CypherParser::OC_CypherContext* tree) {
  BaseCypherVisitor visitor;
  antlrcpp::Any result = visitor.Visit(tree);
  if (result.is<Error>()) return Fail(Take<Error>(std::move(result)));
  // A literal that did not convert, or a construct whose dropping would change the query's
  // meaning, is an error too: the model would silently say something else.
  if (!visitor.errors.empty()) {
    std::vector<std::string> messages;
    for (const Error& error : visitor.errors) messages.push_back(error.Message());
    return Fail(Join(messages, ", "));
  }
  if (!result.is<QueryCypher>()) return Fail("Unable to detect type of IL");
  return Take<QueryCypher>(std::move(result));
}

}  // namespace

Result<QueryCypher> TransformCypher(std::string_view query) {
  auto parsed = ParseCypher(query);
  if (!parsed) return Fail(parsed.error());
  if (!(*parsed)->Listener.Errors.empty()) return Fail(SyntaxErrors((*parsed)->Listener.Errors));
  // The walk needs no lock: it reads only this query's tree.
  try {
    return Transform((*parsed)->Tree);
  } catch (const std::bad_alloc&) {
    return Fail("Unable to transform query: out of memory");
  } catch (const std::exception& e) {
    return Fail(Sprintf("Unable to transform query: %s", e.what()));
  }
}

void WarmUpCypherParser() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Shapes that real queries use, so that their prediction paths are in the shared caches.
    // All of them parse: a syntax error here would print a confusing line at start-up.
    static constexpr const char* kQueries[] = {
        "MATCH (n) RETURN n",
        "MATCH (a:ip)-[r:observed]->(b:domain) WHERE a.value = '10.0.0.1' RETURN a, r, b LIMIT 10",
        "MATCH (a)<-[:resolves|points_to]-(b), (c {x: 1}) WHERE NOT a.value CONTAINS 'x' OR "
        "b.value STARTS WITH \"y\" AND c.n >= 2 RETURN DISTINCT a.value AS v, count(b) SKIP 5 "
        "LIMIT 20",
        "MATCH (n:device) WHERE n.value ENDS WITH 'z' XOR (n.value <> 'q') RETURN count(DISTINCT n)",
        "MATCH (n) RETURN n.value + 1 - 2 * 3 / 4 % 5 ^ -6, 1.5, .5e3, 0x1F, true",
        "MATCH (n) RETURN n UNION MATCH (m) RETURN m",
        "MATCH (a:ip {value: $v}) OPTIONAL MATCH (a)-[:x*1..2]->(b) WHERE b.value IS NULL OR b.value IN "
        "['a', $w] RETURN a, collect(b.value), count(*) ORDER BY a.value DESC",
    };
    for (const char* query : kQueries) (void)TransformCypher(query);
  });
}

}  // namespace lorvex::cypher
