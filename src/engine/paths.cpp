#include "engine/paths.h"

#include <vector>

#include "common/strings.h"
#include "engine/sql_writer.h"
#include "engine/walks.h"

namespace lorvex::engine {

namespace {

// Room for the ids of the longest walk: the anchor's type is the recursion's. ASCII, as the
// recursion's table holds each row at its full width.
std::string IdsColumn(const VariableLengthRelation& relation, const std::string& value) {
  return Sprintf("CAST(%s AS CHAR(%lld) CHARACTER SET ascii)", value.c_str(),
                 static_cast<long long>(relation.Max * 21 + 21));
}

// `list` with `id` added on the side the pattern's order asks for.
std::string Extended(const std::string& list, const std::string& id, bool before) {
  const std::string separator = "IF(" + list + " = '', '', ',')";
  return before ? "CONCAT(" + id + ", " + separator + ", " + list + ")"
                : "CONCAT(" + list + ", " + separator + ", " + id + ")";
}

std::string Where(const std::vector<std::string>& conditions) {
  std::vector<std::string> kept;
  for (const auto& condition : conditions) {
    if (!condition.empty()) kept.push_back(condition);
  }
  return kept.empty() ? "" : " WHERE " + Join(kept, " AND ");
}

// The level search for one end lists at most this many characters of ids in all, its levels
// together: past it, the breadth-first search runs to the walk's bound. Where levels repeat most
// of the graph, each further level costs about a whole search.
constexpr long long kLevelListLimit = 100000;

// How deep the breadth-first search from a start has to go, from a row `l` of its level search:
// the level's depth where the level holds the end; 0 where the end cannot be reached; the walk's
// bound where the levels listed are too long (a GROUP_CONCAT cut at its limit counts as too long);
// NULL while the level search goes on.
std::string Depth(const std::string& endId, long long max) {
  return Sprintf("CASE WHEN l.listed + LENGTH(l.frontier) > %lld OR LENGTH(l.frontier) >= @@group_concat_max_len "
                 "THEN %lld WHEN FIND_IN_SET(%s, l.frontier) THEN l.hops WHEN %s IS NULL OR l.frontier = '' OR "
                 "l.hops >= %lld THEN 0 END",
                 kLevelListLimit, max, endId.c_str(), endId.c_str(), max);
}

// One row per start and depth, listing the nodes a walk of that many hops reaches (and how many
// characters the levels before it listed), until a level holds the one end. A level is listed
// whole so that it can be asked for the end, which a row per node cannot be within the recursion.
// Levels may repeat nodes of earlier ones (there is no cheap set difference of two lists), which
// costs only length: the first level holding the end is still its distance.
std::string LevelSearch(const std::string& name, const VariableLengthRelation& relation, const std::string& types,
                        const std::string& start, const std::string& depth) {
  std::vector<std::string> sides;
  auto side = [&](const char* along, const char* next) {
    return Sprintf("(SELECT GROUP_CONCAT(DISTINCT r.%s) FROM JSON_TABLE(CONCAT('[', l.frontier, ']'), '$[*]' "
                   "COLUMNS (id BIGINT PATH '$')) j JOIN relations r ON r.%s = j.id",
                   next, along) +
           Where({types}) + ")";
  };
  if (relation.Direction != RelationDirection::Left) sides.push_back(side("from_id", "to_id"));
  if (relation.Direction != RelationDirection::Right) sides.push_back(side("to_id", "from_id"));
  return name + " (start_id, hops, frontier, listed) AS (SELECT s.id, 0, CAST(s.id AS CHAR(16777215) CHARACTER " +
         "SET ascii), CAST(0 AS SIGNED) FROM assets s" + Where({start}) +
         "\nUNION ALL\nSELECT l.start_id, l.hops + 1, CONCAT_WS(',', " + Join(sides, ", ") +
         "), l.listed + LENGTH(l.frontier) FROM " + name + " l WHERE " + depth + " IS NULL)";
}

// Breadth first from each start: CYCLE ... RESTRICT keeps the first row of each (start, node),
// so every node is reached once per start, at its least number of hops. With `traced`, each row
// carries the ids of the first walk found to it. Each start's rows carry the depth its search
// goes to: the walk's bound, or with one end the depth its level search found.
std::string BreadthFirst(const std::string& name, const VariableLengthRelation& relation, const std::string& types,
                         const WalkEnds& ends, bool traced) {
  const long long max = static_cast<long long>(relation.Max);
  // The rows are held at their full width: an untraced search carries no ids at all.
  const std::string ids = traced ? ", " + IdsColumn(relation, "''") : "";
  std::vector<std::string> tables, parts;
  if (ends.OneEnd) {
    const std::string levels = name + "_levels";
    const std::string depth = Depth("(SELECT s.id FROM assets s" + Where({ends.End}) + ")", max);
    tables.push_back(LevelSearch(levels, relation, types, ends.Start, depth));
    parts.push_back("SELECT l.start_id, l.start_id, 0, " + depth + ids + " FROM " + levels + " l WHERE " + depth +
                    " > 0");
  } else {
    parts.push_back(Sprintf("SELECT s.id, s.id, 0, %lld", max) + ids + " FROM assets s" + Where({ends.Start}));
  }
  auto step = [&](const char* along, const char* next) {
    const std::string relations = traced ? ", " + Extended("w.relation_ids", "r.id", relation.Reversed) : "";
    return Sprintf("SELECT w.start_id, r.%s, w.hops + 1, w.depth", next) + relations + " FROM " + name +
           Sprintf(" w JOIN relations r ON r.%s = w.end_id", along) + Where({"w.hops < w.depth", types});
  };
  if (relation.Direction != RelationDirection::Left) parts.push_back(step("from_id", "to_id"));
  if (relation.Direction != RelationDirection::Right) parts.push_back(step("to_id", "from_id"));
  // From one start, the node alone is what repeats.
  tables.push_back(name + " (start_id, end_id, hops, depth" + (traced ? ", relation_ids" : "") + ") AS (" +
                   Join(parts, "\nUNION ALL\n") +
                   (ends.OneStart ? ") CYCLE end_id RESTRICT" : ") CYCLE start_id, end_id RESTRICT"));
  return Join(tables, ",\n");
}

}  // namespace

std::string TracedWalksTable(const std::string& name, const VariableLengthRelation& relation,
                             const std::string& types, const WalkEnds& ends) {
  const std::string& start = ends.Start;
  const std::string& end = ends.End;
  const bool forward = relation.Direction != RelationDirection::Left;
  const bool backward = relation.Direction != RelationDirection::Right;
  const bool before = relation.Reversed;
  const std::string none = IdsColumn(relation, "''");
  const std::string columns = " (start_id, end_id, hops, reversed, node_ids, relation_ids)";
  const std::string endJoin = end.empty() ? "" : " JOIN assets s ON s.id = d.end_id";

  if (relation.Shortest == cypher::ShortestPaths::One) {
    // The first walk found to each end is a shortest one; a start is no end of its own. The nodes
    // inside it follow from its relations (PathPieces): only those are carried.
    const std::string bfs = name + "_bfs";
    return BreadthFirst(bfs, relation, types, ends, relation.Traced) + ",\n" + name + columns +
           " AS (SELECT d.start_id, d.end_id, d.hops, 0, '', " + (relation.Traced ? "d.relation_ids" : "''") +
           " FROM " + bfs + " d" + endJoin + Where({"d.hops >= 1", end}) + ")";
  }

  if (relation.Shortest == cypher::ShortestPaths::All) {
    // Every shortest walk: back from each end, each step to a node one hop nearer the start.
    const std::string bfs = name + "_bfs";
    const std::string back = name + "_back";
    std::vector<std::string> parts;
    parts.push_back("SELECT d.start_id, d.end_id, d.hops, d.end_id, d.hops, " + none + ", " + none + " FROM " +
                    bfs + " d" + endJoin + Where({"d.hops >= 1", end}));
    auto step = [&](const char* along, const char* previous) {
      const std::string nodes = "IF(b.level = b.hops, '', " + Extended("b.node_ids", "b.at_id", !before) + ")";
      const std::string relations = Extended("b.relation_ids", "r.id", !before);
      return Sprintf("SELECT b.start_id, b.end_id, b.hops, r.%s, b.level - 1, ", previous) + nodes + ", " +
             relations + " FROM " + back + Sprintf(" b JOIN relations r ON r.%s = b.at_id", along) + " JOIN " + bfs +
             Sprintf(" p ON p.start_id = b.start_id AND p.end_id = r.%s AND p.hops = b.level - 1", previous) +
             Where({"b.level > 0", types});
    };
    // A hop walked forward (from -> to) is stepped back from its to_id.
    if (relation.Direction != RelationDirection::Left) parts.push_back(step("to_id", "from_id"));
    if (relation.Direction != RelationDirection::Right) parts.push_back(step("from_id", "to_id"));
    return BreadthFirst(bfs, relation, types, ends, false) + ",\n" + back +
           " (start_id, end_id, hops, at_id, level, node_ids, relation_ids) AS (" + Join(parts, "\nUNION ALL\n") +
           "),\n" + name + columns + " AS (SELECT start_id, end_id, hops, 0, node_ids, relation_ids FROM " + back +
           " WHERE level = 0)";
  }

  // Every walk, as the untraced walks are, with its ids.
  std::vector<std::string> parts;
  auto first = [&](const char* at, const char* other, int reversed) {
    const std::string join = start.empty() ? "" : Sprintf(" JOIN assets s ON s.id = r.%s", at);
    return Sprintf("SELECT r.%s, r.%s, 1, %d, ", at, other, reversed) + none + ", " + IdsColumn(relation, "r.id") +
           " FROM relations r" + join + Where({types, start});
  };
  if (forward) parts.push_back(first("from_id", "to_id", 0));
  if (backward) parts.push_back(first("to_id", "from_id", 1));
  if (relation.Max > 1) {
    const std::string below = Sprintf("w.hops < %lld", static_cast<long long>(relation.Max));
    auto step = [&](const char* along, const char* next) {
      return Sprintf("SELECT w.start_id, r.%s, w.hops + 1, w.reversed, ", next) +
             Extended("w.node_ids", "w.end_id", before) + ", " + Extended("w.relation_ids", "r.id", before) +
             " FROM " + name + Sprintf(" w JOIN relations r ON r.%s = w.end_id", along) + Where({below, types});
    };
    if (forward) parts.push_back(step("from_id", "to_id"));
    if (backward) parts.push_back(step("to_id", "from_id"));
  }
  return name + columns + " AS (" + Join(parts, "\nUNION ALL\n") + ")";
}

// The JSON forms of the answer, as RETURN of a node or relation gives them.

namespace {

std::string SeenJSON(const std::string& datetime) {
  return "COALESCE(JSON_QUOTE(CONCAT(LEFT(DATE_FORMAT(" + datetime +
         ", '%Y-%m-%dT%H:%i:%s.%f'), 23), 'Z')), 'null')";
}

std::string AssetJSON(const std::string& alias) {
  const std::string claims = " FROM relations seen WHERE seen.to_id = " + alias + ".id AND seen.type = 'observed')";
  return "CONCAT('{\"_id\":', JSON_QUOTE(CAST(" + alias + ".id AS CHAR)), ',\"type\":', JSON_QUOTE(" + alias +
         ".type), ',\"key\":', JSON_QUOTE(" + alias +
         ".value), ',\"properties\":', COALESCE((SELECT CONCAT('{', GROUP_CONCAT(JSON_QUOTE(pv.name), ':', "
         "pv.json_value ORDER BY pv.name SEPARATOR ','), '}') FROM property_values pv WHERE pv.asset_id = " +
         alias + ".id AND pv.is_current = TRUE), '{}'), ',\"first_seen\":', " +
         SeenJSON("(SELECT MIN(seen.first_seen)" + claims) + ", ',\"last_seen\":', " +
         SeenJSON("(SELECT MAX(seen.last_seen)" + claims) + ", '}')";
}

std::string RelationJSON(const std::string& alias) {
  return "CONCAT('{\"_id\":', JSON_QUOTE(CAST(" + alias + ".id AS CHAR)), ',\"from_id\":', JSON_QUOTE(CAST(" +
         alias + ".from_id AS CHAR)), ',\"to_id\":', JSON_QUOTE(CAST(" + alias +
         ".to_id AS CHAR)), ',\"type\":', JSON_QUOTE(" + alias + ".type), ',\"properties\":', COALESCE(" + alias +
         ".properties, '{}'), ',\"first_seen\":', " + SeenJSON(alias + ".first_seen") + ", ',\"last_seen\":', " +
         SeenJSON(alias + ".last_seen") + ", '}')";
}

// The nodes inside a walk of no repeated node, from its relations: each the end that one relation
// shares with the next. Comma-joined, null for none.
std::string SharedNodesJSON(const std::string& relationIds) {
  const std::string ids = "JSON_TABLE(CONCAT('[', " + relationIds +
                          ", ']'), '$[*]' COLUMNS (n FOR ORDINALITY, id BIGINT PATH '$'))";
  return "(SELECT GROUP_CONCAT(" + AssetJSON("x") + " ORDER BY j.n SEPARATOR ',') FROM " + ids + " j JOIN " + ids +
         " k ON k.n = j.n + 1 JOIN relations e ON e.id = j.id JOIN relations f ON f.id = k.id JOIN assets x ON x.id "
         "= IF(e.to_id IN (f.from_id, f.to_id), e.to_id, e.from_id))";
}

// The objects of the ids a walk's column lists, in order, comma-joined; null for none.
std::string ListedJSON(const std::string& ids, bool nodes) {
  const std::string object = nodes ? AssetJSON("x") : RelationJSON("x");
  return "(SELECT GROUP_CONCAT(" + object + " ORDER BY j.n SEPARATOR ',') FROM JSON_TABLE(CONCAT('[', " + ids +
         ", ']'), '$[*]' COLUMNS (n FOR ORDINALITY, id BIGINT PATH '$')) j JOIN " +
         (nodes ? "assets" : "relations") + " x ON x.id = j.id)";
}

std::string CommaJoined(const std::vector<std::string>& pieces) {
  if (pieces.empty()) return "''";
  if (pieces.size() == 1) return "COALESCE(" + pieces.front() + ", '')";
  return "CONCAT_WS(',', " + Join(pieces, ", ") + ")";
}

}  // namespace

std::string SQLWriter::PathPieces(const BoundPath& path, bool nodes) {
  std::vector<std::string> pieces;
  if (nodes) pieces.push_back(AssetJSON(Alias(true, path.Start)));
  for (const PathStep& step : path.Steps) {
    if (step.Walk) {
      const std::string walk = WalkName(query_, static_cast<size_t>(step.Slot));
      const bool shortest =
          query_.VariableLengths[static_cast<size_t>(step.Slot)].Shortest == cypher::ShortestPaths::One;
      pieces.push_back(nodes && shortest ? SharedNodesJSON(walk + ".relation_ids")
                                         : ListedJSON(walk + (nodes ? ".node_ids" : ".relation_ids"), nodes));
    } else if (!nodes) {
      pieces.push_back(RelationJSON(Alias(false, step.Slot)));
    }
    if (nodes) pieces.push_back(AssetJSON(Alias(true, step.Node)));
  }
  return CommaJoined(pieces);
}

std::string SQLWriter::PathValue(int variable, PathPart part) {
  const Variable& bound = query_.Variables[static_cast<size_t>(variable)];
  if (bound.Kind == VariableKind::Value) {
    // A path passed on by WITH: its JSON object.
    const std::string object = Column(variable, "id");
    switch (part) {
      case PathPart::Whole:
        return object;
      case PathPart::Nodes:
        return "JSON_EXTRACT(" + object + ", '$.nodes')";
      case PathPart::Relations:
        return "JSON_EXTRACT(" + object + ", '$.relations')";
      case PathPart::Length:
        return "JSON_LENGTH(" + object + ", '$.relations')";
    }
  }
  if (bound.Kind == VariableKind::RelationList) {
    return Ref("CONCAT('[', " + CommaJoined({ListedJSON(WalkName(query_, static_cast<size_t>(bound.Slot)) + ".relation_ids", false)}) + ", ']')");
  }
  const BoundPath& path = query_.Paths[static_cast<size_t>(bound.Slot)];
  std::string value;
  switch (part) {
    case PathPart::Whole:
      value = "CONCAT('{\"nodes\":[', " + PathPieces(path, true) + ", '],\"relations\":[', " + PathPieces(path, false) +
              ", ']}')";
      break;
    case PathPart::Nodes:
      value = "CONCAT('[', " + PathPieces(path, true) + ", ']')";
      break;
    case PathPart::Relations:
      value = "CONCAT('[', " + PathPieces(path, false) + ", ']')";
      break;
    case PathPart::Length: {
      std::vector<std::string> terms;
      int hops = 0;
      for (const PathStep& step : path.Steps) {
        if (step.Walk) {
          terms.push_back(WalkName(query_, static_cast<size_t>(step.Slot)) + ".hops");
        } else {
          ++hops;
        }
      }
      if (hops > 0 || terms.empty()) terms.push_back(std::to_string(hops));
      value = terms.size() == 1 ? terms.front() : "(" + Join(terms, " + ") + ")";
      break;
    }
  }
  // A path OPTIONAL MATCH did not find is null; its last node is then null too.
  if (bound.Optional) {
    const int last = path.Steps.empty() ? path.Start : path.Steps.back().Node;
    value = "IF(" + Alias(true, last) + ".id IS NULL, NULL, " + value + ")";
  }
  return Ref(value);
}

}  // namespace lorvex::engine
