/*
 * Computes the MD5 signature of a request's parameters and compares signatures.
 * expectedSignature() picks the pairs to sign, and signatureOf() sorts them, joins them and
 * appends the key.
 */
#include "CloudSignature.h"

#include <algorithm>
#include <cctype>

#include "KzToolDigest.h"

namespace kzcloud {

const std::vector<std::string>& commonSignedNames() {
  static const std::vector<std::string> names = {"kz-timestamp", "kz-token", "clientId", "appId", "udid"};
  return names;
}

namespace {

bool lessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string signatureOf(const std::map<std::string, std::string>& pairs, const std::string& key) {
  std::vector<std::string> names;
  names.reserve(pairs.size());
  for (const auto& [name, value] : pairs) names.push_back(name);
  // Case is ignored, so "appId" precedes "Zone"; names equal but for case keep the map's order.
  // Pairs appId=a and an empty udid with key k give "appId=a&udid=&k".
  std::stable_sort(names.begin(), names.end(), lessIgnoringCase);
  std::string text;
  for (const auto& name : names) text += name + "=" + pairs.at(name) + "&";
  text += key;
  return kztools::md5Hex(text);
}

std::string expectedSignature(const std::map<std::string, std::string>& params,
                              const std::vector<std::string>& signedNames, const std::string& key) {
  std::map<std::string, std::string> pairs;
  for (const auto& name : commonSignedNames()) {
    auto it = params.find(name);
    // A common name that is absent is still signed, with an empty value, whereas an absent name
    // from signedNames is left out.
    pairs[name] = it == params.end() ? "" : it->second;
  }
  for (const auto& name : signedNames) {
    auto it = params.find(name);
    if (it != params.end()) pairs[name] = it->second;
  }
  return signatureOf(pairs, key);
}

bool signaturesEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace kzcloud
