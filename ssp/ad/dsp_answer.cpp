/*
 * Reads one DSP answer in three charged stages. The reading charge is taken through TakeForReading
 * before parsing. The build charge is taken through Take from what the parsed document will build.
 * Only then is the record decoded. A refused reading gives an empty AnswerRead, and a refused
 * build keeps only the top-level id for the response event. ResponseId returns that id, or the id
 * of whichever record the place holds.
 */
#include "ssp/ad/dsp_answer.h"

#include <utility>

#include "platform/json/json.h"
#include "platform/linelog/shown_text.h"
#include "ssp/ad/dsp_request.h"
#include "ssp/logger/logger.h"

namespace ad {

namespace {

// The top-level "id" of an answer, read as both answer records read it.
struct AnswerIdOnly {
  std::string ID;

  static constexpr auto json_fields() { return json::fields(json::field<&AnswerIdOnly::ID>("id")); }
};

// Errors of 2.5 answers also go to standard output, as ReadAnswer shows those answers there.
void LogDecodeError(bool shown_on_stdout, const json::Error& err) {
  if (shown_on_stdout) {
    logger::Stdout.Println(logger::Shown(err.message));
  }
  logger::Log.Println("Error :", logger::Shown(err.message));
}

// Takes `bytes` through the given member, Take or TakeForReading, so a refusal at either stage
// logs the same line.
bool Charged(const customapi::Dsp& dsp, std::uint64_t bytes, AuctionCharge& charge,
             bool (AuctionCharge::*take)(std::uint64_t)) {
  if ((charge.*take)(bytes)) {
    return true;
  }
  logger::Log.Println("Error : answer of DSP", dsp.ID, "refused: its charge of", bytes,
                      "bytes does not fit the body budget");
  return false;
}

template <class Record>
AnswerRead Read(const customapi::Dsp& dsp, std::string_view body, bool v25, AuctionCharge& charge,
                const settings::Settings& limits) {
  // For example, a 1000-byte body at a read multiple of 4 holds 4000 bytes, or only what exceeds
  // the largest earlier reading.
  if (!Charged(dsp, ReadingCharge(body.size(), limits), charge, &AuctionCharge::TakeForReading)) {
    return AnswerRead{};
  }
  bidderResponse place{dsp.ID, dsp.AT, dsp.SeconBidBuffer, {}};
  json::Doc doc;
  // A body that is not JSON still gives a place, holding an empty record of its version. It counts
  // as an answer, and nothing beyond its reading is charged.
  if (auto err = json::Doc::Parse(body, json::Doc::Mode::WholeText, doc)) {
    LogDecodeError(v25, *err);
    place.Response = Record{};
    return AnswerRead{std::move(place), {}};
  }
  if (!Charged(dsp, BuiltCharge(json::WhatReadBuilds<Record>(doc), limits), charge,
               &AuctionCharge::Take)) {
    AnswerIdOnly id;
    (void)json::Read(doc, id);  // an id of another kind is read as empty, as decoding would
    return AnswerRead{std::nullopt, std::move(id.ID)};
  }
  Record answer;
  if (auto err = json::Read(doc, answer)) {
    LogDecodeError(v25, *err);
  }
  place.Response = std::move(answer);
  return AnswerRead{std::move(place), {}};
}

}  // namespace

const std::string& AnswerRead::ResponseId() const {
  if (!place) {
    return refused_id;
  }
  if (const auto* r25 = std::get_if<openrtb::BidResponse>(&place->Response)) {
    return r25->ID;
  }
  // Every place Read returns holds one of the two records, so this get does not throw.
  return std::get<openrtb3::Response>(place->Response).ID;
}

std::uint64_t ReadingCharge(std::size_t body_bytes, const settings::Settings& limits) {
  return body_bytes * static_cast<std::uint64_t>(limits.dsp_answer_read_multiple);
}

std::uint64_t BuiltCharge(const json::Built& built, const settings::Settings& limits) {
  return built.bytes * static_cast<std::uint64_t>(limits.dsp_answer_built_multiple);
}

AnswerRead ReadAnswer(const customapi::Dsp& dsp, std::string_view body, AuctionCharge& charge,
                      const settings::Settings& limits) {
  if (IsOpenRtb30(dsp)) {
    return Read<openrtb3::Response>(dsp, body, false, charge, limits);
  }
  // The whole answer, but no line of its own making.
  logger::Stdout.Println("Res", linelog::ShownText(body, body.size()));
  return Read<openrtb::BidResponse>(dsp, body, true, charge, limits);
}

}  // namespace ad
