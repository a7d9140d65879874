/*
 * Turns JudgePacketHeader's verdict into a HeaderJudgement: taken only when its kind is kTake,
 * with extension, reason and warning copied across.
 */
#include "netmail/import_header.h"

#include "netmail/packet_verdict.h"

namespace pel {

HeaderJudgement JudgeInboundHeader(std::string_view headerBytes, const std::vector<FidoAddress>& board,
                                   const LinkSettings& links) {
  const PacketVerdict v = JudgePacketHeader(headerBytes, board, links);
  HeaderJudgement j;
  j.take = v.kind == PacketVerdict::kTake;
  j.asideExtension = v.asideExtension;
  j.why = v.why;
  j.warning = v.warning;
  return j;
}

}  // namespace pel
