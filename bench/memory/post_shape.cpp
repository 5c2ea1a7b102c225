/*
 * Takes one ad request through sspmain::processRequest as the server would and measures it: the
 * body is charged to a reservation of a fresh budget, then a heap window whose ceiling is the
 * whole budget brackets the handler, its after-answer work and the drained background queue, and
 * the reservation's use at the end is the charge. EmptyRedis selects the bench database and
 * flushes it.
 */
#include "bench/memory/post_shape.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <variant>

#include "bench/memory/counting_heap.h"
#include "platform/executor/after_answer.h"
#include "platform/executor/executor.h"
#include "platform/http/body_budget.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"
#include "ssp-main/ssp_request.h"
#include "ssp/redisClient/connection.h"

namespace postshape {
namespace {

// The door refuses with 503, or with 400 and a "Request Error" message; validation with 400 and
// a message of its own.
bool RefusedAtTheDoor(const http::ResponseWriter& w) {
  return w.Status() == 503 ||
         (w.Status() == 400 && w.Body().find("\"Request Error") != std::string::npos);
}

}  // namespace

Outcome Post(std::string body, const settings::Settings& limits) {
  Outcome out;
  http::BodyBudget budget;
  budget.SetLimit(static_cast<std::uint64_t>(limits.http_body_budget_bytes));
  budget.SetMultiple(static_cast<std::uint64_t>(limits.http_body_handling_multiple));
  http::BodyReservation held(&budget);
  // The server charges the body from its head, before the handler runs.
  if (!held.GrowTo(body.size())) {
    out.verdict = "503 (body budget)";
    return out;
  }
  http::Request r;
  r.method = "POST";
  r.target = r.path = r.raw_path = "/ssp_request";
  r.body = std::move(body);
  r.body_held = &held;
  const auto started = std::chrono::steady_clock::now();
  // Nothing one request builds may pass the whole budget: past it, it is refused.
  countingheap::StartWindow(limits.http_body_budget_bytes);
  {
    http::ResponseWriter w;
    {
      executor::AfterAnswer after_answer;  // as on a thread serving requests
      try {
        sspmain::processRequest(w, r);
      } catch (const std::bad_alloc&) {
        out.verdict = "bad_alloc";
      }
      // After-answer work runs even after a bad_alloc, and the drain waits up to 60 s, so the
      // window also covers the background work.
      after_answer.Run();
    }
    executor::Background().Drain(std::chrono::seconds(60));
    if (out.verdict.empty()) {
      std::string text = w.Body().substr(0, 40);
      std::replace(text.begin(), text.end(), '\n', ' ');
      std::replace(text.begin(), text.end(), '\t', ' ');
      out.verdict = std::to_string(w.Status()) + " " + text;
      out.past_door = !RefusedAtTheDoor(w);
    } else {
      out.past_door = true;
    }
    out.charge = budget.InUse();
  }
  const countingheap::Window window = countingheap::EndWindow();
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  out.peak = window.peak;
  out.ceiling = window.refused;
  return out;
}

bool EmptyRedis(const settings::Settings& limits) {
  auto dialled = redisClient::Connection::Dial(redisClient::ParseAddress(limits.redis_address),
                                               std::chrono::seconds(5), std::chrono::seconds(30));
  auto* conn = std::get_if<redisClient::Connection>(&dialled);
  if (conn == nullptr) {
    return false;
  }
  // Both commands go over the one connection, so FLUSHDB empties the database that SELECT chose.
  return !redisClient::ErrorOf(conn->Command({"SELECT", kRedisDb})) &&
         !redisClient::ErrorOf(conn->Command({"FLUSHDB"}));
}

}  // namespace postshape
