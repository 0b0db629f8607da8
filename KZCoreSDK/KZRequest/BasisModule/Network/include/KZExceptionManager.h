#pragma once
// Turns reply envelopes into errors with the server error table, and shows a short notice for
// every failed cloud call announced with kNotification_Exception, unless the host's delegate
// takes the error itself.
//
// Reply envelope: {"code": integer or decimal text (0 = success), "msg": text, "data": payload}.
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "KZRequestErrors.h"
#include "platform/NotificationCenter.h"

#include "platform/Export.h"

KZ_API_BEGIN

class KZExceptionManagerDelegate {
 public:
  virtual ~KZExceptionManagerDelegate() = default;
  // Yes when the host has dealt with the error and no notice is to be shown.
  virtual bool handleError(const platform::Error& /*error*/) { return false; }
};

class KZExceptionManager {
 public:
  // The shared manager, made on first use; from then on it observes kNotification_Exception.
  static KZExceptionManager& sharedExceptionManager();

  // The error for a decoded reply, or nothing for a success (code 0).
  std::optional<platform::Error> handleErrorWithResultData(const nlohmann::json& reply) const;
  // Answers kNotification_Exception: logs the error and shows its notice.
  void handleError(const platform::Notification& notification);

  // The host's delegate, held weakly: once it goes away, notices are shown again.
  std::shared_ptr<KZExceptionManagerDelegate> delegate() const;
  void setDelegate(const std::shared_ptr<KZExceptionManagerDelegate>& delegate);

  // The error code and fallback text for a reply code (999 "未知错误" for codes outside the table).
  static std::pair<int64_t, std::string> errorForReplyCode(int64_t code);
  // Shows a text notice on the root view, hidden after 1 s.
  static void showNotice(const std::string& text);

 private:
  KZExceptionManager();
  mutable std::mutex mutex_;
  std::weak_ptr<KZExceptionManagerDelegate> delegate_;
  platform::NotificationCenter::Token observation_ = 0;
};

KZ_API_END
