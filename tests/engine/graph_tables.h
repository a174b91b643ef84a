// The graph tables the translated statements read, as the store makes them (without the keys
// between tables, so that fixtures can hold just what a test needs).
#pragma once

namespace lorvex::engine::testing {

// Holds the CREATE TABLE statements of the graph as an array, which a fixture runs one by one in
// SetUp before it inserts rows. Each element is several adjacent literals that C++ joins, so a
// piece needs its own separating space and only a comma after a closing quote ends a statement.
// The binary collations make comparisons and sorting case-sensitive, which the expected rows of
// the tests rely on. The key (relation_id, name) allows one value per property name on a relation.
// from_type and to_type have no default, so an insert into relations must get them from somewhere.
inline constexpr const char* kGraphTables[] = {
    "CREATE TABLE assets (id INT NOT NULL AUTO_INCREMENT, "
    "value VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL, "
    "type VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, PRIMARY KEY (id))",
    "CREATE TABLE relations (id INT NOT NULL AUTO_INCREMENT, from_id INT NOT NULL, "
    "to_id INT NOT NULL, type VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, "
    "source VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, "
    "properties LONGTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL, "
    "first_seen DATETIME(3) NOT NULL DEFAULT UTC_TIMESTAMP(3), last_seen DATETIME(3) NOT NULL DEFAULT "
    "UTC_TIMESTAMP(3), from_type VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, "
    "to_type VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, PRIMARY KEY (id), "
    "INDEX full_relation_to_type_from_idx (to_id, type, from_id))",
    "CREATE TABLE type_counts (owner ENUM('asset', 'relation') NOT NULL, type VARCHAR(64) CHARACTER SET ascii "
    "COLLATE ascii_bin NOT NULL, total BIGINT NOT NULL, PRIMARY KEY (owner, type))",
    "CREATE TABLE property_values (relation_id INT NOT NULL, name VARCHAR(64) CHARACTER SET ascii "
    "COLLATE ascii_bin NOT NULL, asset_id INT NULL, is_current BOOLEAN NOT NULL, kind TINYINT NOT NULL, "
    "text_value LONGTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL, number_value DOUBLE NULL, "
    "integer_value BIGINT NULL, boolean_value BOOLEAN NULL, json_value LONGTEXT CHARACTER SET utf8mb4 "
    "COLLATE utf8mb4_bin NOT NULL, PRIMARY KEY (relation_id, name), "
    "INDEX property_asset_idx (asset_id, name, is_current), "
    "INDEX property_text_idx (name, is_current, text_value(200)), "
    "INDEX property_number_idx (name, is_current, number_value))",
};

}  // namespace lorvex::engine::testing
