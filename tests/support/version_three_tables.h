// The tables as the version before end types on relation rows made them (version 3), filled with
// a small graph of two sources that holds an asset no relation refers to, as that version could
// leave behind.
#pragma once

#include <string>
#include <vector>

#include "test_database.h"

namespace lorvex::testing {

// Exactly the statements of that version.
inline const std::vector<std::string> kVersionThreeTables = {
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
    "CHARACTER SET ascii COLLATE ascii_bin NOT NULL,\n\tproperties LONGTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin "
    "NULL,\n\tfirst_seen DATETIME(3) NOT NULL DEFAULT UTC_TIMESTAMP(3),\n\tlast_seen DATETIME(3) NOT NULL DEFAULT "
    "UTC_TIMESTAMP(3),\n\n\tCONSTRAINT pk_relation PRIMARY KEY "
    "(id),\n\tCONSTRAINT "
    "fk_from FOREIGN KEY (from_id) REFERENCES assets (id),\n\tCONSTRAINT fk_to FOREIGN KEY (to_id) "
    "REFERENCES assets "
    "(id),\n\n\tINDEX full_relation_type_from_to_idx (type, from_id, to_id),\n    INDEX "
    "full_relation_type_to_from_idx (type, to_id, from_id),\n    INDEX full_relation_from_type_to_idx "
    "(from_id, type, "
    "to_id),\n    INDEX full_relation_from_to_type_idx (from_id, to_id, type),\n    INDEX "
    "full_relation_to_from_type_idx (to_id, from_id, type),\n    INDEX full_relation_to_type_from_idx "
    "(to_id, type, "
    "from_id),\n    UNIQUE unique_relation_idx (type, from_id, to_id, source))",
    "CREATE TABLE IF NOT EXISTS property_values (relation_id INT NOT NULL, name VARCHAR(64) CHARACTER SET ascii "
    "COLLATE ascii_bin NOT NULL, asset_id INT NULL, is_current BOOLEAN NOT NULL, kind TINYINT NOT NULL, text_value "
    "LONGTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL, number_value DOUBLE NULL, integer_value BIGINT NULL, "
    "boolean_value BOOLEAN NULL, json_value LONGTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL, "
    "CONSTRAINT pk_property PRIMARY KEY (relation_id, name), INDEX property_asset_idx (asset_id, name, "
    "is_current), INDEX property_text_idx (name, is_current, text_value(200)), INDEX property_number_idx (name, "
    "is_current, number_value), CONSTRAINT fk_property_relation FOREIGN KEY (relation_id) REFERENCES relations (id) "
    "ON DELETE CASCADE)",
    "CREATE TABLE IF NOT EXISTS property_names (source VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, "
    "owner ENUM('asset', 'relation') NOT NULL, type VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, name "
    "VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, kind TINYINT NOT NULL, CONSTRAINT pk_property_name "
    "PRIMARY KEY (source, owner, type, name, kind))",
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

// Assets 1 host h1, 2 host h2, 3 app a1, 4 source scanner, 5 source cmdb, 6 host h3 (no relation
// refers to it). Relations: the scanner observes h1 (1), h2 (2) and a1 (3), the cmdb h1 (4); h1
// runs a1 for the scanner (5) and for the cmdb (6); a1 logs to itself for the scanner (7).
inline bool CreateVersionThreeGraph(const TestDatabase& database) {
  // The ids are written out so that the relations can name their ends and a test can name a row.
  // Assets come before relations because fk_from and fk_to demand existing ends. Relations 5 and 6
  // are both 'runs' from 1 to 3, and unique_relation_idx accepts them since the source is part of
  // that key. Relation 7 has asset 3 at both ends. Id 6 occurs in neither from_id nor to_id, which
  // is what makes h3 the asset without a relation. The seen times are not named and take their
  // default, the time of the insert.
  const std::vector<std::string> statements = {
      "INSERT INTO schema_version (id, version) VALUES (1, 3)",
      "INSERT INTO assets (id, type, value) VALUES (1, 'host', 'h1'), (2, 'host', 'h2'), (3, 'app', 'a1'), "
      "(4, 'source', 'scanner'), (5, 'source', 'cmdb'), (6, 'host', 'h3')",
      "INSERT INTO relations (id, from_id, to_id, type, source) VALUES (1, 4, 1, 'observed', 'scanner'), "
      "(2, 4, 2, 'observed', 'scanner'), (3, 4, 3, 'observed', 'scanner'), (4, 5, 1, 'observed', 'cmdb'), "
      "(5, 1, 3, 'runs', 'scanner'), (6, 1, 3, 'runs', 'cmdb'), (7, 3, 3, 'logs', 'scanner')",
  };
  // The order of the list matters: relations has foreign keys to assets, and property_values has
  // one to relations, so a table must follow the one it refers to. The statements say IF NOT
  // EXISTS, so a table already there under the same name would be kept with whatever columns it
  // has, and the result would no longer be the version 3 layout. Call this on a fresh
  // TestDatabase, before anything else makes tables in it.
  for (const auto& statement : kVersionThreeTables) {
    // Exec has already recorded the failure together with the statement's text, so returning false
    // is enough. Tables made up to that point stay until the TestDatabase drops its database.
    if (!database.Exec(statement)) return false;
  }
  // Rows are inserted once all the tables stand. Just schema_version, assets and relations receive
  // any; the property tables, schemas, importers, history, users, keys and audit log stay empty,
  // so a test that needs rows there has to add them itself.
  for (const auto& statement : statements) {
    // A second call on the same database ends here at the first statement: the tables are passed
    // over by IF NOT EXISTS, but the row with id 1 in schema_version is already taken.
    if (!database.Exec(statement)) return false;
  }
  // What a test can count on now: six assets, of which three are hosts, one is an app and two are
  // sources, and seven relations, of which four are 'observed', two 'runs' and one 'logs'. By
  // source, the scanner has five (1, 2, 3, 5, 7) and the cmdb two (4, 6). Since the ids were given
  // explicitly, the next asset the server numbers itself gets 7 and the next relation 8.
  return true;
}

}  // namespace lorvex::testing
