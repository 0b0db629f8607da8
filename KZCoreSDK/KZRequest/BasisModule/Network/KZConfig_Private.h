#pragma once
// The SDK's one in-memory configuration record: the host application's id and key, the
// credentials of the initialisation handshake and the user's token. Never written to disk.
// Guarded by a lock; threads other than the writers read copies (copy()).
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class KZConfig_Private {
 public:
  using Text = std::optional<std::string>;

  KZConfig_Private() = default;
  KZConfig_Private(const KZConfig_Private&) = delete;
  KZConfig_Private& operator=(const KZConfig_Private&) = delete;

  static KZConfig_Private& sharedConfig();

  Text appId() const { return get(&Fields::appId); }
  Text appKey() const { return get(&Fields::appKey); }
  Text clientId() const { return get(&Fields::clientId); }
  Text clientKey() const { return get(&Fields::clientKey); }
  Text token() const { return get(&Fields::token); }
  Text timestamp() const { return get(&Fields::timestamp); }
  Text liveServerUrl() const { return get(&Fields::liveServerUrl); }
  Text uid() const { return get(&Fields::uid); }
  // What every signed request reads, in one consistent reading (no copy of the whole record).
  struct RequestValues {
    Text appId, appKey, clientId, clientKey, token;
  };
  RequestValues requestValues() const {
    std::lock_guard lock(mutex_);
    return {fields_.appId, fields_.appKey, fields_.clientId, fields_.clientKey, fields_.token};
  }
  // Client clock minus server clock (seconds) when the timestamp was assigned.
  double timeDifference() const;

  void setAppId(Text v) { set(&Fields::appId, std::move(v)); }
  void setAppKey(Text v) { set(&Fields::appKey, std::move(v)); }
  void setClientId(Text v) { set(&Fields::clientId, std::move(v)); }
  void setClientKey(Text v) { set(&Fields::clientKey, std::move(v)); }
  void setToken(Text v) { set(&Fields::token, std::move(v)); }
  // Also recomputes timeDifference from the clock: now minus the timestamp's whole seconds.
  void setTimestamp(Text v);
  void setLiveServerUrl(Text v) { set(&Fields::liveServerUrl, std::move(v)); }
  void setUid(Text v) { set(&Fields::uid, std::move(v)); }

  // The record by property name: present text fields under their names, timeDifference as a number.
  nlohmann::json toJSON() const;
  // A record built from such an object through the normal assignments (so a timestamp
  // recomputes timeDifference now); timeDifference itself is not taken over.
  static std::unique_ptr<KZConfig_Private> fromJSON(const nlohmann::json& object);
  // An independent copy taken through the JSON form, as fromJSON(toJSON()).
  std::unique_ptr<KZConfig_Private> copy() const;

  // The integer value of a timestamp text: leading white space skipped, an optional sign and
  // the leading digits, saturating at the 64-bit limits; 0 when absent or not a number.
  static int64_t leadingInteger(const Text& text);

 private:
  struct Fields {
    Text appId, appKey, clientId, clientKey, token, timestamp, liveServerUrl, uid;
    double timeDifference = 0;
  };
  Text get(Text Fields::*field) const {
    std::lock_guard lock(mutex_);
    return fields_.*field;
  }
  void set(Text Fields::*field, Text value) {
    std::lock_guard lock(mutex_);
    fields_.*field = std::move(value);
  }
  mutable std::mutex mutex_;
  Fields fields_;
};
