// What the binder knows of the value of an expression.
#pragma once

namespace lorvex::engine {

enum class ValueType { Any, Null, Boolean, Integer, Float, String, List, Node, Relation };

}  // namespace lorvex::engine
