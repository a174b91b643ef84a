// What the binder knows of the value of an expression.
#pragma once

namespace lorvex::engine {

// Stored: a property of a node or relation as stored, of any kind or absent (null).
enum class ValueType { Any, Null, Boolean, Integer, Float, String, List, Node, Relation, Stored, Path };

}  // namespace lorvex::engine
