/*
 * Passes positions, status changes and failures from a shared provider to the delegates of the
 * managers. The provider is chosen on first use and kept in a slot under providerMutex; each
 * manager takes it in make() and registers as a weak listener. Reports then go from the provider's
 * notify methods to the live managers and on to the delegate if it answers that kind. updating_
 * decides whether a manager passes on positions and failures; status changes pass regardless.
 */
#include "platform/LocationManager.h"

#include <charconv>
#include <mutex>

#include "FixedLocationProvider.h"
#include "GeoClueLocationProvider.h"
#include "platform/DispatchQueue.h"
#include "platform/Settings.h"

namespace platform {

namespace {

std::mutex providerMutex;
std::shared_ptr<LocationProvider>& providerSlot() {
  static std::shared_ptr<LocationProvider> slot;
  return slot;
}

// Services off: every manager learns it from locationServicesEnabled().
class NoLocationProvider : public LocationProvider {
 public:
  bool servicesEnabled() const override { return false; }
  AuthorizationStatus authorizationStatus() const override { return AuthorizationStatus::NotDetermined; }
  void requestWhenInUseAuthorization() override {}
  void startUpdating() override {}
  void stopUpdating() override {}
};

// A non-empty KZ_LOCATION wins and GeoClue is not asked; otherwise the bus is queried, which can
// block for a while.
std::shared_ptr<LocationProvider> chooseProvider() {
  if (auto fixed = Settings::shared().get("KZ_LOCATION"); fixed && !fixed->empty()) {
    if (auto location = parseFixedLocation(*fixed)) return std::make_shared<FixedLocationProvider>(*location);
    // A setting that names no position is a mistake of the host: no position rather than a wrong one.
    return std::make_shared<NoLocationProvider>();
  }
  if (GeoClueLocationProvider::serviceAvailable()) return std::make_shared<GeoClueLocationProvider>();
  return std::make_shared<NoLocationProvider>();
}

// The whole text must be a number after outer blanks are cut: 52.5x stops at x and gives none, as
// does a leading plus sign.
std::optional<double> parseNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// For "52.52, 13.405" the comma is at index 5 and the halves give 52.52 and 13.405. A second comma
// lands in the longitude half and makes it fail.
std::optional<Location> parseFixedLocation(const std::string& text) {
  auto comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  auto lat = parseNumber(std::string_view(text).substr(0, comma));
  auto lon = parseNumber(std::string_view(text).substr(comma + 1));
  if (!lat || !lon || *lat < -90 || *lat > 90 || *lon < -180 || *lon > 180) return std::nullopt;
  return Location{*lat, *lon, 0};
}

void LocationProvider::addListener(const std::weak_ptr<LocationProviderListener>& listener) {
  std::erase_if(listeners_, [](const auto& l) { return l.expired(); });
  listeners_.push_back(listener);
}

// Strong pointers in a list of its own: listeners stay alive while told, and one that adds a
// listener meanwhile does not disturb the loop.
std::vector<std::shared_ptr<LocationProviderListener>> LocationProvider::liveListeners() {
  std::vector<std::shared_ptr<LocationProviderListener>> live;
  for (auto& weak : listeners_)
    if (auto l = weak.lock()) live.push_back(std::move(l));
  return live;
}

void LocationProvider::notifyAuthorization(AuthorizationStatus status) {
  for (auto& l : liveListeners()) l->providerAuthorizationChanged(status);
}

void LocationProvider::notifyLocations(const std::vector<Location>& locations) {
  for (auto& l : liveListeners()) l->providerDeliveredLocations(locations);
}

void LocationProvider::notifyFailure(const Error& error) {
  for (auto& l : liveListeners()) l->providerFailed(error);
}

std::shared_ptr<LocationProvider> LocationManager::provider() {
  // Held through the choice, so two threads cannot each make a provider.
  std::lock_guard lock(providerMutex);
  auto& slot = providerSlot();
  if (!slot) slot = chooseProvider();
  return slot;
}

// Managers already made keep the provider they have. A null provider makes the next call of
// provider() choose again.
void LocationManager::setProvider(std::shared_ptr<LocationProvider> provider) {
  std::lock_guard lock(providerMutex);
  providerSlot() = std::move(provider);
}

bool LocationManager::locationServicesEnabled() { return provider()->servicesEnabled(); }

AuthorizationStatus LocationManager::authorizationStatus() { return provider()->authorizationStatus(); }

std::shared_ptr<LocationManager> LocationManager::make() {
  auto manager = std::shared_ptr<LocationManager>(new LocationManager());
  manager->provider_ = provider();
  manager->provider_->addListener(manager);
  return manager;
}

LocationManager::~LocationManager() {
  if (updating_ && provider_) provider_->stopUpdating();
}

// Null both when the delegate is gone and when it does not answer op; otherwise the result keeps
// the delegate alive for the call.
std::shared_ptr<LocationManagerDelegate> LocationManager::answering(LocationManagerDelegate::Op op) const {
  auto delegate = delegate_.lock();
  return delegate && delegate->answers(op) ? delegate : nullptr;
}

void LocationManager::setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) {
  delegate_ = std::move(delegate);
  std::weak_ptr<LocationManager> weak = weak_from_this();
  // A new delegate is told the present status, read when the queue runs.
  DispatchQueue::main().async([weak] {
    if (auto self = weak.lock()) self->providerAuthorizationChanged(self->provider_->authorizationStatus());
  });
}

void LocationManager::requestWhenInUseAuthorization() {
  if (provider_->authorizationStatus() == AuthorizationStatus::NotDetermined)
    provider_->requestWhenInUseAuthorization();
}

void LocationManager::startUpdatingLocation() {
  if (updating_) return;
  // Set before the provider starts, so a report made at once is not dropped for want of it.
  updating_ = true;
  provider_->startUpdating();
}

void LocationManager::stopUpdatingLocation() {
  if (!updating_) return;
  updating_ = false;
  provider_->stopUpdating();
}

void LocationManager::providerAuthorizationChanged(AuthorizationStatus status) {
  auto self = shared_from_this();  // a delegate may drop its manager while being told
  if (auto d = answering(LocationManagerDelegate::Op::DidChangeAuthorization)) d->didChangeAuthorization(*this, status);
}

void LocationManager::providerDeliveredLocations(const std::vector<Location>& locations) {
  // A report queued before a stop can arrive after it; a manager that has not started also hears
  // those meant for others sharing the provider.
  if (!updating_ || locations.empty()) return;
  auto self = shared_from_this();
  if (auto d = answering(LocationManagerDelegate::Op::DidUpdateLocations)) d->didUpdateLocations(*this, locations);
}

void LocationManager::providerFailed(const Error& error) {
  if (!updating_) return;
  auto self = shared_from_this();
  if (auto d = answering(LocationManagerDelegate::Op::DidFail)) d->didFail(*this, error);
}

}  // namespace platform
