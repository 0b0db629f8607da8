#pragma once
// The cloud's check of "kz-sign", written apart from the kit's signing code so that a fault in
// one is not repeated in the other.
#include <map>
#include <string>
#include <vector>

namespace kzcloud {

// The five common pairs every signature covers.
const std::vector<std::string>& commonSignedNames();

// MD5 (lower-case hex) of "k1=v1&k2=v2&...key" over the pairs sorted by name, ignoring case.
std::string signatureOf(const std::map<std::string, std::string>& pairs, const std::string& key);

// The signature a request should carry: the five common pairs (missing ones count as "")
// and each name of signedNames that the request holds.
std::string expectedSignature(const std::map<std::string, std::string>& params,
                              const std::vector<std::string>& signedNames, const std::string& key);

// Constant-time comparison of two signatures.
bool signaturesEqual(const std::string& a, const std::string& b);

}  // namespace kzcloud
