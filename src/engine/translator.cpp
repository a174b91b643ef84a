/*
 * Turns a bound query tree into one SQL statement with placeholders, then pairs it with the
 * arguments of one set of parameters. Translate binds the tree and has WritePart write a SELECT
 * for each part: parts that pass on their rows become named tables in a WITH list, the others
 * become the answers joined by UNION. WritePart writes the items twice, once over the joined
 * tables and once over a derived table, and Select picks a form by how many alternatives the
 * conditions expand to. One Placeholders object is shared by all parts, so the placeholders can be
 * put in order only when the whole statement is assembled.
 */
#include "engine/translator.h"

#include <algorithm>

#include "common/strings.h"
#include "engine/match_writer.h"
#include "engine/sql_text.h"
#include "engine/sql_writer.h"
#include "engine/walks.h"

namespace lorvex::engine {

namespace {

Error TooManyAlternatives(size_t maxAlternatives) {
  return Error(ErrorKind::InvalidRequest, Sprintf("Query expands to more than %zu alternatives", maxAlternatives));
}

// The items of a query rewritten over a derived table of the alternatives' rows.
struct DerivedProjections {
  // One entry per item of the query, in item order, so that the indexes in SelectParts::groupBy
  // fit here as well.
  std::vector<std::string> projections;
  std::vector<std::string> groupKeys;
  // Selects the columns that the three other fields refer to by their outer names, so it has to
  // come from the same DerivedColumns.
  std::string innerSelectList;
  std::string orderBy;
};

struct SelectParts {
  bool distinct = false;
  std::vector<std::string> projections;
  std::vector<std::string> groupKeys;  // what each projection groups by
  // Unset means no aggregation; set but empty means aggregates over all rows, which need no GROUP
  // BY. The values index groupKeys.
  std::optional<std::vector<size_t>> groupBy;
  std::string orderBy;  // over the tables, for a single SELECT
  std::string tail;     // LIMIT and OFFSET
};

std::string SingleSelect(bool distinct, const std::vector<std::string>& projections,
                         const std::vector<std::string>& groupKeys, const std::string& from,
                         const AndOrExpression& where, const std::optional<std::vector<size_t>>& groupBy,
                         const std::string& orderBy, const std::string& tail) {
  std::string statement = "SELECT ";
  if (distinct) statement += "DISTINCT ";
  statement += Join(projections, ", ");
  statement += " FROM ";
  statement += from;
  // An empty text means there is nothing to test, and then no WHERE is written at all.
  const std::string condition = WriteAndOrExpression(where);
  if (!condition.empty()) statement += "\nWHERE " + condition;
  if (groupBy && !groupBy->empty()) {
    std::vector<std::string> grouped;
    for (size_t index : *groupBy) grouped.push_back(groupKeys[index]);
    statement += "\nGROUP BY " + Join(grouped, ", ");
  }
  if (!orderBy.empty()) statement += "\nORDER BY " + orderBy;
  return statement + tail;
}

// Tries the plain form first: a single branch with fewer than two alternatives becomes one SELECT
// over the tables. Otherwise each alternative becomes its own SELECT, and these are either joined
// directly or wrapped as a derived table when grouping or ordering must see all their rows.
Result<std::string> Select(const SelectParts& parts, const std::vector<Branch>& branches,
                           const DerivedProjections* derived, size_t maxAlternatives) {
  // Points at the FROM text inside `branches` instead of copying it for each alternative;
  // `branches` must stay unchanged until the SELECTs are written.
  std::vector<std::pair<const std::string*, AndOrExpression>> selectsToBuild;
  for (const auto& branch : branches) {
    ASSIGN_OR_RETURN(auto alternatives, UnwindOrExpressions(branch.where, maxAlternatives));
    if (branches.size() == 1 && alternatives.size() < 2) {
      return SingleSelect(parts.distinct, parts.projections, parts.groupKeys, branch.from,
                          NewAndGroup(std::move(alternatives)), parts.groupBy, parts.orderBy, parts.tail);
    }
    for (auto& alternative : alternatives) {
      selectsToBuild.emplace_back(&branch.from, std::move(alternative));
      // Counts over all branches together. With a limit of 1024, the 1024th SELECT is accepted and
      // the 1025th ends the translation with an error.
      if (selectsToBuild.size() > maxAlternatives) return Fail(TooManyAlternatives(maxAlternatives));
    }
  }

  // Aggregates count over the rows of all alternatives, and an order sorts all of them: the
  // alternatives select the columns the items need into a derived table, and the items are
  // computed over it.
  const bool aggregated = parts.groupBy.has_value() && derived != nullptr;
  const bool ordered = !parts.orderBy.empty() && derived != nullptr;
  const bool wrapped = aggregated || ordered;
  const std::vector<std::string> innerProjections =
      wrapped ? std::vector<std::string>{derived->innerSelectList} : parts.projections;

  std::vector<std::string> selects;
  selects.reserve(selectsToBuild.size());
  // The inner SELECTs get no DISTINCT, grouping, order or tail: applied to one alternative, a
  // LIMIT would cut its rows before they are combined with the others.
  for (const auto& [from, alternative] : selectsToBuild) {
    selects.push_back(
        "(" + SingleSelect(false, innerProjections, {}, *from, alternative, std::nullopt, "", "") + ")");
  }

  std::string statement;
  if (!wrapped) {
    // UNION drops duplicate rows, which is how DISTINCT takes effect.
    statement = Join(selects, parts.distinct ? "\nUNION\n" : "\nUNION ALL\n");
  } else {
    statement = "SELECT ";
    if (parts.distinct) statement += "DISTINCT ";
    statement += Join(derived->projections, ", ");
    // UNION ALL, even with DISTINCT: a plain UNION would merge rows that are equal in the inner
    // columns before the aggregates count them. DISTINCT is applied outside, to the finished
    // items.
    statement += " FROM\n(" + Join(selects, "\nUNION ALL\n") + ") AS alternatives";
    if (parts.groupBy && !parts.groupBy->empty()) {
      std::vector<std::string> grouped;
      for (size_t index : *parts.groupBy) grouped.push_back(derived->groupKeys[index]);
      statement += "\nGROUP BY " + Join(grouped, ", ");
    }
    if (ordered) statement += "\nORDER BY " + derived->orderBy;
  }
  // Follows the last closing parenthesis or the outer clauses, so LIMIT and OFFSET count rows of
  // the combined result.
  return statement + parts.tail;
}

// Cypher sorts nulls last going up and first going down.
std::string OrderBy(const BoundQuery& query, SQLWriter& writer) {
  std::vector<std::string> terms;
  for (const auto& sort : query.Order) {
    // A node or relation sorts by its id.
    std::vector<std::string> keys =
        sort.ById ? std::vector<std::string>{writer.Column(sort.Expression.Variable, "id")}
                  : writer.SortKeys(sort.Expression);
    // IS NULL is 0 for a value and 1 for a null, so sorting by it first puts nulls last going up,
    // and DESC puts them first. The database by itself would do the opposite. The values 3, null,
    // 1 sort up as 1, 3, null.
    if (sort.Nullable) terms.push_back(keys.front() + (sort.Descending ? " IS NULL DESC" : " IS NULL"));
    // A stored property's first key is only for the nulls term.
    for (size_t k = keys.size() > 1 ? 1 : 0; k < keys.size(); ++k) {
      // The direction is repeated on each key because DESC applies to one term only. Nullable keys
      // a, b, c going down give "a IS NULL DESC, b DESC, c DESC"; a lone key a gives "a IS NULL
      // DESC, a DESC".
      terms.push_back(sort.Descending ? keys[k] + " DESC" : keys[k]);
    }
  }
  return Join(terms, ", ");
}

// The typed columns of a stored value from its JSON text, in the order of StoredColumns.
std::vector<std::string> StoredFromJson(const std::string& json) {
  // At most one of the text, number and boolean columns is filled, but an integer fills both
  // number and integer. JSON 7 gives kind 2, number 7, integer 7 and json 7, with text and boolean
  // NULL; JSON "7" gives kind 4, text 7 and its JSON text. A JSON null matches no WHEN and leaves
  // all six NULL.
  const std::string type = "JSON_TYPE(" + json + ")";
  return {"CASE " + type + " WHEN 'BOOLEAN' THEN 1 WHEN 'INTEGER' THEN 2 WHEN 'DOUBLE' THEN 3 WHEN 'STRING' THEN 4 "
          "WHEN 'ARRAY' THEN 5 END",
          "IF(" + type + " = 'STRING', JSON_UNQUOTE(" + json + "), NULL)",
          "IF(" + type + " IN ('INTEGER', 'DOUBLE'), CAST(" + json + " AS DOUBLE), NULL)",
          "IF(" + type + " = 'INTEGER', CAST(" + json + " AS SIGNED), NULL)",
          "IF(" + type + " = 'BOOLEAN', " + json + " = 'true', NULL)",
          "IF(" + type + " = 'NULL', NULL, " + json + ")"};
}

// Matched to the columns by position: the order must stay that of StoredFromJson and of the list
// CarryItem builds from StoredColumns, and no list may be longer than this one.
constexpr const char* kStoredSuffixes[] = {"kind", "text_value", "number_value", "integer_value", "boolean_value",
                                           "json_value"};

// The columns of a stored value passed on as item `index`, with what they group by.
void CarryStored(const std::vector<std::string>& columns, size_t index, std::string& projection,
                 std::string& groupKey) {
  std::vector<std::string> named;
  for (size_t c = 0; c < columns.size(); ++c) {
    named.push_back(columns[c] + " AS " + CarriedColumn(index) + "_" + kStoredSuffixes[c]);
  }
  // Six columns travel as one string, in the projection and in the group key alike, so a stored
  // value still takes one index in the lists and grouping by that index groups by all six.
  projection = Join(named, ", ");
  groupKey = Join(columns, ", ");
}

// What a part passes on of one item: a node or relation its id, a stored value its typed
// columns, anything else its one column.
void CarryItem(SQLWriter& writer, const BoundExpr& expression, size_t index, std::string& projection,
               std::string& groupKey) {
  // The type alone does not decide: a variable passed on from a previous part can have one of
  // these types and yet be a value, which has no id column to read here.
  const bool entity = expression.Type == ValueType::Node || expression.Type == ValueType::Relation;
  if (expression.IsBareVariable() && entity && !writer.IsValue(expression)) {
    groupKey = writer.Column(expression.Variable, "id");
    projection = groupKey + " AS " + CarriedColumn(index);
    return;
  }
  if (expression.Type == ValueType::Stored) {
    if (expression.IsStoredRead()) {
      const StoredColumns c = writer.Stored(expression);
      // The order must match kStoredSuffixes, since CarryStored names the columns by position.
      CarryStored({c.kind, c.text, c.number, c.integer, c.boolean, c.json}, index, projection, groupKey);
    } else {
      CarryStored(StoredFromJson(writer.Expression(expression)), index, projection, groupKey);
    }
    return;
  }
  bool disjunction = false;
  groupKey = writer.Expression(expression, &disjunction);
  if (disjunction) groupKey = "(" + groupKey + ")";
  projection = groupKey + " AS " + CarriedColumn(index);
}

}  // namespace

// Writes the items first, then the walks and the match, then the derived form and the tail, and
// leaves the choice between the two forms to Select.
Result<std::string> SQLQueryTranslator::WritePart(const BoundQuery& query, Placeholders& placeholders,
                                                  std::vector<std::string>& tables, Translation& translation) {
  SQLWriter writer(query, placeholders);
  SelectParts parts;
  parts.distinct = query.Distinct;
  std::vector<size_t> unaggregated;
  for (size_t i = 0; i < query.Items.size(); ++i) {
    const BoundItem& item = query.Items[i];
    if (query.With) {
      std::string projection, groupKey;
      CarryItem(writer, item.Expression, i, projection, groupKey);
      parts.projections.push_back(std::move(projection));
      parts.groupKeys.push_back(std::move(groupKey));
    } else {
      parts.projections.push_back(writer.Item(item.Expression));
      parts.groupKeys.push_back(writer.GroupKey(item.Expression, parts.projections.back()));
      translation.ProjectionTypes.push_back(model::Projection{item.Name, item.Type});
    }
    // Cypher groups implicitly by the items without an aggregate: for a.name, count(b) this
    // collects index 0 only.
    if (!item.Aggregate) unaggregated.push_back(i);
  }
  if (query.Unwind) {
    std::string projection, groupKey;
    const std::string element = std::string(kUnwindAlias) + "." + kUnwindElement;
    std::vector<std::string> columns = StoredFromJson(element);
    // Elements of one known kind need no look at their JSON type.
    if (query.UnwindElements == ValueType::String) {
      // The constants are the kind codes of StoredFromJson, 4 for a string and 2 for an integer,
      // and must change together with them.
      columns = {"4", "JSON_UNQUOTE(" + element + ")", "NULL", "NULL", "NULL", element};
    } else if (query.UnwindElements == ValueType::Integer) {
      columns = {"2", "NULL", "CAST(" + element + " AS DOUBLE)", "CAST(" + element + " AS SIGNED)", "NULL", element};
    }
    // The element takes the index after the last item, so with two items it is carried under index
    // 2 and cannot clash with their names.
    CarryStored(columns, query.Items.size(), projection,
                groupKey);
    parts.projections.push_back(std::move(projection));
    parts.groupKeys.push_back(std::move(groupKey));
  }
  // A part that passes on no column still passes on its rows.
  if (parts.projections.empty() && query.With) {
    parts.projections.push_back("1 AS one");
    parts.groupKeys.push_back("1");
  }
  // Set even when the list is empty, which is how Select tells a query of aggregates alone from
  // one without any.
  if (query.Aggregated) parts.groupBy = unaggregated;

  // Each variable-length relation is a recursive table of its walks, joined to its two nodes.
  const size_t tableCount =
      query.Nodes.size() + query.Relations.size() + query.VariableLengths.size() + query.Reads.size();
  if (MaxTables > 0 && tableCount > MaxTables) {
    return Fail(ErrorKind::InvalidRequest,
                Sprintf("The pattern joins %zu tables; the database joins at most %zu in one query", tableCount,
                        MaxTables));
  }
  // Keeps the larger value, as Translate hands in the maximum of the parts before this one.
  translation.Tables = std::max(translation.Tables, tableCount);
  std::vector<VariableLengthRelation> walks;
  for (std::string& walk : WalkTables(query, writer, walks)) tables.push_back(std::move(walk));
  std::vector<Branch> branches;
  ASSIGN_OR_RETURN(Branch branch, WriteMatch(query, writer, walks, MaxConditions));
  branches.push_back(std::move(branch));

  // Aggregates and an order over several SELECTs work on a derived table of their rows.
  DerivedColumns columns;
  // The second writer shares the placeholders but sends column references through `columns`, which
  // records each one used and returns its outer name.
  DerivedProjections derived;
  SQLWriter derivedWriter(query, placeholders, &columns);
  const bool mayDerive = query.Aggregated || !query.Order.empty();
  for (size_t i = 0; mayDerive && i < query.Items.size(); ++i) {
    if (query.With) {
      std::string projection, groupKey;
      CarryItem(derivedWriter, query.Items[i].Expression, i, projection, groupKey);
      derived.projections.push_back(std::move(projection));
      derived.groupKeys.push_back(std::move(groupKey));
      continue;
    }
    derived.projections.push_back(derivedWriter.Item(query.Items[i].Expression));
    derived.groupKeys.push_back(derivedWriter.GroupKey(query.Items[i].Expression, derived.projections.back()));
  }
  if (!query.Order.empty()) {
    parts.orderBy = OrderBy(query, writer);
    derived.orderBy = OrderBy(query, derivedWriter);
  }
  // Has to follow the items and the order: writing them is what registers the columns, and one
  // registered later would be missing from the inner SELECTs.
  derived.innerSelectList = columns.InnerSelectList();

  if (query.Limit) {
    const BoundCount& limit = *query.Limit;
    if (!limit.Parameter.empty()) {
      // The count stays a placeholder, so the statement is the same whatever its value.
      parts.tail += "\nLIMIT " + placeholders.Add({limit.Parameter, 0, ArgumentSource::Role::Limit});
    } else if (limit.Value > 0) {
      parts.tail += Sprintf("\nLIMIT %lld", static_cast<long long>(limit.Value));
    }
  }
  if (query.Skip) {
    const BoundCount& skip = *query.Skip;
    if (!skip.Parameter.empty()) {
      parts.tail += "\nOFFSET " + placeholders.Add({skip.Parameter, 0, ArgumentSource::Role::Skip});
    } else if (skip.Value > 0) {
      parts.tail += Sprintf("\nOFFSET %lld", static_cast<long long>(skip.Value));
    }
  }
  return Select(parts, branches, mayDerive ? &derived : nullptr, MaxAlternatives);
}

Result<Translation> SQLQueryTranslator::Translate(const cypher::Query& tree) {
  ASSIGN_OR_RETURN(BoundStatement bound, BindStatement(tree, Parameters, MaxHops));
  Placeholders placeholders;
  Translation translation;
  // The walks and the parts that pass on their rows, in the order they read each other.
  std::vector<std::string> tables;
  bool recursive = false;
  std::vector<std::string> answers;
  for (const std::vector<BoundQuery>& query : bound.Queries) {
    for (const BoundQuery& part : query) {
      // WritePart appends only walk tables, so growth during the call means this part has walks.
      // The part's own table is added after the comparison and does not count as recursive.
      const size_t before = tables.size();
      // The answer's columns are those of the first query of a UNION.
      Translation columns;
      columns.Tables = translation.Tables;
      ASSIGN_OR_RETURN(std::string select, WritePart(part, placeholders, tables, columns));
      recursive = recursive || tables.size() > before;
      translation.Tables = columns.Tables;
      if (part.With) {
        // Added after the part's own walks, which its SELECT reads, and before the parts that
        // follow and read this one.
        tables.push_back(Sprintf("part%d AS (", part.Part) + select + ")");
      } else {
        if (answers.empty()) translation.ProjectionTypes = std::move(columns.ProjectionTypes);
        answers.push_back(std::move(select));
      }
    }
  }
  std::string statement;
  if (answers.size() == 1) {
    statement = std::move(answers.front());
  } else {
    for (std::string& answer : answers) answer = "(" + answer + ")";
    statement = Join(answers, bound.All ? "\nUNION ALL\n" : "\nUNION\n");
  }
  // RECURSIVE is written once and covers the whole list, so a single walk in any part is enough to
  // need it.
  if (!tables.empty()) statement = (recursive ? "WITH RECURSIVE " : "WITH ") + Join(tables, ",\n") + "\n" + statement;
  // Comes last because the order of the arguments is that of the finished text, where the WITH
  // tables stand before the answers.
  translation.Query = placeholders.Finish(statement, translation.Arguments);
  return translation;
}

// The only step here that needs the parameters' values; the translation is left unchanged and can
// be used again with others of the same shape. Fails when the arguments cannot be resolved.
Result<model::SQLTranslation> WithArguments(const Translation& translation, const Parameters& parameters) {
  ASSIGN_OR_RETURN(auto arguments, ResolveArguments(translation.Arguments, parameters));
  return model::SQLTranslation{translation.Query, translation.ProjectionTypes, std::move(arguments)};
}

}  // namespace lorvex::engine
