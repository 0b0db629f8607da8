#pragma once
// UTF-8 well-formedness: the one check for every text that comes from outside (replies, broker
// frames, keys, decoded URLs). Well-formed means no stray continuation byte, no overlong form, no
// surrogate (U+D800..U+DFFF), nothing above U+10FFFF and no sequence cut off at the end. U+0000 is
// well-formed; a format that refuses it checks for it itself. Any thread.
#include <cstddef>
#include <string_view>

#include "platform/Bytes.h"

#include "platform/Export.h"

KZ_API_BEGIN

namespace platform {

// Length (1 to 4) of the well-formed sequence that starts at text[offset], or 0 when none does.
size_t utf8SequenceLength(std::string_view text, size_t offset);

bool isValidUtf8(std::string_view text);
inline bool isValidUtf8(const Bytes& bytes) {
  return isValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace platform

KZ_API_END
