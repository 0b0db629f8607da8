#include "DeviceSim.h"

namespace kzsim {

DeviceSim::DeviceSim(DeviceSimOptions options)
    : options_(std::move(options)), wifi_(std::make_unique<WifiDevice>(options_.identity, options_.wifi)) {}

bool DeviceSim::start() { return wifi_->start(); }

void DeviceSim::stop() { wifi_->stop(); }

}  // namespace kzsim
