#include "KZHomeLocationUtil.h"

#include <cstdio>

#include "platform/Format.h"
#include "platform/Geocoder.h"

using platform::AuthorizationStatus;

namespace {

std::function<void(const std::string&)>& consoleObserver() {
  static std::function<void(const std::string&)> observer;
  return observer;
}

void consoleLog(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  if (consoleObserver()) consoleObserver()(line);
}

}  // namespace

void KZHomeLocationUtil::setConsoleObserver(std::function<void(const std::string&)> observer) {
  consoleObserver() = std::move(observer);
}

std::shared_ptr<KZHomeLocationUtil> KZHomeLocationUtil::sharedUtil() {
  static const auto shared = std::make_shared<KZHomeLocationUtil>();
  return shared;
}

void KZHomeLocationUtil::getLocationWithCallback(Callback callback) {
  auto util = sharedUtil();
  util->callback_ = std::move(callback);
  util->startLocation();
}

void KZHomeLocationUtil::startLocation() {
  // A new request drops whatever the earlier one still had running, so a late fix or place of
  // that request cannot answer this one.
  if (geocoder_) geocoder_->cancel();
  geocoder_.reset();
  if (locationManager_) locationManager_->stopUpdatingLocation();
  hasStartLocate_ = false;
  answered_ = false;
  locationManager_ = platform::LocationManager::make();
  locationManager_->setDelegate(weak_from_this());
  checkAuthorization();
}

void KZHomeLocationUtil::checkAuthorization() {
  if (!platform::LocationManager::locationServicesEnabled()) {
    answerEmpty();
    consoleLog("无法获取位置");
    return;
  }
  switch (platform::LocationManager::authorizationStatus()) {
    case AuthorizationStatus::AuthorizedAlways:
    case AuthorizationStatus::AuthorizedWhenInUse: startGetLocation(); return;
    case AuthorizationStatus::NotDetermined:
      // The decision comes back as an authorisation report, which checks again.
      if (locationManager_) locationManager_->requestWhenInUseAuthorization();
      return;
    default: answerEmpty(); consoleLog("无法获取位置");
  }
}

void KZHomeLocationUtil::startGetLocation() {
  if (hasStartLocate_ || !locationManager_) return;
  hasStartLocate_ = true;
  locationManager_->setDesiredAccuracy(platform::LocationManager::kAccuracyKilometer);
  locationManager_->setDistanceFilter(10);
  locationManager_->startUpdatingLocation();
}

void KZHomeLocationUtil::didChangeAuthorization(platform::LocationManager& manager, AuthorizationStatus) {
  // Reports of a manager of an earlier request are old news.
  if (&manager != locationManager_.get()) return;
  checkAuthorization();
}

void KZHomeLocationUtil::didUpdateLocations(platform::LocationManager& manager,
                                            const std::vector<platform::Location>& locations) {
  if (&manager != locationManager_.get() || locations.empty()) return;
  const auto fix = locations.front();
  consoleLog(platform::format("%f %f", fix.latitude, fix.longitude));
  geocoder_ = platform::Geocoder::make();
  std::weak_ptr<KZHomeLocationUtil> weak = weak_from_this();
  auto geocoder = geocoder_;
  geocoder_->reverseGeocodeLocation(fix, [weak, geocoder, fix](const std::vector<platform::Placemark>& placemarks,
                                                               const std::optional<platform::Error>& error) {
    auto self = weak.lock();
    if (!self || self->geocoder_ != geocoder) return;
    self->geocoder_.reset();
    if (!placemarks.empty()) {
      const auto& first = placemarks.front();
      self->answer(fix.latitude, fix.longitude, first.locality ? first.locality : first.administrativeArea);
    } else if (error) {
      consoleLog(platform::format("An error occurred = %@", error->description()));
      self->answerEmpty();
    } else {
      consoleLog("No results were returned.");
      self->answerEmpty();
    }
  });
  manager.stopUpdatingLocation();
}

void KZHomeLocationUtil::didFail(platform::LocationManager& manager, const platform::Error& error) {
  if (&manager != locationManager_.get()) return;
  if (error.code == platform::kLocationErrorDenied) {
    answerEmpty();
    consoleLog("访问被拒绝");
  } else if (error.code == platform::kLocationErrorLocationUnknown) {
    answerEmpty();
    consoleLog("无法获取位置信息");
  }
}

void KZHomeLocationUtil::answer(std::optional<double> latitude, std::optional<double> longitude,
                                std::optional<std::string> place) {
  // A request's failure is told once; later failures of the same request (a repeated refusal,
  // another "no position yet") stay quiet. A fix that follows a failure is still told, since
  // the updates go on after "no position yet".
  const bool empty = !latitude && !longitude && !place;
  if (empty && answered_) return;
  answered_ = true;
  if (callback_) {
    auto callback = callback_;  // the callback may start the next request
    callback(latitude, longitude, std::move(place));
  }
}
