#include "ssp-main/ssp_request.h"

#include <map>

#include "platform/json/json.h"
#include "platform/settings/settings.h"
#include "ssp/redisClient/redis_client.h"
#include "ssp/validate/door.h"
#include "ssp/validate/validate.h"

namespace sspmain {

namespace {

// Every answer is one JSON value and a line end; a value that cannot be encoded leaves the body
// empty after the status has gone out.
template <class T>
void Answer(http::ResponseWriter& w, int status, const T& value) {
  w.WriteHeader(status);
  json::Encoded out = json::Marshal(value);
  if (out.error) {
    return;
  }
  out.text.push_back('\n');
  w.Write(out.text);
}

void AnswerMessage(http::ResponseWriter& w, std::string text) {
  Answer(w, 400, std::map<std::string, std::string>{{"message", std::move(text)}});
}

}  // namespace

AdResult getAD(const customapi::CustomRequest& RequestArray, http::BodyReservation* held,
               mongoClient::CarriedWins& carried) {
  const auto errors = validate::ValidateRequest(RequestArray);
  if (!errors.empty()) {
    return AdResult{{}, errors.front().Error()};
  }
  return AdResult{ad::Ssp_adprocessing(RequestArray, redisClient::Shared(), held, carried),
                  std::nullopt};
}

void processRequest(http::ResponseWriter& w, const http::Request& r) {
  w.Header().Set("Content-Type", "application/json");
  customapi::CustomRequest request;
  if (auto refused = validate::DecodeAtTheDoor(r.body, request, settings::Get(), r.body_held)) {
    if (refused->status != 400) {
      http::Error(w, refused->message, refused->status);
    } else {
      AnswerMessage(w, std::move(refused->message));
    }
    return;
  }
  // The wins an auction leaves wait for the first push of the next auction that this thread
  // serves, or for the thread to have no request left (executor::AfterAnswer): each serving
  // thread holds its own, since only that thread's next auction can take them along.
  thread_local mongoClient::CarriedWins carried;
  AdResult result = getAD(request, r.body_held, carried);
  if (result.error) {
    AnswerMessage(w, std::move(*result.error));
    return;
  }
  Answer(w, 200, result.answer);
}

}  // namespace sspmain
