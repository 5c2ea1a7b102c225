#pragma once

#include "platform/errors/error_value.h"

namespace customapi {

// Failures of one impression of the ad request. None reaches a caller of the service: the
// request check answers with a text of its own.
extern const errors::ErrorValue ErrInvalidImpNoID;
extern const errors::ErrorValue ErrInvalidImpMultiAssets;
extern const errors::ErrorValue ErrInvalidVideoNoMimes;
extern const errors::ErrorValue ErrInvalidVideoNoLinearity;
extern const errors::ErrorValue ErrInvalidVideoNoMinDuration;
extern const errors::ErrorValue ErrInvalidVideoNoMaxDuration;
extern const errors::ErrorValue ErrInvalidVideoNoProtocols;

}  // namespace customapi
