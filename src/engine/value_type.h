// What the binder knows of the value of an expression.
#pragma once

namespace lorvex::engine {

// Stored: a property of a node or relation as stored, of any kind or absent (null).
// Map, List and Json are JSON texts (Json of any kind, as a list's element of no known type);
// DateTime is a DATETIME(3) in UTC, Date a DATE; a Duration is known when the query is bound.
enum class ValueType {
  Any, Null, Boolean, Integer, Float, String, List, Node, Relation, Stored,
  Map, Json, DateTime, Date, Duration, Path,
};

}  // namespace lorvex::engine
