#include "ssp/ad/video_win.h"

#include "ssp/ad/notice_urls.h"
#include "ssp/logger/logger.hpp"

namespace ad {

void HandOnVideoWin(customapi::CustomResponse& v, const VideoWinContext& ctx) {
  const std::string key = VastWrapperKey(v.AdID, v.CID, v.ID);
  const std::string vasturl = VastWrapperURL(key);
  logger::Stderr.Println(vasturl);
  // The VAST store and the wrapper document take over here; until then the bidder's markup is
  // answered as it came.
}

}  // namespace ad
