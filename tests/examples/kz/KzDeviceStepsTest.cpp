// kz scan and kz provision against the simulated device, inside the test's private namespace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <cstdlib>
#include <sstream>

#include <nlohmann/json.hpp>

#include "DeviceSim.h"
#include "KzRunner.h"
#include "Shell.h"
#include "TempRoot.h"
#include "platform/Settings.h"

using kztest::runKz;

// Runs the kz command through runKz and judges each run by its exit code, its standard output and
// the JSON error at the end of standard error. Where a test starts a simulated device, the device
// comes up before kz does, and its record then shows what really arrived, or that nothing did. One
// test takes its peers from a demo run instead, reads the settings out of the text it printed and
// passes them to later runs. The last test needs no peer, since each of its runs has to be
// refused.
class KzDeviceStepsTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no scan or exchange starts when
  // the interface is not the loopback one.
  void SetUp() override {
    ASSERT_EQ(platform::Settings::shared().value("KZ_INTERFACE"), "lo") << "run inside the private namespace";
  }
  // The product id and MAC set here are the values the tests look for in kz's output. The start is
  // checked with EXPECT because ASSERT cannot be used in a function that returns a value, so a
  // failed start is recorded and the test goes on.
  std::unique_ptr<kzsim::DeviceSim> startDevice(kzsim::WifiBehaviour behaviour = {}) {
    kzsim::DeviceIdentity identity;
    identity.productId = "2002";
    identity.mac = "AABBCCDDEEFF";
    auto sim = std::make_unique<kzsim::DeviceSim>(kzsim::DeviceSimOptions{identity, std::move(behaviour)});
    EXPECT_TRUE(sim->start());
    return sim;
  }
};

TEST_F(KzDeviceStepsTest, ScanPrintsEachAnsweringDeviceOnceAsAJsonLine) {
  kzsim::WifiBehaviour twice;
  // Two answers from the same device give the scan a duplicate to drop; the check for exactly one
  // line further down depends on it.
  twice.scanAnswers = {kzsim::ScanAnswer::Device, kzsim::ScanAnswer::Device};
  auto sim = startDevice(twice);
  auto run = runKz({"scan", "--product-id", "2002"});
  sim->stop();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto lines = run.lines();
  ASSERT_EQ(lines.size(), 1u) << run.out;
  auto device = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(device.dump().find(">>>>"), std::string::npos);
  EXPECT_NE(lines[0].find("AABBCCDDEEFF"), std::string::npos) << lines[0];
  // The library's diagnostics went to standard error, not into the results.
  EXPECT_NE(run.err.find(">>>>"), std::string::npos);
}

TEST_F(KzDeviceStepsTest, ProvisionPrintsTheDevicesMacAndProductIdWithoutThePassword) {
  auto sim = startDevice();
  // The password goes in through the environment and not as an argument, and the two checks at the
  // end prove that neither output stream repeats it.
  auto run = runKz({"provision", "--ssid", "home", "--check-code", "123456"}, {{"KZ_WIFI_PASSWORD", "s3cret-pw"}});
  // The record is copied while the device still runs, so the checks below do not depend on it
  // after stop.
  auto record = sim->wifi().record();
  sim->stop();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto result = nlohmann::json::parse(run.lines().at(0));
  EXPECT_EQ(result["mac"], "AABBCCDDEEFF");
  EXPECT_EQ(result["productId"], "2002");
  // Fatal, because the next line dereferences the value and it is empty when no settings arrived.
  ASSERT_TRUE(record.settingsJson);
  EXPECT_NE(record.settingsJson->find("s3cret-pw"), std::string::npos);  // it reached the device
  EXPECT_EQ(run.out.find("s3cret-pw"), std::string::npos);
  EXPECT_EQ(run.err.find("s3cret-pw"), std::string::npos);
}

TEST_F(KzDeviceStepsTest, ProvisionFailsWithAnErrorWhenTheDeviceIsSilent) {
  kzsim::WifiBehaviour silent;
  silent.softApSilent = true;
  auto sim = startDevice(silent);
  auto run = runKz({"provision", "--ssid", "home", "--password", "pw"});
  sim->stop();
  EXPECT_EQ(run.exitCode, 8) << run.err;  // a device did not answer
  EXPECT_TRUE(run.out.empty()) << run.out;
  // The last opening brace must be the start of the error object, so this works only while that
  // object is flat and is the last JSON text written.
  auto error = nlohmann::json::parse(run.err.substr(run.err.rfind('{')));
  EXPECT_EQ(error["domain"], "kz");
  EXPECT_EQ(error["code"], 8);
}

// The exchange ties its socket to the interface once: tying it again on every step needs
// CAP_NET_RAW, which an unprivileged host lacks.
TEST_F(KzDeviceStepsTest, ProvisionAsAnUnprivilegedUser) {
  auto sim = startDevice();
  // The data folder and HOME both point to /tmp because the unprivileged user cannot count on
  // writing to the folders of the user who runs the tests.
  auto run = runKz({"provision", "--ssid", "home", "--check-code", "42"},
                   {{"KZ_WIFI_PASSWORD", "pw"}, {"KZ_DATA_DIR", "/tmp"}, {"HOME", "/tmp"}}, kztest::asNobody());
  sim->stop();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.lines().at(0))["mac"], "AABBCCDDEEFF");
}

TEST_F(KzDeviceStepsTest, ScanListsOnlyTheProductAskedForAndFailsWhenItCannotSend) {
  auto sim = startDevice();
  // Product 9999 does not match the device's 2002. Finding nothing is a success with empty output,
  // not an error.
  auto other = runKz({"scan", "--product-id", "9999"});
  EXPECT_EQ(other.exitCode, 0) << other.err;
  EXPECT_TRUE(other.lines().empty()) << "a device of another product is not listed: " << other.out;
  // Without this check the empty list above would also pass if the scan had never left kz.
  EXPECT_FALSE(sim->wifi().record().scanRequests.empty()) << "the scan was sent";
  auto unsendable = runKz({"scan"}, {{"KZ_BROADCAST", "not-an-address"}});
  sim->stop();
  EXPECT_EQ(unsendable.exitCode, 4) << unsendable.err;
}

// Every usage error is found before anything is sent, exits 2 and is one JSON line.
TEST_F(KzDeviceStepsTest, UsageErrorsSendNothing) {
  kzsim::WifiBehaviour answering;
  // The device would answer a scan or an exchange, so a command that ran by mistake leaves a trace
  // in its record.
  auto sim = startDevice(answering);
  // The cases cover a missing or unknown command, a misspelled flag, surplus arguments, missing or
  // empty values, and values of the wrong form. The 30-digit number is finite but far beyond a
  // 64-bit integer, and "=1" has a value but no key.
  const std::vector<std::vector<std::string>> usage = {
      {},
      {"no-such-command"},
      {"scan", "--prodcut-id", "9999"},
      {"scan", "extra"},
      {"scan", "--type", "x"},
      {"provision"},
      {"provision", "--ssid", "", "--password", "pw"},
      {"provision", "--ssid", "home", "--password"},
      {"provision", "--ssid", "home", "--password", ""},
      {"provision", "--ssid", "home", "--password", "pw", "--check-code", "12ab"},
      {"control", "dev-1"},
      {"control", "dev-1", "switch=1", "extra"},
      {"control", "dev-1", "switch=inf"},
      {"control", "dev-1", "switch=NaN"},
      {"control", "dev-1", "n=123456789012345678901234567890"},
      {"control", "dev-1", "=1"},
      {"request"},
      {"request", "user/info", "--cache", "sometimes"},
      {"request", "user/info", "novalue"},
      {"demo", "--fast"},
      {"help", "nothing"},
      {"--reachability", "maybe", "scan"},
  };
  for (const auto& args : usage) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    auto run = runKz(args);
    EXPECT_EQ(run.exitCode, 2) << line << "\n" << run.err;
    EXPECT_TRUE(run.out.empty()) << line << "\n" << run.out;
    // Starting at size - 2 steps over the closing line break. For "a\nb\n" the search starts at
    // index 2, finds the break at 1 and yields "b\n". With a single line nothing is found, and
    // npos + 1 wraps to 0, which takes the whole text.
    auto last = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);  // the last line
    // Parsing without exceptions turns bad text into a discarded value, so the check below fails
    // with the full output in its message instead of throwing.
    auto error = nlohmann::json::parse(last, nullptr, false);
    ASSERT_TRUE(error.is_object()) << line << "\n" << run.err;
    // The default of 0 makes a missing "exit" field fail the comparison.
    EXPECT_EQ(error.value("exit", 0), 2) << line << "\n" << run.err;
  }
  // One device serves the whole loop, so a single look at its record afterwards covers every case.
  EXPECT_TRUE(sim->wifi().record().scanRequests.empty()) << "a usage error ran a scan";
  EXPECT_FALSE(sim->wifi().record().settingsJson) << "a usage error ran the exchange";
  sim->stop();
}

// --help on each subcommand explains it and does nothing else.
TEST_F(KzDeviceStepsTest, HelpOfEachCommandSendsNothing) {
  auto sim = startDevice();
  for (const char* command : {"demo", "request", "scan", "provision", "control"}) {
    // Both spellings, the flag after the command and the help command before it, must give the
    // same result.
    for (const auto& args : {std::vector<std::string>{command, "--help"}, std::vector<std::string>{"help", command}}) {
      auto run = runKz(args);
      EXPECT_EQ(run.exitCode, 0) << command << run.err;
      EXPECT_NE(run.out.find("Example"), std::string::npos) << command << run.out;
    }
  }
  EXPECT_TRUE(sim->wifi().record().scanRequests.empty()) << "help ran a scan";
  EXPECT_FALSE(sim->wifi().record().settingsJson) << "help ran the exchange";
  sim->stop();
}

TEST_F(KzDeviceStepsTest, VersionAndSettingsFlagsOnEitherSide) {
  auto version = runKz({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(version.out.rfind("kz ", 0), 0u) << version.out;
  // Settings flags before or after the subcommand.
  EXPECT_EQ(runKz({"--broadcast", "127.255.255.255", "scan"}).exitCode, 0);
  // No device is started here; exit code 0 rests on a scan without answers counting as success.
  EXPECT_EQ(runKz({"scan", "--broadcast", "127.255.255.255", "-v"}).exitCode, 0);
}

// Inside the test's private namespace, the README's road: demo --keep leaves its peers running and prints the settings
// to use them; the other subcommands then work against them.
TEST(KzDemoKeepTest, LeavesThePeersForTheOtherCommands) {
  auto demo = runKz({"demo", "--keep", "--no-screens"});
  ASSERT_EQ(demo.exitCode, 0) << demo.out << demo.err;
  std::map<std::string, std::string> env;
  std::string stop;
  std::istringstream lines(demo.out);
  for (std::string line; std::getline(lines, line);) {
    // For export KZ_TOKEN='abc' the equals sign is at 15, so the name is the 8 characters from 7
    // on, and the quoted value loses its first and last character to become abc. Only the first
    // equals sign splits the line, so a value may contain more.
    if (line.rfind("export ", 0) == 0) {
      auto eq = line.find('=');
      std::string value = line.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
      env[line.substr(7, eq - 7)] = value;
    }
    // The line is kept whole, because it is later run as a shell command.
    if (line.rfind("  kill ", 0) == 0) stop = line;
  }
  // This comes before the guard is built: with no command there would be nothing for its
  // destructor to run.
  ASSERT_FALSE(stop.empty()) << demo.out;
  // Stop them as the demo said, also when a check below fails.
  struct Stop {
    std::string line;
    // The destructor also runs when a fatal check returns early. It uses EXPECT because ASSERT
    // contains a return that a destructor does not allow.
    ~Stop() { EXPECT_EQ(kztest::runShell(line), 0) << line; }
  } stopAtEnd{stop};
  // Checked before use, so that a missing setting shows up here with the demo's output and not as
  // an unexplained failure of a later run.
  ASSERT_TRUE(env.count("KZ_BASE_URL") && env.count("KZ_TOKEN") && env.count("KZ_BROKER_CERT")) << demo.out;
  auto info = runKz({"request", "user/info"}, env);
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("demo-user"), std::string::npos) << info.out;
  auto control = runKz({"control", "dev-demo-0001", "switch=1"}, env);
  EXPECT_EQ(control.exitCode, 0) << control.err;
  auto scan = runKz({"scan", "--product-id", "1001"}, env);
  EXPECT_EQ(scan.exitCode, 0) << scan.err;
  EXPECT_NE(scan.out.find("dev-demo-0001"), std::string::npos) << scan.out;
}

// Settings that would silently do the wrong thing are refused, each with an error that names it.
// In the private namespace: a refusal that failed would find no way off the machine.
TEST(KzSettingsTest, CarelessSettingsAreRefusedWithAClearError) {
  kztest::TempRoot root;
  const auto file = root.path() / "a-file";
  std::ofstream(file) << "x";
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so kz has
  // to notice the file type before it reads.
  const auto fifo = root.path() / "ca.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::map<std::string, std::string> cloud = {{"KZ_APP_ID", "app"},
                                                    {"KZ_APP_KEY", "key"},
                                                    {"KZ_TOKEN", "tok"},
                                                    {"KZ_REACHABILITY", "wifi"},
                                                    {"KZ_DATA_DIR", (root.path() / "data").string()},
                                                    {"KZ_BASE_URL", "https://127.0.0.1:9/"}};
  // Copies the complete set and overrides only the named settings, so a refused run can be put
  // down to the one value that differs.
  auto with = [&](const std::map<std::string, std::string>& changes) {
    auto env = cloud;
    for (auto& [k, v] : changes) env[k] = v;
    return env;
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* says;  // in the error
  };
  // One character over the 63 that the SSID message names as the limit.
  const std::string longText(64, 'n');
  const Case cases[] = {
      {"data folder is a file", {"request", "test/echo"}, with({{"KZ_DATA_DIR", file.string()}}), "KZ_DATA_DIR"},
      {"data folder cannot be made",
       {"request", "test/echo"},
       with({{"KZ_DATA_DIR", "/proc/kz-no-such"}}),
       "KZ_DATA_DIR"},
      {"plain http to another machine",
       {"request", "test/echo"},
       with({{"KZ_BASE_URL", "http://198.51.100.7/api/"}}),
       "KZ_ALLOW_INSECURE_HTTP"},
      {"CA file is a FIFO", {"request", "test/echo"}, with({{"KZ_CA_FILE", fifo.string()}}), "FIFO"},
      {"SSID too long", {"provision", "--ssid", longText, "--password", "pw"}, {}, "--ssid is longer than 63"},
      {"password too long", {"provision", "--ssid", "home", "--password", longText}, {}, "--password is longer"},
      {"broadcast address", {"scan"}, {{"KZ_BROADCAST", "300.1.2.3"}}, "KZ_BROADCAST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = runKz(c.args, c.env);
    EXPECT_NE(run.exitCode, 0);
    // The text must name the setting or flag at fault; a non-zero exit alone could come from some
    // other failure.
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  std::filesystem::remove(fifo);
}
