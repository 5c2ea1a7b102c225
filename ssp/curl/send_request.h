#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ssp/curl/http_client.h"

namespace curl {

// Posts one encoded bid request to a DSP and returns the answer body whatever its status; empty
// when the body could not be compressed, the request not built, or the exchange or the read
// failed (each logged). `gZip` 1 sends the body gzip-compressed; `tmax` (ms) bounds the whole
// exchange, gzip decoding included (0 or less: the dsp_default_timeout_ms setting; never more
// than dsp_max_timeout_ms), and an answer longer than dsp_answer_limit_bytes once decoded fails
// the read.
std::string SendRequest(std::string_view jsonReq, const std::string& pingUrl,
                        const std::string& version, int64_t tmax, std::optional<int64_t> gZip);

// SendRequest in two steps, so that the compressing can run while the auction waits for
// something else: the request made ready (nothing logged yet), then posted.
struct PreparedBid {
  HttpRequest request;
  std::optional<std::string> error;  // the body could not be compressed
};
PreparedBid PrepareBid(std::string_view jsonReq, const std::string& pingUrl,
                       const std::string& version, int64_t tmax, std::optional<int64_t> gZip);
std::string PostBid(const PreparedBid& bid);

// The exchange sends no win or loss notices itself: both return at once.
void SendWNotices(const std::string& wnotices);
void SendLNotices(const std::vector<std::string>& lnotices);

}  // namespace curl
