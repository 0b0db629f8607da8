// The LAN scan end to end (about two seconds a case), and the CoAP codec against libcoap.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <cstring>

#include "KZCoap.h"
#include "KZDevFind.h"
#include "SoftApFixture.h"

// POSIX leaves this declaration to the program. posix_spawnp below hands it to the child, which so
// gets the environment of the test.
extern char** environ;

namespace {

using kzsim::ScanAnswer;
using Report = std::pair<int32_t, std::string>;
// A scan closes with this pair even when devices answered, so "timeout" marks the end of listening
// and not an error.
const Report kEnd{-1, "timeout"};

class LanScan : public kztest::DeviceFindFixture {
 protected:
  double scan(const char* productId = "1001", const char* mac = "A1B2C3D4E5F6") {
    // The result must be 0 even when nobody answers; what was found arrives only through the
    // reports.
    return timed([&] { EXPECT_EQ(send_devfind(broadcast().c_str(), productId, mac), 0); });
  }
};

// Returns the text of a top-level member, or "<absent>" when the JSON doesn't parse, the member is
// missing or its value isn't a string. The text is copied before the tree that owns it is deleted.
std::string memberOf(const std::string& json, const char* name) {
  cJSON* root = cJSON_Parse(json.c_str());
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(root, name);
  std::string value = cJSON_IsString(item) ? item->valuestring : "<absent>";
  cJSON_Delete(root);
  return value;
}

TEST_F(LanScan, EveryAnsweringDeviceIsReportedThenTheEnd) {
  auto& first = startDevice({}, {"1001", "AAAAAAAAAAA1", "dev-1"});
  startDevice({}, {"1001", "AAAAAAAAAAA2", "dev-2"});
  // Neither text matches the identity of a device, yet both devices are expected in the reports.
  // The quote in the product id tests the escaping.
  const double seconds = scan("10\"01", "A1B2");
  // The scan goes on listening after the first answer, which is how the second device gets in. A
  // return on the first reply would end well before 1.9 s.
  EXPECT_GT(seconds, 1.9);

  const auto reports = scanReports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports.back(), kEnd);
  // The two devices may answer in either order, so the ids are sorted before they are compared.
  std::vector<std::string> devices{memberOf(reports[0].second, "deviceId"), memberOf(reports[1].second, "deviceId")};
  std::sort(devices.begin(), devices.end());
  EXPECT_EQ(devices, (std::vector<std::string>{"dev-1", "dev-2"}));
  EXPECT_EQ(reports[0].first, 0);

  // The device saw a well-formed request whose texts were escaped into the JSON.
  const auto record = first.wifi().record();
  ASSERT_EQ(record.scanRequests.size(), 1u);
  const auto& request = record.scanRequests[0];
  // In CoAP, type 0 is a confirmable message and code 1 is GET.
  EXPECT_EQ(request.type, 0);
  EXPECT_EQ(request.code, 1);
  EXPECT_EQ(request.messageId, 1);
  ASSERT_EQ(request.options.size(), 1u);
  EXPECT_EQ(request.options[0].first, COAP_OPTION_URI_PATH);
  // Parsing the payload gives the quote back unescaped, so the request carried it as valid JSON.
  EXPECT_EQ(memberOf(record.scanPayloads[0], "productId"), "10\"01");
  EXPECT_EQ(memberOf(record.scanPayloads[0], "scanType"), "1");
}

// Only replies that carry a payload count; each is judged by its own bytes, and one longer than
// the buffer is cut at 1024 bytes and still terminated.
TEST_F(LanScan, ReportsPayloadsOnlyEachByItsOwnBytes) {
  kzsim::WifiBehaviour behaviour;
  // Six answers give four device reports: the two without payload bytes are dropped, and the end
  // report makes five in all.
  behaviour.scanAnswers = {ScanAnswer::NoPayload, ScanAnswer::EmptyPayload, ScanAnswer::Oversized,
                           ScanAnswer::Device,    ScanAnswer::Device,       ScanAnswer::Escaped};
  startDevice(behaviour);
  scan("", "");
  const auto reports = scanReports();
  ASSERT_EQ(reports.size(), 5u);
  EXPECT_EQ(reports[0].first, 0);
  // A datagram cut at 1024 bytes leaves 1024 - 4 - 2 - 1 = 1017 bytes of payload.
  EXPECT_EQ(reports[0].second.size(), 1024u - 4 - 2 - 1);  // header, token, marker
  EXPECT_EQ(reports[1].second, R"({"productId":"1001","mac":"A1B2C3D4E5F6","deviceId":"dev-0001"})");
  EXPECT_EQ(reports[2].second, reports[1].second);  // duplicates are reported as they come
  EXPECT_EQ(memberOf(reports[3].second, "name"), "say \"hi\"\\");
  EXPECT_EQ(reports[4], kEnd);
}

TEST_F(LanScan, NobodyAnsweringGivesOnlyTheEndReport) {
  kzsim::WifiBehaviour silent;
  silent.scanSilent = true;
  auto& device = startDevice(silent);
  scan();
  EXPECT_EQ(scanReports(), std::vector<Report>{kEnd});
  EXPECT_EQ(device.wifi().record().scanRequests.size(), 1u);
}

// A program started for the test and stopped by its pid.
class Program {
 public:
  // args is taken by value, so the strings that argv points into live until the spawn returns. The
  // list must end with a null pointer.
  explicit Program(std::vector<std::string> args) {
    std::vector<char*> argv;
    argv.reserve(args.size());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawnp looks the program up in PATH and returns an error number on failure. The pid is
    // then unspecified, so it is set to -1 to keep the destructor from signalling it.
    if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  // Signals only a real pid, since kill() with -1 would address every process it may signal.
  // Waiting reaps the child and makes sure it has let go of its port before the next test binds
  // the same one.
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Tells only that the spawn succeeded; the program may have ended since.
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

TEST_F(LanScan, LibcoapServerAcceptsTheScanRequest) {
  Program server({"coap-server-notls", "-A", "127.0.0.1", "-p", "5683"});
  ASSERT_TRUE(server.running());
  // The server answers our confirmable GET for an unknown path with an acknowledgement
  // (4.04, "Not Found" as its diagnostic payload); retry while it starts up.
  for (int attempt = 0; attempt < 5; ++attempt) {
    send_devfind("127.0.0.1", "1001", "A1B2");
    if (scanReports().size() > 1) break;
  }
  const auto reports = scanReports();
  ASSERT_GE(reports.size(), 2u);
  // The answer comes just before the end report, so it is found by counting from the back,
  // whatever earlier attempts left in front.
  EXPECT_EQ(reports[reports.size() - 2], (Report{0, "Not Found"}));
  EXPECT_EQ(reports.back(), kEnd);
}

TEST(CoapPeer, ParsesWhatLibcoapClientSends) {
  const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(5683);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Bound before the client starts, so its datagram waits in the socket's queue even if it arrives
  // before recv is called.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // If the client sends nothing, recv gives -1 after 5 s and the check on n fails instead of the
  // test hanging.
  timeval timeout{5, 0};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // Option 300 makes the parser handle a large option delta: from Uri-Path, number 11, it is 289,
  // and deltas of 269 or more take two extra bytes. The two path segments test a repeated option.
  Program client({"coap-client-notls", "-m", "get", "-B", "2", "-T", "a1b2", "-O", "300,xyz", "-e",
                  R"({"scanType":"0"})", "coap://127.0.0.1/Scan/sub"});
  ASSERT_TRUE(client.running());
  uint8_t buffer[1024];
  const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
  ::close(sock);
  ASSERT_GT(n, 0);

  coap_pdu pdu{buffer, uint64_t(n), sizeof buffer};
  EXPECT_EQ(coap_validate_pkt(&pdu), COAP_OK);
  EXPECT_EQ(pdu.bytes[1], 1);         // GET
  // The low four bits of the first byte hold the token length.
  EXPECT_EQ(pdu.bytes[0] & 0x0F, 4);  // libcoap derives its token from the one given
  // The last argument picks the occurrence, counted from 0, so "Scan" and "sub" are read as two
  // options with the same number.
  const coap_option first = coap_get_option_by_num(&pdu, COAP_OPTION_URI_PATH, 0);
  const coap_option second = coap_get_option_by_num(&pdu, COAP_OPTION_URI_PATH, 1);
  // Option values point into the datagram and have no terminator, so each string is built with its
  // length.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.value), first.length), "Scan");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.value), second.length), "sub");
  const coap_option custom = coap_get_option_by_num(&pdu, 300, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(custom.value), custom.length), "xyz");
  const coap_payload payload = coap_get_payload(&pdu);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.value), payload.length), R"({"scanType":"0"})");
}

}  // namespace
