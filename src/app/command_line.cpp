/*
 * Builds the command tree from one table, parses the arguments into a shared State and runs the
 * action of the chosen subcommand. Each table row becomes a CLI11 subcommand whose callback checks
 * the argument count and then calls the row's function. Once parsing is complete and before those
 * callbacks, OnInit loads the configuration and opens the database, so an action finds both ready.
 * The help text comes from a custom formatter, which finds each subcommand's usage line in its
 * footer.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/subcommands.h"
#include "common/log.h"

namespace lorvex::app {

namespace {

// Usage lines as this program words them, and subcommands listed by name.
class UsageFormatter : public CLI::Formatter {
 public:
  // Ignores the name CLI11 passes in, because UsageLine already gives the whole line, program name
  // included.
  std::string make_usage(const CLI::App* app, std::string) const override {
    return "Usage: " + UsageLine(app) + "\n";
  }

  std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode) const override {
    // The const overload with an empty filter returns every registered subcommand, while the call
    // without arguments in RunCommandLine returns those found on the command line.
    std::vector<const CLI::App*> subcommands = app->get_subcommands({});
    // A subcommand has no children of its own, so its help leaves the section out.
    if (subcommands.empty()) return "";
    std::sort(subcommands.begin(), subcommands.end(),
              [](const CLI::App* a, const CLI::App* b) { return a->get_name() < b->get_name(); });
    std::string out = "\nSubcommands:\n";
    for (const CLI::App* sub : subcommands) out += "  " + UsageLine(sub) + "\n";
    return out;
  }

  // The footer slot holds the usage line, so printing it as a footer too would repeat that line at
  // the end of the help.
  std::string make_footer(const CLI::App*) const override { return ""; }

  // Only the root has no parent. For a subcommand the footer supplies everything after the program
  // name, so the row for "read" gives "lorvex read [source]".
  static std::string UsageLine(const CLI::App* app) {
    const CLI::App* parent = app->get_parent();
    if (parent == nullptr) return "lorvex [opts]";
    return "lorvex " + app->get_footer();
  }
};

struct Subcommand {
  const char* name;
  const char* usage;
  int required_args;  // -1: any number, ignored
  void (*action)(State& state, const std::vector<std::string>& args);
};

// A new subcommand needs a row here, and its options, if it has any, are added by name in
// RunCommandLine. A row with -1 leaves the check to its action: importer, for one, takes one or
// two arguments depending on its first.
const Subcommand kSubcommands[] = {
    {"count", "count", -1, RunCount},
    {"listen", "listen", -1, RunListen},
    {"flush", "flush", -1, RunFlush},
    {"importer", "importer add|list|remove|rotate [name]", -1, RunImporter},
    {"user", "user add|list|role|passwd|remove|key [name] [--role R] [--expires DAYS]", -1, RunUser},
    {"audit", "audit [--user NAME] [--limit N]", 0, RunAudit},
    {"read", "read [source]", 1, RunRead},
    {"query", "query [query] [--as-of T]", 1, RunQuery},
    {"changes", "changes [--since T] [--until T] [--source S] [--type T] [--limit N]", 0, RunChanges},
};

// Runs inside the subcommand's callback, after OnInit. With required_args 1, "lorvex read a b"
// gives "accepts 1 arg(s), received 2", followed by the help of that subcommand and a fatal log
// entry.
void CheckArgumentCount(const CLI::App& command, const Subcommand& subcommand,
                        const std::vector<std::string>& args) {
  if (subcommand.required_args < 0 || static_cast<int>(args.size()) == subcommand.required_args) return;
  std::string message = "accepts " + std::to_string(subcommand.required_args) + " arg(s), received " +
                        std::to_string(args.size());
  std::cerr << "Error: " << message << "\n" << command.help();
  std::cerr.flush();
  LORVEX_FATAL(message);
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  CLI::App root{"", "lorvex"};
  // Subcommands copy the formatter and the fallthrough setting from their parent when they are
  // created, so both must be set before the loop below.
  root.formatter(std::make_shared<UsageFormatter>());
  // Lets an option the subcommand does not know reach the root, so --config may also stand after
  // the subcommand's name.
  root.fallthrough();

  State state;
  root.add_option("--config", state.config_path, "Provide the path to the configuration file (required)")
      ->capture_default_str();

  // One argument list per table row, sized once. CLI11 keeps references to these elements, so the
  // outer vector must not grow or move after the loop starts.
  std::vector<std::vector<std::string>> args(std::size(kSubcommands));
  for (size_t i = 0; i < std::size(kSubcommands); ++i) {
    const Subcommand& subcommand = kSubcommands[i];
    CLI::App* command = root.add_subcommand(subcommand.name, "");
    command->footer(subcommand.usage);  // carries the usage line to the formatter
    // Takes any number of positional values, so that a wrong count is reported by
    // CheckArgumentCount instead of the parser. The empty group hides the option from the help.
    command->add_option("args", args[i])->expected(0, -1)->group("");
    // The options are tied to the row by its name: renaming a row without changing the comparison
    // here would drop its options without an error.
    if (std::string_view(subcommand.name) == "query") {
      // Each --param takes exactly one value, and repeats are collected. Without these limits a
      // vector option would go on taking values, and in "query --param a=1 TEXT" it would swallow
      // TEXT, which has to end up in args[0].
      command->add_option("--param", state.query_params, "A query parameter name=value, a string; repeatable")
          ->expected(1)
          ->allow_extra_args(false)
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      command->add_option("--as-of", state.as_of, "Read the graph as it was at this UTC moment (2026-12-20T12:00:00Z)");
    }
    if (std::string_view(subcommand.name) == "changes") {
      command->add_option("--since", state.changes_since, "From this UTC moment (2026-12-20T12:00:00Z); the window's start without");
      command->add_option("--until", state.changes_until, "Up to this moment; now without");
      command->add_option("--source", state.changes_source, "Only this source's changes");
      command->add_option("--type", state.changes_type, "Only changes of assets or relations of this type");
      // The parser accepts any number that fits the field; RunChanges checks the range.
      command->add_option("--limit", state.changes_limit, "At most this many changes (1 to 1000)");
    }
    if (std::string_view(subcommand.name) == "user") {
      command->add_option("--role", state.user_role, "The role of user add: reader, operator or admin");
      command->add_option("--expires", state.key_expires_days, "Days until a new API key expires (1 to 3650)");
    }
    if (std::string_view(subcommand.name) == "audit") {
      command->add_option("--user", state.audit_user, "Only what this user did");
      command->add_option("--limit", state.audit_limit, "At most this many entries (1 to 1000)");
    }
    // i and command change with each pass of the loop, so they are captured by value. state and
    // args outlive the parse and are captured by reference.
    command->callback([&state, &args, i, command] {
      CheckArgumentCount(*command, kSubcommands[i], args[i]);
      kSubcommands[i].action(state, args[i]);
    });
  }

  // The init hook runs once the options are parsed, before any argument count is checked.
  root.parse_complete_callback([&] {
    // Without a subcommand there is nothing to initialise, so a bare "lorvex" prints its help
    // without needing a configuration file.
    if (!root.get_subcommands().empty()) OnInit(state);
  });

  try {
    root.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // The two help requests derive from ParseError, so their handlers must come before the general
    // one, or asking for help would be logged as a fatal error. exit prints the help and returns
    // the status.
    return root.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return root.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "Error: ";
    // Prints the parser's message after the prefix but does not end the process; it only returns a
    // status, which is not used here.
    root.exit(e);
    LORVEX_FATAL(e.what());
  }
  // Reached after a successful parse, when the chosen action, if there was one, has already run
  // inside parse.
  if (root.get_subcommands().empty()) {
    std::cout << root.help();
  }
  return 0;
}

}  // namespace lorvex::app
