// The host application's files and information, the device, and the clock.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

#include "KZBundle.h"
#include "KZUtilsFunctions.h"
#include "platform/Clock.h"
#include "platform/DeviceIdentifier.h"
#include "platform/Directories.h"
#include "platform/Format.h"

namespace fs = std::filesystem;

namespace kzutils {

namespace {

std::tm localTime(double seconds) {
  std::time_t t = static_cast<std::time_t>(std::floor(seconds));
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string firstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

// Whole seconds between the reference date and that date plus the given seconds, as the calendar counts
// them: truncated towards zero, each unit carrying the sign.
long long wholeSeconds(double seconds) {
  if (!std::isfinite(seconds)) return 0;
  if (seconds > 9e15) return 9'000'000'000'000'000LL;
  if (seconds < -9e15) return -9'000'000'000'000'000LL;
  return static_cast<long long>(seconds);
}

// PNG, JPEG and GIF headers: the format and the size in pixels, or nothing when the bytes are not one.
std::shared_ptr<KZImage> readImage(platform::Bytes data) {
  auto image = std::make_shared<KZImage>();
  auto be16 = [&](size_t at) { return (int(data[at]) << 8) | data[at + 1]; };
  auto be32 = [&](size_t at) {
    return (int64_t(data[at]) << 24) | (int64_t(data[at + 1]) << 16) | (int64_t(data[at + 2]) << 8) | data[at + 3];
  };
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (data.size() >= 24 && std::equal(kPng, kPng + 8, data.begin()) &&
      std::equal(data.begin() + 12, data.begin() + 16, "IHDR")) {
    int64_t w = be32(16), h = be32(20);
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return nullptr;
    image->format = "png";
    image->width = static_cast<int>(w);
    image->height = static_cast<int>(h);
  } else if (data.size() >= 10 && (std::equal(data.begin(), data.begin() + 6, "GIF87a") ||
                                   std::equal(data.begin(), data.begin() + 6, "GIF89a"))) {
    image->format = "gif";
    image->width = data[6] | (data[7] << 8);
    image->height = data[8] | (data[9] << 8);
  } else if (data.size() >= 4 && data[0] == 0xFF && data[1] == 0xD8) {
    // Walk the segments to the first start-of-frame marker.
    size_t at = 2;
    while (at + 9 < data.size() && data[at] == 0xFF) {
      uint8_t marker = data[at + 1];
      int length = be16(at + 2);
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        image->format = "jpeg";
        image->height = be16(at + 5);
        image->width = be16(at + 7);
        break;
      }
      if (length < 2) return nullptr;
      at += 2 + static_cast<size_t>(length);
    }
    if (image->format.empty()) return nullptr;
  } else {
    return nullptr;
  }
  if (image->width <= 0 || image->height <= 0) return nullptr;
  image->data = std::move(data);
  return image;
}

}  // namespace

KZOptionalText getBundleFilePath(const std::string& name, const std::string& type) {
  return KZBundle::pathForResource(name, type);
}

KZOptionalText getFilePath(const std::string& name, const std::string& type) {
  fs::path documentsFile = platform::Directories::documents() / platform::format("%@.%@", name, type);
  std::error_code ec;
  if (fs::exists(documentsFile, ec)) return documentsFile.string();
  return getBundleFilePath(name, type);
}

KZOptionalText getPathForBundleResource(const std::string& name) {
  auto dir = KZBundle::resourceDirectory();
  if (!dir) return std::nullopt;
  return (*dir / name).string();
}

std::shared_ptr<KZImage> loadImageFromBundle(const std::string& name) {
  auto path = getPathForBundleResource(name);
  if (!path) return nullptr;
  auto contents = platform::readFile(*path);
  if (!contents) return nullptr;
  return readImage(platform::bytesOf(*contents));
}

std::string getNowTimeStr() {
  std::tm tm = localTime(platform::Clock::current().now());
  return platform::format("%04ld-%02ld-%02ld %02ld:%02ld", long(tm.tm_year + 1900), long(tm.tm_mon + 1),
                          long(tm.tm_mday), long(tm.tm_hour), long(tm.tm_min));
}

std::string getCurrentDateTimer() {
  // "YMMddHHmmss": Y is the week-based year (ISO 8601 weeks here), written without padding.
  std::tm tm = localTime(platform::Clock::current().now());
  char year[16], rest[16];
  std::strftime(year, sizeof year, "%G", &tm);
  std::strftime(rest, sizeof rest, "%m%d%H%M%S", &tm);
  return std::to_string(std::atoi(year)) + rest;
}

std::string timeString(double seconds) {
  long long s = wholeSeconds(seconds);
  return platform::format("%li:%li:%li", long(s / 3600), long((s % 3600) / 60), long(s % 60));
}

std::string timeStringFromDay(double seconds) {
  long long s = wholeSeconds(seconds);
  return platform::format("%li:%li:%li:%li", long(s / 86400), long((s % 86400) / 3600), long((s % 3600) / 60),
                          long(s % 60));
}

std::string timestamp() { return platform::format("%.f", platform::Clock::current().now() * 1000.0); }

std::string createUUID() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_upper(uuid, text);
  return text;
}

std::string getDeviceUDID() { return platform::deviceIdentifier(); }

std::string getDeviceModel() {
  std::string product = firstLine("/sys/class/dmi/id/product_name");
  if (!product.empty()) return product;
  struct utsname name {};
  return ::uname(&name) == 0 ? name.sysname : "Linux";
}

std::string hardwareModel() {
  struct utsname name {};
  return ::uname(&name) == 0 ? name.machine : "";
}

std::string getClientVersion() { return KZBundle::shortVersion().value_or("1.0"); }

std::string getOsVersion() {
  // The kernel release's dotted numbers ("6.1.0" of "6.1.0-18-amd64").
  struct utsname name {};
  if (::uname(&name) != 0) return "";
  std::string release = name.release;
  size_t end = release.find_first_not_of("0123456789.");
  return release.substr(0, end);
}

int checkiOS() {
  std::string head = getOsVersion().substr(0, 3);
  return static_cast<int>(std::strtod(head.c_str(), nullptr) * 10);
}

int getMachine() {
  static const std::pair<const char*, int> kModels[] = {
      {"i386", 1},      {"iPod1,1", 2},   {"iPod2,1", 3},   {"iPod3,1", 4},   {"iPod4,1", 5},
      {"iPhone1,1", 6}, {"iPhone1,2", 7}, {"iPhone2,1", 8}, {"iPhone3,1", 9}, {"iPhone7,1", 10},
  };
  std::string model = hardwareModel();
  for (auto [name, number] : kModels)
    if (model == name) return number;
  return 11;
}

std::string bundleIdentifier() { return KZBundle::bundleIdentifier().value_or(""); }

nlohmann::json getSpecialParams() {
  // The cloud knows these fields by these values; "os" and "brand" keep the phone platform's words.
  return nlohmann::json{{"clientId", "xxx"},
                        {"udid", getDeviceUDID()},
                        {"platform", "phone"},
                        {"clientVersion", getClientVersion()},
                        {"os", "ios"},
                        {"osVersion", getOsVersion()},
                        {"brand", "apple"},
                        {"model", hardwareModel()},
                        {"screen", getResolution()}};
}

KZOptionalText getBuild() {
  static std::mutex mutex;
  static KZOptionalText cached;
  std::lock_guard lock(mutex);
  if (!cached) cached = KZBundle::shortVersion();
  return cached;
}

bool isCameraCanUse() {
  // The default capture device is the first video device; usable when it opens and says it captures.
  int fd = ::open("/dev/video0", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_capability capability{};
  bool usable = ::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0 &&
                ((capability.device_caps ? capability.device_caps : capability.capabilities) & V4L2_CAP_VIDEO_CAPTURE);
  ::close(fd);
  return usable;
}

// The block is taken by value because the KZUtils table fixes this function's type.
bool replaceMethodWithBlock(const std::type_info&, const std::string&, const std::string&,
                            std::function<void()>) {  // NOLINT(performance-unnecessary-value-param)
  // C++ classes have no method table to change at run time: adding the implementation fails, so the
  // answer is NO, and nothing is hooked.
  return false;
}

}  // namespace kzutils
