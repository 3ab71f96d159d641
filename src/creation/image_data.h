#pragma once
// The sizes of the certificates' pictures: the marks, photos and previews,
// handed over as image data URLs (base/image_data.h).
#include <cstddef>

#include "base/image_data.h"

namespace qs::creation {

inline constexpr std::size_t kPhotoLimit = 409'600;
inline constexpr std::size_t kMarkLimit = 1'572'864;

}  // namespace qs::creation
