/*
 * Turns the text of a flow file into a checked list of steps, or into one error string for the
 * first thing found wrong. loadFlow reads the bytes and hands them to parseFlow, which splits the
 * YAML into an optional header for readSetup and a list whose items go through readStep one by
 * one. The helpers throw a StepError holding a line and a piece of a sentence; parseFlow catches
 * it and puts the file, line, step number and command in front. An error drops the whole flow, so
 * a caller gets no half-read steps.
 */
#include "FlowFile.h"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace kz {

namespace {

// Thrown while one step is read; turned into the file/line/step error by the loader.
struct StepError {
  // 1-based, or 0 when the node has no position; parseFlow then falls back to the line of the
  // step, or to 1.
  int line;
  // Reads on after "step N (command): ", hence the wording "wants ..." or "takes ...".
  std::string message;
};

// yaml-cpp counts lines from 0 and marks a node without a position with -1, such as the empty
// argument of a bare "- back".
int lineOf(const YAML::Node& node) { return node.Mark().line >= 0 ? node.Mark().line + 1 : 0; }

nlohmann::json toJson(const YAML::Node& node) {
  switch (node.Type()) {
    // Scalars stay text: a timeout written as 20 is reported as the string "20".
    case YAML::NodeType::Scalar: return node.Scalar();
    case YAML::NodeType::Sequence: {
      auto out = nlohmann::json::array();
      for (const auto& item : node) out.push_back(toJson(item));
      return out;
    }
    case YAML::NodeType::Map: {
      auto out = nlohmann::json::object();
      for (const auto& item : node) out[item.first.Scalar()] = toJson(item.second);
      return out;
    }
    default: return nullptr;
  }
}

// Quotes make no difference here: a quoted "null" or "~" counts as null just as the plain word
// does.
bool isNull(const YAML::Node& node) {
  return !node || node.IsNull() || (node.IsScalar() && (node.Scalar() == "~" || node.Scalar() == "null"));
}

// An empty string is refused as well, so an optional filled from here never holds "".
std::string scalar(const YAML::Node& node, const std::string& what) {
  if (!node || !node.IsScalar() || node.Scalar().empty()) throw StepError{lineOf(node), "wants " + what};
  return node.Scalar();
}

// Both bounds are inclusive, and what completes the sentence "wants ... from min to max".
double number(const YAML::Node& node, const std::string& what, double min, double max) {
  if (!node || !node.IsScalar()) throw StepError{lineOf(node), "wants " + what};
  const std::string& text = node.Scalar();
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // The whole text must be a number: "5s" stops strtod at the s. The empty text needs its own test
  // because strtod gives 0 for it with end at the terminator, and isfinite catches NaN, which
  // would pass both comparisons.
  if (text.empty() || *end != '\0' || !std::isfinite(value) || value < min || value > max) {
    std::ostringstream range;
    range << what << " from " << min << " to " << max << ", not \"" << text << "\"";
    throw StepError{lineOf(node), "wants " + range.str()};
  }
  return value;
}

// Reads one half of a point and reports through percent whether it ended in '%'. " 30%" gives 30
// with percent set; "50 %" is refused, because the space before the sign is still there when
// strtod stops.
double coordinate(const std::string& part, bool& percent, int line, const std::string& text) {
  std::string t = part;
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  while (!t.empty() && t.back() == ' ') t.pop_back();
  percent = !t.empty() && t.back() == '%';
  if (percent) t.pop_back();
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // Only percentages have an upper limit here. Points depend on the size of the window, so
  // FlowRunner::pointOf checks them when the step runs.
  if (t.empty() || *end != '\0' || !std::isfinite(v) || v < 0 || (percent && v > 100))
    throw StepError{line, "wants a point \"x,y\" in points or \"x%,y%\", not \"" + text + "\""};
  return v;
}

// "120,300", "50%,30%" or [120, 300].
FlowTarget::Point point(const YAML::Node& node) {
  std::string text;
  // The list form is joined into "x,y" so that both forms share one parser. Any other node leaves
  // text empty and fails at the search for the comma.
  if (node && node.IsSequence() && node.size() == 2 && node[0].IsScalar() && node[1].IsScalar())
    text = node[0].Scalar() + "," + node[1].Scalar();
  else if (node && node.IsScalar())
    text = node.Scalar();
  // The first comma splits: "1,2,3" leaves "2,3" for y, which coordinate refuses.
  auto comma = text.find(',');
  if (comma == std::string::npos) throw StepError{lineOf(node), "wants a point \"x,y\" in points or \"x%,y%\""};
  FlowTarget::Point p;
  bool px = false, py = false;
  p.x = coordinate(text.substr(0, comma), px, lineOf(node), text);
  p.y = coordinate(text.substr(comma + 1), py, lineOf(node), text);
  // Point has a single percent flag for both coordinates, so "50%,300" could not be stored.
  if (px != py) throw StepError{lineOf(node), "wants both coordinates in points or both in percent"};
  p.percent = px;
  return p;
}

// Refuses the first key that is not in the list, at that key's own line, so a misspelt "timout" is
// an error instead of a silently used default. Callers make sure first that the node is a map.
void onlyKeys(const YAML::Node& map, std::initializer_list<const char*> keys) {
  for (const auto& item : map) {
    const std::string key = item.first.Scalar();
    bool known = false;
    for (const char* k : keys) known = known || key == k;
    if (!known) {
      std::string list;
      for (const char* k : keys) list.append(list.empty() ? "" : ", ").append(k);
      throw StepError{lineOf(item.first),
                      std::string("does not know \"").append(key).append("\" (it takes ").append(list).append(")")};
    }
  }
}

// A text, or {text: ...} / {id: ...} / {point: ...} (with further keys the command allows).
FlowTarget target(const YAML::Node& arg, bool allowPoint) {
  FlowTarget t;
  // A bare text leaves index at 0 and near unset.
  if (arg && arg.IsScalar() && !arg.Scalar().empty()) {
    t.text = arg.Scalar();
    return t;
  }
  if (!arg || !arg.IsMap())
    throw StepError{lineOf(arg), allowPoint ? "wants a text, {id: ...}, {type: ...} or {point: ...}"
                                            : "wants a text, {id: ...} or {type: ...}"};
  if (arg["text"]) t.text = scalar(arg["text"], "a text");
  if (arg["id"]) t.id = scalar(arg["id"], "an id");
  if (arg["type"]) t.type = scalar(arg["type"], "a class name");
  if (allowPoint && arg["point"]) t.point = point(arg["point"]);
  // Has to come after id and type are read, since it tests them. FlowRunner::find looks at near
  // only when it searches by id or type.
  if (arg["near"]) {
    if (!t.type && !t.id) throw StepError{lineOf(arg["near"]), "near goes with id or type"};
    t.near = scalar(arg["near"], "the text the view sits next to");
  }
  if (arg["index"]) {
    if (t.point) throw StepError{lineOf(arg["index"]), "index goes with text, id or type, not with point"};
    // The cast drops a fraction: 2.7 selects index 2.
    t.index = static_cast<size_t>(number(arg["index"], "an index", 0, 1000));
  }
  // near and index only narrow a search, so they do not count: {index: 1} gives 0 and {text: A,
  // id: B} gives 2, and both are refused.
  int given = t.text.has_value() + t.id.has_value() + t.type.has_value() + t.point.has_value();
  if (given != 1)
    throw StepError{lineOf(arg), allowPoint ? "wants exactly one of text, id, type or point"
                                            : "wants exactly one of text, id or type"};
  return t;
}

// The runner writes the screenshot to outDir / (name + ".png"). Without slashes and without a
// leading dot the name stays one visible entry of that directory. The limit of 100 counts bytes,
// not characters.
bool safeFileName(const std::string& name) {
  if (name.empty() || name.size() > 100 || name[0] == '.') return false;
  // unsigned char matters: isalnum is undefined for negative values, and the bytes of UTF-8 text
  // must compare as 0x80 or more to be let through.
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '-' || c == '_' || c == '.' || c >= 0x80)) return false;
  return true;
}

// Fills only the fields its command uses; the others keep the defaults of FlowStep. parseFlow has
// already checked the command against flowCommands, so there is no final else: a command added to
// that list needs a branch here too, or its argument goes unchecked.
void readStep(const std::string& command, const YAML::Node& arg, FlowStep& s) {
  auto none = [&] {
    if (!isNull(arg)) throw StepError{lineOf(arg), "takes no argument"};
  };
  if (command == "launch") {
    s.text = isNull(arg) ? std::string("kz://home/index") : scalar(arg, "a route such as kz://home/index");
    // rfind with position 0 tests for a prefix without searching the rest of the text.
    if (s.text->rfind("kz://", 0) != 0) throw StepError{lineOf(arg), "wants a route such as kz://home/index"};
  } else if (command == "tapOn" || command == "longPressOn") {
    s.seconds = command == "longPressOn" ? 1.0 : 0;
    s.wait = kFlowImplicitWait;
    // timeout and duration can be given only in the map form; a plain text keeps the defaults set
    // above.
    if (arg && arg.IsMap()) {
      onlyKeys(arg, {"text", "id", "type", "near", "index", "point", "timeout", "duration"});
      if (arg["timeout"]) s.wait = number(arg["timeout"], "a timeout in seconds", 0, 600);
      if (arg["duration"]) s.seconds = number(arg["duration"], "a duration in seconds", 0, 60);
    }
    s.target = target(arg, true);
  } else if (command == "inputText") {
    // Does not use scalar(), because an empty quoted text is allowed here; a missing argument is
    // not.
    if (!arg || !arg.IsScalar()) throw StepError{lineOf(arg), "wants the text to type"};
    s.text = arg.Scalar();
  } else if (command == "pressReturn" || command == "back" || command == "stopApp") {
    none();
  } else if (command == "eraseText") {
    s.count = isNull(arg) ? 50 : static_cast<int>(number(arg, "a number of characters", 1, 10000));
  } else if (command == "swipe" || command == "scroll") {
    // A scroll without arguments drags the middle of the screen up: the content moves on.
    s.from = {50, 70, true};
    s.to = {50, 30, true};
    // The runner makes 60 moves a second of this, so 0.3 s is a drag of 18 moves.
    s.seconds = 0.3;
    if (command == "swipe" && isNull(arg)) throw StepError{lineOf(arg), "wants {from: \"x,y\", to: \"x,y\"}"};
    if (!isNull(arg)) {
      if (!arg.IsMap()) throw StepError{lineOf(arg), "wants {from: \"x,y\", to: \"x,y\", duration: seconds}"};
      onlyKeys(arg, {"from", "to", "duration"});
      // Without this test a swipe would quietly take the scroll defaults for the missing end. A
      // scroll may replace just one: {from: "50%,90%"} still ends at 50%,30%.
      if (command == "swipe" && (!arg["from"] || !arg["to"])) throw StepError{lineOf(arg), "wants both from and to"};
      if (arg["from"]) s.from = point(arg["from"]);
      if (arg["to"]) s.to = point(arg["to"]);
      if (arg["duration"]) s.seconds = number(arg["duration"], "a duration in seconds", 0.01, 10);
    }
  } else if (command == "waitFor" || command == "assertVisible" || command == "assertNotVisible") {
    s.wait = command == "waitFor" ? kFlowWaitForLimit : kFlowImplicitWait;
    if (arg && arg.IsMap()) {
      if (command == "waitFor")
        onlyKeys(arg, {"text", "id", "type", "near", "index", "timeout", "holdClock"});
      else
        onlyKeys(arg, {"text", "id", "type", "near", "index", "timeout"});
      if (arg["timeout"]) s.wait = number(arg["timeout"], "a timeout in seconds", 0, 600);
      if (arg["holdClock"]) {
        const YAML::Node& hold = arg["holdClock"];
        bool value = false;
        // decode reports a bad word by returning false, where as<bool>() would throw a YAML
        // exception that the StepError handler in parseFlow does not catch.
        if (!hold.IsScalar() || !YAML::convert<bool>::decode(hold, value))
          throw StepError{lineOf(hold), "holdClock wants true or false"};
        s.holdClock = value;
      }
    }
    s.target = target(arg, false);
  } else if (command == "assertNotice") {
    s.text = scalar(arg, "the text of the notice");
  } else if (command == "setWifi") {
    // null: the phone is on no Wi-Fi network.
    if (!isNull(arg)) s.text = scalar(arg, "the SSID (or null for no network)");
  } else if (command == "setLocation") {
    if (isNull(arg)) return;  // no fix to be had
    std::string text;
    if (arg.IsMap()) {
      onlyKeys(arg, {"latitude", "longitude"});
      s.latitude = number(arg["latitude"], "a latitude", -90, 90);
      s.longitude = number(arg["longitude"], "a longitude", -180, 180);
    } else {
      text = scalar(arg, "\"latitude,longitude\"");
      auto comma = text.find(',');
      if (comma == std::string::npos) throw StepError{lineOf(arg), "wants \"latitude,longitude\""};
      // Wrapping the halves in nodes lets number() check them like the map form. strtod skips
      // leading spaces, so "31.2, 121.5" works.
      YAML::Node lat(text.substr(0, comma)), lon(text.substr(comma + 1));
      try {
        s.latitude = number(lat, "a latitude", -90, 90);
        s.longitude = number(lon, "a longitude", -180, 180);
      } catch (StepError& e) {
        // The two nodes made above have no position in the file, so the error gets the line of the
        // argument they were cut from.
        e.line = lineOf(arg);
        throw;
      }
    }
  } else if (command == "advance") {
    s.seconds = number(arg, "a number of seconds", 0, 3600);
  } else if (command == "screenshot") {
    s.text = scalar(arg, "a name");
    if (!safeFileName(*s.text))
      throw StepError{lineOf(arg), "wants a plain file name (letters, digits, '-', '_', '.'), not \"" + *s.text + "\""};
  }
}

// Keys that are left out keep the defaults of FlowSetup.
void readSetup(const YAML::Node& header, FlowSetup& setup) {
  if (!header.IsMap()) throw StepError{lineOf(header), "the header before \"---\" is a map (name, device, home)"};
  onlyKeys(header, {"name", "device", "home"});
  if (header["name"]) setup.name = scalar(header["name"], "a name");
  if (header["home"]) {
    const std::string home = scalar(header["home"], "demo or empty");
    if (home != "demo" && home != "empty") throw StepError{lineOf(header["home"]), "home wants demo or empty"};
    setup.emptyHome = home == "empty";
  }
  if (auto device = header["device"]) {
    if (!device.IsMap()) throw StepError{lineOf(device), "device wants {bound: true|false, control: ...}"};
    onlyKeys(device, {"bound", "control"});
    if (device["bound"]) {
      const std::string b = scalar(device["bound"], "true or false");
      // Only these exact words count, unlike holdClock, whose YAML decoding also takes forms such
      // as yes and on.
      if (b != "true" && b != "false") throw StepError{lineOf(device["bound"]), "bound wants true or false"};
      setup.deviceBound = b == "true";
    }
    if (device["control"]) {
      setup.deviceControl = scalar(device["control"], "ack-snapshot, ack-only or silent");
      if (setup.deviceControl != "ack-snapshot" && setup.deviceControl != "ack-only" && setup.deviceControl != "silent")
        throw StepError{lineOf(device["control"]), "control wants ack-snapshot, ack-only or silent"};
    }
  }
}

}  // namespace

// Names the target in the runner's messages, such as: id "switch" near "dev-demo-0001" #1. The
// index is counted from 0 and left out when it is 0.
std::string FlowTarget::describe() const {
  const std::string nth = index ? " #" + std::to_string(index) : "";
  if (text) return "\"" + *text + "\"" + nth;
  const std::string by = near ? " near \"" + *near + "\"" : "";
  if (id) return "id \"" + *id + "\"" + by + nth;
  if (type) return "a " + *type + by + nth;
  if (point) {
    std::ostringstream o;
    o << "point " << point->x << (point->percent ? "%" : "") << "," << point->y << (point->percent ? "%" : "");
    return o.str();
  }
  return "nothing";
}

// Built on the first call and kept until the program ends, so callers may hold the reference.
const std::vector<std::string>& flowCommands() {
  static const std::vector<std::string> commands = {
      "launch",       "tapOn",   "longPressOn", "inputText", "pressReturn",   "eraseText",
      "swipe",        "scroll",  "back",        "waitFor",   "assertVisible", "assertNotVisible",
      "assertNotice", "setWifi", "setLocation", "advance",   "screenshot",    "stopApp"};
  return commands;
}

// The path is used for messages and stored in the flow; nothing is opened here.
std::optional<Flow> parseFlow(const std::string& text, const std::filesystem::path& path, std::string& error) {
  const std::string file = path.string();
  std::vector<YAML::Node> documents;
  try {
    documents = YAML::LoadAll(text);
  } catch (const YAML::Exception& e) {
    error = file + ":" + std::to_string(e.mark.line + 1) + ": not YAML: " + e.msg;
    return std::nullopt;
  }
  Flow flow;
  flow.path = path;
  YAML::Node list;
  try {
    // No document, or more than two, leaves list null, and the check below refuses it.
    if (documents.size() == 2) {
      readSetup(documents[0], flow.setup);
      list = documents[1];
    } else if (documents.size() == 1) {
      list = documents[0];
    }
    if (!list || !list.IsSequence() || list.size() == 0)
      throw StepError{list ? lineOf(list) : 1,
                      "a flow is a list of steps (\"- tapOn: ...\"), optionally after a header and \"---\""};
  } catch (const StepError& e) {
    error = file + ":" + std::to_string(std::max(1, e.line)) + ": " + e.message;
    return std::nullopt;
  }
  const auto& known = flowCommands();
  size_t number = 0;
  for (const auto& item : list) {
    FlowStep step;
    step.number = ++number;
    step.line = lineOf(item);
    try {
      YAML::Node arg;
      if (item.IsScalar()) {
        step.command = item.Scalar();
      } else if (item.IsMap() && item.size() == 1) {
        // Options belong inside the argument: a second key beside the command makes the map size
        // 2, which is refused.
        step.command = item.begin()->first.Scalar();
        arg = item.begin()->second;
      } else {
        throw StepError{step.line, "a step is one command, such as \"- tapOn: 添加设备\""};
      }
      // Must come before readStep, which lets an unknown command through without a word.
      if (std::find(known.begin(), known.end(), step.command) == known.end()) {
        std::string list;
        for (const auto& c : known) list += (list.empty() ? "" : ", ") + c;
        throw StepError{step.line, "unknown command \"" + step.command + "\" (known: " + list + ")"};
      }
      step.argument = arg ? toJson(arg) : nlohmann::json();
      readStep(step.command, arg, step);
    } catch (const StepError& e) {
      error = file + ":" + std::to_string(std::max(step.line, e.line)) + ": step " + std::to_string(step.number) +
              (step.command.empty() ? "" : " (" + step.command + ")") + ": " + e.message;
      return std::nullopt;
    }
    flow.steps.push_back(std::move(step));
  }
  return flow;
}

std::optional<Flow> loadFlow(const std::filesystem::path& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  // On POSIX systems a directory can be opened as a stream and fails only when read, so it is
  // tested separately. The error_code overload keeps that test from throwing.
  if (!in || std::filesystem::is_directory(path, ec)) {
    error = path.string() + ": cannot read the flow file";
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // Exactly 1048576 bytes still pass.
  if (text.str().size() > (1u << 20)) {
    error = path.string() + ": a flow file is at most 1 MiB";
    return std::nullopt;
  }
  return parseFlow(text.str(), path, error);
}

}  // namespace kz
