#pragma once
// The kit's settings as kz flags: each KZ_NAME setting has the flag --name (lower case, dashes),
// which wins over the environment variable of the same name. They work on every subcommand.
#include <map>
#include <optional>
#include <string>

#include "platform/Error.h"

namespace CLI {
class App;
}

namespace kz {

class SettingsFlags {
 public:
  explicit SettingsFlags(CLI::App& app);
  // Hands the given flags to the kit's settings; an error for a value no setting accepts.
  std::optional<platform::Error> apply() const;

 private:
  std::map<std::string, std::string> values_;  // setting name -> flag value as given
};

}  // namespace kz
