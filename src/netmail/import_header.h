// The verdict on an inbound packet's header, in the form the import acts
// on: read on, or set aside under an extension, with the reason in words.
// Kept apart so that the import's run needs neither the header verdict's
// types nor their names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "address/fido_address.h"
#include "config/links.h"

namespace pel {

struct HeaderJudgement {
  bool take = true;
  std::string asideExtension;  // "bad", "ntu" or "sec" when not taken
  std::string why;             // in words, never showing a password
  std::string warning;         // for --import --check
};

HeaderJudgement JudgeInboundHeader(std::string_view headerBytes, const std::vector<FidoAddress>& board,
                                   const LinkSettings& links);

}  // namespace pel
