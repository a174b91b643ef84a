// The one SQL writer of bound expressions: recursive over the tree, parenthesising an operand
// only where SQL would read it otherwise (and where the query wrote parentheses). Parameters
// become placeholders; column references go through a derived table's names when given one.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/binder.h"
#include "engine/parameters.h"

namespace lorvex::engine {

// Columns referenced through a derived table: each qualified column of the inner SELECTs gets one
// outer name (c0, c1, ...) in order of first use.
class DerivedColumns {
 public:
  std::string Reference(const std::string& qualifiedColumn);
  // The inner select list, "a0.value AS c0, ..."; "1" when no column is referenced.
  std::string InnerSelectList() const;

 private:
  std::vector<std::string> columns_;
  std::unordered_map<std::string, size_t> names_;
};

// The placeholders of one statement. Each is written as "?" and its number while the statement
// is assembled, since alternatives repeat conditions; Finish numbers them in statement order.
class Placeholders {
 public:
  std::string Add(ArgumentSource source);
  // The statement with plain placeholders, and their sources in the order they occur.
  std::string Finish(const std::string& statement, std::vector<ArgumentSource>& ordered) const;

 private:
  std::vector<ArgumentSource> sources_;
};

class SQLWriter {
 public:
  SQLWriter(const BoundQuery& query, Placeholders& placeholders, DerivedColumns* derived = nullptr)
      : query_(query), placeholders_(placeholders), derived_(derived) {}

  // A RETURN item: a variable alone stands for all its columns.
  std::string Item(const BoundExpr& expression);
  // A condition or any other expression; `disjunction` tells whether it is an OR or XOR at its
  // top level, which needs parentheses once joined with other conditions.
  std::string Expression(const BoundExpr& expression, bool* disjunction = nullptr);
  // alias.column of a node or relation variable.
  std::string Column(int variable, const std::string& column);
  // The alias of a node (a<slot>) or relation (r<slot>).
  static std::string Alias(bool node, int slot);
  std::string Parameter(ArgumentSource source) { return placeholders_.Add(std::move(source)); }

 private:
  struct Fragment {
    std::string text;
    int precedence = 0;
  };
  Fragment Write(const BoundExpr& expression);
  Fragment WriteBare(const BoundExpr& expression);
  std::string Operand(const BoundExpr& expression, int above);
  std::string Call(const BoundExpr& expression);

  const BoundQuery& query_;
  Placeholders& placeholders_;
  DerivedColumns* derived_;
};

}  // namespace lorvex::engine
