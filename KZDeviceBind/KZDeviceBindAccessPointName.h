#pragma once
// The name of a device's own access point: "smart-" and the product id, then two lower-case
// hexadecimal digits equal to the 8-bit sum of all bytes (UTF-8) of the name before them. The
// device firmware names its access point so; the join screen recognises it by this rule alone.
#include <optional>
#include <string>

// Whether `name` is the access-point name of the product. An absent product id is taken as the
// empty one (any "smart-" name with a right checksum), as the join screen's instruction says.
bool KZDeviceBindIsAccessPointName(const std::optional<std::string>& name, const std::optional<std::string>& productId);

// The access-point name of the product ("smart-abc" gives "smart-abc7a").
std::string KZDeviceBindAccessPointName(const std::string& productId);
