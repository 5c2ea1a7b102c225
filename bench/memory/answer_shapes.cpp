// The DSP answer shapes: every list member of the 2.5 and 3.0 answer records, each given back
// by 31 DSPs of one small ad request, and the normal answers of the bench's DSPs.

#include <cstdlib>
#include <string>

#include "bench/memory/record_lists.h"
#include "bench/memory/shapes.h"
#include "openrtb/openrtb2.5/bidresponse.h"
#include "openrtb/openrtb3/response.h"

namespace shapes {
namespace {

constexpr int kHostileDsps = 31;

json::Value Parsed(const std::string& text) {
  json::Value value;
  if (json::Unmarshal(text, value)) {
    std::abort();
  }
  return value;
}

// The smallest answers that bid: one seat, one bid on impression "1" at a price the normal
// DSP's bid beats.
json::Value BaseAnswer25() {
  return Parsed(R"({"id":"h","seatbid":[{"seat":"s","bid":[{"id":"b","impid":"1",)"
                R"("price":0.01}]}]})");
}
json::Value BaseAnswer30() {
  return Parsed(R"({"id":"h","seatbid":[{"seat":"s","bid":[{"id":"b","item":"1",)"
                R"("price":0.01}]}]})");
}

// One small ad request: 31 DSPs of `version` that give the shape's answer, then one normal
// 2.5 DSP.
std::string SmallRequest(const std::string& dsp_url, const std::string& version, size_t index) {
  std::string dsps;
  for (int i = 1; i <= kHostileDsps; ++i) {
    dsps += R"({"id":)" + std::to_string(i) + R"(,"ver":")" + version + R"(","ping_url":")" +
            dsp_url + "/answer/" + std::to_string(index) + "\"},";
  }
  dsps += R"({"id":)" + std::to_string(kHostileDsps + 1) + R"(,"ver":"2.5","ping_url":")" +
          dsp_url + "/bid/25/" + std::to_string(kHostileDsps + 1) + "/one\"}";
  return R"({"id":"ans","tmax":1000,"site":{"id":"77"},"imp":[{"id":"1","banner":{"w":300,)"
         R"("h":250}}],"dsp":[)" +
         dsps + "]}";
}

template <class Record>
void AddShapes(std::vector<Shape>& out, const std::string& version, json::Value (*base)(),
               const settings::Settings& limits, size_t first_index) {
  const size_t small = 64 * 1024;
  const size_t sizes[] = {small, static_cast<size_t>(limits.dsp_answer_limit_bytes)};
  for (const recordlists::ListMember& list : recordlists::ListsOf<Record>()) {
    for (const std::string& entry : list.entries) {
      for (size_t size : sizes) {
        const size_t index = first_index + out.size();
        out.push_back(Shape{
            version + " answer " + list.Where() + " of " + entry + " " +
                std::to_string(size / 1024) + "K",
            [version, index](const std::string& dsp_url) {
              return SmallRequest(dsp_url, version, index);
            },
            [list, entry, size, base] {
              return recordlists::FilledBody(recordlists::Frame{base()}, list, entry, size);
            },
            true});
      }
    }
  }
}

}  // namespace

std::vector<Shape> AnswerShapes(const settings::Settings& limits, size_t first_index) {
  std::vector<Shape> out;
  AddShapes<openrtb::BidResponse>(out, "2.5", BaseAnswer25, limits, first_index);
  std::vector<Shape> v30;
  AddShapes<openrtb3::Response>(v30, "3.0", BaseAnswer30, limits, first_index + out.size());
  for (Shape& shape : v30) {
    out.push_back(std::move(shape));
  }
  return out;
}

std::string NormalAnswer(const std::string& version, int dsp, bool all) {
  const bool v30 = version == "30";
  std::string bids;
  for (int imp = 1; imp <= (all ? 100 : 1); ++imp) {
    // Impression k goes to the DSP whose id is k modulo 32, so each DSP wins some.
    const double price = 1.0 + ((imp + 32 - dsp % 32) % 32 == 0 ? 1.0 : 0.0) + dsp * 0.001;
    const std::string id = std::to_string(dsp) + "-" + std::to_string(imp);
    bids += std::string(imp > 1 ? "," : "") + R"({"id":"b)" + id +
            (v30 ? R"(","item":")" : R"(","impid":")") + std::to_string(imp) + R"(","price":)" +
            std::to_string(price) + R"(,"nurl":"https://win.example/n?i=)" + id +
            R"(","adm":"<div>ad )" + id + R"(</div>"})";
  }
  return R"({"id":"r)" + std::to_string(dsp) + R"(","cur":"USD","seatbid":[{"seat":"s)" +
         std::to_string(dsp) + R"(","bid":[)" + bids + "]}]}";
}

}  // namespace shapes
