#include "ssp/ad/video_win.h"

#include "platform/executor/executor.h"
#include "ssp/ad/notice_urls.h"
#include "ssp/ad/vast_wrapper.h"
#include "ssp/logger/logger.h"
#include "ssp/vastxml/save_vast_xml.h"

namespace ad {

void HandOnVideoWin(customapi::CustomResponse& v, const VideoWinContext& ctx) {
  const std::string key = VastWrapperKey(v.AdID, v.CID, v.ID);
  const std::string logurl = ImpTrackerURL(v.AdID, v.CID, v.ID);
  const std::string vasturl = VastWrapperURL(key);
  // Not awaited: the answer may reach the player before the document is in Redis.
  executor::Background().Post([adm = v.Adm, key, redisclient = &ctx.redisclient] {
    vastxml::SaveVastXml(adm, key, *redisclient);
  });
  logger::Stderr.Println(vasturl);
  v.Adm = VastWrapperDocument(
      VastWrapperValues{v.AdID, logurl, v.BURL, vasturl, ctx.zoneid, ctx.bidder});
}

}  // namespace ad
