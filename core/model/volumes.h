// Making a volume inside a book: a book of its own within this one, as the
// books of a box set are.
#pragma once
#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::model {

// Inserts a volume with an empty title before element `index` (a body
// element that is not itself a volume); that element and the body elements
// after it, up to the next volume, belong to the new volume. Returns the new
// volume's index.
Result<int> createVolumeAt(json::Json& book, int index);

}  // namespace orvelle::model
