// The render context: state that one rendering of a whole book carries from
// element to element. One context serves the whole book, so a list that
// continues its numbering picks up after the last ordered list of an earlier
// element.
#pragma once

namespace orvelle::render {

struct RenderContext {
    // The ordered-list numbering run: the last number given so far (0 at the
    // start of a book). See listStart.
    long listRun = 0;
};

}  // namespace orvelle::render
