#pragma once

#include <cstdint>

namespace openrtb3 {

// The "at" of a request or deal. The request's value is whatever the DSP entry says; nothing
// compares it with these names.
using AuctionType = int64_t;

inline constexpr AuctionType FirstPrice = 1;
inline constexpr int64_t SecondPricePlus = 2;
inline constexpr int64_t DealPrice = 3;

// The "nbr" of a response.
using NoBidReason = int64_t;

inline constexpr NoBidReason NoBidUnknownError = 0;
inline constexpr NoBidReason NoBidTechnicalError = 1;
inline constexpr NoBidReason NoBidInvalidRequest = 2;
inline constexpr NoBidReason NoBidCrawler = 3;
inline constexpr NoBidReason NoBidNonHuman = 4;
inline constexpr NoBidReason NoBidProxy = 5;
inline constexpr NoBidReason NoBidUnsupportedDevice = 6;
inline constexpr NoBidReason NoBidBlockedPublisher = 7;
inline constexpr NoBidReason NoBidUnmatchedUser = 8;
inline constexpr NoBidReason NoBidDailyUserCap = 9;
inline constexpr NoBidReason NoBidDailyDomainCap = 10;
inline constexpr NoBidReason NoBidAuthorizationUnavailable = 11;
inline constexpr NoBidReason NoBidAuthorizationViolation = 12;
inline constexpr NoBidReason NoBidAuthenticationUnavailable = 13;
inline constexpr NoBidReason NoBidAuthenticationViolation = 14;
inline constexpr NoBidReason NoBidInsufficientTime = 15;

// The content's "context" is a plain integer in 3.0; no quoted form is accepted.
using NumberOrString = int64_t;

}  // namespace openrtb3
