/*
 * Defines the impression error values declared in errors.h, each a constant with a fixed message
 * prefixed "CustomRequest:". Validators hand out their addresses as errors::ErrorRef, and nullptr
 * stands for no error.
 */
#include "ssp/customapi/errors.h"

namespace customapi {

const errors::ErrorValue ErrInvalidImpNoID{"CustomRequest: impression ID missing"};
const errors::ErrorValue ErrInvalidImpMultiAssets{"CustomRequest: impression has multiple assets"};
const errors::ErrorValue ErrInvalidVideoNoMimes{"CustomRequest: video has no mimes"};
const errors::ErrorValue ErrInvalidVideoNoLinearity{"CustomRequest: video linearity missing"};
const errors::ErrorValue ErrInvalidVideoNoMinDuration{"CustomRequest: video min-duration missing"};
const errors::ErrorValue ErrInvalidVideoNoMaxDuration{"CustomRequest: video max-duration missing"};
const errors::ErrorValue ErrInvalidVideoNoProtocols{"CustomRequest: video protocols missing"};

}  // namespace customapi
