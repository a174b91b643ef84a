// The frame of the transformer's visitor: its error list, the generic operations, and the rules
// whose constructs the model does not carry.
#include "cypher/visitor.h"

namespace lorvex::cypher {

void BaseCypherVisitor::AppendError(Error error) { errors.push_back(std::move(error)); }

antlrcpp::Any BaseCypherVisitor::Visit(antlr4::tree::ParseTree* tree) { return tree->accept(this); }

antlrcpp::Any BaseCypherVisitor::VisitChildren(antlr4::tree::ParseTree*) { return {}; }

antlrcpp::Any BaseCypherVisitor::VisitTerminal(antlr4::tree::TerminalNode*) { return {}; }

antlrcpp::Any BaseCypherVisitor::VisitErrorNode(antlr4::tree::ErrorNode*) { return {}; }

#define LORVEX_DEFINE_UNSUPPORTED(Rule) \
  antlrcpp::Any BaseCypherVisitor::VisitOC_##Rule(CypherParser::OC_##Rule##Context*) { return {}; }
LORVEX_CYPHER_UNSUPPORTED_RULES(LORVEX_DEFINE_UNSUPPORTED)
#undef LORVEX_DEFINE_UNSUPPORTED

}  // namespace lorvex::cypher
