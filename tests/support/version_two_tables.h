// The tables as the version before properties made them (version 2), filled with a small graph
// of two sources that holds relations stored twice, as that version stored a relation sent again.
#pragma once

#include <string>
#include <vector>

#include "test_database.h"

namespace lorvex::testing {

// Exactly the statements of that version.
inline const std::vector<std::string> kVersionTwoTables = {
    "CREATE TABLE IF NOT EXISTS schema_version (id TINYINT NOT NULL, version INT NOT NULL, CONSTRAINT "
    "pk_schema_version PRIMARY KEY (id))",
    "\nCREATE TABLE IF NOT EXISTS assets (\n\tid INT NOT NULL AUTO_INCREMENT,\n\tvalue VARCHAR(255) "
    "CHARACTER SET "
    "utf8mb4 COLLATE utf8mb4_bin NOT NULL,\n\ttype VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT "
    "NULL,\n\n\t"
    "CONSTRAINT pk_asset PRIMARY KEY (id),\n\tUNIQUE unique_asset_idx (type, value),\n\tINDEX value_idx "
    "(value),\n\t"
    "INDEX type_idx (type))",
    "\nCREATE TABLE IF NOT EXISTS relations (\n\tid INT NOT NULL AUTO_INCREMENT,\n\tfrom_id INT NOT "
    "NULL,\n\tto_id "
    "INT NOT NULL,\n\ttype VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,\n\tsource VARCHAR(64) "
    "CHARACTER SET ascii COLLATE ascii_bin NOT NULL,\n\n\tCONSTRAINT pk_relation PRIMARY KEY "
    "(id),\n\tCONSTRAINT "
    "fk_from FOREIGN KEY (from_id) REFERENCES assets (id),\n\tCONSTRAINT fk_to FOREIGN KEY (to_id) "
    "REFERENCES assets "
    "(id),\n\n\tINDEX full_relation_type_from_to_idx (type, from_id, to_id),\n    INDEX "
    "full_relation_type_to_from_idx (type, to_id, from_id),\n    INDEX full_relation_from_type_to_idx "
    "(from_id, type, "
    "to_id),\n    INDEX full_relation_from_to_type_idx (from_id, to_id, type),\n    INDEX "
    "full_relation_to_from_type_idx (to_id, from_id, type),\n    INDEX full_relation_to_type_from_idx "
    "(to_id, type, "
    "from_id))",
    "\nCREATE TABLE IF NOT EXISTS graph_schema (\n\tid INTEGER AUTO_INCREMENT NOT NULL,\n\timporter "
    "VARCHAR(64) "
    "CHARACTER SET ascii COLLATE ascii_bin NOT NULL,\n\tgraph LONGTEXT NOT NULL,\n\ttimestamp "
    "TIMESTAMP,\n\n\tCONSTRAINT "
    "pk_schema PRIMARY KEY (id))",
    "\nCREATE TABLE IF NOT EXISTS importers (\n\tid INTEGER AUTO_INCREMENT NOT NULL,\n\tname VARCHAR(64) NOT "
    "NULL,\n\tauth_token VARCHAR(64) NOT NULL,\n\n\tCONSTRAINT pk_importer PRIMARY KEY (id),\n\tUNIQUE "
    "unique_importer_idx (name, auth_token)\n)",
    "\n\t\tCREATE TABLE IF NOT EXISTS query_history (\n\t\t\tid INTEGER AUTO_INCREMENT NOT "
    "NULL,\n\t\t\ttimestamp "
    "TIMESTAMP,\n\t\t\tquery_cypher TEXT NOT NULL,\n\t\t\tquery_sql TEXT NOT NULL,\n\t\t\texecution_time_ms "
    "INT,\n\t\t\tstatus ENUM('SUCCESS', 'FAILURE'),\n\t\t\terror TEXT,\n\t\t\tCONSTRAINT pk_history PRIMARY "
    "KEY "
    "(id),\n\t\t\tuser_name VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NULL,\n\t\t\tapi_key_id INT "
    "NULL,\n\t\t\tclient_address VARCHAR(255) NULL,\n\t\t\tas_of DATETIME(6) NULL,\n\t\t\tINDEX "
    "history_user_idx (user_name, id)\n\t\t)",
    "CREATE TABLE IF NOT EXISTS users (id INT NOT NULL AUTO_INCREMENT, name VARCHAR(64) CHARACTER SET ascii "
    "COLLATE ascii_bin NOT NULL, password_hash VARCHAR(255) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, role "
    "ENUM('reader', 'operator', 'admin') NOT NULL, created_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, "
    "last_used_at TIMESTAMP NULL DEFAULT NULL, CONSTRAINT pk_users PRIMARY KEY (id), UNIQUE unique_user_idx "
    "(name))",
    "CREATE TABLE IF NOT EXISTS api_keys (id INT NOT NULL AUTO_INCREMENT, user_name VARCHAR(64) CHARACTER SET "
    "ascii COLLATE ascii_bin NOT NULL, digest VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, "
    "created_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, expires_at TIMESTAMP NULL DEFAULT NULL, revoked_at "
    "TIMESTAMP NULL DEFAULT NULL, last_used_at TIMESTAMP NULL DEFAULT NULL, CONSTRAINT pk_api_keys PRIMARY KEY "
    "(id), UNIQUE unique_key_digest_idx (digest), INDEX key_user_idx (user_name))",
    "CREATE TABLE IF NOT EXISTS audit_log (id INT NOT NULL AUTO_INCREMENT, at TIMESTAMP NOT NULL DEFAULT "
    "CURRENT_TIMESTAMP, actor VARCHAR(255) NOT NULL, api_key_id INT NULL, action VARCHAR(32) CHARACTER SET ascii "
    "NOT NULL, target VARCHAR(255) NOT NULL, client_address VARCHAR(255) NOT NULL, CONSTRAINT pk_audit PRIMARY "
    "KEY (id), INDEX audit_actor_idx (actor, id))",
};

// Assets 1 host h1, 2 host h2, 3 app a1, 4 source scanner, 5 source cmdb. Relations: the scanner
// observes h1 (1, and again 7), h2 (2) and a1 (3), the cmdb h1 (4); h1 runs a1 for the scanner
// (5, and again 6) and for the cmdb (8). Importers scanner and cmdb with tokens scanner-token and
// cmdb-token, and a schema for each.
inline bool CreateVersionTwoGraph(const TestDatabase& database) {
  // The relations table of this version has no unique key besides its id, which is why rows 6 and
  // 7 are accepted although they repeat 5 and 1 in type, ends and source. Row 8 has the type and
  // ends of 5 but another source, so it is no repeat. The eight rows thus hold six distinct
  // relations. The same rows would be refused by the version 3 tables, where unique_relation_idx
  // covers type, both ends and source. The schemas are raw strings, so the JSON quotes need no
  // escaping.
  const std::vector<std::string> statements = {
      "INSERT INTO schema_version (id, version) VALUES (1, 2)",
      "INSERT INTO assets (id, type, value) VALUES (1, 'host', 'h1'), (2, 'host', 'h2'), (3, 'app', 'a1'), "
      "(4, 'source', 'scanner'), (5, 'source', 'cmdb')",
      "INSERT INTO relations (id, from_id, to_id, type, source) VALUES (1, 4, 1, 'observed', 'scanner'), "
      "(2, 4, 2, 'observed', 'scanner'), (3, 4, 3, 'observed', 'scanner'), (4, 5, 1, 'observed', 'cmdb'), "
      "(5, 1, 3, 'runs', 'scanner'), (6, 1, 3, 'runs', 'scanner'), (7, 4, 1, 'observed', 'scanner'), "
      "(8, 1, 3, 'runs', 'cmdb')",
      "INSERT INTO importers (name, auth_token) VALUES ('scanner', 'scanner-token'), ('cmdb', 'cmdb-token')",
      R"(INSERT INTO graph_schema (importer, graph) VALUES ('scanner', '{"Vertices":["host","app"],"Edges":[]}'), )"
      R"(('cmdb', '{"Vertices":["host"],"Edges":[]}'))",
  };
  // Tables are made in list order, and assets must come before relations, which has two foreign
  // keys to it. graph_schema names its importer as plain text without a foreign key, so its place
  // in the list is free. As the statements say IF NOT EXISTS, the database has to be empty
  // beforehand: an existing table of the same name would be kept as it is.
  for (const auto& statement : kVersionTwoTables) {
    if (!database.Exec(statement)) return false;
  }
  // Among these statements, too, assets must precede relations, or the foreign keys refuse the
  // rows. query_history, users, api_keys and audit_log receive nothing.
  for (const auto& statement : statements) {
    // Stops at the first failure, which Exec has already reported. Statements before it are not
    // undone, so after false the database holds part of the graph and should not be used further.
    if (!database.Exec(statement)) return false;
  }
  // At this point there are five assets, eight relations, two importers and two schemas. Dropping
  // the repeats would leave six relations: four 'observed' and two 'runs', one of these for each
  // source. The next ids the server gives out are 6 for an asset and 9 for a relation.
  return true;
}

}  // namespace lorvex::testing
