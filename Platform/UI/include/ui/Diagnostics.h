#pragma once
// Warnings of the view layer: bad input that it refused or clamped (a frame that is not a number,
// a view added to itself, an index path out of range...). Each is one log line; a test or a
// host can watch them as well.
#include <functional>
#include <string>

namespace ui {

using WarningObserver = std::function<void(const std::string& message)>;

// Installs an observer that sees every warning (nullptr removes it). Main thread.
void setWarningObserver(WarningObserver observer);
// Writes the warning to the log and hands it to the observer.
void warn(const std::string& message);

}  // namespace ui
